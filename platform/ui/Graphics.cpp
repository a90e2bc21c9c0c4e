/*
 * Turns stored colour numbers, font settings and picture names into the Qt objects used for
 * drawing. Colours pass through ColorToRGB, which resolves system indexes from a fixed table
 * before ToQColor splits the channels. A picture name leads through findEntry to a row of
 * kBitmaps; makePixmap then tries the desktop theme and falls back to paintShape. BitmapResource
 * caches the outcome, and GlyphResource, IconResource and TBitmap build on it. TFont keeps plain
 * values, reports changes through OnChange and builds a QFont on demand.
 */
#include "platform/ui/Graphics.h"

#include "platform/rtl/Exceptions.h"

#include <QBitmap>
#include <QCursor>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace {

// Pairs a colour value with its identifier; ColorToString searches by value and IdentToColor by
// name, so one row serves both directions.
struct NamedColor {
    TColor color;
    const char* name;
};
const NamedColor kNamedColors[] = {
    {clBlack, "clBlack"},
    {clMaroon, "clMaroon"},
    {clGreen, "clGreen"},
    {clOlive, "clOlive"},
    {clNavy, "clNavy"},
    {clPurple, "clPurple"},
    {clTeal, "clTeal"},
    {clGray, "clGray"},
    {clSilver, "clSilver"},
    {clRed, "clRed"},
    {clLime, "clLime"},
    {clYellow, "clYellow"},
    {clBlue, "clBlue"},
    {clFuchsia, "clFuchsia"},
    {clAqua, "clAqua"},
    {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"},
    {clSkyBlue, "clSkyBlue"},
    {clCream, "clCream"},
    {clMedGray, "clMedGray"},
    {clScrollBar, "clScrollBar"},
    {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"},
    {clInactiveCaption, "clInactiveCaption"},
    {clMenu, "clMenu"},
    {clWindow, "clWindow"},
    {clWindowFrame, "clWindowFrame"},
    {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"},
    {clCaptionText, "clCaptionText"},
    {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"},
    {clAppWorkSpace, "clAppWorkSpace"},
    {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"},
    {clBtnFace, "clBtnFace"},
    {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"},
    {clBtnText, "clBtnText"},
    {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"},
    {cl3DDkShadow, "cl3DDkShadow"},
    {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"},
    {clInfoBk, "clInfoBk"},
    {clNone, "clNone"},
    {clDefault, "clDefault"},
};

// Classic desktop values of the system colours, in index order.
const TColor kSystemRgb[] = {
    RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
    RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
    RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
    RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
};

} // namespace

TColor ColorToRGB(TColor color) {
    // A top byte of 0xFF marks a system colour and the low byte is its index: clInfoBk is
    // 0xFF000018, index 24, giving RGB(255, 255, 225).
    if ((unsigned(color) & 0xFF000000u) == 0xFF000000u) {
        unsigned idx = unsigned(color) & 0xFFu;
        // The table covers indexes 0 to 24; a larger one yields black instead of a read past the
        // end.
        if (idx < sizeof(kSystemRgb) / sizeof(kSystemRgb[0])) return kSystemRgb[idx];
        return clBlack;
    }
    // Must come before the mask below: clDefault is 0x20000000 and would lose its only set bit
    // there, turning black instead of white.
    if (color == clNone || color == clDefault) return clWhite;
    return color & 0xFFFFFF;
}

// Red sits in the lowest byte, so clMaroon, 0x000080, becomes QColor(128, 0, 0). The result is
// opaque.
QColor ToQColor(TColor color) {
    TColor c = ColorToRGB(color);
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

QString ColorToString(TColor color) {
    for (const auto& n : kNamedColors)
        if (n.color == color) return QString::fromLatin1(n.name);
    // Eight digits keep the top byte, which tells system colours from plain ones. RGB(0, 128, 255)
    // is 0xFF8000 and is written as "$00FF8000".
    return QStringLiteral("$%1").arg(quint32(color), 8, 16, QLatin1Char('0')).toUpper();
}

// Leaves color untouched when no name matches, so test the result before using it.
bool IdentToColor(const QString& ident, TColor& color) {
    for (const auto& n : kNamedColors)
        if (ident.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            color = n.color;
            return true;
        }
    return false;
}

TColor StringToColor(const QString& text) {
    QString t = text.trimmed();
    TColor c;
    if (IdentToColor(t, c)) return c;
    bool ok = false;
    // Parsed as 64 bits because a system colour in hex exceeds a signed 32-bit number: "$FF00000F"
    // reads as 4278190095, and the casts at the end turn it into -16777201, which is clBtnFace.
    qint64 v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
    if (!ok) throw EConvertError(QStringLiteral("'%1' no es un valor de color válido").arg(text));
    return TColor(quint32(v));
}

// ---------------------------------------------------------------- fonts

TFont::TFont() = default;
// Like the setters below, compares first, so storing an equal value does not call OnChange.
void TFont::SetName(const QString& v) {
    if (m_name != v) {
        m_name = v;
        changed();
    }
}
void TFont::SetSize(int v) {
    if (m_size != v) {
        m_size = v;
        changed();
    }
}
// Converts pixels at 96 dpi to points at 72 per inch; adding 48 rounds to the nearest point. The
// sign is dropped: -11 gives (792 + 48) / 96 = 8, and Height() for size 8 returns -11 again.
void TFont::SetHeight(int v) { SetSize(v < 0 ? (-v * 72 + 48) / 96 : (v * 72 + 48) / 96); }
void TFont::SetStyle(TFontStyles v) {
    if (m_style != v) {
        m_style = v;
        changed();
    }
}
void TFont::SetColor(TColor v) {
    if (m_color != v) {
        m_color = v;
        changed();
    }
}
// Notifies once, after all four values are in place, so a listener does not see a half-copied
// font. It notifies even if nothing differed, and OnChange itself is not copied.
void TFont::Assign(const TFont& o) {
    m_name = o.m_name;
    m_size = o.m_size;
    m_style = o.m_style;
    m_color = o.m_color;
    changed();
}
QFont TFont::ToQFont() const {
    QFont f(m_name);
    f.setPointSize(m_size > 0 ? m_size : 8);
    // Styles are bit flags: fsBold | fsUnderline is 5, which turns on bold and underline and
    // leaves the other two off.
    f.setBold(m_style & fsBold);
    f.setItalic(m_style & fsItalic);
    f.setUnderline(m_style & fsUnderline);
    f.setStrikeOut(m_style & fsStrikeOut);
    return f;
}

// ---------------------------------------------------------------- bitmap table

namespace {

// Selects what paintShape draws when the desktop theme supplies no icon. The switch there has no
// default branch, so a new value needs its own case or the picture stays blank.
enum class Shape {
    First,
    Prior,
    Next,
    Last,
    Plus,
    Minus,
    Pencil,
    Check,
    Cross,
    Refresh,
    Calendar,
    Note,
    NoteFull,
    Funnel,
    Letter,
    Page,
    Printer,
    Help,
    Table
};

struct BitmapEntry {
    const char* name;
    const char* themeIcon; // desktop theme name, tried first
    Shape shape;
    TColor color;
    // UTF-8 text drawn in the centre; read only for Shape::Page and Shape::Letter.
    const char* letter;
};

const BitmapEntry kBitmaps[] = {
    {"NOTAS", "accessories-text-editor", Shape::Note, RGB(200, 160, 0), ""},
    {"NOTASB", "document-edit", Shape::NoteFull, RGB(220, 40, 40), ""},
    {"QBE", "edit-find", Shape::Funnel, RGB(0, 90, 170), ""},
    {"Fecha", "x-office-calendar", Shape::Calendar, RGB(0, 100, 180), ""},
    {"FECHA1", "x-office-calendar", Shape::Calendar, RGB(0, 140, 60), ""},
    {"EJECFILTRO", "view-filter", Shape::Funnel, RGB(0, 140, 60), ""},
    {"dbn_PRIMERO", "go-first", Shape::First, RGB(0, 70, 150), ""},
    {"dbn_ANTERIOR", "go-previous", Shape::Prior, RGB(0, 70, 150), ""},
    {"dbn_SIGUIENTE", "go-next", Shape::Next, RGB(0, 70, 150), ""},
    {"dbn_PROXIMO", "go-next", Shape::Next, RGB(0, 70, 150), ""},
    {"dbn_ULTIMO", "go-last", Shape::Last, RGB(0, 70, 150), ""},
    {"dbn_INSERTAR", "list-add", Shape::Plus, RGB(0, 130, 0), ""},
    {"dbn_BORRAR", "list-remove", Shape::Minus, RGB(190, 0, 0), ""},
    {"dbn_EDITAR", "document-edit", Shape::Pencil, RGB(0, 70, 150), ""},
    {"dbn_GRABAR", "document-save", Shape::Check, RGB(0, 130, 0), ""},
    {"dbn_APLICAR", "dialog-ok-apply", Shape::Check, RGB(0, 130, 0), ""},
    {"dbn_CANCELAR", "dialog-cancel", Shape::Cross, RGB(190, 0, 0), ""},
    {"dbn_REFRESCAR", "view-refresh", Shape::Refresh, RGB(0, 70, 150), ""},
    {"copiar", "edit-copy", Shape::Page, RGB(0, 70, 150), "C"},
    {"pegar", "edit-paste", Shape::Page, RGB(0, 110, 60), "P"},
    {"cortar", "edit-cut", Shape::Page, RGB(150, 0, 0), "X"},
    {"qbe", "edit-find", Shape::Funnel, RGB(0, 90, 170), ""},
    {"lista", "view-list-details", Shape::Page, RGB(60, 60, 60), "L"},
    {"presentacion", "document-print-preview", Shape::Page, RGB(0, 90, 170), "V"},
    {"confprint", "document-page-setup", Shape::Printer, RGB(90, 90, 90), ""},
    {"printer", "document-print", Shape::Printer, RGB(40, 40, 40), ""},
    {"ayuda", "help-contents", Shape::Help, RGB(0, 90, 170), ""},
    {"excel", "x-office-spreadsheet", Shape::Letter, RGB(16, 124, 16), "X"},
    {"TKAccessExport", "x-office-database", Shape::Letter, RGB(164, 55, 58), "A"},
    {"correo", "mail-message-new", Shape::Letter, RGB(0, 90, 170), "@"},
    {"reportes", "x-office-document", Shape::Letter, RGB(120, 60, 0), "R"},
    {"graficas", "office-chart-bar", Shape::Letter, RGB(0, 120, 120), "G"},
    {"word", "x-office-document", Shape::Letter, RGB(43, 87, 154), "W"},
    {"sumatoria", "accessories-calculator", Shape::Letter, RGB(60, 60, 60), "\xce\xa3"},
    {"calculadora", "accessories-calculator", Shape::Letter, RGB(60, 60, 60), "="},
    {"KPFIELD", "", Shape::Letter, RGB(0, 90, 170), "F"},
    {"KPQUERY", "", Shape::Funnel, RGB(0, 90, 170), ""},
    {"KsDivPol", "", Shape::Letter, RGB(0, 90, 170), "D"},
    {"KsHora", "", Shape::Letter, RGB(0, 90, 170), "H"},
    {"KNivel", "", Shape::Letter, RGB(0, 90, 170), "N"},
    {"REINYECTAR", "view-refresh", Shape::Refresh, RGB(0, 130, 0), ""},
    {"PREVIEW", "document-print-preview", Shape::Page, RGB(0, 90, 170), "V"},
    {"VEXTOR", "", Shape::Letter, RGB(0, 70, 150), "V"},
    {"TABLA", "view-form-table", Shape::Table, RGB(0, 90, 170), ""},
};

// Ignores case and returns the first match, so row order decides between names that differ only in
// case. The pointer refers to the static table; null means an unknown name.
const BitmapEntry* findEntry(const QString& name) {
    for (const auto& e : kBitmaps)
        if (name.compare(QLatin1String(e.name), Qt::CaseInsensitive) == 0) return &e;
    return nullptr;
}

void paintShape(QPainter& p, const BitmapEntry& e, int s) {
    QColor c = ToQColor(e.color);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, qMax(1, s / 12)));
    p.setBrush(c);
    // Shapes are laid out on a 16 by 16 grid and scaled by u: at size 32 u is 2, so grid position
    // 3 lands on pixel 6.
    const double u = s / 16.0;
    // Draws a triangle 5 units wide and 10 high whose left edge is x0. The tip is at x0 when left
    // is true, otherwise at x0 + 5 * u.
    auto tri = [&](double x0, bool left) {
        QPolygonF poly;
        if (left)
            poly << QPointF(x0 + 5 * u, 3 * u) << QPointF(x0 + 5 * u, 13 * u) << QPointF(x0, 8 * u);
        else
            poly << QPointF(x0, 3 * u) << QPointF(x0, 13 * u) << QPointF(x0 + 5 * u, 8 * u);
        p.drawPolygon(poly);
    };
    switch (e.shape) {
    case Shape::First:
        p.drawRect(QRectF(3 * u, 3 * u, 1.5 * u, 10 * u));
        tri(6 * u, true);
        tri(10 * u, true);
        break;
    case Shape::Prior: tri(5.5 * u, true); break;
    case Shape::Next: tri(5.5 * u, false); break;
    case Shape::Last:
        tri(1 * u, false);
        tri(5 * u, false);
        p.drawRect(QRectF(11.5 * u, 3 * u, 1.5 * u, 10 * u));
        break;
    case Shape::Plus:
        p.drawRect(QRectF(7 * u, 3 * u, 2 * u, 10 * u));
        p.drawRect(QRectF(3 * u, 7 * u, 10 * u, 2 * u));
        break;
    case Shape::Minus: p.drawRect(QRectF(3 * u, 7 * u, 10 * u, 2 * u)); break;
    case Shape::Pencil: {
        QPolygonF poly;
        poly << QPointF(3 * u, 13 * u) << QPointF(4 * u, 10 * u) << QPointF(11 * u, 3 * u) << QPointF(13 * u, 5 * u)
             << QPointF(6 * u, 12 * u);
        p.drawPolygon(poly);
        break;
    }
    case Shape::Check: {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, 2 * u));
        p.drawPolyline(QPolygonF() << QPointF(3 * u, 8 * u) << QPointF(6.5 * u, 12 * u) << QPointF(13 * u, 4 * u));
        break;
    }
    case Shape::Cross:
        p.setPen(QPen(c, 2 * u));
        p.drawLine(QPointF(4 * u, 4 * u), QPointF(12 * u, 12 * u));
        p.drawLine(QPointF(12 * u, 4 * u), QPointF(4 * u, 12 * u));
        break;
    case Shape::Refresh:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, 2 * u));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. This one
        // starts at twelve and runs 270 degrees, leaving the upper right quarter open for the
        // arrow head.
        p.drawArc(QRectF(3 * u, 3 * u, 10 * u, 10 * u), 90 * 16, 270 * 16);
        p.setBrush(c);
        p.drawPolygon(QPolygonF() << QPointF(8 * u, 1 * u) << QPointF(11 * u, 3 * u) << QPointF(8 * u, 5 * u));
        break;
    case Shape::Calendar:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2 * u, 3 * u, 12 * u, 11 * u));
        p.setBrush(c);
        p.drawRect(QRectF(2 * u, 3 * u, 12 * u, 3 * u));
        // Six day cells: columns start at 4, 7.5 and 11 units, rows at 8 and 11, which keeps them
        // inside the frame.
        for (int r = 0; r < 2; ++r)
            for (int k = 0; k < 3; ++k) p.drawRect(QRectF((4 + 3.5 * k) * u, (8 + 3 * r) * u, 1.5 * u, 1.5 * u));
        break;
    case Shape::Note:
    case Shape::NoteFull:
        p.setBrush(e.shape == Shape::Note ? QColor(255, 250, 200) : QColor(255, 220, 200));
        p.drawRect(QRectF(3 * u, 2 * u, 10 * u, 12 * u));
        for (int k = 0; k < 3; ++k) p.drawLine(QPointF(5 * u, (5 + 3 * k) * u), QPointF(11 * u, (5 + 3 * k) * u));
        break;
    case Shape::Funnel:
        p.drawPolygon(QPolygonF() << QPointF(2 * u, 3 * u) << QPointF(14 * u, 3 * u) << QPointF(9 * u, 9 * u)
                                  << QPointF(9 * u, 14 * u) << QPointF(7 * u, 13 * u) << QPointF(7 * u, 9 * u));
        break;
    case Shape::Page:
    case Shape::Letter:
    case Shape::Help: {
        if (e.shape == Shape::Page) {
            p.setBrush(Qt::white);
            p.drawRect(QRectF(3 * u, 1.5 * u, 10 * u, 13 * u));
        } else if (e.shape == Shape::Help) {
            p.setBrush(c);
            p.drawEllipse(QRectF(1.5 * u, 1.5 * u, 13 * u, 13 * u));
        } else {
            p.setBrush(c);
            p.drawRoundedRect(QRectF(1.5 * u, 1.5 * u, 13 * u, 13 * u), 2 * u, 2 * u);
        }
        QFont f(QStringLiteral("DejaVu Sans"));
        // A pixel size keeps the character in proportion to the picture whatever the screen
        // resolution: 10 pixels at size 16.
        f.setPixelSize(int(10 * u));
        f.setBold(true);
        p.setFont(f);
        // A page is white, so its character takes the entry's colour; the other two are filled
        // with that colour and need white.
        p.setPen(e.shape == Shape::Page ? c : QColor(Qt::white));
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter,
                   e.shape == Shape::Help ? QStringLiteral("?") : QString::fromUtf8(e.letter));
        break;
    }
    case Shape::Table:
        // A form page beside a grid: the record view and the table view.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5 * u, 2.5 * u, 13 * u, 11 * u));
        p.setBrush(c);
        p.drawRect(QRectF(1.5 * u, 2.5 * u, 13 * u, 2.5 * u));
        p.setPen(QPen(c, qMax(1.0, u)));
        for (int k = 1; k < 3; ++k)
            p.drawLine(QPointF(1.5 * u, (5 + 2.8 * k) * u), QPointF(14.5 * u, (5 + 2.8 * k) * u));
        p.drawLine(QPointF(6 * u, 5 * u), QPointF(6 * u, 13.5 * u));
        break;
    case Shape::Printer:
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4 * u, 2 * u, 8 * u, 5 * u));
        p.setBrush(c);
        p.drawRect(QRectF(2 * u, 7 * u, 12 * u, 5 * u));
        p.setBrush(Qt::white);
        // Painted last because this sheet starts at 10 units and must lie over the printer body,
        // which ends at 12.
        p.drawRect(QRectF(4 * u, 10 * u, 8 * u, 4 * u));
        break;
    }
}

