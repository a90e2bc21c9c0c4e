/*
 * Builds small sample files in memory, so tests need no files on disk. The PDF and the pictures
 * are painted through Qt into a QBuffer whose bytes are returned, with Imagen() as the common
 * source for the encoded picture formats. The PNG header is put together byte by byte instead, so
 * that it can claim a size that no real picture backs. The texts are fixed literals.
 */
#pragma once
// Files of each kind the viewer shows, made in the test: a PDF drawn with
// QPdfWriter, pictures saved with QImage, texts.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace visortest {

// `paginas` pages; each says "Página N" and "contrato"; the second one also
// says "Lunderhal".
inline QByteArray Pdf(int paginas = 3) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter w(&buffer);
    w.setPageSize(QPageSize(QPageSize::Letter));
    // Coordinates below count dots at this resolution: the bar, 2000 wide, is 2000 / 300, about
    // 6.7 inches. The font is in points and scales by itself, 28 pt being about 117 dots.
    w.setResolution(300);
    w.setTitle(QStringLiteral("Contrato de prueba"));
    QPainter p(&w);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSize(28);
    p.setFont(f);
    for (int i = 1; i <= paginas; ++i) {
        // The painter has already opened page 1, so a new page is asked for only from the second
        // one on.
        if (i > 1) w.newPage();
        p.fillRect(QRect(150, 150, 2000, 60), QColor(0x1a, 0x4f, 0x9c));
        p.drawText(QPoint(150, 400), QStringLiteral("Página %1 - contrato").arg(i));
        if (i == 2) p.drawText(QPoint(150, 600), QStringLiteral("Lunderhal Colombia S.A.S."));
    }
    // Ending the painter completes the PDF in the buffer; read before this, the data would be cut
    // short.
    p.end();
    return buffer.data();
}

// 64 × 48: blue, with a red square at (8, 8)-(23, 23).
inline QImage Imagen() {
    QImage img(64, 48, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the whole area is filled before the square is drawn.
    img.fill(QColor(0x1a, 0x4f, 0x9c));
    QPainter p(&img);
    p.fillRect(QRect(8, 8, 16, 16), Qt::red);
    p.end();
    return img;
}

// `formato` is a Qt format name such as "PNG". The 95 is the quality, so in a lossy format the
// pixels come close to those of Imagen() but need not match them.
inline QByteArray ImagenEn(const char* formato) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Imagen().save(&buffer, formato, 95);
    return buffer.data();
}

// A PNG whose header claims `ancho` × `alto` pixels, with no picture data.
inline QByteArray PngCabecera(quint32 ancho, quint32 alto) {
    // Highest byte first, as PNG stores its numbers: 64 becomes 00 00 00 40.
    auto be = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i) b[i] = char((v >> (24 - 8 * i)) & 0xFF);
        return b;
    };
    // CRC-32 bit by bit. `0u - (c & 1u)` is all ones when the low bit is set and zero otherwise,
    // so the polynomial is applied without a branch; quint8 keeps bytes from 0x80 up from being
    // sign-extended.
    auto crc = [](const QByteArray& d) {
        quint32 c = 0xFFFFFFFFu;
        for (char ch : d) {
            c ^= quint8(ch);
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // The length leaves out the 4 letters of the type, but the CRC covers them. IHDR passes 17
    // bytes and declares 13; IDAT and IEND declare 0.
    auto trozo = [&](const QByteArray& tipoYDatos) {
        return be(quint32(tipoYDatos.size() - 4)) + tipoYDatos + be(crc(tipoYDatos));
    };
    const QByteArray ihdr = QByteArray("IHDR") + be(ancho) + be(alto) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + trozo(ihdr) + trozo("IDAT") + trozo("IEND");
}

// Mixes CRLF line ends with letters that take two bytes in UTF-8.
inline QByteArray Texto() {
    return QStringLiteral("Radicado 1001\r\nEmpleado: Año Núñez\r\nEstado: transferido a Quibo\r\n").toUtf8();
}

inline QByteArray Xml() {
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<anexo empresa=\"1\" guid=\"0b7c1a52\">\n"
                             "  <!-- documento del empleado -->\n"
                             "  <archivo nombre=\"contrato_1001.pdf\"/>\n"
                             "  <estado>200</estado>\n"
                             "</anexo>\n");
}

inline QByteArray Json() {
    return QByteArrayLiteral("{\n"
                             "  \"empresa\": 1,\n"
                             "  \"archivo\": \"contrato_1001.pdf\",\n"
                             "  \"codigo\": 200,\n"
                             "  \"reinyectado\": false,\n"
                             "  \"respuesta\": null\n"
                             "}\n");
}

} // namespace visortest
