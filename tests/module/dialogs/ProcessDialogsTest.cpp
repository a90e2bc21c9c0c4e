// Process dialogs: the flags dialog's statement and rows against the application
// server, the wait form's clock, the process information form's counters,
// colours and buttons, and the organisation-level cache.
#include "module/dialogs/DGnArbol.h"
#include "module/dialogs/UDlgVanflags.h"
#include "module/dialogs/UGnEspera.h"
#include "module/dialogs/UINFOP50.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "tests/module/integrationlog/LgqibFixture.h"

#include <QApplication>
#include <QDir>

// Tests three forms and the organisation-level name lookup with GoogleTest. The plain tests build
// a form directly and drive it with clicks, fired timer ticks and a replaced clock, so elapsed
// times are exact. The fixtures based on LgqibServerTest log in to an application server on SQLite
// and on PostgreSQL, alter tables through m_data.Owner() and then compare what the client side
// shows. The flags tests pass the current company through the Application() tag, which is shared
// by the process and so must be set before a load and reset afterwards. PrintTo makes failed
// comparisons show a QString as quoted text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace lgqibtest;

// Runs during static initialisation, because Qt reads the platform variable when the application
// object is created and that must not have happened yet. A value already set is kept, so the tests
// can also run on a real display. GoogleTest owns the registered environment and deletes it.
auto* const g_env = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return static_cast<LgqibEnvironment*>(::testing::AddGlobalTestEnvironment(new LgqibEnvironment));
}();

// The directory must already exist, since saving an image does not create it.
QString shots() { return qEnvironmentVariable("KG_SHOTS", QStringLiteral("/tmp")); }

// ---------------------------------------------------------------- flags dialog

const QString kBase =
    QStringLiteral(" SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_VANFL  WHERE ((EMP_VARI = :EMPVARI) OR (EMP_VARI = "
                   "0)) AND        ((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0))");

// The whole text is compared, spaces included. The first code brings a trailing space and every
// later one a leading " OR ", hence the space before the parenthesis with one code and the two
// spaces before OR with several. An empty list adds no condition at all.
TEST(VanflagsTexto, CodeConditionOpensBeforeTheFirstCodeAndClosesAfterTheLast) {
    struct Caso {
        QStringList codigos;
        QString condicion;
    } casos[] = {
        {{}, QString()},
        {{"A"}, QStringLiteral(" AND (COD_VARI = 'A' )")},
        {{"A", "B"}, QStringLiteral(" AND (COD_VARI = 'A'  OR COD_VARI = 'B')")},
        {{"A", "B", "C"}, QStringLiteral(" AND (COD_VARI = 'A'  OR COD_VARI = 'B'  OR COD_VARI = 'C')")},
        {{"O'X"}, QStringLiteral(" AND (COD_VARI = 'O''X' )")},
    };
    for (const Caso& c : casos) {
        TStringList l(c.codigos);
        // The company and the country stay as parameters while the codes are written into the
        // text, so a quote inside a code has to be doubled: O'X becomes 'O''X'.
        EXPECT_EQ(TDlgVanflags::SqlVanflags(&l), kBase + c.condicion) << c.codigos.join(QLatin1Char(',')).toStdString();
    }
}

TEST(VanflagsTexto, BothConstructorsKeepTheCodesAndTheDialogsLook) {
    TScriptedInteraction ui;
    TStringList lista(QStringList{QStringLiteral("A"), QStringLiteral("B")});
    TDlgVanflags a(nullptr, &lista, nullptr);
    // Emptying the caller's list after construction would also empty the dialog's codes if it kept
    // only the pointer.
    lista.Clear();
    EXPECT_EQ(a.fArCodVari->ToStringList(), (QStringList{QStringLiteral("A"), QStringLiteral("B")})) << "copied";
    TDlgVanflags b(nullptr, QStringList{QStringLiteral("C")}, nullptr);
    EXPECT_EQ(b.fArCodVari->ToStringList(), QStringList{QStringLiteral("C")});
    EXPECT_EQ(b.Caption(), QStringLiteral("Vanflags asociados al proceso"));
    EXPECT_EQ(b.BorderStyle(), bsSizeToolWin);
    EXPECT_EQ(b.Position(), poOwnerFormCenter);
    QStringList columnas;
    for (int i = 0; i < b.DBGrdVanfl->Columns().Count(); ++i) {
        columnas << b.DBGrdVanfl->Columns()[i]->FieldName();
        EXPECT_EQ(b.DBGrdVanfl->Columns()[i]->Title().Alignment, taCenter);
    }
    EXPECT_EQ(columnas,
              (QStringList{QStringLiteral("COD_VARI"), QStringLiteral("DtfDesVari"), QStringLiteral("VAL_VARI")}));
    // The grid shows DtfDesVari in place of DES_VARI, so the original field is hidden and the
    // substitute carries the visible label.
    EXPECT_FALSE(b.CdsGnVanfl->FieldByName(QStringLiteral("DES_VARI"))->Visible());
    EXPECT_EQ(b.CdsGnVanfl->FieldByName(QStringLiteral("DtfDesVari"))->DisplayLabel(), QStringLiteral("Descripción"));
    EXPECT_EQ(b.CdsGnVanfl->FieldByName(QStringLiteral("DtfDesVari"))->Size(), 4000);
}

