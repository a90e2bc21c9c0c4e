/*
 * Writes prepared report pages as a Word package, a zip holding four XML parts. exportDocx builds
 * each part in memory, hands it to libzip and lets zip_close write the file; the main part comes
 * from docxDocumentXml, which can also be called alone. There each prepared page becomes a Word
 * section, and its text primitives become framed paragraphs at absolute page positions, while
 * lines, rectangles and images are left out. Positions arrive in units of 1/96 inch and page sizes
 * in millimetres, and both leave as twips of 1/1440 inch.
 */
#include "platform/report/ReportDocx.h"

#include <QFile>
#include <QXmlStreamWriter>
#include <cmath>
#include <list>
#include <zip.h>

namespace report {

namespace {

constexpr double kTwipsPerUnit = 15.0; // 1440 per inch / 96
constexpr double kTwipsPerMm = 1440.0 / 25.4;

// Rounds to the nearest whole twip: a 210 mm page width works out at 11905.5 and is written as
// 11906.
QString tw(double v) { return QString::number(std::lround(v)); }

// Puts all lines of one text into a single run with shared formatting. An attribute written after
// writeEmptyElement belongs to that element only until the next write call, so it must directly
// follow its element.
void writeRun(QXmlStreamWriter& w, const Primitive& p) {
    w.writeStartElement(QStringLiteral("w:r"));
    w.writeStartElement(QStringLiteral("w:rPr"));
    w.writeEmptyElement(QStringLiteral("w:rFonts"));
    w.writeAttribute(QStringLiteral("w:ascii"), p.fontName);
    w.writeAttribute(QStringLiteral("w:hAnsi"), p.fontName);
    w.writeAttribute(QStringLiteral("w:cs"), p.fontName);
    if (p.bold) w.writeEmptyElement(QStringLiteral("w:b"));
    if (p.italic) w.writeEmptyElement(QStringLiteral("w:i"));
    if (p.underline) {
        w.writeEmptyElement(QStringLiteral("w:u"));
        w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("single"));
    }
    // Black is left to the document default. For red, name() gives "#ff0000"; the attribute takes
    // it without the '#', as "FF0000".
    if (p.color != QColor(Qt::black)) {
        w.writeEmptyElement(QStringLiteral("w:color"));
        w.writeAttribute(QStringLiteral("w:val"), p.color.name().mid(1).toUpper());
    }
    w.writeEmptyElement(QStringLiteral("w:sz"));
    // w:sz counts half points, so 10.5 pt becomes 21.
    w.writeAttribute(QStringLiteral("w:val"), QString::number(std::lround(p.fontSize * 2)));
    w.writeEndElement(); // rPr
    for (int i = 0; i < p.lines.size(); ++i) {
        if (i > 0) w.writeEmptyElement(QStringLiteral("w:br"));
        w.writeStartElement(QStringLiteral("w:t"));
        // Without "preserve" Word drops blanks at the start and end of a line.
        w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        w.writeCharacters(p.lines[i]);
        w.writeEndElement();
    }
    w.writeEndElement(); // r
}

// Both anchors are the page, not the margins, because the layout has already added the margins to
// p.rect. A left of 96 units thus becomes x = 1440, one inch from the paper's edge.
void writeFramedText(QXmlStreamWriter& w, const Primitive& p) {
    w.writeStartElement(QStringLiteral("w:p"));
    w.writeStartElement(QStringLiteral("w:pPr"));
    w.writeEmptyElement(QStringLiteral("w:framePr"));
    w.writeAttribute(QStringLiteral("w:w"), tw(p.rect.width() * kTwipsPerUnit));
    w.writeAttribute(QStringLiteral("w:h"), tw(p.rect.height() * kTwipsPerUnit));
    // The height is a minimum: if Word's own line spacing comes out larger than the measured one,
    // the frame grows instead of clipping.
    w.writeAttribute(QStringLiteral("w:hRule"), QStringLiteral("atLeast"));
    w.writeAttribute(QStringLiteral("w:wrap"), QStringLiteral("around"));
    w.writeAttribute(QStringLiteral("w:hAnchor"), QStringLiteral("page"));
    w.writeAttribute(QStringLiteral("w:vAnchor"), QStringLiteral("page"));
    w.writeAttribute(QStringLiteral("w:x"), tw(p.rect.left() * kTwipsPerUnit));
    w.writeAttribute(QStringLiteral("w:y"), tw(p.rect.top() * kTwipsPerUnit));
    w.writeEmptyElement(QStringLiteral("w:spacing"));
    w.writeAttribute(QStringLiteral("w:before"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("w:after"), QStringLiteral("0"));
    // Indexed by the numeric value of hAlign, so the order must follow that enum. "both" is Word's
    // word for justified.
    static const char* jc[] = {"left", "right", "center", "both"};
    w.writeEmptyElement(QStringLiteral("w:jc"));
    w.writeAttribute(QStringLiteral("w:val"), QString::fromLatin1(jc[int(p.hAlign)]));
    w.writeEndElement(); // pPr
    writeRun(w, p);
    w.writeEndElement(); // p
}

void writeSection(QXmlStreamWriter& w, const PreparedPage& pg) {
    w.writeStartElement(QStringLiteral("w:sectPr"));
    w.writeEmptyElement(QStringLiteral("w:pgSz"));
    w.writeAttribute(QStringLiteral("w:w"), tw(pg.widthMm * kTwipsPerMm));
    w.writeAttribute(QStringLiteral("w:h"), tw(pg.heightMm * kTwipsPerMm));
    // The orientation only describes the page; the width and height written above are already
    // those of the turned sheet.
    if (pg.widthMm > pg.heightMm) w.writeAttribute(QStringLiteral("w:orient"), QStringLiteral("landscape"));
    w.writeEmptyElement(QStringLiteral("w:pgMar"));
    w.writeAttribute(QStringLiteral("w:top"), tw(pg.topMm * kTwipsPerMm));
    w.writeAttribute(QStringLiteral("w:right"), tw(pg.rightMm * kTwipsPerMm));
    w.writeAttribute(QStringLiteral("w:bottom"), tw(pg.bottomMm * kTwipsPerMm));
    w.writeAttribute(QStringLiteral("w:left"), tw(pg.leftMm * kTwipsPerMm));
    w.writeAttribute(QStringLiteral("w:header"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("w:footer"), QStringLiteral("0"));
    w.writeAttribute(QStringLiteral("w:gutter"), QStringLiteral("0"));
    w.writeEndElement();
}

// Must name the parts that exportDocx adds. A further part with a content type of its own needs an
// Override here and usually a relationship in kRels.
const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>";

const char* kRels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                    "<Relationship Id=\"rId1\" "
                    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                    "Target=\"word/document.xml\"/>"
                    "<Relationship Id=\"rId2\" "
                    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                    "Target=\"docProps/core.xml\"/>"
                    "</Relationships>";

// The names carry their prefix as plain text, so the namespaces behind "cp" and "dc" have to be
// declared by hand on the root. An empty title or author leaves its element out.
QByteArray coreXml(const PreparedReport& r) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("cp:coreProperties"));
    w.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/package/2006/metadata/core-properties"),
                     QStringLiteral("cp"));
    w.writeNamespace(QStringLiteral("http://purl.org/dc/elements/1.1/"), QStringLiteral("dc"));
    // The title set for the PDF wins over the report's own title.
    const QString title = r.pdf.title.isEmpty() ? r.title : r.pdf.title;
    if (!title.isEmpty()) w.writeTextElement(QStringLiteral("dc:title"), title);
    if (!r.pdf.author.isEmpty()) w.writeTextElement(QStringLiteral("dc:creator"), r.pdf.author);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace

QByteArray docxDocumentXml(const PreparedReport& report) {
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeStartElement(QStringLiteral("w:document"));
    w.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"),
                     QStringLiteral("w"));
    w.writeStartElement(QStringLiteral("w:body"));
    PreparedPage blank;
    const auto& pages = report.pages;
    for (size_t i = 0; i < pages.size(); ++i) {
        for (const Primitive& p : pages[i].items)
            if (p.kind == Primitive::Text && !p.lines.isEmpty()) writeFramedText(w, p);
        // Every page ends in a paragraph; the last page's section closes the body.
        w.writeStartElement(QStringLiteral("w:p"));
        // A w:sectPr inside a paragraph ends the section at that paragraph, and the next section
        // starts on a new page. For three pages, the first two close this way and the third
        // through the w:sectPr placed directly in the body.
        if (i + 1 < pages.size()) {
            w.writeStartElement(QStringLiteral("w:pPr"));
            writeSection(w, pages[i]);
            w.writeEndElement();
        }
        w.writeEndElement();
    }
    if (pages.empty()) w.writeEmptyElement(QStringLiteral("w:p"));
    // A report without pages still gets a valid body: one empty paragraph and a section with the
    // default PreparedPage sizes.
    writeSection(w, pages.empty() ? blank : pages.back());
    w.writeEndElement(); // body
    w.writeEndElement(); // document
    w.writeEndDocument();
    return out;
}

