#pragma once
// Layout of a report definition into pages of primitives. Every band is measured
// (objects evaluated, texts wrapped, stretching applied) before it is placed.
// Coordinates are report units from the top-left corner of the paper.
#include "platform/report/ReportDefinition.h"

#include <QFontMetricsF>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

namespace report {

struct Primitive {
    enum Kind { Text, Line, Rect, Image };
    Kind kind = Text;
    QString name; // object name in the definition
    QRectF rect;  // text/rect/image box; line: from topLeft to bottomRight

    // Text
    QStringList lines; // wrapped lines
    std::vector<double> lineWidths;
    std::vector<bool> paragraphEnds; // line i ends its paragraph (justify leaves it alone)
    QString fontName;
    double fontSize = 10;
    bool bold = false, italic = false, underline = false;
    QColor color = Qt::black;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    double padding = 2;
    double lineHeight = 0, ascent = 0;
    int frame = 0;
    double frameWidth = 1;
    QColor frameColor = Qt::black;
    QColor fill = QColor(Qt::transparent);
    bool wordWrap = true;

    // Line / rectangle
    double lineWidth = 1;

    // Image
    QImage image;
    bool keepAspect = true, center = true;

    QString text() const { return lines.join(QLatin1Char('\n')); }
};

struct PreparedPage {
    double widthMm = 215.9, heightMm = 279.4;
    double leftMm = 10, topMm = 10, rightMm = 10, bottomMm = 10; // margins of the definition
    std::vector<Primitive> items;
};

class PreparedReport {
public:
    std::vector<PreparedPage> pages;
    PdfSettings pdf;
    QString title;
    // One line per page and per primitive; stable across runs.
    QString dump() const;
    // Every text of every page, in order (for searching in tests and logs).
    QStringList texts() const;
};

// Runs the report over its datasets. Raises Exception when the definition
// cannot run (no page, master band on an unbound dataset).
PreparedReport prepareReport(ReportDefinition& report);

// Fonts: "Arial" and "Tahoma" resolve to the metric-compatible Liberation Sans.
void ensureReportFonts();
QFont reportFont(const QString& name, double pointSize, bool bold, bool italic, bool underline);

// Wraps text in a box of `width` units; gives lines, widths, line height and ascent.
struct WrappedText {
    QStringList lines;
    std::vector<double> widths;
    std::vector<bool> paragraphEnds;
    double lineHeight = 0, ascent = 0;
};
WrappedText wrapText(const QString& text, const QFont& font, double width, bool wordWrap);
// Same with the font's metrics on the 96-dpi measuring device already at hand.
WrappedText wrapText(const QString& text, const QFont& font, const QFontMetricsF& metrics, double width, bool wordWrap);
QFontMetricsF reportFontMetrics(const QFont& font);

} // namespace report
