/*
 * Decides from a file's bytes what kind of file it is, turns text bytes into displayable
 * characters, and splits XML and JSON lines into spans to colour. A signature settles the kind at
 * once; failing that, the extension is read as a hint and the bytes are tested for text. Detection
 * and decoding both go through DecodeText, so the kind is judged on text decoded the same way as
 * the text shown. The functions share no state: the highlighters keep theirs in the caller's
 * estado, so lines must be passed in order, each with the state the previous one left.
 */
#include "module/integrationlog/UVisorContenido.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TextEncoding.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringDecoder>
#include <cstring>

namespace visor {

namespace {

bool empiezaCon(const QByteArray& b, const char* firma, qsizetype largo, qsizetype desde = 0) {
    return b.size() >= desde + largo && std::memcmp(b.constData() + desde, firma, size_t(largo)) == 0;
}

// The caller must make sure that four bytes exist from en on. Going through unsigned char keeps
// bytes from 0x80 up from being sign-extended; 28 00 00 00 reads as 40.
quint32 enteroLE(const QByteArray& b, qsizetype en) {
    const auto* p = reinterpret_cast<const unsigned char*>(b.constData()) + en;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Kind by signature; Desconocido when none matches.
TTipoArchivo porFirma(const QByteArray& b) {
    // Readers accept the header anywhere in the first 1024 bytes.
    if (b.left(1024).contains("%PDF-")) return TTipoArchivo::Pdf;
    if (empiezaCon(b, "\x89PNG\r\n\x1a\n", 8)) return TTipoArchivo::Png;
    if (empiezaCon(b, "\xFF\xD8\xFF", 3)) return TTipoArchivo::Jpeg;
    if (empiezaCon(b, "GIF87a", 6) || empiezaCon(b, "GIF89a", 6)) return TTipoArchivo::Gif;
    // Bytes 4 to 7 hold the RIFF size, which varies, so the form name is compared on its own at
    // offset 8.
    if (empiezaCon(b, "RIFF", 4) && empiezaCon(b, "WEBP", 4, 8)) return TTipoArchivo::Webp;
    // "BM" alone starts plenty of texts: the header size of a bitmap must follow.
    if (empiezaCon(b, "BM", 2) && b.size() >= 18) {
        // Offset 14 is just past the bitmap file header; the test for 18 bytes above is what makes
        // bytes 14 to 17 readable.
        const quint32 cabecera = enteroLE(b, 14);
        for (quint32 v : {12u, 40u, 52u, 56u, 64u, 108u, 124u})
            if (cabecera == v) return TTipoArchivo::Bmp;
    }
    return TTipoArchivo::Desconocido;
}

TTipoArchivo porExtension(const QString& nombre) {
    const QString ext = QFileInfo(nombre).suffix().toLower();
    if (ext == QLatin1String("pdf")) return TTipoArchivo::Pdf;
    if (ext == QLatin1String("png")) return TTipoArchivo::Png;
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") || ext == QLatin1String("jpe"))
        return TTipoArchivo::Jpeg;
    if (ext == QLatin1String("gif")) return TTipoArchivo::Gif;
    if (ext == QLatin1String("bmp") || ext == QLatin1String("dib")) return TTipoArchivo::Bmp;
    if (ext == QLatin1String("webp")) return TTipoArchivo::Webp;
    if (ext == QLatin1String("xml")) return TTipoArchivo::Xml;
    if (ext == QLatin1String("json")) return TTipoArchivo::Json;
    if (ext == QLatin1String("txt") || ext == QLatin1String("log") || ext == QLatin1String("csv"))
        return TTipoArchivo::Texto;
    return TTipoArchivo::Desconocido;
}

// UTF-16 text in Latin script is full of NUL bytes, which PareceTexto rejects, so
// DetectarTipoArchivo asks for a mark first.
bool tieneBom(const QByteArray& b) {
    return empiezaCon(b, "\xEF\xBB\xBF", 3) || empiezaCon(b, "\xFF\xFE", 2) || empiezaCon(b, "\xFE\xFF", 2);
}

// Text kinds by the first character that is no blank.
TTipoArchivo porTexto(const QString& texto, TTipoArchivo pista) {
    // isSpace does not cover U+FEFF, so it is skipped by name; a mark left at the start would
    // otherwise hide the '<' or '{' behind it.
    qsizetype i = 0;
    while (i < texto.size() && (texto[i].isSpace() || texto[i] == QChar(0xFEFF))) ++i;
    // Blank text has no character to judge by, so the hint may keep it XML or JSON; other hints,
    // such as pdf, give plain text.
    if (i == texto.size())
        return pista == TTipoArchivo::Xml || pista == TTipoArchivo::Json ? pista : TTipoArchivo::Texto;
    const QChar c = texto[i];
    if (c == QLatin1Char('<')) return TTipoArchivo::Xml;
    if (c == QLatin1Char('{') || c == QLatin1Char('[')) {
        // A .json name is enough, so a broken JSON file is still classed as JSON. Without that
        // name the whole text must parse: "[INFO] inicio" starts like an array but stays plain
        // text.
        if (pista == TTipoArchivo::Json) return TTipoArchivo::Json;
        QJsonParseError error;
        QJsonDocument::fromJson(texto.toUtf8(), &error);
        return error.error == QJsonParseError::NoError ? TTipoArchivo::Json : TTipoArchivo::Texto;
    }
    return TTipoArchivo::Texto;
}

bool esUtf8Valido(const QByteArray& b) {
    // Stateless makes a sequence cut off at the end of the bytes an error instead of something
    // kept for a next call.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode returns only a proxy; converting it to QString is what runs the decoder. Without s,
    // hasError would be asked before anything was decoded.
    const QString s = dec.decode(b);
    return !dec.hasError();
}

bool esNombre(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('-') ||
           c == QLatin1Char('.');
}

void agregar(std::vector<TTramo>& out, qsizetype inicio, qsizetype fin, TClaseTramo clase) {
    if (fin > inicio) out.push_back({int(inicio), int(fin - inicio), clase});
}

} // namespace

TTipoArchivo DetectarTipoArchivo(const QByteArray& bytes, const QString& nombre) {
    const TTipoArchivo firma = porFirma(bytes);
    if (firma != TTipoArchivo::Desconocido) return firma;
    const TTipoArchivo pista = porExtension(nombre);
    // With no bytes to contradict it the name decides: an empty "a.png" is Png, and an empty file
    // without a known extension is Texto.
    if (bytes.isEmpty()) return pista == TTipoArchivo::Desconocido ? TTipoArchivo::Texto : pista;
    // Text is shown as text whatever its name says.
    if (tieneBom(bytes) || PareceTexto(bytes)) return porTexto(DecodeText(bytes), pista);
    return pista;
}

bool EsImagen(TTipoArchivo t) {
    return t == TTipoArchivo::Png || t == TTipoArchivo::Jpeg || t == TTipoArchivo::Gif || t == TTipoArchivo::Bmp ||
           t == TTipoArchivo::Webp;
}

bool EsTexto(TTipoArchivo t) { return t == TTipoArchivo::Texto || t == TTipoArchivo::Xml || t == TTipoArchivo::Json; }

QString NombreTipo(TTipoArchivo t) {
    switch (t) {
    case TTipoArchivo::Pdf: return QStringLiteral("Documento PDF");
    case TTipoArchivo::Png: return QStringLiteral("Imagen PNG");
    case TTipoArchivo::Jpeg: return QStringLiteral("Imagen JPEG");
    case TTipoArchivo::Gif: return QStringLiteral("Imagen GIF");
    case TTipoArchivo::Bmp: return QStringLiteral("Imagen BMP");
    case TTipoArchivo::Webp: return QStringLiteral("Imagen WEBP");
    case TTipoArchivo::Texto: return QStringLiteral("Texto");
    case TTipoArchivo::Xml: return QStringLiteral("Texto XML");
    case TTipoArchivo::Json: return QStringLiteral("Texto JSON");
    case TTipoArchivo::Desconocido: break;
    }
    return QStringLiteral("Tipo desconocido");
}

QByteArray FormatoImagen(TTipoArchivo t) {
    switch (t) {
    case TTipoArchivo::Png: return QByteArrayLiteral("png");
    case TTipoArchivo::Jpeg: return QByteArrayLiteral("jpeg");
    case TTipoArchivo::Gif: return QByteArrayLiteral("gif");
    case TTipoArchivo::Bmp: return QByteArrayLiteral("bmp");
    case TTipoArchivo::Webp: return QByteArrayLiteral("webp");
    default: return QByteArray();
    }
}

QString FiltroGuardar(TTipoArchivo t) {
    const QString todos = QStringLiteral("Todos los archivos (*.*)|*.*");
    switch (t) {
    case TTipoArchivo::Pdf: return QStringLiteral("Documentos PDF (*.pdf)|*.pdf|") + todos;
    case TTipoArchivo::Png: return QStringLiteral("Imágenes PNG (*.png)|*.png|") + todos;
    case TTipoArchivo::Jpeg: return QStringLiteral("Imágenes JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|") + todos;
    case TTipoArchivo::Gif: return QStringLiteral("Imágenes GIF (*.gif)|*.gif|") + todos;
    case TTipoArchivo::Bmp: return QStringLiteral("Imágenes BMP (*.bmp)|*.bmp|") + todos;
    case TTipoArchivo::Webp: return QStringLiteral("Imágenes WEBP (*.webp)|*.webp|") + todos;
    case TTipoArchivo::Texto: return QStringLiteral("Archivos de texto (*.txt)|*.txt|") + todos;
    case TTipoArchivo::Xml: return QStringLiteral("Archivos XML (*.xml)|*.xml|") + todos;
    case TTipoArchivo::Json: return QStringLiteral("Archivos JSON (*.json)|*.json|") + todos;
    case TTipoArchivo::Desconocido: break;
    }
    return todos;
}

bool PareceTexto(const QByteArray& bytes) {
    // In valid UTF-8 the values from 0x81 to 0x9D are ordinary parts of longer sequences, so the
    // Windows-1252 test below counts them only when the array as a whole failed as UTF-8.
    const bool utf8 = esUtf8Valido(bytes);
    qsizetype control = 0;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == 0) return false;
        if (b < 0x20) {
            if (b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1B) ++control;
        } else if (b == 0x7F) {
            ++control;
        } else if (!utf8 && (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D)) {
            // bytes that Windows-1252 leaves unassigned
            ++control;
        }
    }
    // At most one control byte in a hundred is tolerated: with 250 bytes, 2 pass (200 <= 250) and
    // 3 do not (300 > 250). An empty array passes as 0 <= 0.
    return control * 100 <= bytes.size();
}

