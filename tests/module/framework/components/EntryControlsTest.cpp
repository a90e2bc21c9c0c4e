// Data-entry controls: striped grid, code lists, date button, link parameters,
// navigator.
#include "tests/platform/ui/UiTestEnv.h"

#include "module/framework/components/KsCmCod.h"
#include "module/framework/components/KsFecha.h"
#include "module/framework/components/KsLsCod.h"
#include "module/framework/components/Kdbcmcod.h"
#include "module/framework/components/UDateInfo.h"
#include "module/framework/components/UKNavegador.h"
#include "module/framework/components/UVextorDBgrid.h"
#include "platform/data/ClientDataSet.h"
#include "platform/os/DynLib.h"
#include "platform/os/Shell.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Forms.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QImage>
#include <QHeaderView>
#include <QTableView>
#include <QToolButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds an in-memory dataset with COD_EMPR 1 to rows, NOM "fila 1" and so on, and an empty
// FEC_TRAN. COD_ESTA is "02" except in record 2, whose "ZZ" serves as a code missing from the
// lists. The field order fixes the grid columns: 0 is COD_EMPR, 1 is NOM.
std::unique_ptr<TClientDataSet> makeRows(int rows) {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add(QStringLiteral("COD_EMPR"), ftSmallint);
    ds->FieldDefs().Add(QStringLiteral("NOM"), ftString, 20);
    ds->FieldDefs().Add(QStringLiteral("FEC_TRAN"), ftString, 10);
    ds->FieldDefs().Add(QStringLiteral("COD_ESTA"), ftString, 2);
    ds->CreateDataSet();
    for (int i = 1; i <= rows; ++i)
        ds->AppendRecord({Variant(std::int16_t(i)), Variant(QStringLiteral("fila %1").arg(i)), Variant::Null(),
                          Variant(i == 2 ? QStringLiteral("ZZ") : QStringLiteral("02"))});
    // Makes the appended rows the base data, so that tests start without pending changes. First is
    // then needed because appending leaves the cursor on the last row.
    ds->MergeChangeLog();
    ds->First();
    return ds;
}

// Format settings are global to the process. The fixture saves them and puts them back, so that
// date texts are predictable here and other tests keep their own format.
class FormatFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved = FormatSettings();
        FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        FormatSettings().DateSeparator = QLatin1Char('/');
    }
    void TearDown() override { FormatSettings() = saved; }
    TFormatSettings saved;
};

// ---------------------------------------------------------------- grid

TEST(VextorDBgrid, PaintsRowsAAndBAndTheFocusRow) {
    auto ds = makeRows(6);
    TDataSource src;
    src.SetDataSet(ds.get());
    TForm form;
    form.SetBounds(0, 0, 360, 240);
    TVextorDBgrid grid(&form);
    grid.SetParent(&form);
    grid.SetAlign(alClient);
    grid.SetDataSource(&src);
    grid.SetColorFilaA(16514043); // RGB(251, 251, 251)
    grid.SetColorFilaB(RGB(255, 255, 180));
    // Red sits in the low byte and blue in the high one: 0 + 128 * 256 + 255 * 65536 = 16744448.
    grid.SetColorFoco(16744448);                 // RGB(0, 128, 255)
    grid.Columns().Items(1)->SetColor(15329769); // keeps its own colour
    // Record 4 is view row 3, as the model counts from 0. Being even it would otherwise get colour
    // B, so the focus colour is seen to win.
    ds->SetRecNo(4);
    form.Show();
    // The window has to be laid out and painted before the image is taken.
    QApplication::processEvents();
    QTableView* v = grid.View();
    QImage img = v->viewport()->grab().toImage();
    // Samples the background just inside the cell's top right corner, two pixels from the edges,
    // to keep off the grid lines and the text.
    auto at = [&](int row, int col) {
        QRect r = v->visualRect(grid.Model()->index(row, col));
        return QColor(img.pixel(r.right() - 2, r.top() + 2));
    };
    EXPECT_EQ(at(0, 0), QColor(251, 251, 251)); // record 1
    EXPECT_EQ(at(1, 0), QColor(255, 255, 180)); // record 2
    EXPECT_EQ(at(2, 0), QColor(251, 251, 251));
    EXPECT_EQ(at(3, 0), QColor(0, 128, 255)); // focused row
    EXPECT_EQ(at(3, 2), QColor(0, 128, 255));
    EXPECT_EQ(at(3, 1), ToQColor(15329769)); // own colour even on the focus row
    EXPECT_EQ(at(0, 1), ToQColor(15329769));
    EXPECT_TRUE(grid.Options() & dgEditing);
    EXPECT_TRUE(grid.Options() & dgAlwaysShowEditor);
    // The grid drops dgRowSelect when it is set, which keeps the cell editor it always shows
    // usable.
    grid.SetOptions(grid.Options() | dgRowSelect);
    EXPECT_FALSE(grid.Options() & dgRowSelect);
}

