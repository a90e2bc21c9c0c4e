// Layout by Align and Anchors, enabled state and visibility, speed button glyphs,
// bitmap table.
#include "UiTestEnv.h"

#include "platform/rtl/DateTime.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QCalendarWidget>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Checks the controls layer against the Qt widgets beneath it: alignment and anchors, form client
// size, the calendar, glyphs and bitmaps, colours, pages, enabled state and key handling. Tests
// set properties on the controls and then read either the control's own getters or the real
// widget, so a mismatch between the two shows up. Where sizes or focus depend on a live window,
// the form is shown first, and pending events are processed before measuring. The alignment test
// runs on AlignCase rows, and the icon theme test changes settings global to Qt that it has to put
// back.
struct AlignCase {
    const char* name;
    TAlign align;
    QRect start; // left, top, width, height before aligning
    QRect expected;
};

// Placed in this order inside a 400 x 300 panel: the second control of each kind
// goes inside the first one, VCL order is top, bottom, left, right, client.
TEST(AlignLayout, ControlsTakeTheirSidesInPlatformOrder) {
    TPanel host;
    host.SetBounds(0, 0, 400, 300);
    // Without a bevel the children can use the whole 400 x 300, which the expected rectangles
    // count on.
    host.SetBevelOuter(bvNone);
    // The client panel is listed first but gets what the others leave. The top panels take 30 + 10
    // = 40 and the bottom one 30, so the middle is 300 - 70 = 230 high. Left takes 50 and right
    // 40, so 400 - 90 = 310 remains in width.
    const AlignCase cases[] = {
        {"client", alClient, {5, 5, 10, 10}, {50, 40, 310, 230}},
        {"top 1", alTop, {0, 0, 10, 30}, {0, 0, 400, 30}},
        {"top 2", alTop, {0, 30, 10, 10}, {0, 30, 400, 10}},
        {"bottom", alBottom, {0, 0, 10, 30}, {0, 270, 400, 30}},
        {"left", alLeft, {0, 0, 50, 10}, {0, 40, 50, 230}},
        {"right", alRight, {0, 0, 40, 10}, {360, 40, 40, 230}},
    };
    // Declared after host, so the panels are destroyed before their parent.
    std::vector<std::unique_ptr<TPanel>> panels;
    for (const auto& c : cases) {
        auto p = std::make_unique<TPanel>();
        p->SetBounds(c.start.x(), c.start.y(), c.start.width(), c.start.height());
        // Bounds and Align are set while the panel has no parent, so it already has its side and
        // starting position when it joins host.
        p->SetAlign(c.align);
        p->SetParent(&host);
        panels.push_back(std::move(p));
    }
    // Compared only once all the panels are in, because each side panel added takes space from the
    // client one.
    for (size_t i = 0; i < panels.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(panels[i]->BoundsRect(), cases[i].expected);
    }
    // A hidden control gives its space back.
    panels[3]->SetVisible(false); // the bottom one
    // The 30 pixels of the hidden bottom panel go to the middle: 230 + 30 = 260.
    EXPECT_EQ(panels[0]->BoundsRect(), QRect(50, 40, 310, 260));
    // The parent grows: client and right-aligned controls follow.
    host.SetBounds(0, 0, 500, 400);
    // The bottom panel is still hidden, so the height is 400 - 40 = 360, and the width is 500 - 50
    // - 40 = 410.
    EXPECT_EQ(panels[0]->BoundsRect(), QRect(50, 40, 410, 360));
    EXPECT_EQ(panels[5]->BoundsRect(), QRect(460, 40, 40, 360));
}

TEST(AlignLayout, AnchorsKeepDistancesToTheRightAndBottom) {
    TPanel host;
    host.SetBounds(0, 0, 200, 100);
    TButton stretch, corner, plain;
    for (TControl* c :
         {static_cast<TControl*>(&stretch), static_cast<TControl*>(&corner), static_cast<TControl*>(&plain)}) {
        // The parent comes before the bounds, so the distances to the right and bottom are those
        // inside the 200 x 100 host.
        c->SetParent(&host);
        c->SetBounds(10, 10, 50, 20);
    }
    stretch.SetAnchors(akLeft | akTop | akRight);
    corner.SetAnchors(akRight | akBottom);
    // The host grows by 100 x 50. stretch is held on both sides, so its width goes from 50 to 150.
    // corner is held only at the right and bottom, so it keeps its size and moves from (10, 10) to
    // (110, 60). plain keeps its default anchors and stays put.
    host.SetBounds(0, 0, 300, 150);
    EXPECT_EQ(stretch.BoundsRect(), QRect(10, 10, 150, 20));
    EXPECT_EQ(corner.BoundsRect(), QRect(110, 60, 50, 20));
    EXPECT_EQ(plain.BoundsRect(), QRect(10, 10, 50, 20));
}