QPixmap makePixmap(const BitmapEntry& e, int size) {
    QIcon icon;
    // An entry without a theme name, or with one the current theme lacks, leaves the icon null and
    // is painted below.
    if (*e.themeIcon && QIcon::hasThemeIcon(QLatin1String(e.themeIcon)))
        icon = QIcon::fromTheme(QLatin1String(e.themeIcon));
    if (!icon.isNull()) {
        // The theme may supply a picture of another size than requested, so measure the pixmap, as
        // GlyphResource does.
        QPixmap pm = icon.pixmap(size, size);
        if (!pm.isNull()) return pm;
    }
    QPixmap pm(size, size);
    // A new QPixmap holds undefined pixels, so it has to be cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintShape(p, e, size);
    return pm;
}

QPixmap grayed(const QPixmap& pm) {
    // This format holds one unpremultiplied 32-bit QRgb per pixel, so the cast below fits and the
    // colour can change without touching alpha.
    QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            int g = qGray(line[x]);
            // Maps 0..255 onto the light half 128..255: pure red has gray 87 and becomes 128 + 43
            // = 171, while black becomes 128.
            g = 128 + g / 2;
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(img);
}

} // namespace

bool HasBitmapResource(const QString& name) { return findEntry(name) != nullptr; }

QStringList BitmapResourceNames() {
    QStringList r;
    for (const auto& e : kBitmaps) r << QString::fromLatin1(e.name);
    return r;
}

