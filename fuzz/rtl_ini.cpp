// INI and string-list parsing of arbitrary file bytes: no crash, and an unchanged
// document writes back the bytes it was read from.
#include "platform/rtl/Classes.h"
#include "platform/rtl/IniFiles.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    TIniDocument doc;
    doc.Parse(bytes);
    TTextEncoding enc = doc.Encoding();
    bool exact = enc == TTextEncoding::Utf8 || enc == TTextEncoding::Windows1252;
    if (enc == TTextEncoding::Utf8Bom) {
        // stray non-UTF-8 bytes after a BOM come back as UTF-8: same text, other bytes
        QByteArray body = bytes.mid(3);
        exact = QString::fromUtf8(body).toUtf8() == body;
    }
    if (exact && doc.Serialize() != bytes) std::abort();
    const QStringList sections = doc.Sections();
    for (const QString& s : sections) {
        for (const QString& k : doc.Keys(s)) {
            QString v;
            if (!doc.Read(s, k, v)) std::abort();
        }
        doc.SectionValues(s);
    }
    doc.Write(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("valor"));
    QString v;
    if (!doc.Read(QStringLiteral("FUZZ"), QStringLiteral("key"), v) || v != QLatin1String("valor")) std::abort();
    if (!sections.isEmpty()) {
        doc.DeleteKey(sections.first(), QStringLiteral("x"));
        doc.EraseSection(sections.first());
    }
    doc.Serialize();

    TStringList list;
    QString text = QString::fromUtf8(bytes);
    list.SetText(text);
    list.SetCommaText(text);
    TStringList back;
    back.SetCommaText(list.CommaText());
    if (!back.Equals(&list)) std::abort();
    return 0;
}