TEST(VextorDBgrid, EstablecerColoresSetsAndResets) {
    TVextorDBgrid grid;
    // With false as first argument, the letter picks the colour to set: A and B for the
    // alternating rows, F for the focus row.
    grid.EstablecerColores(false, QChar('A'), Variant(int(clRed)));
    grid.EstablecerColores(false, QChar('B'), Variant(int(clLime)));
    grid.EstablecerColores(false, QChar('F'), Variant(int(clBlue)));
    EXPECT_EQ(grid.ColorFilaA(), clRed);
    EXPECT_EQ(grid.ColorFilaB(), clLime);
    EXPECT_EQ(grid.ColorFoco(), clBlue);
    // Letter G resets several colours and ignores the value, hence the Null. With true both row
    // colours become clInfoBk and the focus colour stays.
    grid.EstablecerColores(true, QChar('G'), Variant::Null());
    EXPECT_EQ(grid.ColorFilaA(), clInfoBk);
    EXPECT_EQ(grid.ColorFilaB(), clInfoBk);
    EXPECT_EQ(grid.ColorFoco(), clBlue);
    // With false row A turns white and the focus colour returns to clHighlight, while B still
    // reads clInfoBk as it did before the call.
    grid.EstablecerColores(false, QChar('G'), Variant::Null());
    EXPECT_EQ(grid.ColorFilaA(), clWhite);
    EXPECT_EQ(grid.ColorFilaB(), clInfoBk);
    EXPECT_EQ(grid.ColorFoco(), clHighlight);
}

TEST(VextorDBgrid, CrearVinculosNeedsMatchingBounds) {
    TVextorDBgrid grid;
    // Two fields but a single path: the whole call is refused, so no field is left without a
    // target.
    grid.CrearVinculos({"NOM", "COD_EMPR"}, VarArrayOf({Variant("prog.exe")}));
    EXPECT_FALSE(grid.Vincular());
    EXPECT_EQ(grid.Campos().Count(), 0);
    // Fields and paths are paired by position, so Paths()[1] belongs to COD_EMPR.
    grid.CrearVinculos({"NOM", "COD_EMPR"}, VarArrayOf({Variant("prog.exe"), Variant("http://erp/?K=1")}));
    EXPECT_TRUE(grid.Vincular());
    EXPECT_EQ(grid.Paths()[1], QStringLiteral("http://erp/?K=1"));
}

// ---------------------------------------------------------------- scrambling

TEST(ParameterScrambling, TakesEvenPositionsFirstThenOddOnesBackwards) {
    const int offset = 100;
    // Each character becomes three digits, its code plus the offset. Counting from 1, the even
    // positions come first, B and D, then the odd ones from the end, E, C and A. That gives 66 +
    // 100 = 166, then 168, 169, 167 and 165, which is 15 digits for 5 characters.
    QString s = TVextorDBgrid::Encriptar(QStringLiteral("ABCDE"), offset);
    ASSERT_EQ(s.size(), 15);
    QString order;
    for (int i = 0; i < s.size(); i += 3) order += QChar(s.mid(i, 3).toInt() - offset);
    EXPECT_EQ(order, QStringLiteral("BDECA"));
    EXPECT_EQ(s, QStringLiteral("166168169167165"));
    EXPECT_EQ(TVextorDBgrid::Desencriptar(s, offset), QStringLiteral("ABCDE"));
}

