// What the file viewer reads from bytes alone: the kind, the text, the spans
// its highlighter colours, and the figures it shows.
#include "module/integrationlog/UVisorContenido.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

namespace {

using visor::TTipoArchivo;

// Writes 58 bytes: the "BM" mark, 12 zeros that bring the next field to offset 14, where a BMP
// keeps the size of its second header, then `dib` and 40 bytes of filler. Callers vary only `dib`:
// 40 and 124 are sizes a BMP can have, 41 is not.
QByteArray bmpCabecera(quint32 dib) {
    QByteArray b("BM");
    b += QByteArray(12, '\0');
    // Lowest byte first: 124 becomes 7C 00 00 00.
    for (int i = 0; i < 4; ++i) b += char((dib >> (8 * i)) & 0xFF);
    // The filler is control bytes, so a header refused as BMP does not pass for text either: the
    // row with 41 expects Desconocido.
    b += QByteArray(40, '\x01');
    return b;
}

// The byte order mark goes first, then two bytes per UTF-16 code unit: "A" is 41 00 when `le` is
// set and 00 41 when it is not.
QByteArray utf16(const QString& s, bool le) {
    QByteArray b = le ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (QChar c : s) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        b += le ? lo : hi;
        b += le ? hi : lo;
    }
    return b;
}

// The bytes decide first: "solo texto" stays Texto under contrato.pdf or foto.png, and a PDF
// header wins over nota.txt. The name counts where the bytes leave doubt: unrecognised binary
// takes the kind of a known extension, also in capitals (contrato.PDF), and broken JSON, blanks or
// an empty file can become what the name says.
TEST(VisorContenido, KindComesFromTheContentAndTheNameOnlyHints) {
    struct Caso {
        const char* que;
        QByteArray bytes;
        QString nombre;
        TTipoArchivo tipo;
    };
    // Control bytes, so what precedes the header does not read as text. The header is still found
    // at offset 600 but no longer at 1100, so the search limit lies between the two.
    const QByteArray basura(600, '\x01');
    // An explicit length keeps the bytes after a NUL, where conversion from a plain literal would
    // stop. The share of control bytes parts text from binary: 1 in 100 is still text, 2 in 100 is
    // not, and escape and form feed do not count against it.
    const Caso casos[] = {
        {"pdf header", "%PDF-1.7\n%\xE2\xE3\n1 0 obj", "", TTipoArchivo::Pdf},
        {"pdf header after junk", basura + "%PDF-1.4\n", "x.bin", TTipoArchivo::Pdf},
        {"pdf header too far", QByteArray(1100, '\x01') + "%PDF-1.4\n", "", TTipoArchivo::Desconocido},
        {"pdf named txt", "%PDF-1.4 roto", "nota.txt", TTipoArchivo::Pdf},
        {"png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "foto.jpg", TTipoArchivo::Png},
        {"jpeg", QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), "", TTipoArchivo::Jpeg},
        {"gif87a", "GIF87a\x01\0\x01\0", "", TTipoArchivo::Gif},
        {"gif89a", "GIF89a\x01\0\x01\0", "", TTipoArchivo::Gif},
        {"bmp", bmpCabecera(40), "", TTipoArchivo::Bmp},
        {"bmp v5", bmpCabecera(124), "", TTipoArchivo::Bmp},
        {"text starting with BM", "BMW entregó el informe 2026\n", "", TTipoArchivo::Texto},
        {"BM with a wrong header size", bmpCabecera(41), "", TTipoArchivo::Desconocido},
        {"webp", QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), "", TTipoArchivo::Webp},
        {"riff that is no webp", QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), "", TTipoArchivo::Desconocido},
        {"xml prolog", "<?xml version=\"1.0\"?><a/>", "", TTipoArchivo::Xml},
        {"xml after blanks", "\n  <raiz><b>1</b></raiz>", "datos.txt", TTipoArchivo::Xml},
        {"utf-8 bom xml", "\xEF\xBB\xBF<a>ñ</a>", "", TTipoArchivo::Xml},
        {"utf-16le bom xml", utf16(QStringLiteral("<?xml version=\"1.0\"?><a/>"), true), "", TTipoArchivo::Xml},
        {"utf-16be bom json", utf16(QStringLiteral("{\"a\": 1}"), false), "", TTipoArchivo::Json},
        {"json object", "{\"empresa\": 1, \"nombre\": \"Año\"}", "", TTipoArchivo::Json},
        {"json array", " [1, 2, {\"a\": null}]", "", TTipoArchivo::Json},
        {"ini section is no json", "[General]\nclave=1\n", "", TTipoArchivo::Texto},
        {"broken json", "{\"a\": ", "", TTipoArchivo::Texto},
        {"broken json named .json", "{\"a\": ", "r.json", TTipoArchivo::Json},
        {"plain text", "Radicado 1001: contrato firmado.\r\n", "", TTipoArchivo::Texto},
        {"windows-1252 text", "A\xF1o de la empresa \xE9xito\n", "", TTipoArchivo::Texto},
        {"text named pdf", "solo texto", "contrato.pdf", TTipoArchivo::Texto},
        {"text named png", "solo texto", "foto.png", TTipoArchivo::Texto},
        {"one control byte in a hundred", QByteArray(99, 'a') + '\x02', "", TTipoArchivo::Texto},
        {"two control bytes in a hundred", QByteArray(98, 'a') + "\x02\x03", "", TTipoArchivo::Desconocido},
        {"escape and form feed are text", "\x1B[1mnegrita\x1B[0m\f", "", TTipoArchivo::Texto},
        {"binary", QByteArray("\x00\x01\x02\x03zip", 7), "datos.bin", TTipoArchivo::Desconocido},
        {"binary named pdf", QByteArray("\x00\x01\x02\x03", 4), "contrato.PDF", TTipoArchivo::Pdf},
        {"binary named jpeg", QByteArray("\x00\x01\x02\x03", 4), "f.jpeg", TTipoArchivo::Jpeg},
        {"binary named xml", QByteArray("\x00\x01", 2), "a.xml", TTipoArchivo::Xml},
        {"empty", "", "", TTipoArchivo::Texto},
        {"empty named png", "", "a.png", TTipoArchivo::Png},
        {"blanks named json", "  \n", "a.json", TTipoArchivo::Json},
    };
    for (const Caso& c : casos) {
        // Names the row in a failure; EXPECT_EQ does not end the loop, so one run reports all the
        // rows that fail.
        SCOPED_TRACE(c.que);
        EXPECT_EQ(visor::DetectarTipoArchivo(c.bytes, c.nombre), c.tipo);
    }
}

