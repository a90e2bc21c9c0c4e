/*
 * Converts between raw bytes and QString for UTF-8, UTF-16 and Windows-1252. DecodeText picks the
 * encoding from a byte order mark or, without one, from whether the bytes are valid UTF-8, and
 * reports its choice. Passing that choice to EncodeText writes the text back in the same encoding,
 * mark included. CanEncode tells beforehand whether Windows-1252 would lose characters.
 */
#include "platform/rtl/TextEncoding.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {

// 0x80..0x9F of Windows-1252; the unassigned bytes keep their C1 code point.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Inverse of cp1252Char, or -1 if no byte stands for c. U+20AC matches entry 0 and gives 0x80,
// while U+0080 is not in the table and gives -1.
int cp1252Byte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
}

bool isValidUtf8(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end count as an error. The decoding runs only when
    // its result is converted to QString, so s is needed before hasError is asked.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(bytes);
    return !dec.hasError();
}

QChar cp1252Char(unsigned char b) { return QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b)); }

// UTF-8 where every byte outside a valid sequence is read as Windows-1252, so that
// a UTF-8 file with a few stray Windows bytes keeps their characters.
QString decodeUtf8Lenient(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        unsigned char b = p[i];
        if (b < 0x80) {
            out += QChar(char16_t(b));
            ++i;
            continue;
        }
        // Sequence length from the lead byte; 0 means it cannot start one. 0xC0 and 0xC1 are left
        // out because they could only begin overlong forms. The middle test also lets bytes above
        // 0xF4 through, which the next line resets.
        int len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b <= 0xDF ? 2 : 0;
        if (b > 0xF4) len = 0;
        char32_t cp = 0;
        bool ok = len > 0 && i + len <= n;
        if (ok) {
            cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
            for (int k = 1; k < len && ok; ++k) {
                unsigned char c = p[i + k];
                if ((c & 0xC0) != 0x80) ok = false;
                cp = (cp << 6) | (c & 0x3F);
            }
            // Rejects overlong forms, surrogates and values past U+10FFFF.
            if (ok && ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
                       (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
                ok = false;
        }
        if (!ok) {
            out += cp1252Char(b);
            // Only the bad byte is consumed, so the ones after it are examined afresh: E9 20 gives
            // "é" and then a space.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
            out += QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out += QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out += QChar(char16_t(cp));
        }
        i += len;
    }
    return out;
}

} // namespace

QString Windows1252ToString(const QByteArray& bytes) {
    QString out;
    out.resize(bytes.size());
    QChar* p = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) p[i] = cp1252Char(static_cast<unsigned char>(bytes[i]));
    return out;
}

QByteArray StringToWindows1252(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        int b = cp1252Byte(c.unicode());
        // A character outside the 16-bit range is two QChars and so becomes two question marks.
        out.append(char(b < 0 ? '?' : b));
    }
    return out;
}

// Marks are tested first and stripped from the text. Windows-1252 comes last because it accepts
// any bytes. Plain ASCII and empty input report Utf8; detected may be null.
QString DecodeText(const QByteArray& bytes, TTextEncoding* detected) {
    TTextEncoding enc;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        enc = TTextEncoding::Utf8Bom;
        text = decodeUtf8Lenient(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        enc = TTextEncoding::Utf16LE;
        QStringDecoder dec(QStringDecoder::Utf16LE);
        text = dec.decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        enc = TTextEncoding::Utf16BE;
        QStringDecoder dec(QStringDecoder::Utf16BE);
        text = dec.decode(bytes.mid(2));
    } else if (isValidUtf8(bytes)) {
        enc = TTextEncoding::Utf8;
        text = QString::fromUtf8(bytes);
    } else {
        enc = TTextEncoding::Windows1252;
        text = Windows1252ToString(bytes);
    }
    if (detected) *detected = enc;
    return text;
}

bool CanEncode(const QString& text, TTextEncoding encoding) {
    if (encoding != TTextEncoding::Windows1252) return true;
    for (QChar c : text)
        if (cp1252Byte(c.unicode()) < 0) return false;
    return true;
}

QByteArray EncodeText(const QString& text, TTextEncoding encoding) {
    switch (encoding) {
    case TTextEncoding::Utf8: return text.toUtf8();
    case TTextEncoding::Utf8Bom: return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TTextEncoding::Windows1252: return StringToWindows1252(text);
    case TTextEncoding::Utf16LE: {
        QStringEncoder enc(QStringEncoder::Utf16LE);
        // The encoder writes no byte order mark by default, so it is put in front by hand.
        return QByteArray("\xFF\xFE") + QByteArray(enc.encode(text));
    }
    case TTextEncoding::Utf16BE: {
        QStringEncoder enc(QStringEncoder::Utf16BE);
        return QByteArray("\xFE\xFF") + QByteArray(enc.encode(text));
    }
    }
    return text.toUtf8();
}
