/*
 * Allocates, measures, converts and frees length-prefixed UTF-16 strings. SysAllocStringLen lays
 * out the block, and the other BSTR functions rely on its 4-byte offset, so a BSTR must come from
 * here and be freed by SysFreeString. StaticWideString is separate: it keeps its copies in a
 * locked table that is never emptied.
 */
#include "platform/os/OleStr.h"

#include <QHash>
#include <QMutex>
#include <cstdlib>
#include <cstring>
#include <memory>

BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length) {
    // Doubling in 64 bits cannot wrap, so the limit below sees the true size.
    const std::uint64_t bytes = std::uint64_t(length) * 2;
    if (bytes > 0x7FFFFFF0u) return nullptr;
    auto* block = static_cast<char*>(std::malloc(4 + bytes + 2));
    if (!block) return nullptr;
    // The prefix leaves out the terminator: "ab" stores 4 in a block of 10 bytes.
    const std::uint32_t prefix = std::uint32_t(bytes);
    std::memcpy(block, &prefix, 4);
    if (text)
        std::memcpy(block + 4, text, bytes);
    else
        std::memset(block + 4, 0, bytes);
    block[4 + bytes] = 0;
    block[4 + bytes + 1] = 0;
    return reinterpret_cast<BSTR>(block + 4);
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    unsigned int n = 0;
    while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR value) {
    // malloc returned the address of the prefix, so that is the one to free.
    if (value) std::free(reinterpret_cast<char*>(value) - 4);
}

unsigned int SysStringByteLen(BSTR value) {
    if (!value) return 0;
    std::uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<char*>(value) - 4, 4);
    return prefix;
}

unsigned int SysStringLen(BSTR value) { return SysStringByteLen(value) / 2; }

BSTR QStringToBSTR(const QString& text) {
    return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), unsigned(text.size()));
}

QString BSTRToQString(BSTR value) {
    if (!value) return QString();
    // Taking the length from the prefix keeps embedded null characters, at which WideToQString
    // would stop.
    return QString::fromUtf16(value, qsizetype(SysStringLen(value)));
}

QString WideToQString(LPCWSTR text) {
    if (!text) return QString();
    return QString::fromUtf16(text);
}

LPCWSTR StaticWideString(const QString& text) {
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<char16_t[]>> store;
    QMutexLocker lock(&mutex);
    auto it = store.find(text);
    if (it != store.end()) return it.value().get();
    std::shared_ptr<char16_t[]> copy(new char16_t[size_t(text.size()) + 1]);
    std::memcpy(copy.get(), text.utf16(), size_t(text.size()) * 2);
    copy[size_t(text.size())] = 0;
    // Growth of the table moves the shared_ptr but not the array it owns, so pointers handed out
    // earlier stay good.
    store.insert(text, copy);
    return copy.get();
}