// A byte order mark picks the encoding and is left out of the text. Without one, bytes that are
// not valid UTF-8 are read as Windows-1252. Tab, CR and LF stay as they are, while NUL, escape and
// delete turn into their visible Unicode pictures, U+2400, U+241B and U+2421.
TEST(VisorContenido, TextIsDecodedAndControlsAreShown) {
    struct Caso {
        const char* que;
        QByteArray bytes;
        QString texto;
        visor::TCodificacion codificacion;
    };
    // F1 opens a four-byte UTF-8 sequence, so F1 followed by "o", or F1 81 at the end, is invalid
    // and falls to Windows-1252. There 80 is the euro sign and 81 has no character, hence U+FFFD.
    // The literal with the mark is split before "Año" because "A" is a hex digit and would be
    // taken into the \xBF escape.
    const Caso casos[] = {
        {"utf-8", "Año\r\nSí", QStringLiteral("Año\r\nSí"), visor::TCodificacion::Utf8},
        {"utf-8 bom",
         "\xEF\xBB\xBF"
         "Año",
         QStringLiteral("Año"), visor::TCodificacion::Utf8Bom},
        {"utf-16le", utf16(QStringLiteral("Año"), true), QStringLiteral("Año"), visor::TCodificacion::Utf16LE},
        {"utf-16be", utf16(QStringLiteral("Año"), false), QStringLiteral("Año"), visor::TCodificacion::Utf16BE},
        {"windows-1252", "A\xF1o \x80", QStringLiteral("Año €"), visor::TCodificacion::Windows1252},
        {"nul and escape pictured", QByteArray("a\0b\x1B\tc", 6), QStringLiteral("a\u2400b\u241B\tc"),
         visor::TCodificacion::Utf8},
        {"delete pictured", "a\x7F", QStringLiteral("a\u2421"), visor::TCodificacion::Utf8},
        {"unassigned windows-1252 byte", "\xF1\x81", QStringLiteral("ñ\uFFFD"), visor::TCodificacion::Windows1252},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.que);
        const visor::TTextoArchivo t = visor::DecodificarTexto(c.bytes);
        EXPECT_EQ(t.Texto, c.texto);
        EXPECT_EQ(t.Codificacion, c.codificacion);
    }
}

// Spans written as "E<a" (class letter, then the text of the span), one per blank.
QString tramos(const std::vector<visor::TTramo>& ts, const QString& linea) {
    // Indexed by the numeric value of `Clase`, so the letters must keep the order of the enum, and
    // a class added there needs its letter at the same position. C serves both CDATA content and
    // JSON strings.
    static const char letras[] = "EAVMKCNL";
    QStringList out;
    for (const visor::TTramo& t : ts)
        out << QString(QChar(QLatin1Char(letras[int(t.Clase)]))) + linea.mid(t.Inicio, t.Largo);
    return out.join(QLatin1Char(' '));
}