class VanflagsTest : public LgqibServerTest {
protected:
    void SetUp() override {
        LgqibServerTest::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the
        // login would still be tried.
        if (IsSkipped()) return;
        conn = Connect(&owner);
    }
    void TearDown() override {
        // The tag outlives the test; a company left in it would carry over to whatever runs next
        // in the process.
        Application()->SetTag(0);
        LgqibServerTest::TearDown();
    }
    // Rows shown for the codes in company `empresa`, as "CODE=value".
    QStringList Filas(const QStringList& codigos, int empresa, int* pais = nullptr) {
        // Set before the dialog loads, because the company is not passed to it in any other way.
        Application()->SetTag(empresa);
        TDlgVanflags dlg(nullptr, codigos, conn);
        dlg.PCargarVanflags();
        if (pais) *pais = dlg.fSmPaiEmpr;
        QStringList out;
        TClientDataSet* cds = dlg.CdsGnVanfl;
        for (cds->First(); !cds->Eof(); cds->Next()) {
            // Trimming keeps padding in the stored columns from making the same row differ between
            // databases.
            out << Trim(cds->FieldByName(QStringLiteral("COD_VARI"))->AsString()) + QLatin1Char('=') +
                       Trim(cds->FieldByName(QStringLiteral("VAL_VARI"))->AsString());
            EXPECT_EQ(cds->FieldByName(QStringLiteral("DtfDesVari"))->AsString(),
                      cds->FieldByName(QStringLiteral("DES_VARI"))->AsString());
            EXPECT_FALSE(cds->FieldByName(QStringLiteral("DtfDesVari"))->AsString().isEmpty());
        }
        // The statement has no ORDER BY, so the row order may differ between backends; sorting
        // makes the lists comparable.
        out.sort();
        return out;
    }
    // The callback supplies each parameter by its name: C gets the company code and the other one,
    // P, gets the country, which may be null.
    void Empresa(int codigo, const Variant& pais) {
        m_data.Owner().Execute(
            QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, INI_EMPR, NOM_EMPR, PAI_EMPR) VALUES (:C, 'X', "
                           "'Empresa de prueba', :P)"),
            [&](const QString& n) { return n.toUpper() == QLatin1String("C") ? Variant(std::int16_t(codigo)) : pais; });
    }
    TComponent owner;
    SDCOMConnection* conn = nullptr;
};

