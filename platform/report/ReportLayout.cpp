/*
 * Lays out a report definition into pages of positioned primitives. prepareReport runs a Layouter,
 * which goes through the definition's pages, steps the dataset cursors and, for each band, first
 * measures it (measureBand evaluates texts, wraps them and settles heights) and then places it
 * below the previous one, breaking pages as needed. The total page count is known only at the end,
 * so a token stands in for it until resolveTotalPages. Lengths are in 96-dpi units unless named in
 * millimetres, and text is measured on one fixed device, so line breaks do not depend on a screen
 * or printer.
 */
#include "platform/report/ReportLayout.h"

#include "platform/report/ReportExpression.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ProductPaths.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace report {

// Registers substitutes that Qt tries when a named family is missing. The table is global to the
// process, hence the once_flag; reportFont calls this itself.
void ensureReportFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QString sans = QStringLiteral("Liberation Sans");
        for (const char* n : {"Arial", "Tahoma", "MS Sans Serif", "Helvetica", "Verdana"})
            QFont::insertSubstitution(QString::fromLatin1(n), sans);
        QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
        QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
    });
}

// An empty name falls back to Arial and a size of zero or less to 10 pt.
QFont reportFont(const QString& name, double pointSize, bool bold, bool italic, bool underline) {
    ensureReportFonts();
    QFont f(name.isEmpty() ? QStringLiteral("Arial") : name);
    f.setPointSizeF(pointSize > 0 ? pointSize : 10);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    // Unhinted advances are not fitted to the pixel grid, and without kerning a width does not
    // depend on letter pairs. Changing either setting moves line breaks and with them page breaks.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

// 96-dpi device on which every text is measured. An object, not a pointer left
// to the process: a library that links the engine and is unloaded frees it.
static QPaintDevice* measureDevice() {
    static QImage img = [] {
        QImage i(4, 4, QImage::Format_ARGB32);
        // 3780 dots per metre times 0.0254 is 96.01 dots per inch, which makes one layout unit one
        // pixel.
        i.setDotsPerMeterX(3780);
        i.setDotsPerMeterY(3780);
        return i;
    }();
    return &img;
}

QFontMetricsF reportFontMetrics(const QFont& font) { return QFontMetricsF(font, measureDevice()); }

WrappedText wrapText(const QString& text, const QFont& font, double width, bool wordWrap) {
    return wrapText(text, font, reportFontMetrics(font), width, wordWrap);
}

// Returns lines, widths and paragraphEnds as parallel lists with one entry per line. An empty text
// still gives one empty line, so the lists are not empty.
WrappedText wrapText(const QString& text, const QFont& font, const QFontMetricsF& fm, double width, bool wordWrap) {
    WrappedText out;
    out.lineHeight = fm.lineSpacing();
    out.ascent = fm.ascent();
    QString t = text;
    if (t.contains(QLatin1Char('\r'))) {
        // The pair has to go first; otherwise "\r\n" would turn into two line breaks.
        t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    const QStringList paras = t.contains(QLatin1Char('\n')) ? t.split(QLatin1Char('\n')) : QStringList{t};
    for (const QString& para : paras) {
        const double w = fm.horizontalAdvance(para);
        // Text that fits, or that must not wrap, skips the costlier QTextLayout and keeps its
        // trailing blanks.
        if (!wordWrap || w <= width || para.isEmpty()) {
            out.lines << para;
            out.widths.push_back(w);
            out.paragraphEnds.push_back(true);
            continue;
        }
        QTextLayout layout(para, font, measureDevice());
        QTextOption opt;
        // Breaks between words, and inside a word only when it is wider than the line.
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            // Padding can use up the whole width or more, so at least one unit is given to the
            // line.
            line.setLineWidth(std::max(1.0, width));
            // Blanks at a break are dropped and the width is taken afterwards, so they do not
            // count in the line's width.
            QString s = para.mid(line.textStart(), line.textLength());
            while (!s.isEmpty() && s.back().isSpace()) s.chop(1);
            out.lines << s;
            out.widths.push_back(fm.horizontalAdvance(s));
            out.paragraphEnds.push_back(false);
        }
        layout.endLayout();
        // Only the last line of a wrapped paragraph is marked as its end. The paragraph is not
        // empty here, so at least one line exists.
        out.paragraphEnds.back() = true;
    }
    return out;
}

namespace {

// A band ready to be placed: its final height and its primitives, still relative to the band's top
// left corner.
struct Measured {
    double height = 0;
    std::vector<Primitive> items;
};

// Holds the state of one run over a report. run moves the result out, so an instance serves once.
class Layouter {
public:
    explicit Layouter(ReportDefinition& r) : m_report(r) {
        m_ctx.report = &r;
        // The time is fixed once, so DATE and TIME are the same on every page however long the run
        // takes.
        m_ctx.now = r.now ? *r.now : Now();
    }

    PreparedReport run() {
        const auto pages = m_report.pages();
        if (pages.empty()) throw Exception(QStringLiteral("El reporte no tiene páginas."));
        for (ReportPage* p : pages) runPage(p);
        // Waits until all report pages are done, because the total covers the whole output and not
        // each page definition.
        resolveTotalPages();
        m_out.pdf = m_report.pdf;
        m_out.title = m_report.title;
        return std::move(m_out);
    }

private:
    // Compiles a text object's source on first use and then reuses it for each row. References
    // into an unordered_map stay valid when further entries are added, so the result may be held.
    const CompiledText& compiled(const ReportText* t) {
        auto it = m_compiled.find(t);
        if (it != m_compiled.end()) return it->second;
        QString src = t->text;
        // A text without source but with a data field acts as if it contained that field as an
        // expression, such as [DS."NAME"].
        if (src.isEmpty() && !t->dataField.isEmpty()) src = QStringLiteral("[%1.\"%2\"]").arg(t->dataSet, t->dataField);
        return m_compiled.emplace(t, CompiledText(src)).first->second;
    }

    struct FontInfo {
        QFont font;
        QFontMetricsF metrics;
    };
    const FontInfo& fontOf(const ReportText* t) {
        auto it = m_fonts.find(t);
        if (it != m_fonts.end()) return it->second;
        QFont f = reportFont(t->fontName, t->fontSize, t->bold, t->italic, t->underline);
        return m_fonts.emplace(t, FontInfo{f, reportFontMetrics(f)}).first->second;
    }

    // Finds the picture in the data field if one is set, otherwise in the file. Missing data or an
    // unreadable image gives a null image, which measureBand then leaves out.
    QImage pictureOf(const ReportPicture* p) {
        QByteArray bytes;
        if (!p->dataField.isEmpty()) {
            ReportDataset* d = m_report.dataset(p->dataSet);
            if (d && d->cursor && d->cursor->HasField(p->dataField)) {
                const Variant v = d->cursor->Value(p->dataField);
                if (v.IsBytes())
                    bytes = v.toBytes();
                else if (v.IsString())
                    bytes = v.toString().toLatin1();
            }
        } else if (!p->fileName.isEmpty()) {
            const QString key = QStringLiteral("file:") + p->fileName;
            auto it = m_images.find(key);
            if (it != m_images.end()) return it.value();
            QImage img(ProductPath(p->fileName)); // "c:\\..." names map to the product root
            // Failed loads are cached too, so a missing file is tried once per run and not once
            // per row.
            m_images.insert(key, img);
            return img;
        }
        if (bytes.isEmpty()) return QImage();
        // Pictures from data are cached by content hash and size, so a logo repeated on 500 rows
        // is decoded once.
        const QString key = QString::number(qHash(bytes)) + QLatin1Char(':') + QString::number(bytes.size());
        auto it = m_images.find(key);
        if (it != m_images.end()) return it.value();
        QImage img = QImage::fromData(bytes);
        m_images.insert(key, img);
        return img;
    }

    // Working state of one object while its band is measured. growth is the height added to
    // designHeight, shift the distance it moves down, and skip keeps it out of the output though
    // it still takes part in the layout.
    struct Item {
        ReportObject* obj;
        Primitive prim;
        double designHeight;
        double growth = 0;
        double shift = 0;
        StretchMode mode = StretchMode::None;
        bool skip = false;
    };

    // Works in passes: build and wrap each object, push objects down, settle the band height, then
    // extend and cut boxes. Each pass needs the finished result of the one before. Texts are
    // evaluated here, so the cursors must already stand on the right record.
    Measured measureBand(ReportBand* band) {
        std::vector<Item> items;
        items.reserve(band->children.size());
        for (auto& c : band->children) {
            Item it{c.get(), {}, c->height};
            Primitive& p = it.prim;
            p.name = c->name;
            p.rect = QRectF(c->left, c->top, c->width, c->height);
            if (auto* t = dynamic_cast<ReportText*>(c.get())) {
                p.kind = Primitive::Text;
                const QString s = compiled(t).evaluate(m_ctx, t->displayKind, t->displayFormat);
                const FontInfo& f = fontOf(t);
                // Padding applies on both sides: a text 100 wide with padding 2 wraps at 96.
                WrappedText w = wrapText(s, f.font, f.metrics, t->width - 2 * t->padding, t->wordWrap);
                p.lines = std::move(w.lines);
                p.lineWidths = std::move(w.widths);
                p.paragraphEnds = std::move(w.paragraphEnds);
                p.lineHeight = w.lineHeight;
                p.ascent = w.ascent;
                p.fontName = t->fontName;
                p.fontSize = t->fontSize;
                p.bold = t->bold;
                p.italic = t->italic;
                p.underline = t->underline;
                p.color = t->fontColor;
                p.hAlign = t->hAlign;
                p.vAlign = t->vAlign;
                p.padding = t->padding;
                p.frame = t->frame;
                p.frameWidth = t->frameWidth;
                p.frameColor = t->frameColor;
                p.fill = t->fill;
                p.wordWrap = t->wordWrap;
                it.mode = t->stretch;
                if (t->stretch == StretchMode::Stretch || t->stretch == StretchMode::MaxHeight) {
                    // Three lines of 15 with padding 2 need 49; in a box designed 20 high that is
                    // a growth of 29. A box larger than its text does not shrink.
                    const double need = p.lines.size() * p.lineHeight + 2 * t->padding;
                    if (need > t->height) it.growth = need - t->height;
                }
            } else if (auto* l = dynamic_cast<ReportLine*>(c.get())) {
                p.kind = Primitive::Line;
                p.lineWidth = l->lineWidth;
                p.color = l->color;
            } else if (auto* r = dynamic_cast<ReportRect*>(c.get())) {
                p.kind = Primitive::Rect;
                p.lineWidth = r->lineWidth;
                p.color = r->color;
                p.fill = r->fill;
                it.mode = r->stretch;
            } else if (auto* pic = dynamic_cast<ReportPicture*>(c.get())) {
                p.kind = Primitive::Image;
                p.image = pictureOf(pic);
                p.keepAspect = pic->keepAspect;
                p.center = pic->center;
                it.skip = p.image.isNull();
            } else {
                continue;
            }
            items.push_back(std::move(it));
        }

        // Objects below a growing object move down with it.
        std::vector<Item*> order;
        for (auto& it : items) order.push_back(&it);
        // Going from top to bottom means the shift of an object above is final before anything
        // below reads it. The pointers stay valid because items no longer changes size.
        std::stable_sort(order.begin(), order.end(), [](Item* a, Item* b) { return a->obj->top < b->obj->top; });
        for (size_t i = 0; i < order.size(); ++i) {
            Item* o = order[i];
            for (size_t j = 0; j < i; ++j) {
                Item* s = order[j];
                if (s->growth <= 0 && s->shift <= 0) continue;
                // Compares design positions, not moved ones, with a little tolerance for rounding.
                // An object counts as below only if it also shares some horizontal range, so
                // side-by-side columns grow independently.
                const bool below = s->obj->top + s->designHeight <= o->obj->top + 0.01;
                const bool overlap =
                    s->obj->left < o->obj->left + o->obj->width && o->obj->left < s->obj->left + s->obj->width;
                // Takes the largest push, not the sum. If one object above grows by 29 and another
                // by 10, this one moves 29; the shift of the object above is included, so pushes
                // carry on down a chain.
                if (below && overlap) o->shift = std::max(o->shift, s->shift + s->growth);
            }
        }

        Measured m;
        m.height = band->height;
        for (auto& it : items) {
            it.prim.rect.translate(0, it.shift);
            it.prim.rect.setHeight(it.designHeight + it.growth);
            // Only a stretching band follows its contents; any other keeps its design height even
            // when objects reach past it.
            if (band->stretch) m.height = std::max(m.height, it.prim.rect.bottom());
        }
        for (auto& it : items) {
            // Needs the final band height, hence the second loop. The object is extended to the
            // band's lower edge and never made smaller.
            if (it.mode == StretchMode::MaxHeight && band->stretch)
                it.prim.rect.setHeight(std::max(it.prim.rect.height(), m.height - it.prim.rect.top()));
            Primitive& p = it.prim;
            if (p.kind == Primitive::Text && p.lineHeight > 0) {
                // Lines that do not fit the box are cut (one line always shows).
                const double room = p.rect.height() - 2 * p.padding + 0.5;
                const double fits = std::floor(room / p.lineHeight); // any size a stored report gives
                if (fits < double(p.lines.size())) {
                    // Converted to int only once it is known to be below the line count, so a huge
                    // quotient cannot overflow. The three lists are cut to the same length to stay
                    // parallel.
                    const int fit = int(std::max(1.0, fits));
                    p.lines = p.lines.mid(0, fit);
                    p.lineWidths.resize(fit);
                    p.paragraphEnds.resize(fit);
                }
            }
            if (!it.skip) m.items.push_back(std::move(p));
        }
        return m;
    }

    // Turns band coordinates into page coordinates, measured from the paper's edge, by adding the
    // left margin and y. It does not move m_y; placeNow does.
    void place(Measured&& m, double y) {
        PreparedPage& page = m_out.pages.back();
        const double x0 = mmToUnits(m_page->leftMargin);
        for (Primitive& p : m.items) {
            p.rect.translate(x0, y);
            page.items.push_back(std::move(p));
        }
    }

    void startPage() {
        PreparedPage pg;
        pg.widthMm = m_page->pageWidthMm();
        pg.heightMm = m_page->pageHeightMm();
        pg.leftMm = m_page->leftMargin;
        pg.topMm = m_page->topMargin;
        pg.rightMm = m_page->rightMargin;
        pg.bottomMm = m_page->bottomMargin;
        m_out.pages.push_back(std::move(pg));
        // Has to follow the push and come before the bands below are measured, because their PAGE#
        // reads it. Numbering runs on across the report's page definitions.
        m_ctx.page = int(m_out.pages.size());
        m_y = mmToUnits(m_page->topMargin);
        m_bottom = mmToUnits(m_page->pageHeightMm() - m_page->bottomMargin);
        m_pageHasData = false;
        // The footer is measured first so the page keeps room for it.
        m_footer = Measured();
        if (ReportBand* f = m_page->band(BandKind::PageFooter)) {
            // Footer texts are evaluated now and not at the page's end, so a field in the footer
            // shows the record current when the page starts.
            m_footer = measureBand(f);
            m_bottom -= m_footer.height;
        }
        // The title goes above the page header, and only on the first page made from each page
        // definition.
        if (!m_titleDone) {
            m_titleDone = true;
            if (ReportBand* t = m_page->band(BandKind::ReportTitle)) placeNow(measureBand(t));
        }
        if (ReportBand* h = m_page->band(BandKind::PageHeader)) placeNow(measureBand(h));
        // Repeats the column header on pages started in the middle of the data. The first one is
        // placed by runPage, since m_inData is still false when its first page starts.
        if (m_inData)
            if (ReportBand* ch = m_page->band(BandKind::ColumnHeader)) placeNow(measureBand(ch));
    }

    void placeNow(Measured&& m) {
        const double h = m.height;
        place(std::move(m), m_y);
        m_y += h;
    }

    // m_bottom already excludes the footer's height, so it is exactly the footer's top edge.
    void endPage() {
        if (m_footer.height > 0 || !m_footer.items.empty()) place(std::move(m_footer), m_bottom);
        m_footer = Measured();
    }

    // Places a measured band, starting a new page first when it does not fit.
    void flow(ReportBand* band) {
        Measured m = measureBand(band);
        // With m_bottom at 1000 and m_y at 980, a band 30 high moves to a new page. It moves only
        // if the page already holds data; a band taller than a page is placed anyway and runs
        // over, instead of asking for new pages without end.
        if (m_y + m.height > m_bottom + 0.01 && m_pageHasData) {
            endPage();
            startPage();
        }
        placeNow(std::move(m));
        m_pageHasData = true;
    }

    // Lays out one page definition, which may give many output pages: data bands in order, one per
    // record, then the summary. A data band without a dataset is printed once.
    void runPage(ReportPage* page) {
        m_page = page;
        m_titleDone = false;
        m_inData = false;
        startPage();
        for (ReportBand* b : page->bands()) {
            if (b->bandKind != BandKind::MasterData) continue;
            m_inData = true;
            // Placed once, ahead of the first data band, even if that band turns out to have no
            // records.
            if (ReportBand* ch = page->band(BandKind::ColumnHeader); ch && !m_columnHeaderDone) {
                m_columnHeaderDone = true;
                placeNow(measureBand(ch));
            }
            if (b->dataSet.isEmpty()) {
                flow(b);
                continue;
            }
            ReportDataset* d = m_report.dataset(b->dataSet);
            // A dataset the report does not define is an error, unlike one that is defined but has
            // no cursor.
            if (!d)
                throw Exception(
                    QStringLiteral("El conjunto de datos \"%1\" no está definido en el reporte.").arg(b->dataSet));
            if (!d->cursor) continue; // declared but bound to nothing: no rows
            for (d->cursor->First(); !d->cursor->Eof(); d->cursor->Next()) flow(b);
        }
        // Cleared before the summary, so a page break caused by it does not bring the column
        // header back.
        m_inData = false;
        if (ReportBand* s = page->band(BandKind::ReportSummary)) flow(s);
        endPage();
        m_columnHeaderDone = false;
    }

    // Replaces the token in the texts that contain it. Box sizes and page breaks were settled with
    // the token in place and are not worked out again.
    void resolveTotalPages() {
        const QString total = QString::number(m_out.pages.size());
        for (PreparedPage& pg : m_out.pages) {
            for (Primitive& p : pg.items) {
                if (p.kind != Primitive::Text) continue;
                bool hit = false;
                for (const QString& l : p.lines)
                    if (l.contains(kTotalPagesToken)) {
                        hit = true;
                        break;
                    }
                if (!hit) continue;
                // Joining with line breaks keeps the earlier breaks. The text is wrapped again
                // because the number's width differs from the token's, which would leave
                // lineWidths wrong.
                QString s = p.lines.join(QLatin1Char('\n'));
                s.replace(kTotalPagesToken, total);
                WrappedText w = wrapText(s, reportFont(p.fontName, p.fontSize, p.bold, p.italic, p.underline),
                                         p.rect.width() - 2 * p.padding, p.wordWrap);
                p.lines = w.lines;
                p.lineWidths = w.widths;
                p.paragraphEnds = w.paragraphEnds;
            }
        }
    }

    ReportDefinition& m_report;
    EvalContext m_ctx;
    PreparedReport m_out;
    ReportPage* m_page = nullptr;
    // m_y is the top edge of the next band and m_bottom the limit for data, both measured from the
    // top of the paper.
    double m_y = 0, m_bottom = 0;
    bool m_pageHasData = false, m_titleDone = false, m_inData = false, m_columnHeaderDone = false;
    // Kept from startPage, which measures it, until endPage places it.
    Measured m_footer;
    std::unordered_map<const ReportText*, CompiledText> m_compiled;
    std::unordered_map<const ReportText*, FontInfo> m_fonts;
    QHash<QString, QImage> m_images;
};

QString num(double v) {
    // Values that would round to zero become plain 0, so -0.04 prints as "0.0" and not "-0.0".
    if (std::abs(v) < 0.05) v = 0;
    return QString::number(v, 'f', 1);
}

QString escaped(const QString& s) {
    QString o = s;
    // Backslashes go first; later they would also double the ones added for quotes and line
    // breaks.
    o.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    o.replace(QLatin1Char('"'), QLatin1String("\\\""));
    o.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return o;
}

} // namespace

// Moves the cursors of the datasets it prints and leaves them at their end.
PreparedReport prepareReport(ReportDefinition& report) { return Layouter(report).run(); }

QString PreparedReport::dump() const {
    static const char* h[] = {"L", "R", "C", "J"};
    static const char* v[] = {"T", "C", "B"};
    QString out;
    int n = 0;
    for (const PreparedPage& pg : pages) {
        out += QStringLiteral("page %1 %2x%3\n").arg(++n).arg(num(pg.widthMm), num(pg.heightMm));
        for (const Primitive& p : pg.items) {
            const QString box =
                QStringLiteral("%1,%2 %3x%4")
                    .arg(num(p.rect.left()), num(p.rect.top()), num(p.rect.width()), num(p.rect.height()));
            switch (p.kind) {
            case Primitive::Text: {
                QString style;
                if (p.bold) style += QLatin1Char('B');
                if (p.italic) style += QLatin1Char('I');
                if (p.underline) style += QLatin1Char('U');
                // All strings go through a single arg() call, which replaces the markers in one
                // pass; with chained calls a "%1" inside the report's own text would be filled in
                // as well.
                out += QStringLiteral("  text %1 %2 %3 %4%5 %6%7 \"%8\"\n")
                           .arg(p.name, box, p.fontName, num(p.fontSize),
                                style.isEmpty() ? QString() : QLatin1Char(' ') + style, QLatin1String(h[int(p.hAlign)]),
                                QLatin1String(v[int(p.vAlign)]), escaped(p.text()));
                break;
            }
            case Primitive::Line: out += QStringLiteral("  line %1 %2\n").arg(p.name, box); break;
            case Primitive::Rect: out += QStringLiteral("  rect %1 %2\n").arg(p.name, box); break;
            case Primitive::Image:
                out +=
                    QStringLiteral("  image %1 %2 %3x%4\n").arg(p.name, box).arg(p.image.width()).arg(p.image.height());
                break;
            }
        }
    }
    return out;
}

// Lists the texts in page order and, within a page, in the order they were placed, so a page's
// footer comes last.
QStringList PreparedReport::texts() const {
    QStringList out;
    for (const PreparedPage& pg : pages)
        for (const Primitive& p : pg.items)
            if (p.kind == Primitive::Text) out << p.text();
    return out;
}

} // namespace report