// Each line is coloured alone; `estado` carries what was left open from one line to the next. The
// rows show 0 for nothing open, 1 inside a comment, 3 inside a tag and 4 inside a double-quoted
// value. Thus "<a" ends in 3, and the next line, starting in 3, reads b as an attribute without
// seeing a "<".
TEST(VisorContenido, XmlSpansFollowTagsAcrossLines) {
    struct Caso {
        const char* linea;
        int estadoAntes;
        const char* esperado;
        int estadoDespues;
    };
    // An empty line keeps its state (2 stays 2), and an unknown one, 99, is treated as 0. A "<"
    // followed by a blank opens no tag. In the CDATA row the C span is " <no> ]]>": it takes in
    // the leading blank and the closing mark, while the opening mark is an E span.
    const Caso casos[] = {
        {"<?xml version=\"1.0\"?>", 0, "E<?xml Aversion V\"1.0\" E?>", 0},
        {"<a x='1' y=\"2\">texto</a>", 0, "E<a Ax V'1' Ay V\"2\" E> E</a E>", 0},
        {"<vacio/>", 0, "E<vacio E/>", 0},
        {"<ns:raiz xmlns:ns=\"urn:x\">", 0, "E<ns:raiz Axmlns:ns V\"urn:x\" E>", 0},
        {"antes <!-- nota --> despues", 0, "M<!-- nota -->", 0},
        {"<!-- abierta", 0, "M<!-- abierta", 1},
        {"sigue", 1, "Msigue", 1},
        {"fin --> <b>", 1, "Mfin --> E<b E>", 0},
        {"<![CDATA[ <no> ]]><c>", 0, "E<![CDATA[ C <no> ]]> E<c E>", 0},
        {"<a", 0, "E<a", 3},
        {"   b=\"x\">", 3, "Ab V\"x\" E>", 0},
        {"<a b=\"uno", 0, "E<a Ab V\"uno", 4},
        {"dos\" c='3'/>", 4, "Vdos\" Ac V'3' E/>", 0},
        {"1 < 2", 0, "", 0},
        {"</", 0, "E</", 3},
        {"", 2, "", 2},
        {"x", 99, "", 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linea);
        // A copy, because the highlighter overwrites it with the state at the end of the line,
        // which is checked after the spans.
        int estado = c.estadoAntes;
        // Spans count QString positions, not bytes: "Año" is 3 long here but 4 bytes in UTF-8.
        const QString l = QString::fromUtf8(c.linea);
        EXPECT_EQ(tramos(visor::ResaltarXml(l, estado), l), QString::fromUtf8(c.esperado));
        EXPECT_EQ(estado, c.estadoDespues);
    }
}

// A string is a key when a colon follows it, blanks allowed between, as in "k" : true. The tail of
// a string opened on an earlier line stays a C span even before a colon: `cierra": 2` in state 1
// gives C, then N2.
TEST(VisorContenido, JsonSpansTellKeysFromStrings) {
    struct Caso {
        const char* linea;
        int estadoAntes;
        const char* esperado;
        int estadoDespues;
    };
    // An escaped quote does not close the string, and a line ending in a backslash leaves it open
    // (state 1). Bare words other than true, false and null get no span.
    const Caso casos[] = {
        {"{\"nombre\": \"Año\", \"n\": -1.5e3}", 0, "K\"nombre\" C\"Año\" K\"n\" N-1.5e3", 0},
        {"  \"k\" : true, \"v\": null, \"f\": false", 0, "K\"k\" Ltrue K\"v\" Lnull K\"f\" Lfalse", 0},
        {"[\"a\\\"b\", 0]", 0, "C\"a\\\"b\" N0", 0},
        {"\"abierta", 0, "C\"abierta", 1},
        {"cierra\": 2", 1, "Ccierra\" N2", 0},
        {"sigue", 1, "Csigue", 1},
        {"palabra otra", 0, "", 0},
        {"\"fin\\", 0, "C\"fin\\", 1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linea);
        int estado = c.estadoAntes;
        const QString l = QString::fromUtf8(c.linea);
        EXPECT_EQ(tramos(visor::ResaltarJson(l, estado), l), QString::fromUtf8(c.esperado));
        EXPECT_EQ(estado, c.estadoDespues);
    }
}

TEST(VisorContenido, SizeAndFingerprint) {
    TFormatSettings& fs = FormatSettings();
    // FormatSettings() hands out a reference to shared settings, so this has to be a copy for the
    // old separators to survive the two assignments below.
    const TFormatSettings antes = fs;
    fs.ThousandSeparator = QLatin1Char('.');
    fs.DecimalSeparator = QLatin1Char(',');
    struct Caso {
        qint64 bytes;
        const char* texto;
    };
    // The exact count comes first and a rounded unit joins it from 1024 on: 1536 / 1024 = 1,5 KB
    // and 1572864 / 1048576 = 1,5 MB.
    const Caso casos[] = {
        {0, "0 bytes"},
        {1023, "1.023 bytes"},
        {1024, "1.024 bytes (1,0 KB)"},
        {1536, "1.536 bytes (1,5 KB)"},
        {1572864, "1.572.864 bytes (1,5 MB)"},
    };
    for (const Caso& c : casos) EXPECT_EQ(visor::TextoTamano(c.bytes), QString::fromUtf8(c.texto)) << c.bytes;
    // Put back so that later tests in the same process see their own separators; the EXPECT_EQ
    // above does not return early on a failure, so this line is still reached.
    fs = antes;

    // The known SHA-256 digests of "abc" and of no bytes, in lower-case hex; empty input gives a
    // digest, not an empty string.
    EXPECT_EQ(visor::HuellaSha256("abc"),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(visor::HuellaSha256(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

} // namespace