TEST(FormLayout, ClientAreaSitsBelowTheMenuAndKeepsSizes) {
    TForm form;
    form.SetBounds(0, 0, 320, 200);
    TPanel top;
    top.SetParent(&form);
    // The panel fills the client area, so its size shows what the layout really gave, to compare
    // with what the form reports.
    top.SetAlign(alClient);
    form.Show();
    QApplication::processEvents();
    EXPECT_EQ(top.Width(), form.ClientWidth());
    EXPECT_EQ(top.Height(), form.ClientHeight());
    form.Close();
    EXPECT_FALSE(form.Visible());
}

// A definition that gives only the client size (the calendar dialog) gets it
// exactly, read before the form was ever laid out.
TEST(FormLayout, ClientSizeGivenBeforeTheFirstLayout) {
    for (QSize client : {QSize(244, 206), QSize(931, 572)}) {
        TForm form;
        // Height and width are set one after the other, so this also checks that the second call
        // leaves the first value alone.
        form.SetClientHeight(client.height());
        form.SetClientWidth(client.width());
        EXPECT_EQ(QSize(form.ClientWidth(), form.ClientHeight()), client);
        EXPECT_EQ(form.Widget()->size(), client);
    }
}

// The calendar speaks Spanish and, in the dialog's bold font at its designed
// size, no month title or day name is cut.
TEST(MonthCalendar, SpanishNamesThatFitInBold) {
    const QLocale es(QLocale::Spanish);
    TForm form;
    TMonthCalendar cal;
    cal.SetParent(&form);
    cal.Font().SetName(QStringLiteral("Tahoma"));
    cal.Font().SetStyle(fsBold);
    cal.SetBounds(10, 8, 225, 160);
    form.SetBounds(0, 0, 300, 220);
    // The button and column widths read below are only meaningful once the window has been laid
    // out, so the form is shown and its events are run first.
    form.Show();
    QApplication::processEvents();
    QCalendarWidget* c = cal.Calendar();
    // These are object names that Qt gives to the inner parts of QCalendarWidget. findChild
    // returns null if they are not there, hence the ASSERT before use.
    auto* month = c->findChild<QToolButton*>(QStringLiteral("qt_calendar_monthbutton"));
    auto* view = c->findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_TRUE(month && view);
    const QFontMetrics fm(c->font());
    for (int m = 1; m <= 12; ++m) {
        SCOPED_TRACE(m);
        // The first day exists in every month, so stepping through the months cannot produce an
        // invalid date.
        cal.SetDate(EncodeDate(2026, m, 1));
        QApplication::processEvents();
        EXPECT_EQ(month->text(), es.standaloneMonthName(m));
        // The size hint is the room the button wants for its text, so a narrower button would cut
        // the name.
        EXPECT_GE(month->width(), month->sizeHint().width()) << month->text().toStdString();
    }
    QStringList days;
    for (int col = 0; col < 7; ++col) {
        // Row 0 of the calendar's model holds the day names, not dates. The 4 extra pixels below
        // leave a small margin around the text.
        const QString day = view->model()->data(view->model()->index(0, col)).toString();
        days << day;
        EXPECT_LE(fm.horizontalAdvance(day) + 4, view->columnWidth(col)) << day.toStdString();
    }
    // Looked up anywhere in the row, so the check does not depend on which day the week starts
    // with.
    EXPECT_TRUE(days.contains(es.dayName(Qt::Wednesday, QLocale::ShortFormat))) << days.join(',').toStdString();
    EXPECT_TRUE(days.contains(es.dayName(Qt::Sunday, QLocale::ShortFormat))) << days.join(',').toStdString();
    form.Hide();
}

TEST(SpeedButton, TwoGlyphsShowTheDisabledPictureWhenDisabled) {
    TSpeedButton b;
    b.SetGlyphResource(QStringLiteral("Fecha"), 2);
    ASSERT_FALSE(b.Glyph().Empty());
    // The resource holds two square pictures side by side, enabled and disabled, so the strip is
    // twice as wide as it is high.
    EXPECT_EQ(b.Glyph().Width(), 2 * b.Glyph().Height());
    // Taken before the button is disabled, because CurrentGlyph depends on the enabled state at
    // the time of the call.
    QImage on = b.CurrentGlyph().toImage();
    b.SetEnabled(false);
    QImage off = b.CurrentGlyph().toImage();
    EXPECT_EQ(on.size(), off.size());
    EXPECT_NE(on, off);
    // An unknown name gives no picture and no crash.
    b.SetGlyphResource(QStringLiteral("NO_EXISTE"), 2);
    EXPECT_TRUE(b.Glyph().Empty());
    EXPECT_TRUE(b.CurrentGlyph().isNull());
}

