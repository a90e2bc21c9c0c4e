/*
 * Holds the tree of a report (definition, pages, bands, objects) and describes each node's
 * properties as text. A node's properties() hands its members one by one to a PropertyIO, whose
 * visit() may read the text or replace it; replaced text is parsed back into the member. Children
 * are owned by their parent through unique_ptr, and the raw pointers handed out by lookups are
 * borrowed. The definition also keeps variables, datasets and functions, looked up by name without
 * regard to case. Cursors belong to others and must live as long as they are bound.
 */
#include "platform/report/ReportDefinition.h"

#include <cmath>

namespace report {

// ---------------------------------------------------------------- PropertyIO

QString PropertyIO::numberText(double v) {
    // Tiny rounding remains, negative ones included, become a plain 0. Twelve digits hide binary
    // noise as well: 0.1 + 0.2 gives "0.3", the same text as a default of 0.3.
    if (std::abs(v) < 1e-9) v = 0;
    return QString::number(v, 'g', 12);
}

QString PropertyIO::colorText(const QColor& c) {
    // Fully transparent colours lose their RGB part here. Opaque red gives "#ff0000", and red with
    // alpha 128 gives "#80ff0000", alpha first.
    if (c.alpha() == 0) return QStringLiteral("transparent");
    if (c.alpha() == 255) return c.name(QColor::HexRgb);
    return c.name(QColor::HexArgb);
}

QColor PropertyIO::parseColor(const QString& s) {
    if (s.trimmed().compare(QLatin1String("transparent"), Qt::CaseInsensitive) == 0) return QColor(Qt::transparent);
    QColor c(s.trimmed());
    // Unreadable text becomes black instead of keeping the old colour, unlike numbers.
    return c.isValid() ? c : QColor(Qt::black);
}

void PropertyIO::prop(const char* name, double& v, double def) {
    QString t = numberText(v);
    if (visit(name, t, numberText(def), Number, {})) {
        bool ok = false;
        const double d = t.trimmed().toDouble(&ok);
        // Text that is not a number leaves the old value in place.
        if (ok) v = d;
    }
}

void PropertyIO::prop(const char* name, int& v, int def) {
    QString t = QString::number(v);
    if (visit(name, t, QString::number(def), Integer, {})) {
        bool ok = false;
        const int i = t.trimmed().toInt(&ok);
        if (ok) v = i;
    }
}

void PropertyIO::prop(const char* name, bool& v, bool def) {
    auto txt = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    QString t = txt(v);
    // Here there is no invalid input: "true" in any case or "1" means true, and everything else
    // false.
    if (visit(name, t, txt(def), Boolean, {txt(false), txt(true)})) {
        const QString s = t.trimmed();
        v = s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1");
    }
}

void PropertyIO::prop(const char* name, QString& v, const QString& def, Kind kind) {
    QString t = v;
    if (visit(name, t, def, kind, {})) v = t;
}

void PropertyIO::prop(const char* name, QColor& v, const QColor& def) {
    QString t = colorText(v);
    if (visit(name, t, colorText(def), Color, {})) v = parseColor(t);
}

void PropertyIO::choice(const char* name, int& v, int def, const QStringList& names) {
    // value() gives an empty string for an index outside the list, so an odd number does not read
    // past the end.
    QString t = names.value(v);
    if (visit(name, t, names.value(def), Choice, names)) {
        // The position in the list is the stored number. A name not in the list leaves v as it
        // was.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(t.trimmed(), Qt::CaseInsensitive) == 0) {
                v = i;
                return;
            }
    }
}

template <class E>
static void enumProp(PropertyIO& io, const char* name, E& v, E def, const QStringList& names) {
    // Goes through an int because choice() is not a template. The names must follow the
    // enumerators' order, starting at 0, since the index is cast straight back.
    int i = int(v);
    io.choice(name, i, int(def), names);
    v = E(i);
}

// ---------------------------------------------------------------- objects

void ReportObject::properties(PropertyIO& io) {
    io.prop("Name", name, QString());
    io.prop("Left", left, 0.0);
    io.prop("Top", top, 0.0);
    io.prop("Width", width, 0.0);
    io.prop("Height", height, 0.0);
}

