/*
 * Draws prepared pages with QPainter onto an image, a PDF or a printer. All three outputs go
 * through paintPage, which scales report units, 96 to the inch, to the device's resolution and
 * draws the primitives in list order, so later ones cover earlier ones. Text relies on the lines,
 * widths and ascent stored in the primitive and on fonts from a shared cache. The PDF and print
 * routines set the page layout before they start the painter, and report failure as false plus an
 * optional message.
 */
#include "platform/report/ReportRender.h"

#include <QBuffer>
#include <QHash>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <cmath>

namespace report {

namespace {

// The painter works in report units; fonts are sized so that a point stays a point.
// Fonts are made once per style and device resolution.
class FontCache {
public:
    // The reference points into the hash, and a later insert may move the entry, so use it before
    // calling get again.
    const QFont& get(const Primitive& p, QPaintDevice* dev) {
        const int dpi = dev ? dev->logicalDpiY() : 96;
        // The style bits are bold 1, italic 2 and underline 4. Bold underlined Arial at 10 points
        // on a 96 dpi device gives "Arial|10|5|96".
        const QString key = p.fontName + QLatin1Char('|') + QString::number(p.fontSize) + QLatin1Char('|') +
                            QString::number(int(p.bold) | int(p.italic) << 1 | int(p.underline) << 2) +
                            QLatin1Char('|') + QString::number(dpi);
        auto it = m_fonts.find(key);
        if (it != m_fonts.end()) return it.value();
        QFont f = reportFont(p.fontName, p.fontSize, p.bold, p.italic, p.underline);
        // Undoes the painter's scale, which would otherwise enlarge the font a second time. At 600
        // dpi a 10 point font is set to 1.6 points, and the scale of 6.25 brings it back to 10.
        f.setPointSizeF(p.fontSize * 96.0 / dpi);
        return m_fonts.insert(key, f).value();
    }

private:
    QHash<QString, QFont> m_fonts;
};

// One cache serves all renders in the process, so pages and zoom steps share fonts.
FontCache& fontCache() {
    static FontCache cache;
    return cache;
}

// Paints the fill first, then the frame, then the text, so the fill covers neither of the others.
// A primitive without lines still gets its fill and frame.
void drawText(QPainter& g, const Primitive& p) {
    if (p.fill.alpha() > 0) g.fillRect(p.rect, p.fill);
    if (p.frame) {
        QPen pen(p.frameColor, p.frameWidth);
        g.setPen(pen);
        const QRectF r = p.rect;
        // The frame value is a set of bits, one for each side, so any combination of sides can be
        // drawn.
        if (p.frame & FrameLeft) g.drawLine(r.topLeft(), r.bottomLeft());
        if (p.frame & FrameTop) g.drawLine(r.topLeft(), r.topRight());
        if (p.frame & FrameRight) g.drawLine(r.topRight(), r.bottomRight());
        if (p.frame & FrameBottom) g.drawLine(r.bottomLeft(), r.bottomRight());
    }
    if (p.lines.isEmpty()) return;
    const QFont& f = fontCache().get(p, g.device());
    if (!(g.font() == f)) g.setFont(f);
    g.setPen(p.color);
    const double textH = p.lines.size() * p.lineHeight;
    double y = p.rect.top() + p.padding;
    // Centering ignores the padding: two lines of 15 units in a box 50 high start 10 below its
    // top.
    if (p.vAlign == VAlign::Center)
        y = p.rect.top() + (p.rect.height() - textH) / 2;
    else if (p.vAlign == VAlign::Bottom)
        y = p.rect.bottom() - p.padding - textH;
    for (int i = 0; i < p.lines.size(); ++i) {
        const double w = i < int(p.lineWidths.size()) ? p.lineWidths[i] : 0;
        double x = p.rect.left() + p.padding;
        // Drawing at a point places the text's baseline there, so the ascent is added to the top
        // of the line.
        const double baseline = y + i * p.lineHeight + p.ascent;
        if (p.hAlign == HAlign::Right)
            x = p.rect.right() - p.padding - w;
        else if (p.hAlign == HAlign::Center)
            x = p.rect.left() + (p.rect.width() - w) / 2;
        // A line without a stored flag counts as the end of a paragraph and is not stretched.
        const bool lastOfParagraph = i >= int(p.paragraphEnds.size()) || p.paragraphEnds[size_t(i)];
        if (p.hAlign == HAlign::Justify && !lastOfParagraph && p.lines[i].contains(QLatin1Char(' '))) {
            // Words spread over the width, measured as the layout measured them.
            const QStringList words = p.lines[i].split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // Measures with the unscaled font, not the cached one, because x advances in report
            // units.
            const QFontMetricsF fm =
                reportFontMetrics(reportFont(p.fontName, p.fontSize, p.bold, p.italic, p.underline));
            double used = 0;
            for (const QString& word : words) used += fm.horizontalAdvance(word);
            // The room left after the words is shared among the gaps. With a width of 200, padding
            // 2 and four words using 166, each gap is (200 - 4 - 166) / 3 = 10. A single word has
            // no gap, which avoids dividing by zero.
            const double gap = words.size() > 1 ? (p.rect.width() - 2 * p.padding - used) / (words.size() - 1) : 0;
            for (const QString& word : words) {
                g.drawText(QPointF(x, baseline), word);
                x += fm.horizontalAdvance(word) + gap;
            }
            continue;
        }
        g.drawText(QPointF(x, baseline), p.lines[i]);
    }
}

void drawImage(QPainter& g, const Primitive& p) {
    if (p.image.isNull()) return;
    QRectF target = p.rect;
    if (p.keepAspect) {
        // A 400 x 200 image in a 100 x 100 box becomes 100 x 50. Centered, it leaves 25 above and
        // below; otherwise it stays at the top left.
        QSizeF s = QSizeF(p.image.size()).scaled(p.rect.size(), Qt::KeepAspectRatio);
        target = QRectF(p.rect.topLeft(), s);
        if (p.center) target.moveCenter(p.rect.center());
    }
    g.drawImage(target, p.image);
}

// Writes the metadata and then all pages with one painter. The title of the PDF settings wins over
// the report's title.
bool writePdf(const PreparedReport& report, QPdfWriter& w, QString* error) {
    if (!report.pdf.title.isEmpty() || !report.title.isEmpty())
        w.setTitle(report.pdf.title.isEmpty() ? report.title : report.pdf.title);
    w.setCreator(report.pdf.creator.isEmpty() ? QStringLiteral("KGnLgqib") : report.pdf.creator);
    if (!report.pdf.author.isEmpty()) {
        // Qt writes the author through the document's XMP metadata (dc:creator).
        const QString esc = report.pdf.author.toHtmlEscaped();
        const QString title = (report.pdf.title.isEmpty() ? report.title : report.pdf.title).toHtmlEscaped();
        const QString xmp =
            QStringLiteral("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                           "<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                           "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
                           "xmlns:pdf='http://ns.adobe.com/pdf/1.3/'>"
                           "<dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>"
                           "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>%2</rdf:li></rdf:Alt></dc:title>"
                           "<pdf:Producer>KGnLgqib</pdf:Producer>"
                           "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>")
                .arg(esc, title);
        w.setDocumentXmpMetadata(xmp.toUtf8());
    }
    // Has to be set before painting, since paintPage takes its scale from the device: 600 / 96 =
    // 6.25 device units per report unit.
    w.setResolution(600);
    auto layoutFor = [](const PreparedPage& pg) {
        return QPageLayout(QPageSize(QSizeF(pg.widthMm, pg.heightMm), QPageSize::Millimeter), QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0));
    };
    if (report.pages.empty()) {
        if (error) *error = QStringLiteral("El reporte no tiene páginas.");
        return false;
    }
    w.setPageLayout(layoutFor(report.pages.front()));
    QPainter g;
    if (!g.begin(&w)) {
        if (error) *error = QStringLiteral("No fue posible crear el archivo PDF.");
        return false;
    }
    for (size_t i = 0; i < report.pages.size(); ++i) {
        if (i > 0) {
            // A new layout takes effect with the next page, so it must be set before newPage. This
            // lets pages differ in size.
            w.setPageLayout(layoutFor(report.pages[i]));
            w.newPage();
        }
        paintPage(g, report.pages[i]);
    }
    g.end();
    return true;
}

} // namespace