TEST(ParameterScrambling, RoundTripsAndRejectsBadText) {
    // Covers empty text, odd and even lengths, and characters above ASCII. Offset 0 needs padding,
    // as "A" is 65 and must take three digits; with 700 the highest code here, 241 for ñ, gives
    // 941 and still fits.
    const QString texts[] = {"", "A", "AB", "ABCD", "1&2&05&USR&x=1&y=2&z=3 \"AND NOM=fila 1\"", "Año ñ"};
    for (const QString& t : texts)
        for (int offset : {0, 37, 100, 700}) {
            SCOPED_TRACE((t + QLatin1Char('/') + QString::number(offset)).toStdString());
            EXPECT_EQ(TVextorDBgrid::Desencriptar(TVextorDBgrid::Encriptar(t, offset), offset), t);
        }
    // Five digits cannot be split into groups of three.
    EXPECT_THROW(TVextorDBgrid::Desencriptar(QStringLiteral("16616"), 100), EConvertError);
    // The length is right, but the first group "16a" is not a number.
    EXPECT_THROW(TVextorDBgrid::Desencriptar(QStringLiteral("16a168"), 100), EConvertError);
    // The character code is 8364, and 8364 + 100 = 8464 does not fit in three digits.
    EXPECT_THROW(TVextorDBgrid::Encriptar(QString(QChar(0x20AC)), 100), EConvertError);
}

TEST(LinkTargets, CompanyGoesIntoTheThirdParameterAndTheFilterIsAppended) {
    // The offset belongs to the class, not to one grid. It must equal the 100 used to encode the
    // targets below, or ArmarDireccion would read them wrongly.
    TVextorDBgrid::SetDesplazamientoParametros(100);
    struct Case {
        QString params;
        QString filter;
        QString expected;
    };
    // Only the leading digits of the third parameter give way to the company 7: "15X" becomes
    // "7X", "99" becomes "7", and "C", which has none, becomes "7C". The quoted filter follows
    // after "&" with three or five separators, and after a blank with six or seven.
    const Case cases[] = {
        {"A&B&15X&D", "AND NOM=fila 1", "A&B&7X&D&\"AND NOM=fila 1\""},
        {"A&B&C&D&E&F&G&H", "AND NOM=x", "A&B&7C&D&E&F&G&H \"AND NOM=x\""}, // seven separators: a blank
        {"A&B&99&D&E&F", "", "A&B&7&D&E&F&\"\""},                           // five separators, empty filter
        {"A&B&99&D&E&F&G", "x", "A&B&7&D&E&F&G \"x\""},                     // six separators: a blank
    };
    for (const Case& c : cases) {
        QString target = QStringLiteral("http://erp/app?k=") + TVextorDBgrid::Encriptar(c.params, 100);
        QString url = TVextorDBgrid::ArmarDireccion(target, c.filter, QStringLiteral("7"));
        ASSERT_TRUE(url.startsWith(QStringLiteral("http://erp/app?k=")));
        // The prefix up to and including "k=" is 17 characters long and stays readable; only what
        // follows it is encoded.
        EXPECT_EQ(TVextorDBgrid::Desencriptar(url.mid(17), 100), c.expected);
    }
    // Quotes inside the filter are escaped with a backslash, so that they do not end the argument
    // early.
    EXPECT_EQ(TVextorDBgrid::ArmarComando(QStringLiteral("C:\\prog.exe"), QStringLiteral("AND NOM=\"x\"")),
              QStringLiteral("C:\\prog.exe \"AND NOM=\\\"x\\\"\""));
    // An empty filter is still passed as a quoted empty argument, so the program gets the same
    // number of arguments each time.
    EXPECT_EQ(TVextorDBgrid::ArmarComando(QStringLiteral("prog.exe"), QString()), QStringLiteral("prog.exe \"\""));
    // A trailing backslash must not swallow the closing quote.
    EXPECT_EQ(TVextorDBgrid::ArmarComando(QStringLiteral("prog.exe"), QStringLiteral("AND RUT=C:\\dir\\")),
              QStringLiteral("prog.exe \"AND RUT=C:\\dir\\\\\""));
    // Whatever the record holds comes back as one argument.
    for (const QString& f : {QString(), QStringLiteral("AND NOM=a b"), QStringLiteral("AND NOM=\"x\" & y"),
                             QStringLiteral("AND R=\\\\srv\\"), QStringLiteral("AND N=\\\"q")}) {
        SCOPED_TRACE(f.toStdString());
        // Splitting the command line again must return exactly the program and the original
        // filter, also when the filter is empty or has a backslash right before a quote.
        EXPECT_EQ(SplitCommandLine(TVextorDBgrid::ArmarComando(QStringLiteral("prog.exe"), f)),
                  (QStringList{QStringLiteral("prog.exe"), f}));
    }
}

