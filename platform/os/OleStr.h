#pragma once
// OLE strings with the real layout: a 4-byte length prefix (bytes, not
// characters), UTF-16 data, two zero bytes. A BSTR points after the prefix.
#include <QString>
#include <cstdint>

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPCWSTR = const char16_t*;

BSTR SysAllocString(const OLECHAR* text);                         // null gives null
BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length); // text may be null: zero-filled
void SysFreeString(BSTR value);                                   // null is fine
unsigned int SysStringLen(BSTR value);                            // characters; 0 for null
unsigned int SysStringByteLen(BSTR value);                        // bytes; 0 for null

BSTR QStringToBSTR(const QString& text); // caller frees with SysFreeString
QString BSTRToQString(BSTR value);       // null gives ""
// Null-terminated UTF-16 text (a PWideChar argument).
QString WideToQString(LPCWSTR text); // null gives ""

// Owns a BSTR for the length of a scope.
class TBStr {
public:
    TBStr() = default;
    explicit TBStr(const QString& text) : m_value(QStringToBSTR(text)) {}
    ~TBStr() { SysFreeString(m_value); }
    TBStr(const TBStr&) = delete;
    TBStr& operator=(const TBStr&) = delete;
    BSTR get() const { return m_value; }
    BSTR release() {
        BSTR v = m_value;
        m_value = nullptr;
        return v;
    }
    QString toString() const { return BSTRToQString(m_value); }

private:
    BSTR m_value = nullptr;
};

// A null-terminated UTF-16 copy whose pointer stays valid and unchanged for the
// life of the process; the same text gives the same pointer. Thread-safe.
LPCWSTR StaticWideString(const QString& text);