void paintPage(QPainter& g, const PreparedPage& page) {
    // The same painter draws page after page, so save and restore keep the scale from multiplying
    // with each one.
    g.save();
    QPaintDevice* dev = g.device();
    const double dpi = dev ? dev->logicalDpiX() : 96;
    g.scale(dpi / 96.0, (dev ? dev->logicalDpiY() : 96) / 96.0);
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    for (const Primitive& p : page.items) {
        switch (p.kind) {
        case Primitive::Text: drawText(g, p); break;
        case Primitive::Line:
            g.setPen(QPen(p.color, p.lineWidth));
            g.drawLine(p.rect.topLeft(), p.rect.bottomRight());
            break;
        case Primitive::Rect:
            // Width 0 has to become no pen at all, because Qt draws a pen of width 0 as a
            // one-pixel line.
            g.setPen(p.lineWidth > 0 ? QPen(p.color, p.lineWidth) : QPen(Qt::NoPen));
            g.setBrush(p.fill.alpha() > 0 ? QBrush(p.fill) : QBrush(Qt::NoBrush));
            g.drawRect(p.rect);
            g.setBrush(Qt::NoBrush);
            break;
        case Primitive::Image: drawImage(g, p); break;
        }
    }
    g.restore();
}

// Converts millimetres to pixels: 215.9 mm at 96 dpi is 8.5 x 96 = 816. A tiny page still gets at
// least one pixel each way.
QImage renderPage(const PreparedPage& page, double dpi) {
    const int w = int(std::lround(page.widthMm / 25.4 * dpi));
    const int h = int(std::lround(page.heightMm / 25.4 * dpi));
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied);
    const int dpm = int(std::lround(dpi / 0.0254));
    // paintPage reads the resolution back from the image, so this must be set before the painter
    // starts. 96 dpi is stored as 3780 dots per metre.
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    img.fill(Qt::white);
    QPainter g(&img);
    paintPage(g, page);
    g.end();
    return img;
}