TEST(LinkTargets, ProgramsStartAndAMissingParametersLibraryIsReported) {
    // Points the library search to a folder that does not exist, so that loading the parameters
    // library fails.
    qputenv("VEXTOR_LIB_PATH", "/nonexistent");
    auto ds = makeRows(2);
    TDataSource src;
    src.SetDataSet(ds.get());
    TVextorDBgrid grid;
    grid.SetDataSource(&src);
    grid.CrearVinculos({"NOM", "COD_EMPR"}, VarArrayOf({Variant("prog.exe"), Variant("http://erp/?K=165")}));
    // While this object lives, programs and browser calls are recorded in Calls, and the test
    // checks them there.
    TScriptedInteraction script;
    // The link is chosen by the column's field, and the filter is built from that field in the
    // current record: NOM in record 1 gives "AND NOM=fila 1".
    grid.AbrirVinculo(grid.Columns().Items(1));
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Last().Kind, QStringLiteral("program"));
    EXPECT_EQ(script.Last().Text, QStringLiteral("prog.exe \"AND NOM=fila 1\""));
    try {
        // COD_EMPR leads to a web address, which needs the library. The error comes before the
        // browser is called, so the count of shell calls at the end stays at 0.
        grid.AbrirVinculo(grid.Columns().Items(0));
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(
            e.Message,
            QStringLiteral("No ha sido posible encontrar la librería de parámetros Vextor Tervane: VtxParams.dll\r"
                           "Verifique con el administrador del sistema por favor."));
    }
    EXPECT_EQ(script.Count(QStringLiteral("shell")), 0);
}

TEST(LinkTargets, WebAddressesGoThroughTheParametersLibraryToTheBrowser) {
    // The directory comes from the build, so the real library is found and loaded here.
    qputenv("VEXTOR_LIB_PATH", QByteArray(KG_LIB_DIR));
    TVextorDBgrid::SetDesplazamientoParametros(100);
    auto ds = makeRows(2);
    ds->Next(); // record 2: company 2, "fila 2"
    TDataSource src;
    src.SetDataSet(ds.get());
    TVextorDBgrid grid;
    grid.SetDataSource(&src);
    const QString target =
        QStringLiteral("http://erp/app?k=") + TVextorDBgrid::Encriptar(QStringLiteral("A&B&15X&D"), 100);
    grid.CrearVinculos({"NOM"}, VarArrayOf({Variant(target)}));
    TScriptedInteraction script;
    grid.AbrirVinculo(grid.Columns().Items(1));
    ASSERT_EQ(script.Calls.size(), 1u);
    // A shell call is recorded in general-purpose fields: Text holds the program, Caption the
    // verb, Filter the arguments and DefaultButton the show command.
    const TInteractionCall& call = script.Last();
    EXPECT_EQ(call.Kind, QStringLiteral("shell"));
    EXPECT_EQ(call.Text, QStringLiteral("iexplore.exe"));
    EXPECT_EQ(call.Caption, QStringLiteral("open"));
    EXPECT_EQ(call.DefaultButton, SW_SHOWNORMAL);
    ASSERT_TRUE(call.Filter.startsWith(QStringLiteral("http://erp/app?k="))) << call.Filter.toStdString();
    // Record 2 belongs to company 2, so "15X" becomes "2X". With three separators the filter is
    // joined by "&".
    EXPECT_EQ(TVextorDBgrid::Desencriptar(call.Filter.mid(17), 100), QStringLiteral("A&B&2X&D&\"AND NOM=fila 2\""));
    // The library got the product text before the browser opened.
    HMODULE lib = LoadLibrary(QStringLiteral("VtxParams.dll"));
    ASSERT_NE(lib, nullptr);
    using TGetParams = const char16_t* (*)();
    auto get = reinterpret_cast<TGetParams>(GetProcAddress(lib, "GetParams"));
    ASSERT_NE(get, nullptr);
    // fromUtf16 copies the text, so the comparison is finished before the library is released and
    // its pointer can no longer be used.
    EXPECT_EQ(QString::fromUtf16(get()), QStringLiteral("Vextor by Tervane V14.0"));
    FreeLibrary(lib);
    // The environment is shared by the whole process, so the variable must not remain for later
    // tests.
    qunsetenv("VEXTOR_LIB_PATH");
}

