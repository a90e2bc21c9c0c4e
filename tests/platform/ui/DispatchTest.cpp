// Every way Qt calls a handler ends a failure at the application's exception
// handler: nothing escapes to the caller (Qt's event loop in a running program).
#include "UiTestEnv.h"

#include "platform/data/ClientDataSet.h"
#include "platform/ui/Components.h"
#include "platform/ui/DBCtrls.h"
#include "platform/ui/DBGrids.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>

namespace {

// A form with one control of each kind, shown, and the application's exception
// handler recording what reached it.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Joins class and message into one string, so a single comparison checks both the type
        // that arrived and its text. It captures the fixture by pointer, which is why TearDown has
        // to remove it.
        Application()->OnException = [this](TObject*, const Exception& e) {
            seen << e.ClassName() + QLatin1Char('|') + e.Message;
        };
        form.SetBounds(0, 0, 500, 400);
        for (TControl* c : std::initializer_list<TControl*>{&button, &speed, &edit, &panel, &check, &combo, &grid})
            c->SetParent(&form);
        button.SetBounds(4, 4, 80, 24);
        speed.SetBounds(90, 4, 28, 28);
        edit.SetBounds(4, 40, 120, 22);
        panel.SetBounds(4, 70, 120, 40);
        check.SetBounds(140, 40, 100, 22);
        combo.SetBounds(140, 70, 100, 22);
        combo.Items().Add(QStringLiteral("uno"));
        combo.Items().Add(QStringLiteral("dos"));
        grid.SetBounds(4, 120, 480, 200);
        ds.FieldDefs().Add(QStringLiteral("ID"), ftInteger, 0, true);
        ds.FieldDefs().Add(QStringLiteral("NOM"), ftString, 20);
        ds.CreateDataSet();
        for (int i = 1; i <= 4; ++i) ds.AppendRecord({Variant(i), Variant(QStringLiteral("fila %1").arg(i))});
        ds.First();
        src.SetDataSet(&ds);
        grid.SetDataSource(&src);
        form.Show();
        QApplication::processEvents();
        seen.clear();
    }
    void TearDown() override {
        // The application object outlives the fixture: left in place, the handler would let a
        // later failure write into a destroyed list.
        Application()->OnException = nullptr;
        form.OnClose = nullptr;
        form.Hide();
    }

    // A handler that fails with an EDatabaseError carrying `what`.
    static auto failing(const QString& what) {
        // Takes any arguments, so one helper fits the different event signatures. The text is
        // copied because the handler runs after the caller's temporary is gone.
        return [what](auto&&...) { throw EDatabaseError(what); };
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }

    QStringList seen;
    TForm form;
    TButton button;
    TSpeedButton speed;
    TEdit edit;
    TPanel panel;
    TCheckBox check;
    TComboBox combo;
    TDBGrid grid;
    TClientDataSet ds;
    TDataSource src;
};