// A row is shown when its company is the current one or 0 and its country is the company's or 0.
// The flag with value 30 appears for every company, 45 only where the country is 1, and 60 for
// company 7, whose country is 2. The second QBURLINT row belongs to company 1 and so disappears
// for company 2.
TEST_P(VanflagsTest, RowsFollowTheCodesTheCompanyAndItsCountry) {
    const QStringList ab = {QStringLiteral("QBURLINT"), QStringLiteral("QBTIMEOU")};
    Empresa(8, Variant::Null());          // a row with an empty country: 0
    Empresa(7, Variant(std::int16_t(2))); // another country
    Empresa(9, Variant(std::int16_t(2))); // removed below, while the session is open
    // The server lets a session name its own companies only: ADMIN gets the new ones.
    for (int e : {7, 8, 9})
        m_data.Owner().Execute(QStringLiteral("INSERT INTO GN_UEMPR (COD_USUA, COD_EMPR) VALUES ('ADMIN', :C)"),
                     [&](const QString&) { return Variant(std::int16_t(e)); });
    delete conn; // a new login, with the new companies
    conn = Connect(&owner);
    // Deleted only after the login, so the session may still name company 9 although its row is
    // gone. The country then falls back to 1, unlike company 8, whose row exists with a null
    // country and gives 0.
    m_data.Owner().Execute(QStringLiteral("DELETE FROM GN_EMPRE WHERE COD_EMPR = 9"), {});
    struct Caso {
        const char* nombre;
        QStringList codigos;
        int empresa;
        int pais;
        QStringList filas;
    } casos[] = {
        {"codes A and B, company 1", ab, 1, 1, {"QBTIMEOU=30", "QBTIMEOU=45", "QBURLINT=S", "QBURLINT=S"}},
        {"code A alone", {QStringLiteral("QBURLINT")}, 1, 1, {"QBURLINT=S", "QBURLINT=S"}},
        {"company 2: not company 1's flag", ab, 2, 1, {"QBTIMEOU=30", "QBTIMEOU=45", "QBURLINT=S"}},
        {"company without a row: country 1", ab, 9, 1, {"QBTIMEOU=30", "QBTIMEOU=45", "QBURLINT=S"}},
        {"empty country: 0", ab, 8, 0, {"QBTIMEOU=30", "QBURLINT=S"}},
        {"country 2", ab, 7, 2, {"QBTIMEOU=30", "QBTIMEOU=60", "QBURLINT=S"}},
        {"no codes: every flag", {}, 1, 1, {"GNDECIMA=2", "QBTIMEOU=30", "QBTIMEOU=45", "QBURLINT=S", "QBURLINT=S"}},
    };
    for (const Caso& c : casos) {
        // No case expects -1, so a country that was never filled in shows up as a failure.
        int pais = -1;
        EXPECT_EQ(Filas(c.codigos, c.empresa, &pais), c.filas) << c.nombre;
        EXPECT_EQ(pais, c.pais) << c.nombre;
    }
}

TEST_P(VanflagsTest, ShowingLoadsTheRowsAndAFailedQueryRaisesTheServersError) {
    TScriptedInteraction ui;
    Application()->SetTag(1);
    int filas = -1;
    // The callback runs while the dialog is modal, so the count proves that showing it loads the
    // rows without a call to PCargarVanflags here.
    ui.OnModalForm = [&](TCustomForm* f) { filas = static_cast<TDlgVanflags*>(f)->CdsGnVanfl->RecordCount(); };
    {
        TDlgVanflags dlg(nullptr, QStringList{QStringLiteral("QBURLINT")}, conn);
        dlg.ShowModal();
    }
    // One QBURLINT row is for company 0 and the other for company 1.
    EXPECT_EQ(filas, 2);

    // With the table gone the next query must fail in the server, and the error has to reach the
    // caller instead of leaving an empty grid. The first dialog is already destroyed at this
    // point.
    m_data.Owner().ExecRaw(QStringLiteral("DROP TABLE GN_VANFL"));
    TDlgVanflags dlg(nullptr, QStringList{QStringLiteral("QBURLINT")}, conn);
    EXPECT_THROW(dlg.PCargarVanflags(), EDatabaseError);
}

// Disabled tests run only on request, with --gtest_also_run_disabled_tests; this one is for
// looking at the picture and checks only that it could be saved.
TEST_P(VanflagsTest, DISABLED_Screenshot) {
    TScriptedInteraction ui;
    Application()->SetTag(1);
    ui.OnModalForm = [](TCustomForm* f) {
        // Lets pending layout and paint events finish before the widget is captured.
        Application()->ProcessMessages();
        EXPECT_TRUE(f->Widget()->grab().save(shots() + QStringLiteral("/vanflags.png")));
    };
    TDlgVanflags dlg(nullptr, QStringList{QStringLiteral("QBURLINT"), QStringLiteral("QBTIMEOU")}, conn);
    dlg.ShowModal();
}

INSTANTIATE_TEST_SUITE_P(Backends, VanflagsTest, testing::Values(kgtest::Backend::SQLite, kgtest::Backend::PostgreSQL),
                         kgtest::BackendName);

// ---------------------------------------------------------------- wait form