// The cache key takes the table's spelling of the name, not the caller's, so "fecha" and "FECHA"
// at size 16 share one picture. An unknown name returns before the cache and is not stored.
QPixmap BitmapResource(const QString& name, int size) {
    // Entries are not removed, so pictures of an earlier theme are found again if it returns.
    // There is no lock: call this from the GUI thread, as QPixmap requires.
    static QHash<QString, QPixmap> cache;
    const BitmapEntry* e = findEntry(name);
    if (!e) return QPixmap();
    // The desktop's icon theme may change while the program runs.
    QString key =
        QString::fromLatin1(e->name) + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') + QIcon::themeName();
    auto it = cache.find(key);
    if (it != cache.end()) return *it;
    QPixmap pm = makePixmap(*e, size);
    cache.insert(key, pm);
    return pm;
}

// The left half is the enabled picture and the right half the gray one, 32 by 16 for a 16-pixel
// picture. A numGlyphs above 2 still gives just these two.
QPixmap GlyphResource(const QString& name, int numGlyphs, int size) {
    QPixmap one = BitmapResource(name, size);
    if (one.isNull() || numGlyphs <= 1) return one;
    QPixmap both(one.width() * 2, one.height());
    both.fill(Qt::transparent);
    QPainter p(&both);
    p.drawPixmap(0, 0, one);
    p.drawPixmap(one.width(), 0, grayed(one));
    return both;
}