TEST(LinkTargets, TitlesShowLinksAndARightClickOpensThem) {
    auto ds = makeRows(2);
    TDataSource src;
    src.SetDataSet(ds.get());
    TForm form;
    form.SetBounds(0, 0, 400, 200);
    TVextorDBgrid grid(&form);
    grid.SetParent(&form);
    grid.SetAlign(alClient);
    grid.SetDataSource(&src);
    grid.CrearVinculos({"NOM"}, VarArrayOf({Variant("prog.exe")}));
    form.Show();
    QApplication::processEvents();
    QHeaderView* header = grid.View()->horizontalHeader();
    // A point 5 pixels into the title of column 1, in viewport coordinates, so the horizontal
    // scroll position is already allowed for.
    QPoint nomTitle(header->sectionViewportPosition(1) + 5, header->height() / 2);
    QTest::mouseMove(header->viewport(), nomTitle);
    // The hover is also sent straight to the header viewport with no button down, so the grid
    // handles it at once, whatever the simulated mouse move delivers.
    QMouseEvent move(QEvent::MouseMove, QPointF(nomTitle), QPointF(header->viewport()->mapToGlobal(nomTitle)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    // A title with a link is shown in blue and underlined; the title without one stays black and
    // merely bold.
    EXPECT_EQ(grid.Columns().Items(1)->Title().Font.Color(), clBlue);
    EXPECT_EQ(grid.Columns().Items(1)->Title().Font.Style(), fsBold | fsUnderline);
    EXPECT_EQ(grid.Columns().Items(0)->Title().Font.Color(), clBlack);
    EXPECT_EQ(grid.Columns().Items(0)->Title().Font.Style(), fsBold);
    TScriptedInteraction script;
    QTest::mouseClick(header->viewport(), Qt::RightButton, Qt::ShiftModifier, nomTitle);
    EXPECT_EQ(script.Calls.size(), 0u); // a key held: nothing
    QTest::mouseClick(header->viewport(), Qt::RightButton, Qt::NoModifier, nomTitle);
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Last().Text, QStringLiteral("prog.exe \"AND NOM=fila 1\""));
    QPoint empTitle(header->sectionViewportPosition(0) + 5, header->height() / 2);
    // The count stays at 1, as COD_EMPR was given no link.
    QTest::mouseClick(header->viewport(), Qt::RightButton, Qt::NoModifier, empTitle);
    EXPECT_EQ(script.Calls.size(), 1u); // no link on that column
}

// ---------------------------------------------------------------- code lists

TEST(DBCmbCodigoBox, SelectsByCodeAndStoresTheCode) {
    auto ds = makeRows(3);
    TDataSource src;
    src.SetDataSet(ds.get());
    TDBCmbCodigoBox box;
    box.SetStyle(csDropDownList);
    // Texts and codes are parallel lists: "02" is at position 1 and therefore selects "Anulado".
    box.Items().Assign(QStringList{"Activo", "Anulado", "Pendiente"});
    box.Codigos().Assign(QStringList{"01", "02", "03"});
    box.SetDataSource(&src);
    box.SetDataField(QStringLiteral("COD_ESTA"));
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(box.CodigoSeleccionado(), QStringLiteral("02"));
    // An unknown code clears the selection instead of keeping the previous record's item, and the
    // selected code becomes empty.
    ds->Next(); // code "ZZ" is not in the list
    EXPECT_EQ(box.ItemIndex(), -1);
    EXPECT_EQ(box.CodigoSeleccionado(), QString());
    ds->Next();
    EXPECT_EQ(box.ItemIndex(), 1);
    // Choosing an item edits the record and the post stores its code.
    box.Combo()->setCurrentIndex(2);
    // Qt emits activated only when the user picks an item, not for setCurrentIndex, so the test
    // sends the signal itself.
    emit box.Combo()->activated(2);
    EXPECT_EQ(ds->State(), dsEdit);
    ds->Post();
    EXPECT_EQ(ds->FieldByName("COD_ESTA")->AsString(), QStringLiteral("03"));
    // Changing the codes refreshes the selection.
    box.Codigos().Assign(QStringList{"03", "02", "01"});
    EXPECT_EQ(box.ItemIndex(), 0);
}

TEST(DBCmbCodigoBox, ReadOnlySourceKeepsTheValue) {
    auto ds = makeRows(1);
    TDataSource src;
    src.SetDataSet(ds.get());
    // Without automatic editing a choice may not put the dataset into edit mode.
    src.SetAutoEdit(false);
    TDBCmbCodigoBox box;
    box.SetStyle(csDropDownList);
    box.Items().Assign(QStringList{"Activo", "Anulado"});
    box.Codigos().Assign(QStringList{"01", "02"});
    box.SetDataSource(&src);
    box.SetDataField(QStringLiteral("COD_ESTA"));
    box.Combo()->setCurrentIndex(0);
    emit box.Combo()->activated(0);
    EXPECT_EQ(ds->State(), dsBrowse);
    // The box goes back to the item of the stored code, so the screen does not show a value that
    // was never written.
    EXPECT_EQ(box.ItemIndex(), 1);
    EXPECT_EQ(ds->FieldByName("COD_ESTA")->AsString(), QStringLiteral("02"));
}

TEST(PlainCodeLists, CodeOfTheSelectedItem) {
    TKsCmbCodigo cmb;
    cmb.SetStyle(csDropDownList);
    cmb.Items().Assign(QStringList{"Empresa A", "Empresa B"});
    cmb.SetCodigos(QStringList{"5", "7"});
    EXPECT_TRUE(cmb.SeleccionarCodigo(QStringLiteral("7")));
    EXPECT_EQ(cmb.ItemIndex(), 1);
    // An unknown code returns false and removes the selection, leaving -1. CodigoSeleccionado then
    // gives an empty text rather than reading outside the list.
    EXPECT_FALSE(cmb.SeleccionarCodigo(QStringLiteral("9")));
    EXPECT_EQ(cmb.ItemIndex(), -1);
    EXPECT_EQ(cmb.CodigoSeleccionado(), QString());
    TKsListCodigo lst;
    lst.Items().Assign(QStringList{"=", "<>"});
    lst.SetCodigos(QStringList{"EQ", "NE"});
    lst.SetItemIndex(1);
    EXPECT_EQ(lst.CodigoSeleccionado(), QStringLiteral("NE"));
}

// ---------------------------------------------------------------- date button

class KsFechaTest : public FormatFixture {};

// The click opens the calendar modally, takes the chosen date into Fecha, writes it to the field
// if the source allows editing, and calls OnClick. The three parts below cover browsing with
// automatic editing, browsing without it, and inserting.
TEST_F(KsFechaTest, WritesIntoAnAutoEditingSourceOnly) {
    auto ds = makeRows(2);
    TDataSource src;
    src.SetDataSet(ds.get());
    TForm owner;
    TKsFecha btn(&owner);
    btn.SetDataSource(&src);
    btn.SetDatField(QStringLiteral("FEC_TRAN"));
    TScriptedInteraction script;
    QString startedOn;
    // Stands in for the user while the modal form is up: it notes the date the calendar opened
    // with, picks 15 March 2026 and accepts.
    script.OnModalForm = [&](TCustomForm* f) {
        auto* dlg = dynamic_cast<TVextorDate*>(f);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->Caption(), QStringLiteral("Vextor Calendario"));
        startedOn = DateToStr(dlg->MnthClndrVextor->Date());
        dlg->MnthClndrVextor->SetDate(EncodeDate(2026, 3, 15));
        dlg->BtnAceptar->Click();
    };
    int clicks = 0;
    QString seenInClick;
    btn.OnClick = [&](TObject*) {
        ++clicks;
        // Read inside the event to prove that Fecha already holds the new date when OnClick runs.
        seenInClick = btn.Fecha();
    };

    btn.Click();
    EXPECT_EQ(startedOn, DateToStr(Date())); // empty field: today
    EXPECT_EQ(btn.Fecha(), QStringLiteral("15/03/2026"));
    EXPECT_EQ(seenInClick, QStringLiteral("15/03/2026"));
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName("FEC_TRAN")->AsString(), QStringLiteral("15/03/2026"));
    // Ends the edit, so that the next part starts from a dataset that is merely browsing.
    ds->Post();

    // The date is still chosen, but the record stays untouched and its field remains null.
    src.SetAutoEdit(false);
    ds->Next();
    btn.Click();
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_TRUE(ds->FieldByName("FEC_TRAN")->IsNull());

    ds->Append(); // inserting: written even without auto edit
    btn.Click();
    EXPECT_EQ(ds->FieldByName("FEC_TRAN")->AsString(), QStringLiteral("15/03/2026"));
    ds->Cancel();
    // OnClick ran for each click, including the one that wrote nothing.
    EXPECT_EQ(clicks, 3);
}