TEST(Espera, ClockFormat) {
    struct Caso {
        int h, m, s, ms;
        const char* texto;
    } casos[] = {
        {0, 0, 0, 0, "0h:00m:00s"},    {1, 2, 3, 0, "1h:02m:03s"},  {0, 0, 59, 900, "0h:00m:59s"},
        {10, 30, 5, 0, "10h:30m:05s"}, {0, 59, 0, 0, "0h:59m:00s"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TFrmEspera::TextoTranscurrido(EncodeTime(c.h, c.m, c.s, c.ms)), QLatin1String(c.texto)) << c.texto;
}

TEST(Espera, ShowingStartsTheClockAndEachTickShowsTheElapsedTime) {
    TFrmEspera f;
    EXPECT_EQ(f.Caption(), QStringLiteral("Procesando"));
    EXPECT_EQ(f.Label1->Caption(), QStringLiteral("Exportando a Excel, espere un momento por favor."));
    EXPECT_EQ(f.Label1->Alignment(), taCenter);
    EXPECT_EQ(f.LblTimeEllapsed->Alignment(), taCenter);
    EXPECT_EQ(f.ProgressBar1->Style(), pbstMarquee);
    EXPECT_FALSE(f.Timer1->Enabled());
    EXPECT_EQ(f.Timer1->Interval(), 1000);

    TDateTime ahora = EncodeDate(2026, 3, 15) + EncodeTime(9, 0, 0, 0);
    // The clock captures the variable by reference, so changing ahora later moves the form's time
    // without waiting.
    f.Reloj = [&] { return ahora; };
    f.Label1->SetCaption(QStringLiteral("Exportando a Access, espere un momento por favor."));
    f.Show();
    // The start time is taken when the form is shown, not when it is constructed.
    EXPECT_EQ(f.gDtHorInic, ahora);
    EXPECT_TRUE(f.Timer1->Enabled());
    ahora += EncodeTime(1, 2, 3, 0);
    // Runs the tick handler directly instead of waiting the 1000 ms interval.
    f.Timer1->Fire();
    EXPECT_EQ(f.LblTimeEllapsed->Caption(), QStringLiteral("1h:02m:03s"));
    // Each tick measures from the start and not from the previous tick: 1:02:03 plus 58 seconds
    // gives 1:03:01.
    ahora += EncodeTime(0, 0, 58, 0);
    f.Timer1->Fire();
    EXPECT_EQ(f.LblTimeEllapsed->Caption(), QStringLiteral("1h:03m:01s"));
}

// ---------------------------------------------------------------- process information form

struct Info {
    TFrmInfoP50 f;
    TDateTime ahora = EncodeDate(2026, 3, 15) + EncodeTime(8, 0, 0, 0);
    Info() {
        f.Reloj = [this] { return ahora; };
    }
    QString color() const {
        // A TColor keeps red in its low byte, then green, then blue, so the shifts return the
        // parts in the usual red, green, blue order.
        const TColor c = f.ColorBarra();
        return QStringLiteral("%1,%2,%3").arg(c & 0xFF).arg((c >> 8) & 0xFF).arg((c >> 16) & 0xFF);
    }
};

TEST(InfoP50, ColourRampFromGreenThroughYellowToRed) {
    Info i;
    i.f.Inicializar(10, true);
    // The ramp has 510 steps, 255 for red rising and 255 for green falling, divided among the
    // items: 510 / 10 = 51.
    EXPECT_DOUBLE_EQ(i.f.FPasosDeColor, 51.0);
    EXPECT_EQ(i.color(), QStringLiteral("0,255,0"));
    EXPECT_EQ(i.f.GBarraDeAvance->MaxValue(), 10);
    // The first five items raise red to 255 with green full; the next five lower green to 0 with
    // red full.
    const char* const colores[] = {"51,255,0",  "102,255,0", "153,255,0", "204,255,0", "255,255,0",
                                   "255,204,0", "255,153,0", "255,102,0", "255,51,0",  "255,0,0"};
    for (int n = 1; n <= 10; ++n) {
        i.f.NombreItemActual(QStringLiteral("Registro %1").arg(n));
        // The position shown is one more than the number of finished items, so the name must be
        // set before the item is marked as finished.
        EXPECT_EQ(i.f.LItemActual->Caption(), QStringLiteral("%1 de 10").arg(n));
        i.f.ItemActualTerminado();
        EXPECT_EQ(i.f.GBarraDeAvance->Progress(), n);
        EXPECT_EQ(i.color(), QLatin1String(colores[n - 1])) << "after " << n;
    }
    // Three items: a step of 170, capped and floored.
    i.f.Inicializar(3, true);
    EXPECT_DOUBLE_EQ(i.f.FPasosDeColor, 170.0);
    // A second step would take red to 340, so red stays at 170 and green falls instead, from 255
    // to 85. The third step would give -85 and stops at 0. With three items the bar therefore ends
    // at 170,0,0 and not at full red.
    const char* const tres[] = {"170,255,0", "170,85,0", "170,0,0"};
    for (int n = 1; n <= 3; ++n) {
        i.f.ItemActualTerminado();
        EXPECT_EQ(i.color(), QLatin1String(tres[n - 1])) << "after " << n;
    }
    i.f.Finalizar();
    // The final colour does not depend on where the ramp stopped.
    EXPECT_EQ(i.f.ColorBarra(), clBlue);
}

TEST(InfoP50, CountersTimesErrorsAndTheStopButton) {
    Info i;
    EXPECT_EQ(i.f.Caption(), QStringLiteral("Información del Proceso"));
    EXPECT_TRUE(i.f.FVerDetalles);
    i.f.Inicializar(4, true);
    EXPECT_TRUE(i.f.Visible());
    EXPECT_TRUE(i.f.FContinuarProceso);
    EXPECT_FALSE(i.f.BtnSalir->Enabled());
    EXPECT_TRUE(i.f.BtnDetener->Enabled());
    // The starting text is padded, but measured item times are not, as in 1m:1s:250ms below.
    EXPECT_EQ(i.f.LUltimoTiempo->Caption(), QStringLiteral("00m:00s:00ms"));
    EXPECT_EQ(i.f.LTiempoTranscurrido->Caption(), QStringLiteral("0h:00m:00s"));

    // This second passes before the first item begins and is not part of the total: the process
    // time counts from the first item, not from Inicializar.
    i.ahora += EncodeTime(0, 0, 1, 0);
    i.f.EmpleadoActual(QStringLiteral("ANA MARIA GOMEZ"), 1001.0);
    // The code arrives as a double and is shown without decimals, followed by three spaces and the
    // name.
    EXPECT_EQ(i.f.LNombreItemActual->Caption(), QStringLiteral("1001   ANA MARIA GOMEZ"));
    EXPECT_EQ(i.f.LItemActual->Caption(), QStringLiteral("1 de 4"));
    i.f.MensajeDelProceso(QStringLiteral("Generando documento"));
    EXPECT_EQ(i.f.LMensajeDelProceso->Caption(), QStringLiteral("Generando documento"));
    i.f.UltimoError(QStringLiteral("plantilla no encontrada"));
    // The error is prefixed with the text of the current item, so the item has to be set before an
    // error is reported.
    EXPECT_EQ(i.f.LUltimoError->Caption(), QStringLiteral("1001   ANA MARIA GOMEZ: plantilla no encontrada"));
    EXPECT_EQ(i.f.LNumeroDeErroresProducidos->Caption(), QStringLiteral("1"));
    i.ahora += EncodeTime(0, 1, 1, 250);
    i.f.EmpleadoActualTerminado();
    // Both times start at the first item, so 1 minute and 1.25 seconds give 1m:1s:250ms for the
    // item and 0h:01m:01s for the process.
    EXPECT_EQ(i.f.LUltimoTiempo->Caption(), QStringLiteral("1m:1s:250ms"));
    EXPECT_EQ(i.f.LTiempoTranscurrido->Caption(), QStringLiteral("0h:01m:01s"));

    // This overload takes the position from the caller, so it may jump: item 2 is never reported,
    // and the matching call with 3 below sets the bar to 3.
    i.f.EmpleadoActual(QStringLiteral("CARLOS PEREZ"), 3, 1002.0);
    EXPECT_EQ(i.f.LItemActual->Caption(), QStringLiteral("3 de 4"));
    // An empty message clears the last error but is not counted as a new one.
    i.f.UltimoError(QString());
    EXPECT_EQ(i.f.LUltimoError->Caption(), QString());
    EXPECT_EQ(i.f.LNumeroDeErroresProducidos->Caption(), QStringLiteral("1"));
    i.ahora += EncodeTime(1, 0, 0, 0);
    i.f.EmpleadoActualTerminado(3);
    EXPECT_EQ(i.f.GBarraDeAvance->Progress(), 3);
    EXPECT_EQ(i.f.LTiempoTranscurrido->Caption(), QStringLiteral("1h:01m:01s"));

    // "Detener Proceso" changes the message once; later messages are not shown.
    i.f.BtnDetener->Click();
    EXPECT_FALSE(i.f.FContinuarProceso);
    EXPECT_EQ(i.f.LMensajeDelProceso->Caption(), QStringLiteral("DETENIENDO EL PROCESO..."));
    i.f.MensajeDelProceso(QStringLiteral("Generando documento 4"));
    EXPECT_EQ(i.f.LMensajeDelProceso->Caption(), QStringLiteral("DETENIENDO EL PROCESO..."));

    i.f.Finalizar();
    // Finalizar replaces the message even though it is locked by the stop request.
    EXPECT_EQ(i.f.LMensajeDelProceso->Caption(), QStringLiteral("PROCESO TERMINADO"));
    EXPECT_TRUE(i.f.BtnSalir->Enabled());
    EXPECT_FALSE(i.f.BtnDetener->Enabled());

    // Without pResetAll the errors and the start of the process are kept.
    i.f.Inicializar(2, false);
    EXPECT_EQ(i.f.LNumeroDeErroresProducidos->Caption(), QStringLiteral("1"));
    // A stop request survives the start of another phase; only a full reset is shown to set the
    // flag to true.
    EXPECT_FALSE(i.f.FContinuarProceso);
    i.f.NombreItemActual(QStringLiteral("fase dos"));
    i.f.ItemActualTerminado();
    EXPECT_EQ(i.f.LTiempoTranscurrido->Caption(), QStringLiteral("1h:01m:01s"));

    i.f.BtnSalir->Click();
    EXPECT_FALSE(i.f.Visible());
}

// The heights are measured first and compared as differences, so the test does not depend on the
// font or the platform.
TEST(InfoP50, DetailsButtonHidesAndShowsThePanels) {
    Info i;
    i.f.Inicializar(5, true);
    const int alto = i.f.ClientHeight();
    const int grupo = i.f.GrpEstadisticas->Height();
    const int mensaje = i.f.PnlMensaje->Height();
    const int tiempos = i.f.PnlTiempos->Height();
    i.f.BtnVerDetalles->Click();
    EXPECT_FALSE(i.f.FVerDetalles);
    EXPECT_FALSE(i.f.PnlMensaje->Visible());
    EXPECT_FALSE(i.f.PnlTiempos->Visible());
    EXPECT_EQ(i.f.ClientHeight(), alto - mensaje - tiempos);
    // The group box shrinks only by the times panel, while the form loses the height of both
    // panels.
    EXPECT_EQ(i.f.GrpEstadisticas->Height(), grupo - tiempos);
    i.f.BtnVerDetalles->Click();
    EXPECT_TRUE(i.f.FVerDetalles);
    EXPECT_TRUE(i.f.PnlMensaje->Visible());
    EXPECT_EQ(i.f.ClientHeight(), alto);
    EXPECT_EQ(i.f.GrpEstadisticas->Height(), grupo);
}

TEST(InfoP50, DISABLED_ScreenshotInTheMiddleOfARun) {
    Info i;
    i.f.Inicializar(10, true);
    // Finishes four of ten items and leaves the fifth in progress, with one error on the third, so
    // the picture has a part-filled bar, times and an error text.
    for (int n = 1; n <= 4; ++n) {
        i.ahora += EncodeTime(0, 0, 2, 125);
        i.f.EmpleadoActual(QStringLiteral("EMPLEADO %1").arg(n), 1000.0 + n);
        i.f.MensajeDelProceso(QStringLiteral("Combinando documento de Word para el empleado %1").arg(1000 + n));
        if (n == 3) i.f.UltimoError(QStringLiteral("El archivo de datos está en uso"));
        i.ahora += EncodeTime(0, 0, 1, 340);
        i.f.ItemActualTerminado();
    }
    i.f.EmpleadoActual(QStringLiteral("EMPLEADO 5"), 1005.0);
    Application()->ProcessMessages();
    EXPECT_TRUE(i.f.Widget()->grab().save(shots() + QStringLiteral("/infop50.png")));
}

// ---------------------------------------------------------------- organisation levels

TEST(Niveles, CompoundCodePadding) {
    struct Caso {
        int nivel;
        const char* codigo;
        const char* parte;
    } casos[] = {
        {3, "7", "007"}, {2, "1234", "12"}, {2, "5", "05"},      {4, "", "00"},
        {5, "9", "09"},  {6, "12", "012"},  {7, "12345", "123"},
    };
    // Indexed by level number; the entries for 0 and 1 only keep the index aligned, as level 1 has
    // no place in the code.
    const int inicio[] = {0, 0, 0, 2, 5, 7, 9, 12}; // where each level's part starts
    for (const Caso& c : casos) {
        TNiveles n;
        n.Codigo[size_t(c.nivel)] = QLatin1String(c.codigo);
        const QString todo = TDtmGnArbol::CodigoNiveles(n);
        ASSERT_EQ(todo.size(), 15);
        EXPECT_EQ(todo.mid(inicio[c.nivel], c.nivel == 3 || c.nivel >= 6 ? 3 : 2), QLatin1String(c.parte))
            << "nivel " << c.nivel;
    }
    TNiveles n;
    for (int i = 1; i <= 7; ++i) n.Codigo[size_t(i)] = QString::number(i);
    // Reads as 02 003 04 05 006 007; the code of level 1 is left out.
    EXPECT_EQ(TDtmGnArbol::CodigoNiveles(n), QStringLiteral("020030405006007"));
}

// A record of an export dataset with the level fields.
struct Registro {
    TComponent owner;
    TClientDataSet* ds = new TClientDataSet(&owner);
    Registro() {
        TField* f = CreateFieldOfType(ftInteger, ds);
        f->SetFieldName(QStringLiteral("RMT_NIVE"));
        f->SetDataSet(ds);
        // Only the first four levels have a code field, although there are name fields for all
        // seven.
        for (int i = 1; i <= 4; ++i) campo(QStringLiteral("COD_NIV%1").arg(i));
        for (int i = 1; i <= 7; ++i) campo(QStringLiteral("DtfNmbNiv%1").arg(i));
        campo(QStringLiteral("DtfCodNiveles"));
        ds->CreateDataSet();
    }
    void campo(const QString& nombre) {
        TField* f = CreateFieldOfType(ftString, ds);
        f->SetFieldName(nombre);
        f->SetSize(100);
        f->SetDataSet(ds);
    }
    void poner(int nodo, QStringList codigos) {
        // The record is never posted, so that the lookup can write its names into it. The previous
        // one is cancelled here; otherwise Append would post it.
        if (ds->State() != dsBrowse) ds->Cancel();
        ds->Append();
        ds->FieldByName(QStringLiteral("RMT_NIVE"))->SetAsInteger(nodo);
        for (int i = 0; i < codigos.size(); ++i)
            ds->FieldByName(QStringLiteral("COD_NIV%1").arg(i + 1))->SetAsString(codigos[i]);
    }
    QStringList nombres() const {
        QStringList out;
        for (int i = 1; i <= 7; ++i) out << ds->FieldByName(QStringLiteral("DtfNmbNiv%1").arg(i))->AsString();
        return out;
    }
    QString codigo() const { return ds->FieldByName(QStringLiteral("DtfCodNiveles"))->AsString(); }
};

// The connection and the level module are created anew for each test, so the query count and the
// cache start empty.
class NivelesTest : public LgqibServerTest {
protected:
    void SetUp() override {
        LgqibServerTest::SetUp();
        if (IsSkipped()) return;
        conn = Connect(&owner);
        arbol = new TDtmGnArbol(&owner);
        arbol->SetConexion(conn);
    }
    TComponent owner;
    SDCOMConnection* conn = nullptr;
    TDtmGnArbol* arbol = nullptr;
};

// Node 7 sits at level 4, so the names of levels 5 to 7 are empty.
const QStringList kNombresGestion = {QStringLiteral("Sede principal"),
                                     QStringLiteral("Regional Andina"),
                                     QStringLiteral("Sede Medellín"),
                                     QStringLiteral("Gestión Humana"),
                                     QString(),
                                     QString(),
                                     QString()};

TEST_P(NivelesTest, NamesFromTheDatabaseThenFromTheCache) {
    Registro r;
    r.poner(7, {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("7"), QStringLiteral("5")});
    PGnLlenarNombresNiveles(arbol, r.ds, 1);
    EXPECT_EQ(r.nombres(), kNombresGestion);
    // Reads as 10 007 05 followed by zeros for the levels below the node.
    EXPECT_EQ(r.codigo(), QStringLiteral("100070500000000"));
    EXPECT_EQ(arbol->ConsultasNodo(), 4) << "one query per level, from the node up";
    EXPECT_EQ(arbol->CantidadEnCache(), 1);

    // Same node, another record: from the cache; a level code that differs leaves that name empty.
    r.poner(7, {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("8"), QStringLiteral("5")});
    PGnLlenarNombresNiveles(arbol, r.ds, 1);
    // The count stays at 4, so the names came from the cache. Each cached code is still compared
    // with the record's own: 8 against 7 at level 3 clears that one name and no other.
    EXPECT_EQ(arbol->ConsultasNodo(), 4);
    QStringList esperado = kNombresGestion;
    esperado[2].clear();
    EXPECT_EQ(r.nombres(), esperado);

    // An unknown node leaves every name empty.
    r.poner(999, {QStringLiteral("1")});
    PGnLlenarNombresNiveles(arbol, r.ds, 1);
    // An unknown node is not an error: the call returns normally.
    EXPECT_EQ(r.nombres(), QStringList(7, QString()));

    // Names already filled are left as they are.
    r.poner(7, {QStringLiteral("1")});
    r.ds->FieldByName(QStringLiteral("DtfNmbNiv1"))->SetAsString(QStringLiteral("ya puesto"));
    PGnLlenarNombresNiveles(arbol, r.ds, 1);
    EXPECT_EQ(r.ds->FieldByName(QStringLiteral("DtfNmbNiv2"))->AsString(), QString());
}

TEST_P(NivelesTest, NamesFromTheTreeInMemory) {
    // Once the tree is loaded, lookups are answered from it and the per-node query count stays at
    // 0.
    arbol->PCargarArbol(1);
    ASSERT_TRUE(arbol->ArbolCargado());
    TNodoArbol* nodo = arbol->BuscarNodo(7);
    ASSERT_NE(nodo, nullptr);
    // The caption joins the node's own code in brackets and its name, while BuscarNodo searches by
    // key: key 7 has code 5.
    EXPECT_EQ(nodo->Caption, QStringLiteral("[5] Gestión Humana"));
    ASSERT_NE(nodo->Padre, nullptr);
    EXPECT_EQ(nodo->Padre->Llave, 4);
    Registro r;
    r.poner(7, {QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("7"), QStringLiteral("5")});
    PGnLlenarNombresNiveles(arbol, r.ds, 1);
    EXPECT_EQ(r.nombres(), kNombresGestion);
    EXPECT_EQ(arbol->ConsultasNodo(), 0) << "no query with the tree loaded";

    TNiveles n;
    ASSERT_TRUE(arbol->FboHallarNiveles(6, 1, n));
    EXPECT_EQ(n.Nivel, 3);
    // The arrays are indexed by level number from 1 and hold the path down from the root: keys 1
    // and 3 are the ancestors of node 6 at levels 1 and 2.
    EXPECT_EQ(n.Ancestro[1], 1);
    EXPECT_EQ(n.Ancestro[2], 3);
    EXPECT_EQ(n.Codigo[2], QStringLiteral("20"));
    EXPECT_EQ(n.Nombre[3], QStringLiteral("Sede Barranquilla"));
}

TEST_P(NivelesTest, WithoutTheModuleTheCallerRaises) {
    Registro r;
    r.poner(7, {});
    try {
        PGnLlenarNombresNiveles(nullptr, r.ds, 1);
        // Needed because the catch block, which compares the exact message, would simply not run
        // if nothing were thrown.
        ADD_FAILURE() << "debía fallar";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message,
                  QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor."));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, NivelesTest, testing::Values(kgtest::Backend::SQLite, kgtest::Backend::PostgreSQL),
                         kgtest::BackendName);

} // namespace