bool exportPdf(const PreparedReport& report, const QString& fileName, QString* error) {
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) *error = QStringLiteral("No fue posible crear el archivo %1: %2").arg(fileName, f.errorString());
        return false;
    }
    const bool ok = exportPdf(report, &f, error);
    f.close();
    // Leaves no partial PDF behind after a failure. The writer is already destroyed when the inner
    // call returns, so nothing still uses the file.
    if (!ok) f.remove();
    return ok;
}

bool exportPdf(const PreparedReport& report, QIODevice* device, QString* error) {
    QPdfWriter w(device);
    return writePdf(report, w, error);
}

PrintDialogHook& printDialogHook() {
    static PrintDialogHook hook = [](QPrinter& printer, QWidget* parent) {
        QPrintDialog dlg(&printer, parent);
        return dlg.exec() == QDialog::Accepted;
    };
    return hook;
}

// The page range and the paper are set before the dialog, so it opens with them. Cancelling
// returns false and leaves *error untouched, which lets callers tell it from a failure.
bool printReport(const PreparedReport& report, QPrinter& printer, bool showDialog, QWidget* parent, QString* error) {
    if (report.pages.empty()) {
        if (error) *error = QStringLiteral("El reporte no tiene páginas.");
        return false;
    }
    const PreparedPage& first = report.pages.front();
    // Puts the origin at the corner of the paper instead of the printable area, matching the
    // coordinates of the primitives.
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QSizeF(first.widthMm, first.heightMm), QPageSize::Millimeter),
                                      QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    printer.setFromTo(1, int(report.pages.size()));
    if (!report.title.isEmpty()) printer.setDocName(report.title);
    if (showDialog && !printDialogHook()(printer, parent)) return false;
    int from = 1, to = int(report.pages.size());
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        // Keeps the chosen range within the report: pages 2 to 9 of a five-page report print 2 to
        // 5. An end of 0 means up to the last page.
        from = std::max(1, printer.fromPage());
        to = std::min(to, printer.toPage() > 0 ? printer.toPage() : to);
    }
    QPainter g;
    if (!g.begin(&printer)) {
        if (error) *error = QStringLiteral("No fue posible iniciar la impresión.");
        return false;
    }
    for (int i = from; i <= to; ++i) {
        // The painter already starts on a fresh page, so only the later ones need newPage.
        if (i > from) printer.newPage();
        paintPage(g, report.pages[size_t(i - 1)]);
    }
    g.end();
    return true;
}

// With showDialog false the hook is not called, so a false result here is never a cancelled
// dialog. An exception from prepareReport passes to the caller.
bool printReportDirect(ReportDefinition& report, QWidget* parent, QString* error) {
    const PreparedReport prepared = prepareReport(report);
    QPrinter printer(QPrinter::HighResolution);
    return printReport(prepared, printer, false, parent, error);
}

} // namespace report