TTextoArchivo DecodificarTexto(const QByteArray& bytes) {
    TTextoArchivo out;
    TTextEncoding enc = TTextEncoding::Utf8;
    out.Texto = DecodeText(bytes, &enc);
    switch (enc) {
    case TTextEncoding::Utf8: out.Codificacion = TCodificacion::Utf8; break;
    case TTextEncoding::Utf8Bom: out.Codificacion = TCodificacion::Utf8Bom; break;
    case TTextEncoding::Utf16LE: out.Codificacion = TCodificacion::Utf16LE; break;
    case TTextEncoding::Utf16BE: out.Codificacion = TCodificacion::Utf16BE; break;
    case TTextEncoding::Windows1252: out.Codificacion = TCodificacion::Windows1252; break;
    }
    // Each replacement is one QChar for one QChar, so the length and positions of the text do not
    // change. Escape, 0x1B, becomes U+241B; 0x7F needs its own case because its picture, U+2421,
    // is not at 0x2400 + 0x7F.
    for (QChar& c : out.Texto) {
        const char16_t u = c.unicode();
        if (u == '\t' || u == '\n' || u == '\r') continue;
        if (u < 0x20)
            c = QChar(char16_t(0x2400 + u));
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
        else if (u >= 0x80 && u < 0xA0)
            c = QChar(char16_t(0xFFFD)); // C1 controls: unassigned Windows-1252 bytes
    }
    return out;
}