// Takes ownership and returns a borrowed pointer, which stays valid when the vector grows because
// only the unique_ptr moves. The child must not be null.
ReportObject* ReportObject::add(std::unique_ptr<ReportObject> child) {
    child->parent = this;
    children.push_back(std::move(child));
    return children.back().get();
}

// Looks only among the direct children. The caller becomes the owner; a null result means the
// object is not a child of this one.
std::unique_ptr<ReportObject> ReportObject::take(ReportObject* child) {
    for (auto it = children.begin(); it != children.end(); ++it) {
        if (it->get() == child) {
            // Moved out before the erase, which would otherwise destroy the object.
            std::unique_ptr<ReportObject> out = std::move(*it);
            children.erase(it);
            out->parent = nullptr;
            return out;
        }
    }
    return nullptr;
}

// Tests a child, then everything below it, before going on to the next sibling. The object it is
// called on is not tested itself.
ReportObject* ReportObject::findChild(const QString& n) {
    for (auto& c : children) {
        if (c->name.compare(n, Qt::CaseInsensitive) == 0) return c.get();
        if (ReportObject* r = c->findChild(n)) return r;
    }
    return nullptr;
}

// Left and bottom, 1 + 8 = 9, give "LB"; all four sides give "LTRB".
static QString frameText(int f) {
    QString s;
    if (f & FrameLeft) s += QLatin1Char('L');
    if (f & FrameTop) s += QLatin1Char('T');
    if (f & FrameRight) s += QLatin1Char('R');
    if (f & FrameBottom) s += QLatin1Char('B');
    return s;
}

// Reads the letters in any order and case and ignores others: "rl" gives 4 + 1 = 5.
static int parseFrame(const QString& s) {
    int f = 0;
    const QString u = s.toUpper();
    if (u.contains(QLatin1Char('L'))) f |= FrameLeft;
    if (u.contains(QLatin1Char('T'))) f |= FrameTop;
    if (u.contains(QLatin1Char('R'))) f |= FrameRight;
    if (u.contains(QLatin1Char('B'))) f |= FrameBottom;
    return f;
}

static QString styleText(bool b, bool i, bool u) {
    QString s;
    if (b) s += QLatin1Char('B');
    if (i) s += QLatin1Char('I');
    if (u) s += QLatin1Char('U');
    return s;
}

void ReportText::properties(PropertyIO& io) {
    ReportObject::properties(io);
    io.prop("Text", text, QString(), PropertyIO::Memo);
    io.prop("DataSet", dataSet, QString());
    io.prop("DataField", dataField, QString());
    io.prop("FontName", fontName, QStringLiteral("Arial"));
    io.prop("FontSize", fontSize, 10.0);
    // Three flags share one property, so bold and underline travel as "BU". The flags are rebuilt
    // whether or not the text was changed; unchanged text gives the same flags again.
    QString st = styleText(bold, italic, underline);
    io.prop("FontStyle", st, QString());
    const QString su = st.toUpper();
    bold = su.contains(QLatin1Char('B'));
    italic = su.contains(QLatin1Char('I'));
    underline = su.contains(QLatin1Char('U'));
    io.prop("FontColor", fontColor, QColor(Qt::black));
    enumProp(io, "HAlign", hAlign, HAlign::Left, {"Left", "Right", "Center", "Justify"});
    enumProp(io, "VAlign", vAlign, VAlign::Top, {"Top", "Center", "Bottom"});
    io.prop("WordWrap", wordWrap, true);
    QString fr = frameText(frame);
    io.prop("Frame", fr, QString());
    // Rebuilt from the text each time, so only the four side bits survive a visit.
    frame = parseFrame(fr);
    io.prop("FrameWidth", frameWidth, 1.0);
    io.prop("FrameColor", frameColor, QColor(Qt::black));
    io.prop("Fill", fill, QColor(Qt::transparent));
    enumProp(io, "StretchMode", stretch, StretchMode::None, {"None", "Stretch", "MaxHeight"});
    enumProp(io, "DisplayKind", displayKind, DisplayKind::None, {"None", "Numeric", "DateTime", "Text"});
    io.prop("DisplayFormat", displayFormat, QString());
    io.prop("Padding", padding, 2.0);
}