// Returns false on failure and, if error is given, puts a message there. An existing file of that
// name is removed before anything else is done.
bool exportDocx(const PreparedReport& report, const QString& fileName, QString* error) {
    int err = 0;
    QFile::remove(fileName);
    zip_t* za = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        if (error) *error = QStringLiteral("No fue posible crear el archivo %1.").arg(fileName);
        return false;
    }
    // The buffers must live until zip_close().
    std::list<QByteArray> parts;
    // The final 0 of zip_source_buffer means libzip neither copies nor frees the bytes, so parts
    // owns them. A list keeps its earlier elements in place while later ones are added.
    auto add = [&](const char* name, QByteArray data) {
        parts.push_back(std::move(data));
        zip_source_t* src = zip_source_buffer(za, parts.back().constData(), zip_uint64_t(parts.back().size()), 0);
        if (!src) return false;
        // On success the archive takes over the source; on failure it still belongs to the caller
        // and has to be freed here.
        if (zip_file_add(za, name, src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            return false;
        }
        return true;
    };
    // The && chain stops at the first part that cannot be added.
    bool ok = add("[Content_Types].xml", QByteArray(kContentTypes)) && add("_rels/.rels", QByteArray(kRels)) &&
              add("docProps/core.xml", coreXml(report)) && add("word/document.xml", docxDocumentXml(report));
    if (!ok) {
        zip_discard(za);
        if (error) *error = QStringLiteral("No fue posible escribir el archivo %1.").arg(fileName);
        return false;
    }
    // libzip does the real writing here. If it fails the archive stays open, so the error text is
    // read first and the handle is then released with zip_discard.
    if (zip_close(za) != 0) {
        if (error)
            *error = QStringLiteral("No fue posible cerrar el archivo %1: %2")
                         .arg(fileName, QString::fromUtf8(zip_strerror(za)));
        zip_discard(za);
        return false;
    }
    return true;
}

} // namespace report