// The cases run in order on one shared set of controls. Each handler throws its own case's name,
// so the expected entry follows from it: "tecla" must leave just "EDatabaseError|tecla". The form,
// grid and dataset handlers are removed at the end of their case, because later cases show, paint
// or scroll again and would add entries.
TEST_F(DispatchTest, EveryEntryFromQtHandsTheFailureToTheApplication) {
    TMenuItem item;
    TPopupMenu popup;
    TTimer timer;
    timer.SetEnabled(false);
    TDBEdit dbedit;
    dbedit.SetParent(&form);
    dbedit.SetBounds(260, 40, 100, 22);

    struct Case {
        const char* entry;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"botón",
         [&] {
             button.OnClick = failing(QStringLiteral("botón"));
             button.Button()->click();
         }},
        {"botón rápido",
         [&] {
             speed.OnClick = failing(QStringLiteral("botón rápido"));
             speed.Button()->click();
         }},
        {"menú",
         [&] {
             item.OnClick = failing(QStringLiteral("menú"));
             item.Action()->trigger();
         }},
        {"menú emergente",
         [&] {
             popup.OnPopup = failing(QStringLiteral("menú emergente"));
             panel.SetPopupMenu(&popup);
             QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), panel.Widget()->mapToGlobal(QPoint(5, 5)));
             QApplication::sendEvent(panel.Widget(), &e);
             // A menu whose OnPopup failed stays closed.
             EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
         }},
        {"desplegable",
         [&] {
             popup.OnPopup = failing(QStringLiteral("desplegable"));
             // Opens the Qt menu directly, with no context menu event. popup() returns at once,
             // unlike exec(), so hide() can close it here.
             popup.QtMenu()->popup(QPoint(10, 10));
             popup.QtMenu()->hide();
         }},
        {"temporizador",
         [&] {
             timer.OnTimer = failing(QStringLiteral("temporizador"));
             timer.SetInterval(1);
             timer.SetEnabled(true);
             // A tick needs real time, so this waits in 5 ms steps, with events running, until
             // something is recorded. The 5000 ms limit turns a timer that does not fire into a
             // failed comparison instead of a hang.
             QElapsedTimer clock;
             clock.start();
             while (seen.isEmpty() && clock.elapsed() < 5000) QTest::qWait(5);
             timer.SetEnabled(false);
         }},
        {"tecla",
         [&] {
             edit.OnKeyDown = failing(QStringLiteral("tecla"));
             QTest::keyClick(edit.Widget(), Qt::Key_A);
         }},
        {"ratón",
         [&] {
             panel.OnMouseDown = failing(QStringLiteral("ratón"));
             QTest::mousePress(panel.Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
             QTest::mouseRelease(panel.Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
         }},
        {"tamaño",
         [&] {
             panel.OnResize = failing(QStringLiteral("tamaño"));
             // The size has to differ from the 120 x 40 of SetUp, or there would be no resize to
             // report.
             panel.SetBounds(4, 70, 130, 44);
             settle();
         }},
        {"casilla",
         [&] {
             check.OnClick = failing(QStringLiteral("casilla"));
             check.Box()->click();
         }},
        {"lista desplegable",
         [&] {
             combo.OnChange = failing(QStringLiteral("lista desplegable"));
             // Puts the list on "uno" so that the Down key has "dos" to move to. The handler is
             // already set here, so the single expected entry also means that selecting from code
             // does not raise OnChange.
             combo.SetItemIndex(0);
             QTest::keyClick(combo.Combo(), Qt::Key_Down);
         }},
        {"cerrar forma",
         [&] {
             form.OnClose = failing(QStringLiteral("cerrar forma"));
             form.Widget()->close();
             form.OnClose = nullptr;
         }},
        {"mostrar forma",
         [&] {
             form.Hide();
             form.OnShow = failing(QStringLiteral("mostrar forma"));
             form.Show();
             form.OnShow = nullptr;
         }},
        {"dibujo de la rejilla",
         [&] {
             grid.OnDrawColumnCell = failing(QStringLiteral("dibujo de la rejilla"));
             // grab() paints the grid at once into a pixmap. The failure is reported only after
             // the paint, hence the settle() before the handler is removed and the list compared.
             grid.Widget()->grab();
             settle();
             grid.OnDrawColumnCell = nullptr;
         }},
        {"fila de la rejilla",
         [&] {
             ds.AfterScroll = failing(QStringLiteral("fila de la rejilla"));
             auto* view = static_cast<QTableView*>(grid.Widget());
             // Model row 2 is the third record. Making it current moves the dataset there from the
             // first, and that move is what calls AfterScroll.
             view->setCurrentIndex(grid.Model()->index(2, 0));
             ds.AfterScroll = nullptr;
         }},
        {"enlace de datos",
         [&] {
             dbedit.SetDataSource(&src);
             dbedit.SetDataField(QStringLiteral("NOM"));
             // Set only once the edit is bound, so the failure comes from the refresh that Next()
             // causes. It is removed straight after, before the grid, which shows NOM too, can
             // paint with it.
             ds.FieldByName(QStringLiteral("NOM"))->OnGetText = failing(QStringLiteral("enlace de datos"));
             ds.Next();
             ds.FieldByName(QStringLiteral("NOM"))->OnGetText = nullptr;
             dbedit.SetDataSource(nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        seen.clear();
        try {
            c.run();
        } catch (...) {
            ADD_FAILURE() << "la excepción salió del manejador";
        }
        // Comparing whole lists fails on a missing entry and on a repeated one alike. The name is
        // decoded as UTF-8 because of its accents.
        EXPECT_EQ(seen, QStringList{QStringLiteral("EDatabaseError|") + QString::fromUtf8(c.entry)});
    }
}

TEST_F(DispatchTest, EveryKindOfFailureIsShownAndAbortIsNot) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString expected; // empty: nothing shown
    };
    const Case cases[] = {
        {"error de conversión", [] { throw EConvertError(QStringLiteral("'x' no es un número")); },
         QStringLiteral("EConvertError|'x' no es un número")},
        {"std::exception", [] { throw std::runtime_error("fallo de la biblioteca"); },
         QStringLiteral("Exception|fallo de la biblioteca")},
        {"sin memoria", [] { throw std::bad_alloc(); }, QStringLiteral("EOutOfMemory|Memoria insuficiente")},
        {"desconocida", [] { throw 7; }, QStringLiteral("Exception|Error desconocido")},
        {"EAbort", [] { Abort(); }, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        // The case is held by reference, which works because the click happens inside the same
        // pass of the loop.
        button.OnClick = [&c](TObject*) { c.raise(); };
        try {
            button.Button()->click();
        } catch (...) {
            ADD_FAILURE() << "la excepción salió del manejador";
        }
        // An empty expectation means an empty list, not a list with one empty string: Abort() must
        // leave no trace.
        EXPECT_EQ(seen, c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
    }
}

TEST_F(DispatchTest, AFailingExceptionHandlerEndsInThePlainErrorBox) {
    TScriptedInteraction ui;
    Application()->OnException = [](TObject*, const Exception&) {
        throw Exception(QStringLiteral("No se ha sido posible cargar la librería de Errores: VtxError.dll."));
    };
    button.OnClick = failing(QStringLiteral("original"));
    EXPECT_NO_THROW(button.Button()->click());
    // Asserted, since Last() below needs a message to look at. The text must be that of the second
    // failure, not "original", the one being handled.
    ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
    EXPECT_EQ(ui.Last().Icon, mtError);
    EXPECT_EQ(ui.Last().Text, QStringLiteral("No se ha sido posible cargar la librería de Errores: VtxError.dll."));
}

TEST_F(DispatchTest, ARepeatedPaintFailureIsShownOnce) {
    // Every cell raises the same error on every repaint: one message, after the paint.
    int calls = 0;
    grid.OnDrawColumnCell = [&](auto&&...) {
        ++calls;
        throw EConvertError(QStringLiteral("celda ilegible"));
    };
    grid.Widget()->grab();
    EXPECT_TRUE(seen.isEmpty()) << "se mostró dentro del dibujo";
    settle();
    grid.Widget()->grab();
    settle();
    // Four rows of two columns give several failing calls per paint; more than four in all shows
    // that the single message stands for many failures.
    EXPECT_GT(calls, 4);
    EXPECT_EQ(seen, QStringList{QStringLiteral("EConvertError|celda ilegible")});
    // The handler refers to the local counter, so it must be gone before the test returns and the
    // form can repaint.
    grid.OnDrawColumnCell = nullptr;
}

} // namespace