void ReportLine::properties(PropertyIO& io) {
    ReportObject::properties(io);
    io.prop("LineWidth", lineWidth, 1.0);
    io.prop("Color", color, QColor(Qt::black));
}

void ReportRect::properties(PropertyIO& io) {
    ReportObject::properties(io);
    io.prop("LineWidth", lineWidth, 1.0);
    io.prop("Color", color, QColor(Qt::black));
    io.prop("Fill", fill, QColor(Qt::transparent));
    enumProp(io, "StretchMode", stretch, StretchMode::None, {"None", "Stretch", "MaxHeight"});
}

void ReportPicture::properties(PropertyIO& io) {
    ReportObject::properties(io);
    io.prop("DataSet", dataSet, QString());
    io.prop("DataField", dataField, QString());
    io.prop("FileName", fileName, QString());
    io.prop("KeepAspect", keepAspect, true);
    io.prop("Center", center, true);
}

static const QStringList& bandKindNames() {
    // Same order as BandKind, as enumProp() and bandKindName() both use the enumerator as an
    // index.
    static const QStringList names = {"ReportTitle", "PageHeader", "ColumnHeader",
                                      "MasterData",  "PageFooter", "ReportSummary"};
    return names;
}

QString bandKindName(BandKind k) { return bandKindNames().value(int(k)); }

void ReportBand::properties(PropertyIO& io) {
    ReportObject::properties(io);
    enumProp(io, "BandKind", bandKind, BandKind::MasterData, bandKindNames());
    io.prop("Stretch", stretch, false);
    io.prop("DataSet", dataSet, QString());
    io.prop("PrintIfDetailEmpty", printIfDetailEmpty, false);
}

void ReportPage::setPaper(int code) {
    paperSize = code;
    // Sizes are in portrait; pageWidthMm() and pageHeightMm() swap them for landscape. Custom and
    // unknown codes keep the current width and height.
    switch (code) {
    case Letter:
        paperWidth = 215.9;
        paperHeight = 279.4;
        break;
    case Legal:
        paperWidth = 215.9;
        paperHeight = 355.6;
        break;
    case A4:
        paperWidth = 210;
        paperHeight = 297;
        break;
    default: break;
    }
}

// Does not call the base method, so a page has no Left, Top, Width or Height property. The size
// code is set without setPaper(): width and height are properties of their own and keep custom
// values.
void ReportPage::properties(PropertyIO& io) {
    io.prop("Name", name, QString());
    io.prop("PaperSize", paperSize, int(Letter));
    io.prop("PaperWidth", paperWidth, 215.9);
    io.prop("PaperHeight", paperHeight, 279.4);
    io.prop("Landscape", landscape, false);
    io.prop("LeftMargin", leftMargin, 10.0);
    io.prop("TopMargin", topMargin, 10.0);
    io.prop("RightMargin", rightMargin, 10.0);
    io.prop("BottomMargin", bottomMargin, 10.0);
}

// Builds a new list at each call, in child order. The bands remain owned by the page.
std::vector<ReportBand*> ReportPage::bands() const {
    std::vector<ReportBand*> out;
    for (auto& c : children)
        if (auto* b = dynamic_cast<ReportBand*>(c.get())) out.push_back(b);
    return out;
}

ReportBand* ReportPage::band(BandKind k) const {
    for (ReportBand* b : bands())
        if (b->bandKind == k) return b;
    return nullptr;
}

void ReportDefinition::properties(PropertyIO& io) {
    io.prop("Name", name, QString());
    io.prop("Title", title, QString());
    io.prop("PreviewEditable", previewEditable, true);
    io.prop("PdfAuthor", pdf.author, QString());
    io.prop("PdfTitle", pdf.title, QString());
    io.prop("PdfCreator", pdf.creator, QString());
    io.prop("PdfSubject", pdf.subject, QString());
    // The PDF settings live in a nested struct but are visited as flat properties with a "Pdf"
    // prefix.
    io.prop("PdfQuality", pdf.quality, 95);
    io.prop("PdfCompressed", pdf.compressed, true);
}

ReportPage* ReportDefinition::addPage() {
    auto p = std::make_unique<ReportPage>();
    // Named before it is added, so the search does not meet the new page itself.
    p->name = uniqueName(QStringLiteral("Page"));
    return static_cast<ReportPage*>(add(std::move(p)));
}