QString NombreCodificacion(TCodificacion c) {
    switch (c) {
    case TCodificacion::Utf8: return QStringLiteral("UTF-8");
    case TCodificacion::Utf8Bom: return QStringLiteral("UTF-8 con BOM");
    case TCodificacion::Utf16LE: return QStringLiteral("UTF-16 LE");
    case TCodificacion::Utf16BE: return QStringLiteral("UTF-16 BE");
    case TCodificacion::Windows1252: return QStringLiteral("Windows-1252");
    }
    return QString();
}

// ---------------------------------------------------------------- highlighting

std::vector<TTramo> ResaltarXml(QStringView l, int& estado) {
    // For the line <a b="x"> the spans are "<a" (0, 2) as Etiqueta, b (3, 1) as Atributo, the
    // quoted x (5, 3) as Valor and ">" (8, 1) as Etiqueta; blanks and '=' get none.
    std::vector<TTramo> out;
    // A state outside 0 to 5, such as -1, is treated as a fresh start. 0 is content between tags,
    // 1 a comment, 2 a CDATA section, 3 the inside of a tag, 4 and 5 a value in double or single
    // quotes.
    if (estado < 0 || estado >= kEstadosXml) estado = 0;
    const qsizetype n = l.size();
    qsizetype i = 0;
    // Closes a span that ends with `fin` (or runs to the end of the line).
    auto hasta = [&](qsizetype desde, QStringView fin, TClaseTramo clase, int despues) {
        // The search begins at i but the span at desde, so an opening quote or "<!--" is coloured
        // with its content without being taken for the end. When fin is missing, the span runs to
        // n and estado stays as it is, which carries the open construct to the next line.
        const qsizetype k = l.indexOf(fin, i);
        const qsizetype f = k < 0 ? n : k + fin.size();
        agregar(out, desde, f, clase);
        i = f;
        if (k >= 0) estado = despues;
    };
    while (i < n) {
        switch (estado) {
        case 1: hasta(i, u"-->", TClaseTramo::Comentario, 0); break;
        case 2: hasta(i, u"]]>", TClaseTramo::Cadena, 0); break;
        case 4:
        case 5: hasta(i, estado == 4 ? u"\"" : u"'", TClaseTramo::Valor, 3); break;
        case 3: {
            const QChar c = l[i];
            if (c == QLatin1Char('>')) {
                agregar(out, i, i + 1, TClaseTramo::Etiqueta);
                ++i;
                estado = 0;
            } else if ((c == QLatin1Char('/') || c == QLatin1Char('?')) && i + 1 < n && l[i + 1] == QLatin1Char('>')) {
                agregar(out, i, i + 2, TClaseTramo::Etiqueta);
                i += 2;
                estado = 0;
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                const qsizetype desde = i++;
                estado = c == QLatin1Char('"') ? 4 : 5;
                hasta(desde, estado == 4 ? u"\"" : u"'", TClaseTramo::Valor, 3);
            } else if (esNombre(c)) {
                const qsizetype desde = i;
                while (i < n && esNombre(l[i])) ++i;
                agregar(out, desde, i, TClaseTramo::Atributo);
            } else {
                ++i;
            }
            break;
        }
        default: {
            const qsizetype lt = l.indexOf(QLatin1Char('<'), i);
            if (lt < 0) {
                i = n;
                break;
            }
            i = lt;
            if (l.mid(lt).startsWith(u"<!--")) {
                i = lt + 4;
                estado = 1;
                hasta(lt, u"-->", TClaseTramo::Comentario, 0);
            } else if (l.mid(lt).startsWith(u"<![CDATA[")) {
                agregar(out, lt, lt + 9, TClaseTramo::Etiqueta);
                i = lt + 9;
                estado = 2;
            } else {
                // Moving past '<' before the test guarantees progress: in "a < b" the loop goes on
                // from the blank and finds no tag.
                i = lt + 1;
                const bool marca =
                    i < n && (l[i] == QLatin1Char('/') || l[i] == QLatin1Char('?') || l[i] == QLatin1Char('!'));
                // A '<' that starts no tag is text.
                if (!marca && (i == n || !esNombre(l[i]))) break;
                if (marca) ++i;
                while (i < n && esNombre(l[i])) ++i;
                agregar(out, lt, i, TClaseTramo::Etiqueta);
                estado = 3;
            }
            break;
        }
        }
    }
    return out;
}