TEST_F(KsFechaTest, CancelGivesUnknownAndABadTextStartsToday) {
    TForm owner;
    TKsFecha btn(&owner);
    // February has no day 31, so the text cannot be converted and the calendar has to fall back to
    // today.
    btn.SetFecha(QStringLiteral("31/02/2026"));
    TScriptedInteraction script;
    QString startedOn;
    script.OnModalForm = [&](TCustomForm* f) {
        auto* dlg = dynamic_cast<TVextorDate*>(f);
        startedOn = DateToStr(dlg->MnthClndrVextor->Date());
        // Leaving through this button is a cancel: Fecha becomes "Unknown" instead of keeping the
        // earlier text.
        dlg->BtnCerrar->Click();
    };
    btn.Click();
    EXPECT_EQ(startedOn, DateToStr(Date()));
    EXPECT_EQ(btn.Fecha(), QStringLiteral("Unknown"));
    // A valid text is used as the starting date. Day and month are both low numbers, so reading it
    // as 2 January relies on the format set by the fixture.
    btn.SetFecha(QStringLiteral("02/01/2025"));
    btn.Click();
    EXPECT_EQ(startedOn, QStringLiteral("02/01/2025"));
    EXPECT_EQ(btn.Width(), 28);
    EXPECT_FALSE(btn.Glyph().Empty());
}