TEST(BitmapTable, EveryNameTheSystemUsesHasAPicture) {
    for (const char* n :
         {"NOTAS",       "NOTASB",       "QBE",           "Fecha",       "FECHA1",         "EJECFILTRO",
          "dbn_PRIMERO", "dbn_ANTERIOR", "dbn_SIGUIENTE", "dbn_PROXIMO", "dbn_ULTIMO",     "dbn_INSERTAR",
          "dbn_BORRAR",  "dbn_EDITAR",   "dbn_GRABAR",    "dbn_APLICAR", "dbn_CANCELAR",   "dbn_REFRESCAR",
          "copiar",      "pegar",        "cortar",        "qbe",         "lista",          "presentacion",
          "confprint",   "printer",      "ayuda",         "excel",       "TKAccessExport", "correo",
          "reportes",    "graficas",     "word",          "sumatoria",   "calculadora",    "KPFIELD",
          "KPQUERY",     "KsDivPol",     "KsHora",        "KNivel"}) {
        SCOPED_TRACE(n);
        // The trace names the entry, so one missing picture is reported by name while the loop
        // goes on with the rest.
        EXPECT_FALSE(BitmapResource(QString::fromLatin1(n)).isNull());
    }
    // A longer name that merely begins with a known one must not match: dbn_APLICAR exists, this
    // one does not.
    EXPECT_TRUE(BitmapResource(QStringLiteral("dbn_APLICAR CAMBIOS")).isNull());
    EXPECT_FALSE(CursorResource(QStringLiteral("AYUDA")).pixmap().isNull());
}

// A picture is blank when nothing shows or every pixel is the same (a filled square).
bool blankPicture(const QPixmap& pm) {
    if (pm.isNull()) return true;
    // One fixed format with alpha lets the pixels be compared directly and makes qAlpha meaningful
    // for any source.
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    bool visible = false, varied = false;
    // Comparing with one corner pixel is enough: if no pixel differs from it, they are all the
    // same.
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            visible = visible || qAlpha(p) > 0;
            varied = varied || p != first;
        }
    // A solid red square is visible but not varied, so it is blank. A shape on a transparent
    // ground is both, so it is not.
    return !visible || !varied;
}

// Under Xvfb or the offscreen platform there is no icon theme: every name of the
// table must still draw a picture, enabled and disabled, at every size in use.
TEST(BitmapTable, EveryNameDrawsItsPictureWithoutAnIconTheme) {
    // The theme settings belong to the whole process, so they are kept here and put back at the
    // end for the tests that follow.
    const QStringList paths = QIcon::themeSearchPaths();
    const QString theme = QIcon::themeName();
    const QString fallback = QIcon::fallbackThemeName();
    QIcon::setThemeSearchPaths({});
    QIcon::setFallbackThemeName(QString());
    QIcon::setThemeName(QStringLiteral("kg-sin-tema"));
    // If the theme could still supply icons, the pictures below would prove nothing, so the test
    // stops here.
    ASSERT_FALSE(QIcon::hasThemeIcon(QStringLiteral("edit-copy")));
    const QStringList names = BitmapResourceNames();
    // An empty list would let the loop pass without checking anything.
    ASSERT_GT(names.size(), 40);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        for (int size : {16, 28}) {
            EXPECT_FALSE(blankPicture(BitmapResource(name, size))) << size;
            const QPixmap both = GlyphResource(name, 2, size);
            // The width must be right before the second half is cut out. At size 16 the strip is
            // 32 wide, and the disabled picture covers x from 16 to 31.
            ASSERT_EQ(both.width(), 2 * size);
            EXPECT_FALSE(blankPicture(both.copy(size, 0, size, size))) << "disabled " << size;
        }
        EXPECT_FALSE(IconResource(name).isNull());
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName(fallback);
    QIcon::setThemeName(theme);
}

TEST(ToolButton, GlyphFromTheTableWhenTheBarHasNoImage) {
    TToolButton b;
    b.SetGlyphResource(QStringLiteral("EJECFILTRO"));
    EXPECT_FALSE(b.Button()->icon().isNull());
    EXPECT_FALSE(blankPicture(b.Button()->icon().pixmap(16, 16)));
}