std::vector<TTramo> ResaltarJson(QStringView l, int& estado) {
    std::vector<TTramo> out;
    if (estado < 0 || estado >= kEstadosJson) estado = 0;
    const qsizetype n = l.size();
    qsizetype i = 0;
    // From just after an opening quote to just after the closing one; false when
    // the line ends first.
    auto cerrarCadena = [&]() {
        while (i < n) {
            if (l[i] == QLatin1Char('\\')) {
                // Skips the escaped character too, so an escaped quote does not end the string. A
                // backslash at the end of the line puts i at n + 1; the assignment after the loop
                // brings it back to n.
                i += 2;
            } else if (l[i] == QLatin1Char('"')) {
                ++i;
                return true;
            } else {
                ++i;
            }
        }
        i = n;
        return false;
    };
    if (estado == 1) {
        const bool cerrada = cerrarCadena();
        agregar(out, 0, i, TClaseTramo::Cadena);
        estado = cerrada ? 0 : 1;
    }
    while (i < n) {
        const QChar c = l[i];
        if (c == QLatin1Char('"')) {
            const qsizetype desde = i++;
            if (!cerrarCadena()) {
                agregar(out, desde, n, TClaseTramo::Cadena);
                estado = 1;
                break;
            }
            // Only a following ':' tells a key from a value, so the look-ahead uses k and leaves i
            // just after the quote. In {"a": 1} the span (1, 3) is Clave.
            qsizetype k = i;
            while (k < n && l[k].isSpace()) ++k;
            agregar(out, desde, i, k < n && l[k] == QLatin1Char(':') ? TClaseTramo::Clave : TClaseTramo::Cadena);
        } else if (c.isDigit() || c == QLatin1Char('-')) {
            const qsizetype desde = i++;
            while (i < n && (l[i].isDigit() || l[i] == QLatin1Char('.') || l[i] == QLatin1Char('e') ||
                             l[i] == QLatin1Char('E') || l[i] == QLatin1Char('+') || l[i] == QLatin1Char('-')))
                ++i;
            agregar(out, desde, i, TClaseTramo::Numero);
        } else if (c.isLetter()) {
            const qsizetype desde = i;
            while (i < n && l[i].isLetterOrNumber()) ++i;
            // The whole word is read before comparing, so "nullable" is skipped as a unit and its
            // first four letters are not coloured.
            const QStringView palabra = l.mid(desde, i - desde);
            if (palabra == u"true" || palabra == u"false" || palabra == u"null")
                agregar(out, desde, i, TClaseTramo::Literal);
        } else {
            ++i;
        }
    }
    return out;
}