// ---------------------------------------------------------------- navigator

TEST(KNavegador, HintsAndPicturesInButtonOrder) {
    TKNavegador nav;
    const QStringList hints = TKNavegador::Sugerencias();
    // Must hold before the loop, which uses one index for both the hints and the buttons.
    ASSERT_EQ(hints.size(), kNavButtonCount);
    for (int i = 0; i < kNavButtonCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nav.Buttons(TNavigateBtn(i))->Hint(), hints[i]);
        // The buttons before nbApplyUpdates carry a picture; those from it onwards have none.
        bool hasPicture = i < nbApplyUpdates;
        EXPECT_EQ(!nav.Buttons(TNavigateBtn(i))->Glyph().Empty(), hasPicture);
    }
    EXPECT_EQ(nav.Buttons(nbLast)->Hint(), QStringLiteral("Último Registro"));
    // Tooltips appear once the form shows hints.
    EXPECT_TRUE(nav.Buttons(nbFirst)->Button()->toolTip().isEmpty());
    TForm form;
    form.SetShowHint(true);
    // The hint text was there all along, but the tooltip appears only through a parent that shows
    // hints.
    nav.SetParent(&form);
    EXPECT_EQ(nav.Buttons(nbFirst)->Button()->toolTip(), QStringLiteral("Primer Registro"));
    // The form is declared after the navigator and so destroyed first. Detaching it here keeps the
    // form from going away with the navigator still as its child.
    nav.SetParent(nullptr);
}

} // namespace
