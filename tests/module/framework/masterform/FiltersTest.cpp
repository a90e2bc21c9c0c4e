// Filters of the master form: the statement texts of the initial filter, the
// saved queries and the audit-date range as tables of cases, and each filter on
// the master form against the application server in-process.
#include "module/framework/masterform/UFiltros.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ProductPaths.h"
#include "tests/module/framework/masterform/MasterFormFixture.h"

#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <set>

// Texts print as text in the failures.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using namespace kgtest;

// Besides starting the server side, the environment gives the tests below two paths: the folder
// that stands for drive C, where the saved queries are written, and the error record in which
// dialog errors are looked up.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

// ---------------------------------------------------------------- statement texts

TEST(FiltrosTexto, MainTableAlias) {
    // The alias comes back in upper case and belongs to the table asked for, not to the first one
    // in FROM: with "GN_DEQIB B, GN_LGQIB Q" the answer for GN_LGQIB is Q. No alias, an empty
    // table name or a text without FROM all give an empty string.
    struct Caso {
        const char* sql;
        const char* tabla;
        const char* alias;
    } casos[] = {
        {"SELECT L.COD_EMPR FROM GN_LGQIB L WHERE L.COD_EMPR = :P_COD_EMPR", "GN_LGQIB", "L"},
        {"select * from gn_lgqib", "GN_LGQIB", ""},
        {"Select a.ACT_USUA, b.NOM_DEPA\r\n from GN_LGQIB a, GN_DEQIB b,\r\n      bi_emple f\r\nwhere a.COD_EMPR = 1",
         "GN_LGQIB", "A"},
        {"SELECT * FROM GN_DEQIB B, GN_LGQIB Q WHERE B.COD_DEPA = Q.COD_DEPA", "GN_LGQIB", "Q"},
        {"SELECT * FROM GN_LGQIB L", "", ""},
        {"SELECT 1", "GN_LGQIB", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TFiltrosMaestro::AliasTablaPrincipal(QString::fromUtf8(c.sql), QLatin1String(c.tabla)),
                  QLatin1String(c.alias))
            << c.sql;
}

TEST(FiltrosTexto, HallarVariyValorTakesOneConditionAtATime) {
    // One expected call: the field name, its value and whether another condition follows.
    struct Paso {
        const char* variable;
        const char* valor;
        bool siguen;
    };
    // Field names come back in upper case and without UPPER( ), values keep their case but lose
    // quotes and blanks, so 'Ana María' gives AnaMaría.
    struct Caso {
        const char* filtro;
        std::vector<Paso> pasos;
    } casos[] = {
        // The example of the filter's description.
        {"AND UPPER(NOM_X) = 'ABC' AND COD_Y = 5", {{"NOM_X", "ABC", true}, {"COD_Y", "5", false}}},
        {"AND upper(nom_file) = 'Ana María' AND cod_empl = 1001 AND rmt_loge = 7",
         {{"NOM_FILE", "AnaMaría", true}, {"COD_EMPL", "1001", true}, {"RMT_LOGE", "7", false}}},
        // Without "AND" the condition starts at the third character.
        {"NOM_FILE = 'x.pdf'", {{"M_FILE", "x.pdf", false}}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.filtro);
        // The text and the flag are passed by reference and carried from step to step. The first
        // call takes "NOM_X" and "ABC" and leaves the rest in `cadena`, so the second finds
        // "COD_Y" and "5" and sets the flag to false.
        QString cadena = QString::fromUtf8(c.filtro);
        bool siguen = true;
        for (const Paso& p : c.pasos) {
            // A case with more steps than the filter has conditions stops here instead of parsing
            // a used-up text.
            ASSERT_TRUE(siguen);
            QString variable, valor;
            TFiltrosMaestro::HallarVariyValor(cadena, siguen, variable, valor);
            EXPECT_EQ(variable, QString::fromUtf8(p.variable));
            EXPECT_EQ(valor, QString::fromUtf8(p.valor));
            EXPECT_EQ(siguen, p.siguen);
        }
    }
}

TEST(FiltrosTexto, InitialFilterPutsTheCompanyFirstAndAtMostTwoConditions) {
    const QString base = QStringLiteral("SELECT * FROM GN_LGQIB L WHERE L.RMT_LOGE > 0");
    // `conWhere` says whether `comando` already has a WHERE and so decides if the company
    // condition is joined with AND or with WHERE. The alias, when there is one, goes before each
    // field, inside UPPER( ) too. Text values are put in upper case with or without UPPER( ), and
    // numbers stay unquoted.
    struct Caso {
        const char* nombre;
        QString comando;
        const char* alias;
        bool conWhere;
        const char* filtro;
        QString esperado;
    } casos[] = {
        {"alias, one condition", base, "L", true, "AND RMT_LOGE = 5",
         base + QStringLiteral(" AND L.COD_EMPR = 1  AND L.RMT_LOGE = 5")},
        {"no alias, no where", QStringLiteral("SELECT * FROM GN_LGQIB"), "", false, "AND RMT_LOGE = 5",
         QStringLiteral("SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1  AND RMT_LOGE = 5")},
        {"UPPER( condition", base, "L", true, "AND UPPER(NOM_FILE) = 'cedula.pdf'",
         base + QStringLiteral(" AND L.COD_EMPR = 1  AND UPPER(L.NOM_FILE) = 'CEDULA.PDF'")},
        {"two conditions", QStringLiteral("SELECT * FROM GN_LGQIB"), "", false,
         "AND UPPER(NOM_FILE) = 'a.pdf' AND COD_EMPL = 1001",
         QStringLiteral(
             "SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1  AND UPPER(NOM_FILE) = 'A.PDF' AND COD_EMPL = 1001")},
        {"three conditions: the third is dropped", base, "L", true,
         "AND NOM_FILE = 'a.pdf' AND COD_EMPL = 1001 AND RMT_LOGE = 9",
         base + QStringLiteral(" AND L.COD_EMPR = 1  AND L.NOM_FILE = 'A.PDF' AND L.COD_EMPL = 1001")},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TFiltrosMaestro::SqlFiltroInicial(c.comando, QLatin1String(c.alias), c.conWhere, QStringLiteral("1"),
                                                    QString::fromUtf8(c.filtro)),
                  c.esperado)
            << c.nombre;
}

// A closed dataset with the types the saved queries look at.
struct DatasetLocal {
    // The owner is declared before the dataset because members are built in that order and the
    // dataset takes the owner's address. The owner also frees the dataset, so there is no delete.
    TComponent owner;
    TClientDataSet* ds = new TClientDataSet(&owner);
    DatasetLocal() {
        // The dataset is never opened; the fields are there for their types, which decide how a
        // value is written into the condition. The names have no alias, while the entries may
        // carry one.
        for (auto [nombre, tipo] : {std::pair{"NOM_FILE", ftString}, std::pair{"FEC_TRAN", ftDateTime},
                                    std::pair{"COD_RESP", ftInteger}, std::pair{"COD_USUA", ftFixedChar}}) {
            TField* f = CreateFieldOfType(tipo, ds);
            f->SetFieldName(QLatin1String(nombre));
            f->SetDataSet(ds);
        }
    }
};

TEST(FiltrosTexto, SavedQueryConditions) {
    DatasetLocal l;
    using E = TFiltrosMaestro::TEntradas;
    // Entries are pairs of field and typed text, in order. A date still holding its placeholder
    // letters, even in part as in 15/03/yy, is skipped. Text starting with a comparison sign or
    // BETWEEN is passed on as typed, EXPR keeps just its bracket, and a % turns the comparison
    // into LIKE. Quotes inside string values are doubled: O'Brien.pdf becomes 'O''Brien.pdf'.
    struct Caso {
        const char* nombre;
        E entradas;
        const char* alias;
        const char* esperado;
    } casos[] = {
        {"date placeholder",
         {{"L.FEC_TRAN", "dd/mm/yyyy"}, {"L.FEC_TRAN", "yyyy/mm/dd"}, {"L.COD_RESP", "409"}},
         "L",
         "WHERE L.COD_EMPR = 1 AND L.COD_RESP=409"},
        {"half a placeholder",
         {{"L.FEC_TRAN", "15/03/yy"}, {"L.COD_RESP", "409"}},
         "L",
         "WHERE L.COD_EMPR = 1 AND L.COD_RESP=409"},
        {"greater or equal", {{"L.COD_RESP", ">= 400"}}, "L", "WHERE L.COD_EMPR = 1 AND L.COD_RESP>= 400"},
        {"less than", {{"L.COD_RESP", "<500"}}, "L", "WHERE L.COD_EMPR = 1 AND L.COD_RESP<500"},
        {"date", {{"L.FEC_TRAN", "15/03/2026"}}, "L", "WHERE L.COD_EMPR = 1 AND L.FEC_TRAN='15/03/2026'"},
        {"date BETWEEN",
         {{"L.FEC_TRAN", "between '01/03/2026' and '31/03/2026'"}},
         "L",
         "WHERE L.COD_EMPR = 1 AND L.FEC_TRAN between '01/03/2026' and '31/03/2026'"},
        {"number BETWEEN",
         {{"L.COD_RESP", "BETWEEN 400 AND 499"}},
         "L",
         "WHERE L.COD_EMPR = 1 AND L.COD_RESP BETWEEN 400 AND 499"},
        {"EXPR",
         {{"L.NOM_FILE", "EXPR( L.NOM_FILE IS NULL )"}},
         "L",
         "WHERE L.COD_EMPR = 1 AND ( L.NOM_FILE IS NULL )"},
        {"pattern", {{"L.NOM_FILE", "%1001%"}}, "L", "WHERE L.COD_EMPR = 1 AND L.NOM_FILE like '%1001%'"},
        {"string", {{"L.NOM_FILE", "O'Brien.pdf"}}, "L", "WHERE L.COD_EMPR = 1 AND L.NOM_FILE='O''Brien.pdf'"},
        {"pattern with a quote", {{"NOM_FILE", "%d'a%"}}, "", "WHERE COD_EMPR = 1 AND NOM_FILE like '%d''a%'"},
        {"number", {{"COD_RESP", "409"}}, "", "WHERE COD_EMPR = 1 AND COD_RESP=409"},
        // Only the plain string type is quoted.
        {"fixed text", {{"COD_USUA", "DIGITA"}}, "", "WHERE COD_EMPR = 1 AND COD_USUA=DIGITA"},
        {"two entries",
         {{"L.NOM_FILE", "%a%"}, {"L.COD_RESP", "> 0"}},
         "L",
         "WHERE L.COD_EMPR = 1 AND L.NOM_FILE like '%a%' and L.COD_RESP> 0"},
        {"no entry", {}, "L", "WHERE L.COD_EMPR = 1"},
    };
    // The company condition is there whatever the entries are, even with none. The first entry
    // follows it with AND, the later ones with a lower-case "and", as the two-entry case shows.
    for (const Caso& c : casos)
        EXPECT_EQ(
            TFiltrosMaestro::FiltroConsultaGuardada(c.entradas, l.ds, QLatin1String(c.alias), QStringLiteral("1")),
            QString::fromUtf8(c.esperado))
            << c.nombre;
}

TEST(FiltrosTexto, SavedQueryHeadAndSort) {
    DatasetLocal l;
    const TFiltrosMaestro::TEntradas patron = {{"L.NOM_FILE", "%a%"}};
    // The spacing tells which way the head was built. If the WHERE starts with this company, the
    // word is kept and followed by three blanks; otherwise the text is cut before WHERE and a new
    // one is added. Either way the old conditions are dropped, such as RMT_LOGE > 0. Company 10
    // must not be taken for company 1, so that base goes the second way.
    struct Caso {
        const char* nombre;
        const char* base;
        const char* alias;
        TFiltrosMaestro::TEntradas entradas;
        QStringList orden;
        const char* esperado;
    } casos[] = {
        {"WHERE starting with the company",
         "SELECT L.* FROM GN_LGQIB L WHERE L.COD_EMPR = 1 AND 1=0",
         "L",
         patron,
         {"COD_RESP - DESC"},
         "SELECT L.* FROM GN_LGQIB L WHERE   L.COD_EMPR = 1 AND L.NOM_FILE like '%a%' ORDER BY COD_RESP DESC"},
        {"WHERE starting elsewhere",
         "SELECT L.* FROM GN_LGQIB L WHERE L.RMT_LOGE > 0 AND L.COD_EMPR = 1 AND 1=0",
         "L",
         patron,
         {"COD_RESP - DESC", "NOM_FILE - ASC"},
         "SELECT L.* FROM GN_LGQIB L  WHERE L.COD_EMPR = 1 AND L.NOM_FILE like '%a%' ORDER BY COD_RESP DESC,NOM_FILE "
         "ASC"},
        {"company written =1",
         "SELECT * FROM GN_LGQIB where COD_EMPR =1 AND RMT_LOGE > 0",
         "",
         {{"COD_RESP", "409"}},
         {},
         "SELECT * FROM GN_LGQIB where   COD_EMPR = 1 AND COD_RESP=409 "},
        {"another company",
         "SELECT * FROM GN_LGQIB WHERE COD_EMPR = 10 AND 1=0",
         "",
         {{"COD_RESP", "409"}},
         {},
         "SELECT * FROM GN_LGQIB  WHERE COD_EMPR = 1 AND COD_RESP=409 "},
        {"no WHERE",
         "SELECT * FROM GN_LGQIB",
         "",
         {{"COD_RESP", "409"}},
         {},
         "SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1 AND COD_RESP=409 "},
        {"sort reference longer than eight",
         "SELECT L.* FROM GN_LGQIB L WHERE L.COD_EMPR = 1 AND 1=0",
         "L",
         {},
         {"L.NOM_FILE - ASC"},
         "SELECT L.* FROM GN_LGQIB L WHERE   L.COD_EMPR = 1 ORDER BY L.NOM_FI - ASC"},
    };
    // With an empty sort list the text ends in a blank and has no ORDER BY. Otherwise the items
    // are joined by commas and "COD_RESP - DESC" turns into "COD_RESP DESC".
    for (const Caso& c : casos)
        EXPECT_EQ(TFiltrosMaestro::SqlConsultaGuardada(QString::fromUtf8(c.base), QLatin1String(c.alias),
                                                       QStringLiteral("1"), c.entradas, c.orden, l.ds),
                  QString::fromUtf8(c.esperado))
            << c.nombre;
}

TEST(FiltrosTexto, DateFilterWithAndWithoutAlias) {
    // The range is closed at the start and open at the end, so the caller has to pass the day
    // after the last one wanted. The company goes back to being a parameter even where the base
    // had the literal 1, so three parameters must be filled before opening.
    struct Caso {
        const char* base;
        const char* alias;
        const char* esperado;
    } casos[] = {
        {"SELECT L.* FROM GN_LGQIB L WHERE L.COD_EMPR = :P_COD_EMPR AND L.COD_EMPR = 1 AND 1=0", "L",
         "SELECT L.* FROM GN_LGQIB L  WHERE L.COD_EMPR = :P_COD_EMPR AND L.ACT_HORA >= :PDT_ACT_HORA_INIC AND "
         "L.ACT_HORA < :PDT_ACT_HORA_FINA ORDER BY L.ACT_HORA"},
        {"SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1 AND 1=0", "",
         "SELECT * FROM GN_LGQIB WHERE   COD_EMPR = :P_COD_EMPR AND ACT_HORA >= :PDT_ACT_HORA_INIC AND "
         "ACT_HORA < :PDT_ACT_HORA_FINA ORDER BY ACT_HORA"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(
            TFiltrosMaestro::SqlFiltroFecha(QString::fromUtf8(c.base), QLatin1String(c.alias), QStringLiteral("1")),
            QString::fromUtf8(c.esperado));
}

TEST(FiltrosTexto, DateEditsLetThroughDigitsControlKeysAndTheFormatsSeparator) {
    // The separator is a setting of the whole process, so it is saved here and restored at the
    // end. The loop uses EXPECT and not ASSERT, so a failed case cannot skip the restoring.
    const QChar separadorAntes = FormatSettings().DateSeparator;
    // Just the current separator passes: with '-' set, '/' is refused. Of the control characters
    // tried, 7, 8, 9 and 13 pass, which keeps Backspace, Tab and Enter working, while Escape (27)
    // does not.
    struct Caso {
        char separador;
        QChar tecla;
        bool pasa;
    } casos[] = {
        {'/', QLatin1Char('/'), true},  {'/', QLatin1Char('-'), false}, {'/', QLatin1Char('.'), false},
        {'-', QLatin1Char('-'), true},  {'-', QLatin1Char('/'), false}, {'.', QLatin1Char('.'), true},
        {'.', QLatin1Char('/'), false}, {'/', QLatin1Char('7'), true},  {'/', QLatin1Char('a'), false},
        {'/', QLatin1Char(' '), false}, {'/', QChar(7), true},          {'/', QChar(8), true},
        {'/', QChar(9), true},          {'/', QChar(13), true},         {'/', QChar(27), false},
        {'/', QChar(0xE9), false},      {'/', QChar(0x0661), false}, // an Arabic-Indic digit is above 255
    };
    for (const Caso& c : casos) {
        // Set before each call because the check reads the current setting, not a parameter.
        FormatSettings().DateSeparator = QLatin1Char(c.separador);
        EXPECT_EQ(TFiltrosMaestro::TeclaFechaValida(c.tecla), c.pasa)
            << "separador " << c.separador << " tecla " << int(c.tecla.unicode());
    }
    FormatSettings().DateSeparator = separadorAntes;
}

// ---------------------------------------------------------------- on the master form

// The test form with persistent fields, as module forms have them.
class TFormaFiltros : public TFormaPrueba {
public:
    // The fields exist before the dataset is first opened, so a filter that arrives at that moment
    // can be matched against their names and types.
    TFormaFiltros() {
        for (auto [nombre, tipo, largo] :
             {std::tuple{"COD_EMPR", ftSmallint, 0}, std::tuple{"RMT_LOGE", ftInteger, 0},
              std::tuple{"NOM_FILE", ftString, 100}, std::tuple{"IND_REIN", ftString, 1},
              std::tuple{"COD_EMPL", ftFloat, 0}, std::tuple{"ACT_USUA", ftString, 8},
              std::tuple{"ACT_HORA", ftDateTime, 0}, std::tuple{"ACT_ESTA", ftString, 1}}) {
            TField* f = CreateFieldOfType(tipo, Maestro);
            f->SetFieldName(QLatin1String(nombre));
            // A length of 0 marks the types that take no size here; those fields keep their
            // default.
            if (largo) f->SetSize(largo);
            f->SetDataSet(Maestro);
        }
    }
};

// Fixture for the filters on a real form, run once per backend. It adds a form with persistent
// fields, a reader for the rows shown and a way to add log rows with a chosen time.
class FiltrosTest : public MasterFormTest {
protected:
    // The initial filter lives in the session, not in the form. Left set, it would be applied to
    // the form of the next test.
    void TearDown() override {
        Sesion().gStFiltroInicial.clear();
        MasterFormTest::TearDown();
    }
    // The fixture owns the form, and making a new one destroys the one before, so a reference
    // returned earlier is no longer valid after a second call.
    TFormaPrueba& MostrarFiltros() {
        form = std::make_unique<TFormaFiltros>();
        form->PSecuenciaMostrar();
        return *form;
    }
    // Walks the whole dataset and leaves the cursor at the end. The set forgets the order of the
    // rows, so a test of the sort has to look at the cursor as well.
    std::set<int> Secuencias() {
        std::set<int> out;
        for (form->Maestro->First(); !form->Maestro->Eof(); form->Maestro->Next())
            out.insert(form->Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger());
        return out;
    }
    void AgregarFila(int rmt, TDateTime hora) {
        // Adds an accepted row of company 1. :H fills both ACT_HORA and FEC_TRAN, and :R fills
        // both RMT_LOGE and SID_RESP, so `rmt` must not be a sequence already in the log.
        db().Execute(
            QStringLiteral("INSERT INTO GN_LGQIB (ACT_USUA,ACT_HORA,ACT_ESTA,CAS_CONT,ADJ_GUID,COD_EMPR,RMT_LOGE,"
                           "SID_RESP,COD_RESP,MEN_RESP,IDF_QUIB,COD_DEPA,COD_SEDC,COD_SUDC,COD_DOCU,COD_USUA,NOM_FILE,"
                           "FEC_TRAN,COD_EMPL,COD_RETO) VALUES ('INTEGRA',:H,'A',0,'g',1,:R,:R,200,'ok','0',10,100,1,"
                           "1,'DIGITA','f.pdf',:H,1001,0)"),
            [&](const QString& n) -> Variant {
                // The function is asked for each parameter by name: H, in any case, gets the time
                // and any other name gets the sequence number.
                return n.toUpper() == QLatin1String("H") ? Variant::FromDateTime(hora) : Variant(rmt);
            });
    }
    static QString CarpetaConsultas() {
        return MasterFormEnvironment::DriveC() + QStringLiteral("/Vextor/Consultas/TfrmFormaMaestro");
    }
};

TEST_P(FiltrosTest, InitialFilterAtTheFirstOpen) {
    const QString sql = QStringLiteral(
        "SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE, L.IND_REIN, L.COD_EMPL, L.ACT_USUA, L.ACT_HORA, L.ACT_ESTA "
        "FROM GN_LGQIB L WHERE L.COD_EMPR = :P_COD_EMPR");
    // `filas` is checked only when a row is found. With `agregada` the form must instead be
    // inserting a new row.
    struct Caso {
        const char* nombre;
        const char* filtro;
        const char* condiciones; // after the company condition
        std::set<int> filas;
        bool agregada;
    } casos[] = {
        {"UPPER( condition that finds its row",
         "AND UPPER(NOM_FILE) = 'cedula_1002.pdf'",
         "  AND UPPER(L.NOM_FILE) = 'CEDULA_1002.PDF'",
         {2},
         false},
        {"two conditions",
         "AND COD_EMPL = 1003 AND RMT_LOGE = 7",
         "  AND L.COD_EMPL = 1003 AND L.RMT_LOGE = 7",
         {7},
         false},
        // No row: one is appended with all three values, the third included.
        {"three conditions, no row",
         "AND NOM_FILE = 'nuevo.pdf' AND RMT_LOGE = 99 AND COD_EMPL = 1234",
         "  AND L.NOM_FILE = 'NUEVO.PDF' AND L.RMT_LOGE = 99",
         {},
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The tag holds the company, so it goes back to 0 to start each case from the same point.
        // The filter has to be in the session before the form is shown, because it is used at the
        // first open and then no more.
        Application()->SetTag(0);
        ui = std::make_unique<TScriptedInteraction>();
        Sesion().gStFiltroInicial = QLatin1String(c.filtro);
        TFormaPrueba& f = MostrarFiltros();
        EXPECT_FALSE(f.FiltroInicialAplica()) << "the flag is cleared after the first open";
        // The dataset keeps its text as lines.
        EXPECT_EQ(f.Maestro->CommandText(), sql + QStringLiteral("\r\n AND L.COD_EMPR = 1") +
                                                QLatin1String(c.condiciones) + QStringLiteral("\r\n"));
        ASSERT_TRUE(f.Maestro->Active());
        // When nothing matches, the filter's values become a new row. The query kept two
        // conditions, but COD_EMPL = 1234 still reaches the row, so the values are taken from the
        // whole filter. They also keep their case: the query looks for NUEVO.PDF and the row gets
        // nuevo.pdf.
        if (c.agregada) {
            EXPECT_EQ(f.Maestro->State(), dsInsert);
            EXPECT_EQ(f.Maestro->FieldByName(QStringLiteral("NOM_FILE"))->AsString(), QStringLiteral("nuevo.pdf"));
            EXPECT_EQ(f.Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger(), 99);
            EXPECT_EQ(f.Maestro->FieldByName(QStringLiteral("COD_EMPL"))->AsFloat(), 1234.0);
            // Gives up the new row before the form is destroyed, so nothing is left pending or
            // sent to the database.
            f.Maestro->Cancel();
        } else {
            EXPECT_EQ(Secuencias(), c.filas);
        }
        // The form goes here, before the next turn replaces the interaction object it was shown
        // with.
        form.reset();
    }

    // A filter that names no field of the master dataset is not applied.
    Application()->SetTag(0);
    Sesion().gStFiltroInicial = QStringLiteral("AND X_Y = 1");
    TFormaPrueba& f = MostrarFiltros();
    // The base text is left as it was, with its AND 1=0, so the form opens empty instead of
    // showing all the rows.
    EXPECT_TRUE(Trim(f.Maestro->CommandText()).endsWith(QStringLiteral(" AND 1=0")));
    EXPECT_EQ(f.Maestro->RecordCount(), 0);
}

TEST_P(FiltrosTest, InitialFilterValueThatIsNotANumber) {
    Sesion().gStFiltroInicial = QStringLiteral("AND NOM_FILE = 'nuevo.pdf' AND ACT_HORA = '2026-03-01'");
    // Built by hand rather than with MostrarFiltros, so that just the show sequence is inside the
    // expectation. The conversion error must leave that sequence and not be swallowed by it.
    form = std::make_unique<TFormaFiltros>();
    EXPECT_THROW(form->PSecuenciaMostrar(), EConvertError);
}

TEST_P(FiltrosTest, SavedQueriesFromTheFilterButton) {
    TFormaPrueba& f = Mostrar();
    // No folder: no item.
    QDir(CarpetaConsultas()).removeRecursively();
    // Any folder left by an earlier run, such as the one for the other backend, has just been
    // removed, so an empty menu really means that there is no folder.
    f.TBtnFiltroClick(f.TBtnFiltro);
    EXPECT_EQ(f.PpFiltro->Items()->Count(), 0);

    QDir().mkpath(CarpetaConsultas());
    // The file is closed when the lambda ends, so its text is on disk before the button reads the
    // folder. A failed open returns from the lambda only; the count of menu items then fails.
    const auto escribir = [](const QString& nombre, const QString& texto) {
        QFile a(CarpetaConsultas() + QLatin1Char('/') + nombre);
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write(texto.toUtf8());
    };
    // The first "=" ends the key, so "L.COD_RESP=>= 400" is the field L.COD_RESP with the text ">=
    // 400". The ACT_HORA line still holds its placeholder and must leave no trace in the query.
    escribir(QStringLiteral("Rechazados.kqb"),
             QStringLiteral("[SQL]\r\nL.COD_RESP=>= 400\r\nL.NOM_FILE=%1003%\r\n"
                            "L.ACT_HORA=dd/mm/yyyy\r\n[ORDER]\r\n0=COD_RESP - DESC\r\n"));
    escribir(QStringLiteral("aceptados.kqb"), QStringLiteral("[SQL]\r\nL.COD_RESP=200\r\n"));
    escribir(QStringLiteral("nota.txt"), QStringLiteral("no es una consulta"));
    f.TBtnFiltroClick(f.TBtnFiltro);
    // The button fills the menu again at each click, which is why the new files appear. nota.txt
    // is left out, captions lose the extension, and the order ignores case: by character code
    // "Rechazados" would come before "aceptados".
    ASSERT_EQ(f.PpFiltro->Items()->Count(), 2);
    EXPECT_EQ(f.PpFiltro->Items()->Items(0)->Caption(), QStringLiteral("aceptados"));
    EXPECT_EQ(f.PpFiltro->Items()->Items(1)->Caption(), QStringLiteral("Rechazados"));

    // The item's click, as the menu runs it.
    int scrolls = 0;
    // Counts the scroll events to show that the handler still runs when a saved query reopens the
    // master.
    f.Maestro->AfterScroll = [&](TDataSet*) { ++scrolls; };
    f.PpFiltro->Items()->Items(1)->Click();
    EXPECT_EQ(ui->Count(QStringLiteral("message")), 0);
    EXPECT_EQ(
        Trim(f.Maestro->CommandText()),
        QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE, L.IND_REIN, L.COD_EMPL, L.ACT_USUA, L.ACT_HORA, "
                       "L.ACT_ESTA FROM GN_LGQIB L  WHERE L.COD_EMPR = 1 AND L.COD_RESP>= 400 and L.NOM_FILE like "
                       "'%1003%' ORDER BY COD_RESP DESC"));
    ASSERT_TRUE(f.Maestro->Active());
    EXPECT_EQ(Secuencias(), (std::set<int>{3, 7, 8}));
    // Secuencias has thrown the order away, so the sort is checked with the cursor: in descending
    // order the lowest code is in the last row.
    f.Maestro->Last();
    EXPECT_EQ(f.Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger(), 7) << "400 sorts last";
    EXPECT_GE(scrolls, 1);

    // The second query replaces the first and does not narrow it. Added to COD_RESP >= 400, a
    // condition of 200 would have left no rows.
    f.PpFiltro->Items()->Items(0)->Click();
    EXPECT_EQ(Secuencias(), (std::set<int>{1, 6}));
}

TEST_P(FiltrosTest, DatePanelSelectsTheWholeDayThroughTheServer) {
    // Three rows around the limits of one day: its first moment, its last second and the first
    // moment of the next. They are inserted before the form is shown.
    AgregarFila(101, EncodeDate(2026, 4, 10));
    AgregarFila(102, EncodeDate(2026, 4, 10) + EncodeTime(23, 59, 59, 0));
    AgregarFila(103, EncodeDate(2026, 4, 11));
    TFormaPrueba& f = Mostrar();
    ASSERT_NE(f.EdtFecIfil, nullptr) << "created at show time";
    EXPECT_FALSE(f.PnlFecFilt->Visible());
    EXPECT_EQ(f.TBtnFiltro->ImageIndex(), 0);
    EXPECT_EQ(f.ImageList1->Count(), 1);

    // The panel is moved from PnlMenu to Panel2 while in use and goes back after a successful
    // filter. Both dates start as today.
    f.SpFiltroFechaClick(f.SpFiltroFecha);
    EXPECT_TRUE(f.PnlFecFilt->Visible());
    EXPECT_EQ(f.PnlFecFilt->Parent(), f.Panel2);
    EXPECT_EQ(f.PnlFecFilt->Left(), 456);
    EXPECT_EQ(f.PnlFecFilt->Top(), 0);
    EXPECT_EQ(f.EdtFecIfil->Parent(), f.PnlFecFilt);
    EXPECT_TRUE(f.EdtFecIfil->Enabled());
    EXPECT_EQ(f.EdtFecIfil->Text(), DateToStr(Date()));
    EXPECT_EQ(f.EdtFecFfil->Text(), DateToStr(Date()));
    EXPECT_EQ(f.SpFecFiltr->Glyph().ResourceName(), QStringLiteral("FECHA1"));

    f.EdtFecIfil->SetText(QStringLiteral("10/04/2026"));
    f.EdtFecFfil->SetText(QStringLiteral("10/04/2026"));
    // Click goes through the button as a user's click does, and an error in it would end in the
    // error dialog. The direct handler call further down would throw instead.
    f.SpFecFiltr->Click();
    EXPECT_EQ(ui->Count(QStringLiteral("message")), 0);
    EXPECT_EQ(
        Trim(f.Maestro->CommandText()),
        QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE, L.IND_REIN, L.COD_EMPL, L.ACT_USUA, L.ACT_HORA, "
                       "L.ACT_ESTA FROM GN_LGQIB L  WHERE L.COD_EMPR = :P_COD_EMPR AND L.ACT_HORA >= "
                       ":PDT_ACT_HORA_INIC AND L.ACT_HORA < :PDT_ACT_HORA_FINA ORDER BY L.ACT_HORA"));
    ASSERT_TRUE(f.Maestro->Active());
    EXPECT_EQ(Secuencias(), (std::set<int>{101, 102})) << "00:00:00 and 23:59:59, not the next midnight";
    // The end value is the typed date plus one day: 10/04 gives 11/04 at 00:00, and "<" leaves out
    // row 103, which has exactly that time.
    EXPECT_EQ(f.Maestro->Params().ParamByName(QStringLiteral("PDT_ACT_HORA_FINA"))->AsDateTime(),
              EncodeDate(2026, 4, 11));
    EXPECT_EQ(f.Maestro->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->Value().VarType(), varSmallint);
    // The base query's parameter was kept with its type.
    ASSERT_EQ(f.Filtros()->MemoParametros().count(QStringLiteral("P_COD_EMPR")), 1u);
    EXPECT_EQ(f.Filtros()->MemoParametros().at(QStringLiteral("P_COD_EMPR")).TIP_DATO, varSmallint);
    EXPECT_FALSE(f.PnlFecFilt->Visible());
    EXPECT_EQ(f.PnlFecFilt->Parent(), f.PnlMenu);

    // Two days.
    f.SpFiltroFechaClick(f.SpFiltroFecha);
    f.EdtFecIfil->SetText(QStringLiteral("10/04/2026"));
    f.EdtFecFfil->SetText(QStringLiteral("11/04/2026"));
    f.SpFecFiltrClick(f.SpFecFiltr);
    // With 11/04 as the last day the limit moves to 12/04, so row 103 comes in.
    EXPECT_EQ(Secuencias(), (std::set<int>{101, 102, 103}));
}

TEST_P(FiltrosTest, DateMessages) {
    TFormaPrueba& f = Mostrar();
    f.SpFiltroFechaClick(f.SpFiltroFecha);
    const QString antes = f.Maestro->CommandText();
    // A wrong separator, a day that does not exist (31 February) and a range the wrong way round.
    // The first two give the same message although the fault is once in the initial and once in
    // the final date.
    struct Caso {
        const char* inicio;
        const char* fin;
        QString mensaje;
    } casos[] = {
        {"10-04-2026", "10/04/2026", QStringLiteral("Formato de Fecha no válido")},
        {"10/04/2026", "31/02/2026", QStringLiteral("Formato de Fecha no válido")},
        {"11/04/2026", "10/04/2026",
         QStringLiteral("Fechas de Auditoria inconsistentes: La fecha inicial no puede ser mayor a la final")},
    };
    for (const Caso& c : casos) {
        f.EdtFecIfil->SetText(QLatin1String(c.inicio));
        f.EdtFecFfil->SetText(QLatin1String(c.fin));
        // The handler is called directly, so the exception reaches the test; ADD_FAILURE is
        // reached only if nothing was thrown. The unchanged text and the open panel show that both
        // dates are checked before the query is touched and can be corrected in place.
        try {
            f.SpFecFiltrClick(f.SpFecFiltr);
            ADD_FAILURE() << c.inicio << " " << c.fin;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message, c.mensaje) << c.inicio << " " << c.fin;
        }
        EXPECT_EQ(f.Maestro->CommandText(), antes) << "the query is not changed";
        EXPECT_TRUE(f.PnlFecFilt->Visible());
    }

    // Leaving an edit with a text that is not a date.
    f.EdtFecFfil->SetText(QStringLiteral("2026/04/10"));
    try {
        // The handler checks the edit it receives as sender. Its message ends in "Válido" with a
        // capital, unlike the filter button's "válido", so the text tells which check raised it.
        f.EdtFecFiltExit(f.EdtFecFfil);
        ADD_FAILURE() << "debía fallar";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Formato de Fecha no Válido"));
    }
    f.EdtFecFfil->SetText(QStringLiteral("10/04/2026"));
    EXPECT_NO_THROW(f.EdtFecFiltExit(f.EdtFecFfil));

    // From the button itself the error goes to the error dialog, not out of the click.
    QFile::remove(MasterFormEnvironment::ErrorRecord());
    // The error record was removed just before, so the line found below can only come from this
    // click.
    f.EdtFecIfil->SetText(QStringLiteral("xx"));
    EXPECT_NO_THROW(f.SpFecFiltr->Click());
    QFile registro(MasterFormEnvironment::ErrorRecord());
    ASSERT_TRUE(registro.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(registro.readAll()).contains(QStringLiteral("|Formato de Fecha no válido")));
}

TEST_P(FiltrosTest, LeavingABadDateShowsTheErrorAndKeepsTheFocus) {
    form = std::make_unique<TFormaPrueba>();
    TFormaPrueba& f = *form;
    // The form is really shown because focus needs a visible window.
    f.Show();
    f.SpFiltroFechaClick(f.SpFiltroFecha);
    f.EdtFecIfil->SetText(QStringLiteral("xx"));
    f.EdtFecIfil->SetFocus();
    // Focus changes arrive as events. Without handling them here the edit might not have the focus
    // yet, and leaving it would check nothing.
    Application()->ProcessMessages();
    ASSERT_TRUE(f.EdtFecIfil->Focused());
    QFile::remove(MasterFormEnvironment::ErrorRecord());
    // Moving to the other edit runs the exit check on "xx", which reports the error and brings the
    // focus back.
    f.EdtFecFfil->SetFocus();
    Application()->ProcessMessages();
    EXPECT_TRUE(f.EdtFecIfil->Focused());
    QFile registro(MasterFormEnvironment::ErrorRecord());
    ASSERT_TRUE(registro.open(QIODevice::ReadOnly));
    // Exactly one entry: giving the focus back takes it from the final date, and that must not
    // start a second report.
    EXPECT_EQ(QString::fromUtf8(registro.readAll()).count(QStringLiteral("|Formato de Fecha no Válido")), 1);
    registro.close();
    // Closing the form with the bad date still there checks nothing.
    QFile::remove(MasterFormEnvironment::ErrorRecord());
    // Destroying the form also takes the focus from the edit. The missing record afterwards shows
    // that the exit check did not run during the closing.
    form.reset();
    EXPECT_FALSE(QFile::exists(MasterFormEnvironment::ErrorRecord()));
}

TEST_P(FiltrosTest, DateEditsFilterTheKeysTyped) {
    TFormaPrueba& f = Mostrar();
    f.SpFiltroFechaClick(f.SpFiltroFecha);
    // The keys are sent to the inner line edit because SetText does not pass through the key
    // filter; other tests use it to put "xx" in the same edit.
    QLineEdit* e = f.EdtFecIfil->LineEdit();
    f.EdtFecIfil->SetText(QString());
    // The edit was emptied first, since it opens with today's date. From the typed text "a", "-",
    // "." and "x" are dropped, which leaves 10/04/2026.
    QTest::keyClicks(e, QStringLiteral("1a0-/0.4/2x026"));
    EXPECT_EQ(f.EdtFecIfil->Text(), QStringLiteral("10/04/2026"));
    // Backspace reaches the filter as character 8 and must pass, or the date could not be
    // corrected.
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(f.EdtFecIfil->Text(), QStringLiteral("10/04/202"));
}

TEST_P(FiltrosTest, ProcessFlagsFromTheParametersMenu) {
    TFormaPrueba& f = Mostrar();
    TMenuItem* flags = f.MMnFrm->FindItemByName(QStringLiteral("MnuIGnVanfl"));
    ASSERT_NE(flags, nullptr);
    EXPECT_TRUE(flags->Enabled());
    QStringList codigos;
    QString caption;
    // Runs while the flags window is open and copies its caption and codes, as the dataset belongs
    // to that form. The cast gives null both when the component is missing and when it has another
    // type, so one check covers both.
    ui->OnModalForm = [&](TCustomForm* form) {
        caption = form->Caption();
        auto* cds = dynamic_cast<TClientDataSet*>(form->FindComponent(QStringLiteral("CdsGnVanfl")));
        ASSERT_NE(cds, nullptr);
        ASSERT_TRUE(cds->Active());
        for (cds->First(); !cds->Eof(); cds->Next())
            codigos << Trim(cds->FieldByName(QStringLiteral("COD_VARI"))->AsString());
    };
    flags->Click();
    EXPECT_EQ(caption, QStringLiteral("Vanflags asociados al proceso"));
    // Sorted so that the order in which a backend returns the rows does not matter. A list and not
    // a set, because the same code has to appear twice.
    codigos.sort();
    // The program's flags for all companies, company 1 and its country; not another country's.
    EXPECT_EQ(codigos, (QStringList{QStringLiteral("QBTIMEOU"), QStringLiteral("QBTIMEOU"), QStringLiteral("QBURLINT"),
                                    QStringLiteral("QBURLINT")}));
}

// Picture of the date panel on the master form (run with
// --gtest_also_run_disabled_tests; KG_SHOTS names the folder).
TEST_P(FiltrosTest, DISABLED_ScreenshotDatePanel) {
    form = std::make_unique<TFormaPrueba>();
    TFormaPrueba& f = *form;
    // A fixed size keeps the picture's dimensions the same from run to run. The final date is not
    // set, so it shows the current day.
    f.SetBounds(0, 0, 1100, 560);
    f.Show();
    f.AbrirTodo();
    f.SpFiltroFechaClick(f.SpFiltroFecha);
    f.EdtFecIfil->SetText(QStringLiteral("01/03/2026"));
    Application()->ProcessMessages();
    // The panel has just changed parent, so the layout is computed again and its events are
    // handled before the grab.
    f.Realign();
    Application()->ProcessMessages();
    const QString dir = qEnvironmentVariable("KG_SHOTS", QStringLiteral("/tmp"));
    EXPECT_TRUE(f.Widget()->grab().save(dir + QStringLiteral("/masterform-date-panel.png")));
}

// The FiltrosTexto tests are not in this list and run once, because they build their texts without
// a server.
INSTANTIATE_TEST_SUITE_P(Backends, FiltrosTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

} // namespace