// ---------------------------------------------------------------- figures

QString TextoTamano(qint64 bytes) {
    // 12345 bytes adds 12.1 KB (12345 / 1024 = 12.06); below 1024 there is no second figure. The
    // MB test comes first because sizes that pass it would pass the KB test too.
    QString texto = FormatFloat(QStringLiteral("#,##0"), double(bytes)) + QStringLiteral(" bytes");
    if (bytes >= 1024 * 1024)
        texto += QStringLiteral(" (") + FormatFloat(QStringLiteral("0.0"), double(bytes) / (1024.0 * 1024.0)) +
                 QStringLiteral(" MB)");
    else if (bytes >= 1024)
        texto +=
            QStringLiteral(" (") + FormatFloat(QStringLiteral("0.0"), double(bytes) / 1024.0) + QStringLiteral(" KB)");
    return texto;
}

QString HuellaSha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString NombreArchivoSeguro(const QString& nombre) {
    QString n = nombre;
    // QFileInfo takes a backslash as a separator only on Windows, so it is turned into '/' first:
    // "docs\a.pdf" yields "a.pdf" on other platforms too.
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    n = QFileInfo(n).fileName().trimmed();
    n.remove(QChar(0));
    // Tested last, because trimming and removing NULs can leave an empty name, "." or ".." that
    // was not there before.
    if (n.isEmpty() || n == QLatin1String(".") || n == QLatin1String("..")) n = QStringLiteral("anexo");
    return n;
}

} // namespace visor