QIcon IconResource(const QString& name) {
    QPixmap pm = BitmapResource(name, 16);
    if (pm.isNull()) return QIcon();
    QIcon icon(pm);
    // Supplying the disabled picture gives icons the same gray as GlyphResource instead of leaving
    // it to the widget style.
    icon.addPixmap(grayed(pm), QIcon::Disabled);
    return icon;
}

// The name is kept even when it is unknown; the picture is then null and Empty() returns true,
// without an exception.
void TBitmap::LoadFromResourceName(const QString& name) {
    m_resource = name;
    m_pixmap = BitmapResource(name, 16);
}

void TBitmap::LoadFromFile(const QString& fileName) {
    if (!m_pixmap.load(fileName)) throw EInOutError(QStringLiteral("No se pudo leer la imagen '%1'").arg(fileName));
}

// Knows one name, in any letter case; others get a default QCursor, Qt's standard arrow.
QCursor CursorResource(const QString& name) {
    if (name.compare(QLatin1String("AYUDA"), Qt::CaseInsensitive) != 0) return QCursor();
    // Arrow with a question mark.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygon arrow;
    arrow << QPoint(0, 0) << QPoint(0, 17) << QPoint(4, 13) << QPoint(7, 20) << QPoint(10, 19) << QPoint(7, 12)
          << QPoint(12, 12);
    p.setPen(Qt::white);
    p.setBrush(Qt::black);
    p.drawPolygon(arrow);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(14);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0, 0, 160));
    p.drawText(QRect(14, 2, 16, 18), Qt::AlignCenter, QStringLiteral("?"));
    p.end();
    // The hot spot 0, 0 is the arrow's tip, the first point of the polygon, so the two must move
    // together.
    return QCursor(pm, 0, 0);
}