std::vector<ReportPage*> ReportDefinition::pages() const {
    std::vector<ReportPage*> out;
    for (auto& c : children)
        if (auto* p = dynamic_cast<ReportPage*>(c.get())) out.push_back(p);
    return out;
}

void ReportDefinition::setVariable(const QString& category, const QString& n, const QString& value) {
    // An existing variable keeps its position and the spelling of its name. Leaving out the value
    // argument empties the stored value.
    if (ReportVariable* v = variable(n)) {
        v->category = category;
        v->value = value;
        return;
    }
    variables.push_back({category, n, value});
}

// The pointer leads into the vector, so adding a variable may invalidate it.
ReportVariable* ReportDefinition::variable(const QString& n) {
    for (auto& v : variables)
        if (v.name.compare(n, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}

ReportDataset* ReportDefinition::dataset(const QString& n) {
    // Two separate passes let a user name win over a component name, whatever the order: if the
    // first dataset is named "X" and the second has the user name "X", looking up "X" gives the
    // second.
    for (auto& d : datasets)
        if (d.userName.compare(n, Qt::CaseInsensitive) == 0) return &d;
    for (auto& d : datasets)
        if (d.name.compare(n, Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
}

void ReportDefinition::addDataset(const QString& n, const QString& userName, IReportCursor* cursor) {
    for (auto& d : datasets) {
        // Matches the component name only, unlike dataset(), so a user name equal to n does not
        // stop a new entry.
        if (d.name.compare(n, Qt::CaseInsensitive) == 0) {
            d.userName = userName;
            // Registering again without a cursor keeps the one already bound.
            if (cursor) d.cursor = cursor;
            return;
        }
    }
    datasets.push_back({n, userName, cursor});
}

void ReportDefinition::bindDataset(const QString& n, IReportCursor* cursor) {
    // Accepts either name and ignores an unknown one. A null cursor unbinds the dataset.
    if (ReportDataset* d = dataset(n)) d->cursor = cursor;
}

void ReportDefinition::addFunction(const QString& n, const QString& category, const QString& description,
                                   std::function<Variant(const std::vector<Variant>&)> call,
                                   const QString& declaration) {
    for (auto& f : functions) {
        if (f.name.compare(n, Qt::CaseInsensitive) == 0) {
            // Replaces the whole entry, spelling included, so registering a function twice leaves
            // one. The pointer from function() then shows the new contents.
            f = {n, category, description, declaration, std::move(call)};
            return;
        }
    }
    functions.push_back({n, category, description, declaration, std::move(call)});
}

const ReportFunction* ReportDefinition::function(const QString& n) const {
    for (auto& f : functions)
        if (f.name.compare(n, Qt::CaseInsensitive) == 0) return &f;
    return nullptr;
}

QString ReportDefinition::uniqueName(const QString& base) {
    // Takes the first free number, so gaps are filled: with Page1 and Page3 present, the next is
    // "Page2". Names are compared over the whole tree and without regard to case.
    for (int i = 1;; ++i) {
        const QString n = base + QString::number(i);
        if (!findChild(n)) return n;
    }
}

// The kinds are matched exactly, case included. "Report" is not among them, so the root cannot be
// made here.
std::unique_ptr<ReportObject> createObject(const QString& kind) {
    if (kind == QLatin1String("Text")) return std::make_unique<ReportText>();
    if (kind == QLatin1String("Line")) return std::make_unique<ReportLine>();
    if (kind == QLatin1String("Rect")) return std::make_unique<ReportRect>();
    if (kind == QLatin1String("Picture")) return std::make_unique<ReportPicture>();
    if (kind == QLatin1String("Band")) return std::make_unique<ReportBand>();
    if (kind == QLatin1String("Page")) return std::make_unique<ReportPage>();
    return nullptr;
}

void forEachObject(ReportObject* root, const std::function<void(ReportObject*)>& fn) {
    fn(root);
    // The children are walked after fn has seen their parent, so fn may change the children of the
    // object it is given. It must not add or remove siblings of that object, as this loop is
    // running over them.
    for (auto& c : root->children) forEachObject(c.get(), fn);
}

} // namespace report
