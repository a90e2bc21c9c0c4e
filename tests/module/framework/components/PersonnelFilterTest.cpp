// The personnel page of query by example: the condition of each filter value,
// when the page and its parts show, the filter state kept between openings, and
// the join statements run on personnel-shaped queries against the application
// server in-process.
#include "module/framework/components/KDBQBE.h"
#include "module/framework/components/UGNDLG.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "tests/module/integrationlog/LgqibFixture.h"

#include <QApplication>
#include <QTableWidget>
#include <set>

// googletest finds this through argument-dependent lookup, so it stands in the global namespace
// next to QString. Without it a failed EXPECT_EQ would not show the compared strings as readable
// text.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace lgqibtest;

// The lambda runs during static initialization, before main, so the offscreen platform is chosen
// before any test creates a widget. A platform already set in the environment is kept. googletest
// takes ownership of the registered environment, so nothing here deletes it.
auto* const g_env = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return static_cast<LgqibEnvironment*>(::testing::AddGlobalTestEnvironment(new LgqibEnvironment));
}();

// The column decides how a bare value is compared: some get a LIKE that ignores case, others a
// quoted equality. A value that starts with an operator is kept as typed after the column name.
// Quotes inside a bare value are doubled, so d'a becomes 'd''a' and the text 7' or '1'='1 stays
// one literal.
TEST(FiltroPersonal, ConditionOfEachValue) {
    struct Caso {
        const char* tabla;
        const char* columna;
        const char* valor;
        // The expected text starts with " AND " because the condition is appended behind others
        // that are already in the statement.
        const char* condicion;
    } casos[] = {
        {"NM_CONTR", "COD_CARG", "analis%", " AND (UPPER (NM_CONTR.COD_CARG) LIKE UPPER ('analis%'))"},
        {"NM_CONTR", "IDE_ARBO", "d'a", " AND (UPPER (NM_CONTR.IDE_ARBO) LIKE UPPER ('d''a'))"},
        {"NM_CONTR", "TIP_CONT", "5", " AND (UPPER (NM_CONTR.TIP_CONT) LIKE UPPER ('5'))"},
        {"NM_CONTR", "COD_CCOS", "= 'CC100'", " AND (NM_CONTR.COD_CCOS = 'CC100')"},
        {"NM_CONTR", "RMT_NIVE", "IN (4,7)", " AND (NM_CONTR.RMT_NIVE IN (4,7))"},
        {"NM_CONTR", "RMT_NIVE", "7", " AND (NM_CONTR.RMT_NIVE='7')"},
        {"NM_CONTR", "COD_NIV3", "7' or '1'='1", " AND (NM_CONTR.COD_NIV3='7'' or ''1''=''1')"},
        {"NM_CONTR", "FEC_INGR", "2026-03-01", " AND (NM_CONTR.FEC_INGR='2026-03-01')"},
        {"NM_CONTR", "FEC_INGR", ">= '2026-01-01'", " AND (NM_CONTR.FEC_INGR >= '2026-01-01')"},
        {"BI_EMPLE", "NOM_EMPL", "ana%", " AND (UPPER (BI_EMPLE.NOM_EMPL) LIKE UPPER ('ana%'))"},
        {"BI_EMPLE", "SEX_EMPL", "F", " AND (UPPER (BI_EMPLE.SEX_EMPL) LIKE UPPER ('F'))"},
        {"BI_EMPLE", "FEC_NACI", "1985-06-15", " AND (BI_EMPLE.FEC_NACI='1985-06-15')"},
        {"BI_EMPLE", "FEC_NACI", "> '1980-01-01'", " AND (BI_EMPLE.FEC_NACI > '1980-01-01')"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(
            TKSDBQbe::CondicionFiltro(QLatin1String(c.tabla), QLatin1String(c.columna), QString::fromUtf8(c.valor)),
            QString::fromUtf8(c.condicion))
            << c.columna << " " << c.valor;
}

TEST(FiltroPersonal, TheTwentyEightRowsAndTheNotes) {
    // These two sizes fix the layout of the saved values: indexes 0 to 19 are the contract rows
    // and 20 to 27 the employee rows. Adding or moving a row shifts the indexes used in the join
    // cases below. ASSERT is used because the next lines index into both lists.
    ASSERT_EQ(FilasContratos().size(), 20u);
    ASSERT_EQ(FilasBiodata().size(), 8u);
    EXPECT_STREQ(FilasContratos()[0].Columna, "COD_CARG");
    EXPECT_STREQ(FilasContratos()[18].Descripcion, "Dependencia");
    EXPECT_STREQ(FilasContratos()[19].Columna, "FEC_INGR");
    EXPECT_STREQ(FilasBiodata()[6].Descripcion, "Fecha de Nacimiento");
    TKQBE dlg;
    // The grid has one heading row above the 20 filter rows, so list index n is shown in grid row
    // n + 1. Index 11 is therefore read from row 12.
    EXPECT_EQ(dlg.StrGrdContratos->RowCount(), 21);
    EXPECT_EQ(dlg.StrGrdContratos->Cells(0, 12), QStringLiteral("Código Nivel 1"));
    EXPECT_EQ(dlg.StrGrdBiodata->Cells(0, 8), QStringLiteral("Estado Civil"));
    EXPECT_EQ(dlg.LblNota1->Caption(),
              QStringLiteral("Al realizar este tipo de filtros no es posible realizar modificaciones a los datos "
                             "seleccionados."));
    EXPECT_EQ(dlg.LblNota2->Caption(),
              QStringLiteral("Para realizar modificaciones a los datos por favor realice nuevamente QBE sin "
                             "seleccionar algun filtro o utilice el boton de Seleccionar Dato que se encuentra en la "
                             "forma principal."));
    QStringList estados;
    // The order matters because the other tests pick a box by its position: box 0 is "Activos",
    // which gives the letter A in the saved state.
    for (TCheckBox* c : dlg.ChkEstados) estados << c->Caption();
    EXPECT_EQ(estados, (QStringList{"Activos", "Inactivos", "Pensionados", "Jubilados", "Beneficiarios"}));
}

TEST(FiltroPersonal, SwitchesOperatorMenuAndClearing) {
    TKQBE dlg;
    dlg.ChkContratos->SetChecked(true);
    EXPECT_TRUE(dlg.StrGrdContratos->Enabled());
    dlg.StrGrdContratos->SetCells(1, 2, QStringLiteral("CC1"));
    // The Qt table takes row first and column second, while Cells and SetCells take column first.
    // This selects the value cell of row 19, the same cell as Cells(1, 19).
    dlg.StrGrdContratos->Table()->setCurrentCell(19, 1);
    // The grid's operator menu appends to the selected value.
    ASSERT_EQ(dlg.StrGrdContratos->PopupMenu(), dlg.PpOperadoresFiltro);
    // The item is clicked without opening the menu, so the grid it belongs to is named by hand.
    dlg.PpOperadoresFiltro->SetPopupComponent(dlg.StrGrdContratos);
    dlg.PpOperadoresFiltro->Items()->Items(8)->Click(); // "IN ( ) "
    EXPECT_EQ(dlg.StrGrdContratos->Cells(1, 19), QStringLiteral("IN ( ) "));
    dlg.ChkContratos->SetChecked(false);
    EXPECT_FALSE(dlg.StrGrdContratos->Enabled());
    EXPECT_EQ(dlg.StrGrdContratos->Cells(1, 2), QString()) << "unchecking empties the grid";

    dlg.ChkBiodata->SetChecked(true);
    dlg.StrGrdBiodata->SetCells(1, 1, QStringLiteral("ANA%"));
    dlg.ChkEstados[0]->SetChecked(true);
    EXPECT_TRUE(dlg.FiltroMarcado());
    // Clearing has to undo three things set above: the employee switch, the text in its grid and
    // the status box. FiltroMarcado turns false only when no filter mark is left, and the grid
    // goes back to disabled along with its switch.
    dlg.PLimpiar();
    EXPECT_FALSE(dlg.FiltroMarcado());
    EXPECT_EQ(dlg.StrGrdBiodata->Cells(1, 1), QString());
    EXPECT_FALSE(dlg.StrGrdBiodata->Enabled());
}

class FiltroPersonalTest : public LgqibServerTest {
protected:
    // A skip in the base SetUp returns only from that function, so it is checked again here before
    // the connection is used. The data set sends its own statement as command text through the
    // named provider.
    void SetUp() override {
        LgqibServerTest::SetUp();
        if (IsSkipped()) return;
        conn = Connect(&owner);
        ds = new SClientDataSet(&owner);
        ds->SetRemoteServer(conn);
        ds->SetProviderName(QStringLiteral("DtsPTemporal"));
        ui = std::make_unique<TScriptedInteraction>();
    }
    // The scripted answers are released before the base class tears down. The owner is a member,
    // so it is still alive here and goes with the fixture.
    void TearDown() override {
        ui.reset();
        LgqibServerTest::TearDown();
    }
    // A button on `sql` for company `empresa`.
    std::unique_ptr<TKSDBQbe> Boton(const QString& sql, int tag = 0, const QString& empresa = QStringLiteral("1")) {
        // The order counts: the data set is closed before its statement changes and opened again
        // so that its fields exist when Inicializar reads them. Tag 1 tells the button that the
        // statement already has a WHERE, and company "0" stands for every company.
        ds->Close();
        ds->SetCommandText(sql);
        ds->Open();
        auto qbe = std::make_unique<TKSDBQbe>(&owner);
        qbe->SetDataset(ds);
        qbe->SetTag(tag);
        qbe->Inicializar(false);
        qbe->SetCodEmpr(empresa);
        return qbe;
    }
    // Collecting into a set makes the comparison independent of row order and of repeated values.
    // The walk leaves the data set at its end, so a caller that needs a current row must move it
    // again.
    std::set<double> Valores(const char* campo) {
        std::set<double> out;
        for (ds->First(); !ds->Eof(); ds->Next()) out.insert(ds->FieldByName(QLatin1String(campo))->AsFloat());
        return out;
    }
    TComponent owner;
    SDCOMConnection* conn = nullptr;
    SClientDataSet* ds = nullptr;
    std::unique_ptr<TScriptedInteraction> ui;
};

// The page needs an employee code in the statement and the permission to filter. A part is hidden
// when the statement already reads its table: BI_EMPLE hides the employee tab, NM_CONTR hides the
// contract tab. The status boxes follow the contract tab, since status is a contract column.
TEST_P(FiltroPersonalTest, PageShownHiddenAndTrimmedByTheStatement) {
    struct Caso {
        const char* nombre;
        const char* sql;
        bool permite;
        bool pagina, contratos, biodata, estados;
    } casos[] = {
        {"log rows with employees", "SELECT L.COD_EMPR, L.RMT_LOGE, L.COD_EMPL FROM GN_LGQIB L", true, true, true, true,
         true},
        {"joins BI_EMPLE", "SELECT a.COD_EMPR, a.COD_EMPL, a.NOM_EMPL FROM bi_emple a", true, true, true, false, true},
        {"joins NM_CONTR", "SELECT a.COD_EMPR, a.COD_EMPL, a.NRO_CONT FROM NM_CONTR a", true, true, false, true, false},
        {"no employee field", "SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE FROM GN_LGQIB L", true, false, false, false,
         false},
        {"filters not allowed", "SELECT L.COD_EMPR, L.RMT_LOGE, L.COD_EMPL FROM GN_LGQIB L", false, false, false, false,
         false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto qbe = Boton(QLatin1String(c.sql));
        qbe->SetPermiteFiltro(c.permite);
        // The expectations sit inside the handler, so if the click opened no dialog they would not
        // run and the case would pass unnoticed. This flag makes that a failure.
        bool visto = false;
        // The handler captures locals by reference, which holds because Click runs the dialog to
        // its end before returning. The next round replaces the handler before it clicks.
        ui->OnModalForm = [&](TCustomForm* f) {
            auto* q = dynamic_cast<TKQBE*>(f);
            ASSERT_NE(q, nullptr);
            visto = true;
            EXPECT_EQ(q->PaginaFiltrosVisible(), c.pagina);
            // The parts are compared only when the page itself shows, because their own flags mean
            // nothing on a hidden page.
            if (c.pagina) {
                EXPECT_EQ(q->TbShtContratos->TabVisible(), c.contratos);
                EXPECT_EQ(q->TbShtBiodata->TabVisible(), c.biodata);
                EXPECT_EQ(q->GrpEstados->Visible(), c.estados);
            }
            q->BtnCancelar->Click();
        };
        qbe->Click();
        EXPECT_TRUE(visto);
    }
}

// The three openings use one button and depend on each other: each starts from the state the
// previous one left. Splitting or reordering them would change what is checked.
TEST_P(FiltroPersonalTest, FilterStateIsKeptBetweenOpenings) {
    auto qbe = Boton(QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE, L.COD_EMPL FROM GN_LGQIB L"));
    // First opening: contract filters on cargo and level 3, active contracts, and
    // the employee switch on without values.
    ui->OnModalForm = [](TCustomForm* f) {
        auto* q = static_cast<TKQBE*>(f);
        EXPECT_FALSE(q->ChkContratos->Checked());
        q->ChkContratos->SetChecked(true);
        // There is no % in the value, so LIKE works here as an equality that ignores case.
        q->StrGrdContratos->SetCells(1, 1, QStringLiteral("analis"));
        // Grid row 14 is index 13 of the saved values, which is the level 3 code.
        q->StrGrdContratos->SetCells(1, 14, QStringLiteral("7"));
        q->ChkEstados[0]->SetChecked(true);
        q->ChkBiodata->SetChecked(true);
        q->BtnAceptar->Click();
    };
    qbe->Click();
    EXPECT_EQ(ui->Count(QStringLiteral("message")), 0) << "a checked filter skips the all-records question";
    const TFiltroPersonal& estado = qbe->FiltroPersonal();
    EXPECT_EQ(estado.Estados, QStringLiteral("A"));
    EXPECT_TRUE(estado.Contratos);
    EXPECT_EQ(estado.Valores[0], QStringLiteral("analis"));
    EXPECT_EQ(estado.Valores[13], QStringLiteral("7"));
    EXPECT_FALSE(estado.Empleados) << "a switch without values goes off";
    // With a personnel filter the field list of the base is replaced by every column of its main
    // table, here L.*.
    EXPECT_TRUE(ds->CommandText().startsWith(QStringLiteral("SELECT L.*  FROM GN_LGQIB L")));
    EXPECT_EQ(Valores("RMT_LOGE"), (std::set<double>{1, 4})) << "employee 1001 only";

    // Second opening: the state comes back; the contract switch goes off.
    ui->OnModalForm = [](TCustomForm* f) {
        auto* q = static_cast<TKQBE*>(f);
        EXPECT_TRUE(q->ChkContratos->Checked());
        EXPECT_TRUE(q->StrGrdContratos->Enabled());
        EXPECT_EQ(q->StrGrdContratos->Cells(1, 1), QStringLiteral("analis"));
        EXPECT_EQ(q->StrGrdContratos->Cells(1, 14), QStringLiteral("7"));
        EXPECT_TRUE(q->ChkEstados[0]->Checked());
        EXPECT_FALSE(q->ChkEstados[1]->Checked());
        EXPECT_FALSE(q->ChkBiodata->Checked());
        EXPECT_FALSE(q->StrGrdBiodata->Enabled());
        // Unchecking empties the contract grid, so accepting afterwards saves empty contract
        // values as well as the switch. The status box is independent of it and goes on filtering,
        // which is why eight rows come back instead of two.
        q->ChkContratos->SetChecked(false);
        q->BtnAceptar->Click();
    };
    qbe->Click();
    EXPECT_FALSE(qbe->FiltroPersonal().Contratos);
    EXPECT_EQ(qbe->FiltroPersonal().Valores[0], QString());
    EXPECT_EQ(qbe->FiltroPersonal().Estados, QStringLiteral("A"));
    EXPECT_EQ(Valores("RMT_LOGE"), (std::set<double>{1, 2, 3, 4, 5, 6, 7, 8})) << "every active contract";

    // Third opening: cleared, the plain query asks first.
    ui->Answers.push_back(mrYes);
    ui->OnModalForm = [](TCustomForm* f) {
        auto* q = static_cast<TKQBE*>(f);
        // Clearing removes the status too, so no personnel filter is left and the plain query path
        // runs. The original field list then returns, which shows that the statement is rebuilt
        // from the base and not from the last L.* text.
        q->BtnLimpiar->Click();
        q->BtnAceptar->Click();
    };
    qbe->Click();
    EXPECT_EQ(ui->Last().Text, QStringLiteral("Consulta Todos los Registros ?"));
    EXPECT_TRUE(qbe->FiltroPersonal().Estados.isEmpty());
    EXPECT_EQ(Trim(ds->CommandText()), QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE, L.COD_EMPL FROM GN_LGQIB L "
                                                      "WHERE L.COD_EMPR = 1"));
}

// Filters on contracts go into an IN subquery over distinct employee codes, because a direct join
// would repeat a row for each matching contract of the employee. Filters on employee data alone
// are joined directly in the outer FROM.
TEST_P(FiltroPersonalTest, JoinStatementsOnPersonnelQueries) {
    struct Caso {
        const char* nombre;
        const char* sql;
        int tag;
        const char* empresa;
        QString estados;
        // Index 13 is contract column COD_NIV3. Index 24 is 20 + 4, the fifth employee row,
        // SEX_EMPL.
        std::vector<std::pair<int, const char*>> valores; // index of the 28, value
        // These switches turn on the values of their group. The status letters need neither, as
        // the cases with both set to false show.
        bool contratos, empleados;
        // This is the text the dialog would return, with its joiner. Where it starts with "where",
        // the joined statement already has a WHERE, so the joiner is changed to "and".
        const char* consulta;
        const char* esperado; // "" = not compared
        const char* campo;
        std::set<double> filas;
    } casos[] = {
        {"log rows by contract level",
         "SELECT L.COD_EMPR, L.RMT_LOGE, L.COD_EMPL FROM GN_LGQIB L",
         0,
         "1",
         {},
         {{13, "7"}},
         true,
         false,
         " and (L.RMT_LOGE > 0)",
         "SELECT L.*  FROM GN_LGQIB L  WHERE L.COD_EMPR =1 AND L.COD_EMPL IN ( SELECT DISTINCT L.COD_EMPL FROM "
         "GN_LGQIB "
         "L, NM_CONTR  WHERE L.COD_EMPR =1  AND  L.COD_EMPR = NM_CONTR.COD_EMPR AND L.COD_EMPL = NM_CONTR.COD_EMPL AND "
         "(NM_CONTR.COD_NIV3='7'))  and (L.RMT_LOGE > 0)",
         "RMT_LOGE",
         {1, 4}},
        {"contracts by employee data",
         "SELECT a.COD_EMPR, a.COD_EMPL, a.NRO_CONT, a.IND_ACTI FROM NM_CONTR a",
         0,
         "1",
         {},
         {{24, "f"}},
         false,
         true,
         "",
         "SELECT a.* FROM NM_CONTR a, BI_EMPLE  WHERE A.COD_EMPR =1  AND  a.COD_EMPR = BI_EMPLE.COD_EMPR AND "
         "a.COD_EMPL = BI_EMPLE.COD_EMPL AND (UPPER (BI_EMPLE.SEX_EMPL) LIKE UPPER ('f')) ",
         "COD_EMPL",
         {1001, 1003, 1004, 1006, 2002}},
        {"employees by contract status",
         "SELECT a.COD_EMPR, a.COD_EMPL, a.NOM_EMPL FROM bi_emple a",
         0,
         "1",
         QStringLiteral("IP"),
         {},
         false,
         false,
         "",
         "SELECT a.*  FROM bi_emple a  WHERE A.COD_EMPR =1 AND a.COD_EMPL IN ( SELECT DISTINCT a.COD_EMPL FROM "
         "bi_emple "
         "a, NM_CONTR  WHERE A.COD_EMPR =1  AND  a.COD_EMPR = NM_CONTR.COD_EMPR AND a.COD_EMPL = NM_CONTR.COD_EMPL AND "
         "NM_CONTR.IND_ACTI in ('I','P')) ",
         "COD_EMPL",
         {1004, 1005}},
        {"base with its own WHERE",
         "SELECT L.COD_EMPR, L.RMT_LOGE, L.COD_EMPL FROM GN_LGQIB L WHERE L.RMT_LOGE < 3",
         1,
         "1",
         {},
         {{0, "analis"}},
         true,
         false,
         "",
         "SELECT L.*  FROM GN_LGQIB L  WHERE L.COD_EMPR = 1 AND L.COD_EMPL IN ( SELECT DISTINCT L.COD_EMPL FROM "
         "GN_LGQIB L , NM_CONTR WHERE L.RMT_LOGE < 3  AND L.COD_EMPR = 1  AND  L.COD_EMPR = NM_CONTR.COD_EMPR AND "
         "L.COD_EMPL = NM_CONTR.COD_EMPL AND (UPPER (NM_CONTR.COD_CARG) LIKE UPPER ('analis'))) ",
         "RMT_LOGE",
         {1, 2, 4, 5, 6}}, // every row of the employees found, the base's own condition aside
        {"every company",
         "SELECT L.COD_EMPR, L.RMT_LOGE, L.COD_EMPL FROM GN_LGQIB L",
         0,
         "0",
         QStringLiteral("A"),
         {},
         false,
         false,
         " where  (L.RMT_LOGE = 1)",
         "SELECT L.*  FROM GN_LGQIB L  WHERE L.COD_EMPL IN ( SELECT DISTINCT L.COD_EMPL FROM GN_LGQIB L, NM_CONTR   "
         "WHERE  L.COD_EMPR = NM_CONTR.COD_EMPR AND L.COD_EMPL = NM_CONTR.COD_EMPL AND NM_CONTR.IND_ACTI in ('A'))  "
         "and  "
         "(L.RMT_LOGE = 1)",
         "COD_EMPR",
         {1, 2}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // A new button for each case starts with an empty filter, so values from one case cannot
        // reach the next.
        auto qbe = Boton(QLatin1String(c.sql), c.tag, QLatin1String(c.empresa));
        // The reference is needed: the filter is written straight into the button's state, without
        // a dialog, and KqueryJoin reads it from there.
        TFiltroPersonal& f = qbe->FiltroPersonal();
        f.Estados = c.estados;
        f.Contratos = c.contratos;
        f.Empleados = c.empleados;
        for (const auto& [i, v] : c.valores) f.Valores[size_t(i)] = QLatin1String(v);
        qbe->KqueryJoin(QLatin1String(c.consulta));
        // Blanks at both ends are ignored, but those inside the statement are compared exactly,
        // including the double ones in the expected text.
        EXPECT_EQ(Trim(ds->CommandText()), Trim(QString::fromUtf8(c.esperado)));
        ASSERT_TRUE(ds->Active());
        EXPECT_EQ(Valores(c.campo), c.filas);
    }
}

// Picture of the personnel page (run with --gtest_also_run_disabled_tests;
// KG_SHOTS names the folder).
TEST_P(FiltroPersonalTest, DISABLED_Screenshot) {
    auto qbe = Boton(QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE, L.COD_EMPL FROM GN_LGQIB L"));
    ui->OnModalForm = [](TCustomForm* f) {
        auto* q = static_cast<TKQBE*>(f);
        const QString dir = qEnvironmentVariable("KG_SHOTS", QStringLiteral("/tmp"));
        // Pending events are handled first so that layout and painting are done before the picture
        // is taken. The same is repeated after the page is changed.
        Application()->ProcessMessages();
        EXPECT_TRUE(f->Widget()->grab().save(dir + QStringLiteral("/qbe-consulta.png")));
        q->PgCtrlQbe->SetActivePage(q->TbShtFiltros);
        q->ChkContratos->SetChecked(true);
        q->StrGrdContratos->SetCells(1, 1, QStringLiteral("ANALIS%"));
        q->StrGrdContratos->SetCells(1, 14, QStringLiteral("7"));
        q->ChkEstados[0]->SetChecked(true);
        Application()->ProcessMessages();
        EXPECT_TRUE(f->Widget()->grab().save(dir + QStringLiteral("/qbe-filtros-personal.png")));
        // Cancelling closes the dialog without running a query, since only the pictures matter
        // here.
        q->BtnCancelar->Click();
    };
    qbe->Click();
}

// Each TEST_P above runs once on each database, so both must give the same statements and the same
// rows.
INSTANTIATE_TEST_SUITE_P(Backends, FiltroPersonalTest,
                         testing::Values(kgtest::Backend::SQLite, kgtest::Backend::PostgreSQL), kgtest::BackendName);

} // namespace