TEST(Colors, NamesAndSystemColoursRoundTrip) {
    // The number has no colour name, so it is written in hex as blue, green, red: 16744448 is
    // FF8000, that is blue 255, green 128 and red 0. The Qt colour is therefore (0, 128, 255).
    const std::pair<TColor, const char*> cases[] = {
        {clRed, "clRed"}, {clInfoBk, "clInfoBk"}, {clHighlight, "clHighlight"}, {16744448, "$00FF8000"}};
    for (auto [c, name] : cases) {
        EXPECT_EQ(ColorToString(c), QLatin1String(name));
        EXPECT_EQ(StringToColor(QLatin1String(name)), c);
    }
    EXPECT_EQ(ToQColor(RGB(0, 128, 255)), QColor(0, 128, 255));
    EXPECT_EQ(ToQColor(16744448), QColor(0, 128, 255));
    EXPECT_THROW(StringToColor(QStringLiteral("rojo")), EConvertError);
}

TEST(PageControl, TabVisibilityAndActivePage) {
    TPageControl pc;
    TTabSheet a, b, c;
    // Pages are numbered in the order they join the control, so a, b and c become 0, 1 and 2.
    for (TTabSheet* s : {&a, &b, &c}) s->SetPageControl(&pc);
    ASSERT_EQ(pc.PageCount(), 3);
    pc.SetActivePageIndex(2);
    EXPECT_EQ(pc.ActivePage(), &c);
    a.SetTabVisible(false);
    // A hidden tab keeps its place in the count, which is why b still has index 1 below.
    EXPECT_FALSE(pc.Tabs()->isTabVisible(0));
    pc.SetActivePageIndex(7); // out of range: unchanged
    EXPECT_EQ(pc.ActivePageIndex(), 2);
    EXPECT_EQ(b.PageIndex(), 1);
    // Tabs hidden, pages still switch (page controls used as wizards).
    for (TTabSheet* s : {&a, &b, &c}) s->SetTabVisible(false);
    pc.SetActivePageIndex(1);
    EXPECT_EQ(pc.ActivePage(), &b);
    // The Qt tab widget must follow too, not just the index kept by the control.
    EXPECT_EQ(pc.Tabs()->currentWidget(), b.Widget());
    // Showing a tab again must not move the selection to another page.
    b.SetTabVisible(true);
    EXPECT_EQ(pc.ActivePage(), &b);
}

TEST(Enabling, ChildrenFollowTheirParent) {
    TPanel p;
    TEdit e;
    e.SetParent(&p);
    p.SetEnabled(false);
    EXPECT_TRUE(e.Enabled());              // its own flag stays
    EXPECT_FALSE(e.Widget()->isEnabled()); // but it cannot be used
    // The edit's own flag never changed, so enabling the parent is enough to make it usable again.
    p.SetEnabled(true);
    EXPECT_TRUE(e.Widget()->isEnabled());
}

TEST(Keys, FormPreviewSeesKeysFirstAndHandlersCanChangeOrSwallowThem) {
    TForm form;
    form.SetKeyPreview(true);
    TEdit edit;
    edit.SetParent(&form);
    std::vector<QChar> seenByForm;
    // The key comes by reference, so the handler can replace it, and a null character cancels it.
    form.OnKeyPress = [&](TObject*, QChar& k) {
        seenByForm.push_back(k);
        if (k == QLatin1Char('x')) k = QChar(); // swallowed
    };
    // Runs after the form's handler, which is why the form records 'a' and 'b' in lower case while
    // the edit receives them in upper case.
    edit.OnKeyPress = [](TObject*, QChar& k) { k = k.toUpper(); };
    form.Show();
    edit.SetFocus();
    QTest::keyClicks(edit.LineEdit(), QStringLiteral("axb"));
    // Of "axb" the form drops the x, and the edit's handler raises the other two.
    EXPECT_EQ(edit.Text(), QStringLiteral("AB"));
    EXPECT_EQ(seenByForm, (std::vector<QChar>{QChar('a'), QChar('x'), QChar('b')}));
    edit.SetCharCase(ecLowerCase);
    // With the handler gone, only the character case can turn "C" into "c". The text already there
    // stays "AB".
    edit.OnKeyPress = nullptr;
    QTest::keyClicks(edit.LineEdit(), QStringLiteral("C"));
    EXPECT_EQ(edit.Text(), QStringLiteral("ABc"));
}

} // namespace
