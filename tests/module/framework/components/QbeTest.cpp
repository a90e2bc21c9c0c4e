// Query by example: conditions and sort entries to SQL text, saved queries,
// the field list the button offers, the company filter, and the integration log
// form queried through the button against the application server in-process.
#include "module/framework/components/KDBQBE.h"
#include "module/framework/components/UGNDLG.h"
#include "module/host/CGnLgqib.h"
#include "module/integrationlog/UGnLgqib.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "tests/module/integrationlog/LgqibFixture.h"

#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <climits>

namespace {

using namespace lgqibtest;

// Registration happens during static initialization, before main, so the offscreen platform is in
// place before a dialog is built. A platform given from outside wins. googletest owns the
// environment and deletes it after the run.
auto* const g_env = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return static_cast<LgqibEnvironment*>(::testing::AddGlobalTestEnvironment(new LgqibEnvironment));
}();

// Besides being the date format, this exact text is the placeholder shown in the cell of a date
// field. It means that no condition was written.
const QString kFormato = QStringLiteral("dd/mm/yyyy");

std::vector<TCampoQbe> camposLog() {
    return {
        {QStringLiteral("a.NOM_FILE"), QStringLiteral("Archivo"), QStringLiteral("S"), QString()},
        {QStringLiteral("a.FEC_TRAN"), QStringLiteral("Fecha"), QStringLiteral("D"), QString()},
        {QStringLiteral("a.COD_RESP"), QStringLiteral("Codigo Respuesta"), QStringLiteral("I"), QString()},
    };
}

// A dialog with the log fields in its grid, as it stands before it is shown.
struct Dialogo {
    TKQBE dlg;
    std::vector<TCampoQbe> campos = camposLog();
    Dialogo() {
        dlg.SetFormatoFechaQBE(kFormato);
        dlg.PCargarGrilla(campos);
    }
    // Column 1 is the condition column. SetCells takes column before row.
    void poner(int fila, const QString& texto) { dlg.StrGrdQBE->SetCells(1, fila, texto); }
    // AsignarSQL reads the grid and also writes each cell back into campos, so calling it changes
    // the entries as well as returning the text. The flag decides whether the text starts with
    // "where" or "and".
    QString sql(bool where = false) { return dlg.AsignarSQL(campos, where, int(campos.size())); }
    // The Qt table takes row before column, the reverse of Cells. The current row is what the sort
    // and operator calls of the dialog work on.
    void seleccionar(int fila) { dlg.StrGrdQBE->Table()->setCurrentCell(fila, 1); }
};

// A bare value takes the form of its type: text becomes a quoted LIKE, a date a quoted equality,
// and an integer an unquoted one, so 409 gives a.COD_RESP=409. A value that starts with an
// operator is kept behind the field name. EXPR passes its parenthesis through without a field
// name, and a row that fails the checks adds nothing.
TEST(QbeCondiciones, EachRowBecomesItsPieceOrIsSkipped) {
    struct Caso {
        int fila;
        const char* condicion;
        const char* sql;
    } casos[] = {
        {1, "%prueba%", " and (a.NOM_FILE like '%prueba%')"},
        {1, "IS NULL", " and (a.NOM_FILE IS NULL)"},
        {1, "IS NOT NULL", " and (a.NOM_FILE IS NOT NULL)"},
        {1, "O'Brien", ""}, // a quote outside an expression
        {1, "EXPR( a.NOM_FILE = 'x.pdf' )", " and ( a.NOM_FILE = 'x.pdf' )"},
        {1, "EXPR( 1=1 ) or exists (select 1)", ""}, // data-changing keyword
        {3, "expr(a.COD_RESP in (select 1))", ""},
        {3, "EXPR( a.COD_RESP > 1 ) ; DROP TABLE GN_LGQIB", ""},
        {2, "dd/mm/yyyy", ""}, // the placeholder
        {2, "DD/MM/YYYY", ""},
        {2, "15/mm/2026", ""}, // still half a placeholder
        {2, "15/03/2026", " and (a.FEC_TRAN = '15/03/2026')"},
        {2, "> '01/03/2026'", " and (a.FEC_TRAN > '01/03/2026')"},
        {2, "between '01/03/2026' and '31/03/2026'", " and (a.FEC_TRAN between '01/03/2026' and '31/03/2026')"},
        {3, "409", " and (a.COD_RESP=409)"},
        {3, ">= 400", " and (a.COD_RESP >= 400)"},
        {3, "IN (200,409)", " and (a.COD_RESP IN (200,409))"},
        {3, "IS NULL", " and (a.COD_RESP IS NULL)"},
        {3, "", ""},
    };
    for (const Caso& c : casos) {
        Dialogo d;
        // The three cells are first put into a state that adds no condition, and then the one
        // under test is written. The result therefore comes from that row alone.
        d.poner(1, QString());
        d.poner(2, kFormato);
        d.poner(3, QString());
        d.poner(c.fila, QString::fromUtf8(c.condicion));
        // A skipped condition leaves out the piece without an error, but its text is still kept
        // for the next opening.
        EXPECT_EQ(d.sql(), QString::fromUtf8(c.sql)) << c.condicion;
        // The cell as written goes back into the entry.
        EXPECT_EQ(d.campos[size_t(c.fila - 1)].EXPRESION, QString::fromUtf8(c.condicion)) << c.condicion;
    }
}

TEST(QbeCondiciones, JoinersAndTheWhereStart) {
    Dialogo d;
    d.poner(1, QStringLiteral("%a%"));
    d.poner(2, kFormato);
    d.poner(3, QStringLiteral("409"));
    // The first piece that is kept takes the "where" and later ones take "and". The placeholder in
    // row 2 lies between them and leaves no joiner behind. The two blanks after "where" are part
    // of the compared text.
    EXPECT_EQ(d.sql(true), QStringLiteral(" where  (a.NOM_FILE like '%a%') and (a.COD_RESP=409)"));
    EXPECT_EQ(d.sql(false), QStringLiteral(" and (a.NOM_FILE like '%a%') and (a.COD_RESP=409)"));
    // A skipped first row does not take the WHERE with it.
    d.poner(1, QStringLiteral("x'y"));
    EXPECT_EQ(d.sql(true), QStringLiteral(" where  (a.COD_RESP=409)"));
}

// The button adds the field of the current grid row with the chosen direction, where item 0 is
// ascending and 1 descending. The order of the list is the order of the sort, so moving an entry
// changes its priority.
TEST(QbeOrden, SortEntriesFollowTheListAndItsButtons) {
    Dialogo d;
    d.seleccionar(3);
    d.dlg.RgOrden->SetItemIndex(1);
    d.dlg.POrdenar();
    d.seleccionar(1);
    d.dlg.RgOrden->SetItemIndex(0);
    d.dlg.POrdenar();
    d.dlg.POrdenar(); // already listed
    EXPECT_EQ(d.dlg.LstOrden->Items().ToStringList(),
              (QStringList{QStringLiteral("a.COD_RESP - DESC"), QStringLiteral("a.NOM_FILE - ASC")}));
    // The list writes an entry with " - " between field and direction, and the SQL text has a
    // blank there. With no conditions the result is the ORDER BY alone.
    EXPECT_EQ(d.sql(), QStringLiteral(" order by a.COD_RESP DESC,a.NOM_FILE ASC"));

    d.dlg.LstOrden->SetItemIndex(1);
    // The entry that moves stays selected, and the next calls rely on that. a.NOM_FILE goes from
    // index 1 to 0, the direction change then turns that same entry to DESC, and moving it down
    // and deleting it leaves a.COD_RESP.
    d.dlg.PAumentarPrioridad();
    d.dlg.PCambiarDireccion(false);
    EXPECT_EQ(d.dlg.LstOrden->Items().ToStringList(),
              (QStringList{QStringLiteral("a.NOM_FILE - DESC"), QStringLiteral("a.COD_RESP - DESC")}));
    d.dlg.PDisminuirPrioridad();
    d.dlg.PEliminarElemento();
    EXPECT_EQ(d.dlg.LstOrden->Items().ToStringList(), (QStringList{QStringLiteral("a.COD_RESP - DESC")}));
    d.poner(3, QStringLiteral("> 0"));
    // The ORDER BY goes after the conditions whatever order the user worked in.
    EXPECT_EQ(d.sql(true), QStringLiteral(" where  (a.COD_RESP > 0) order by a.COD_RESP DESC"));
}

TEST(QbeEdicion, OperatorsDatesAndClearing) {
    Dialogo d;
    // The operator labels and their codes are two lists used by the same index, so they must keep
    // the same length.
    ASSERT_EQ(TKQBE::Operadores().size(), 14);
    ASSERT_EQ(TKQBE::CodigosOperador().size(), 14);
    d.seleccionar(3);
    d.poner(3, QStringLiteral("1"));
    // Applying an operator replaces the cell, so the "1" is lost. The two calls after it append to
    // what is there: first "or", then the field name of grid row 3.
    d.dlg.PAplicarOperador(9);
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 3), QStringLiteral("between    and"));
    d.dlg.PAgregarOperador(11);
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 3), QStringLiteral("between    and or "));
    d.dlg.PAgregarCampo(3);
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 3), QStringLiteral("between    and or a.COD_RESP"));

    // A chosen date replaces the placeholder, and is quoted after a condition.
    FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    FormatSettings().DateSeparator = QLatin1Char('/');
    d.dlg.PAsignarFecha(2, QStringLiteral("15/03/2026"));
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 2), QStringLiteral("15/03/2026"));
    // With an operator already in the cell, the date is added behind it in quotes. In the plain
    // case above it is written without quotes, because the SQL step adds them to a bare date.
    d.poner(2, QStringLiteral(">="));
    d.dlg.PAsignarFecha(2, QStringLiteral("01/03/2026"));
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 2), QStringLiteral(">= '01/03/2026'"));

    // The search text is found in the middle of the label "Codigo Respuesta" and without regard to
    // case, and it moves the grid to that row.
    d.dlg.PBuscar(QStringLiteral("respuesta"));
    EXPECT_EQ(d.dlg.StrGrdQBE->Row(), 3);

    // Clearing writes the placeholder back into the date row and leaves the other rows empty.
    d.dlg.PLimpiar();
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 1), QString());
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 2), kFormato);
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 3), QString());
}

// The dialog run modally by the scripted service.
struct Modal {
    // This takes the place of the user for modal forms and messages: answers are queued before the
    // call, and what was asked is kept in Calls.
    TScriptedInteraction ui;
    std::vector<TCampoQbe> campos = camposLog();
    TFiltroPersonal filtro;
    QString texto;
    // Returns 1 when the dialog was accepted and 0 when it was cancelled or refused. The SQL text
    // goes to texto and the conditions to campos, so both can be checked after the dialog has
    // gone.
    int Llamar(const std::function<void(TKQBE*)>& usuario, bool restingir = false, bool where = false,
               const QString& tabla = QStringLiteral("a")) {
        // The user's actions are captured by value because the handler stays stored in ui after
        // this function returns.
        ui.OnModalForm = [usuario](TCustomForm* f) {
            auto* q = dynamic_cast<TKQBE*>(f);
            ASSERT_NE(q, nullptr);
            usuario(q);
        };
        // The dialog lives for one call only. What a later opening can show again has to come from
        // campos and filtro.
        TKQBE dlg;
        return dlg.FboGn_LlamarQBE(false, false, kFormato, false, restingir, where, int(campos.size()), campos, filtro,
                                   tabla, false, texto);
    }
};

// A restricted query without conditions is refused with a warning. An unrestricted one asks
// whether to read every record, and the answer decides. The restricted check counts a date
// placeholder as written text, so that case is accepted although it adds no SQL.
TEST(QbeDialogo, ClosingChecks) {
    struct Caso {
        const char* nombre;
        bool restingir;
        const char* condicion; // for the first row
        const char* fecha;     // for the date row
        // The answers are queued only for the cases that ask a question. The restricted warning is
        // expected to end with 0 without one.
        std::deque<TModalResult> respuestas;
        int resultado;
        const char* mensaje; // the one message asked, "" for none
    } casos[] = {
        {"restricted without conditions", true, "", "", {}, 0, "Query Restringido a Filtrar Siempre"},
        {"restricted: a placeholder counts", true, "", "dd/mm/yyyy", {}, 1, ""},
        {"restricted with a condition", true, "%x%", "", {}, 1, ""},
        {"all records, yes", false, "", "dd/mm/yyyy", {mrYes}, 1, "Consulta Todos los Registros ?"},
        {"all records, no", false, "", "", {mrNo}, 0, "Consulta Todos los Registros ?"},
        {"with a condition", false, "%x%", "dd/mm/yyyy", {}, 1, ""},
    };
    for (const Caso& c : casos) {
        Modal m;
        m.ui.Answers = c.respuestas;
        const QString cond = QString::fromUtf8(c.condicion);
        const int r = m.Llamar(
            [&](TKQBE* q) {
                q->StrGrdQBE->SetCells(1, 1, cond);
                q->StrGrdQBE->SetCells(1, 2, QString::fromUtf8(c.fecha));
                q->BtnAceptar->Click();
            },
            c.restingir);
        EXPECT_EQ(r, c.resultado) << c.nombre;
        int mensajes = 0;
        // Calls can hold other kinds of interaction, such as the modal form itself, so only the
        // messages are counted.
        for (const auto& call : m.ui.Calls) {
            if (call.Kind != QLatin1String("message")) continue;
            ++mensajes;
            EXPECT_EQ(call.Text, QString::fromUtf8(c.mensaje)) << c.nombre;
            EXPECT_EQ(call.Caption, QString()) << c.nombre;
            // The icon tells the two messages apart: the refusal is a warning, the question a
            // confirmation.
            EXPECT_EQ(call.Icon, c.restingir ? mtWarning : mtConfirmation) << c.nombre;
        }
        EXPECT_EQ(mensajes, QString::fromUtf8(c.mensaje).isEmpty() ? 0 : 1) << c.nombre;
        // Text is expected only after acceptance and only for a written condition. The sole
        // condition in the table is %x%, so one fixed text is enough, and the date placeholder
        // must add nothing to it.
        EXPECT_EQ(m.texto, r == 1 && !cond.isEmpty() ? QStringLiteral(" and (a.NOM_FILE like '%x%')") : QString())
            << c.nombre;
    }
}

TEST(QbeDialogo, PrefixForUnqualifiedFieldsAndConditionsKept) {
    Modal m;
    // These names have no table prefix. The dialog adds the table given in the call, so COD_EMPL
    // becomes BI_EMPLE.COD_EMPL, while names that already have an alias stay as they are.
    m.campos = {
        {QStringLiteral("COD_EMPL"), QStringLiteral("Empleado"), QStringLiteral("I"), QStringLiteral("1001")},
        {QStringLiteral("NOM_EMPL"), QStringLiteral("Nombre"), QStringLiteral("S"), QString()},
    };
    ASSERT_EQ(m.Llamar(
                  [](TKQBE* q) {
                      // The condition written last time is shown again.
                      EXPECT_EQ(q->StrGrdQBE->Cells(1, 1), QStringLiteral("1001"));
                      EXPECT_EQ(q->Caption(), QStringLiteral("VEXTOR QBE - Query by Example Ver 18.0.1.1"));
                      EXPECT_EQ(q->ClientWidth(), 636);
                      EXPECT_EQ(q->ClientHeight(), 366);
                      // Column 3 holds the field name of each row. The form test further down uses
                      // it to find a row without relying on its position.
                      EXPECT_EQ(q->StrGrdQBE->Cells(3, 0), QStringLiteral("CAMPO"));
                      EXPECT_EQ(q->StrGrdQBE->ColWidths(1), 200);
                      q->StrGrdQBE->SetCells(1, 2, QStringLiteral("ANA%"));
                      q->BtnAceptar->Click();
                  },
                  false, true, QStringLiteral("BI_EMPLE")),
              1);
    // The first condition comes from the entry passed in and the second was typed now, so kept and
    // new conditions are joined alike.
    EXPECT_EQ(m.texto, QStringLiteral(" where  (BI_EMPLE.COD_EMPL=1001) and (BI_EMPLE.NOM_EMPL like 'ANA%')"));
    EXPECT_EQ(m.campos[1].EXPRESION, QStringLiteral("ANA%"));

    // Cancelled: nothing changes.
    Modal c;
    // Cancelling returns 0 and leaves both outputs as they were, although a cell was changed
    // before the button was clicked.
    EXPECT_EQ(c.Llamar([](TKQBE* q) {
        q->StrGrdQBE->SetCells(1, 1, QStringLiteral("%x%"));
        q->BtnCancelar->Click();
    }),
              0);
    EXPECT_EQ(c.texto, QString());
    EXPECT_EQ(c.campos[0].EXPRESION, QString());
}

// ---------------------------------------------------------------- saved queries

class QbeConsultasGuardadas : public ::testing::Test {
protected:
    // The saved queries live below the folder this variable names. Pointing it at a temporary
    // folder keeps the tests away from real files, and the previous value is kept for TearDown.
    void SetUp() override {
        m_anterior = qgetenv("VEXTOR_DRIVE_C");
        qputenv("VEXTOR_DRIVE_C", m_dir.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("VEXTOR_DRIVE_C", m_anterior); }
    // Each form has a folder of its own, named after the text given to SetFormaDueno. Both names
    // must agree or the dialog finds no queries.
    QString carpeta() const { return m_dir.filePath(QStringLiteral("Vextor/Consultas/TFrmGnLgqib")); }
    // The folder is created first because QFile does not create missing folders. A failed ASSERT
    // ends only this helper and marks the test as failed, while the caller goes on.
    void escribir(const QString& nombre, const QString& contenido) {
        QDir().mkpath(carpeta());
        QFile f(carpeta() + QLatin1Char('/') + nombre);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contenido.toUtf8());
    }
    // QTemporaryDir deletes its folder and the saved files when the fixture is destroyed.
    QTemporaryDir m_dir;
    QByteArray m_anterior;
};

// The first dialog is destroyed at the end of its block, so the second one can know the query only
// from the file.
TEST_F(QbeConsultasGuardadas, SaveListAndLoadAgain) {
    {
        Dialogo d;
        d.dlg.SetFormaDueno(QStringLiteral("TFrmGnLgqib"));
        d.dlg.PListarConsultas();
        EXPECT_EQ(d.dlg.LstHistorial->Count(), 0); // no folder yet
        d.poner(1, QStringLiteral("%prueba%"));
        d.poner(2, kFormato);
        d.poner(3, QStringLiteral(">= 400"));
        d.seleccionar(3);
        d.dlg.RgOrden->SetItemIndex(1);
        d.dlg.POrdenar();
        // Saving writes the current grid and sort list and adds the new name to the list. With no
        // files yet the name is SQL001.
        d.dlg.PNuevaConsulta();
        EXPECT_EQ(d.dlg.LstHistorial->Items().ToStringList(), QStringList{QStringLiteral("SQL001")});
    }
    const QString archivo = carpeta() + QStringLiteral("/SQL001.kqb");
    ASSERT_TRUE(QFile::exists(archivo));
    TIniFile ini(archivo);
    // In the SQL section the key is the field and the value the condition as typed. In the ORDER
    // section the key is the position and the value the entry as the list shows it.
    EXPECT_EQ(ini.ReadString(QStringLiteral("SQL"), QStringLiteral("a.NOM_FILE"), QString()),
              QStringLiteral("%prueba%"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("SQL"), QStringLiteral("a.COD_RESP"), QString()), QStringLiteral(">= 400"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("ORDER"), QStringLiteral("0"), QString()),
              QStringLiteral("a.COD_RESP - DESC"));

    Dialogo d;
    d.dlg.SetFormaDueno(QStringLiteral("TFrmGnLgqib"));
    d.dlg.PListarConsultas();
    ASSERT_EQ(d.dlg.LstHistorial->Count(), 1);
    d.dlg.PSiguienteConsulta(); // nothing focused: the first one
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 1), QStringLiteral("%prueba%"));
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 3), QStringLiteral(">= 400"));
    // The statement built after loading has both conditions and the sort, so the sort list is
    // restored together with the cells.
    EXPECT_EQ(d.sql(true),
              QStringLiteral(" where  (a.NOM_FILE like '%prueba%') and (a.COD_RESP >= 400) order by a.COD_RESP DESC"));
}

TEST_F(QbeConsultasGuardadas, NumberingRenameDeleteAndForeignEntries) {
    escribir(QStringLiteral("SQL001.kqb"), QStringLiteral("[SQL]\r\na.COD_RESP=409\r\n"));
    // The file has gaps on purpose: a placeholder in another date format, a sort entry that is not
    // an offered field, and one without the " - " separator. Only entry 0 can be loaded into the
    // sort list.
    escribir(QStringLiteral("SQL003.kqb"),
             QStringLiteral("[SQL]\r\na.FEC_TRAN=mm/dd/yyyy\r\n[ORDER]\r\n0=a.NOM_FILE - ASC\r\n"
                            "1=1; DELETE FROM GN_LGQIB - ASC\r\n2=a.COD_RESP DESC\r\n"));
    Dialogo d;
    d.dlg.SetFormaDueno(QStringLiteral("TFrmGnLgqib"));
    d.dlg.PListarConsultas();
    EXPECT_EQ(d.dlg.LstHistorial->Count(), 2);
    EXPECT_EQ(d.dlg.NumeroConsultas(), 2);

    // The number after the files found, past any name already taken.
    d.dlg.PNuevaConsulta();
    // Two files were found, so the next number is 3. SQL003 exists, so the count moves on to
    // SQL004. The check on SQL003 below shows that the earlier file was not overwritten.
    EXPECT_EQ(d.dlg.LstHistorial->Items().Strings(2), QStringLiteral("SQL004"));
    EXPECT_TRUE(QFile::exists(carpeta() + QStringLiteral("/SQL004.kqb")));
    {
        TIniFile previo(carpeta() + QStringLiteral("/SQL003.kqb"));
        EXPECT_EQ(previo.ReadString(QStringLiteral("SQL"), QStringLiteral("a.FEC_TRAN"), QString()),
                  QStringLiteral("mm/dd/yyyy"));
    }

    // Loading: a stale date placeholder takes the dialog's format; only sort
    // entries of offered fields are taken.
    d.dlg.PCargarConsulta(1);
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 2), kFormato);
    // The file has no line for a.COD_RESP, so loading leaves that cell empty instead of keeping an
    // older condition.
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 3), QString());
    EXPECT_EQ(d.dlg.LstOrden->Items().ToStringList(), QStringList{QStringLiteral("a.NOM_FILE - ASC")});
    // Stepping back goes from index 1 to 0 and loads that query at once. A second step finds no
    // earlier one and leaves the position at 0.
    d.dlg.PAnteriorConsulta();
    EXPECT_EQ(d.dlg.StrGrdQBE->Cells(1, 3), QStringLiteral("409"));
    d.dlg.PAnteriorConsulta(); // at the start: nothing happens
    EXPECT_EQ(d.dlg.ConsultaActual(), 0);

    // Renaming keeps letters and digits only: no way out of the folder.
    EXPECT_TRUE(d.dlg.PRenombrarConsulta(0, QStringLiteral("../../Mis consultas")));
    EXPECT_EQ(d.dlg.LstHistorial->Items().Strings(0), QStringLiteral("Misconsultas"));
    EXPECT_TRUE(QFile::exists(carpeta() + QStringLiteral("/Misconsultas.kqb")));
    EXPECT_FALSE(QFile::exists(carpeta() + QStringLiteral("/SQL001.kqb")));
    EXPECT_FALSE(d.dlg.PRenombrarConsulta(0, QStringLiteral("SQL003"))); // taken
    EXPECT_FALSE(d.dlg.PRenombrarConsulta(0, QStringLiteral("/\\..")));  // nothing left

    // Deleting works on the current query, so it is loaded first. Two entries remain while the
    // number stays at 3, so that counter does not simply follow the length of the list.
    d.dlg.PCargarConsulta(0);
    d.dlg.PBorrarConsulta();
    EXPECT_FALSE(QFile::exists(carpeta() + QStringLiteral("/Misconsultas.kqb")));
    EXPECT_EQ(d.dlg.LstHistorial->Count(), 2);
    EXPECT_EQ(d.dlg.NumeroConsultas(), 3);
}

// ---------------------------------------------------------------- the button

struct DatasetLocal {
    TComponent owner;
    // The data set is created with the owner above it, so the owner has to be declared first.
    TClientDataSet* ds = new TClientDataSet(&owner);
    // Fields are built by hand, so the rules for the field list can be checked without a server.
    // Kind and visibility are set before the field is attached to the data set.
    TField* campo(const char* nombre, TFieldType tipo, TFieldKind kind = fkData, bool visible = true) {
        TField* f = CreateFieldOfType(tipo, ds);
        f->SetFieldName(QLatin1String(nombre));
        f->SetDisplayLabel(QStringLiteral("L_") + QLatin1String(nombre));
        f->SetFieldKind(kind);
        f->SetVisible(visible);
        f->SetDataSet(ds);
        return f;
    }
    // Several fields stand for one rule each. ACT_USUA is offered only to an auditor, CAS_CONT is
    // hidden, COD_EMPR is the company, MEN_RESP is excluded by the caller and CALCULADO has no
    // column in the database. The remaining four are offered in this order.
    DatasetLocal() {
        campo("ACT_USUA", ftString);
        campo("CAS_CONT", ftInteger, fkData, false);
        campo("COD_EMPR", ftSmallint);
        campo("NOM_FILE", ftString);
        campo("MEN_RESP", ftString);
        campo("FEC_TRAN", ftDateTime);
        campo("COD_RESP", ftInteger);
        campo("CALCULADO", ftString, fkCalculated);
        campo("NOM_DEPA", ftString);
    }
};

// The names follow the statement. Without an alias they stay bare, with one they take its prefix,
// and in a join each takes the prefix it has in the select list, so NOM_DEPA becomes b.NOM_DEPA.
// The company filter uses the first table.
TEST(QbeBoton, FieldListFollowsTheStatementAndTheRules) {
    struct Caso {
        const char* nombre;
        const char* sql;
        bool auditor;
        QStringList campos;
        const char* tabla;
    } casos[] = {
        {"plain table",
         "SELECT * FROM GN_LGQIB WHERE COD_EMPR = 1",
         false,
         {"NOM_FILE", "FEC_TRAN", "COD_RESP", "NOM_DEPA"},
         "GN_LGQIB"},
        {"alias",
         "select * from GN_LGQIB L where L.COD_EMPR = 1",
         true,
         {"L.ACT_USUA", "L.NOM_FILE", "L.FEC_TRAN", "L.COD_RESP", "L.NOM_DEPA"},
         "L"},
        {"join",
         "Select\r\n a.ACT_USUA,a.CAS_CONT, a.COD_EMPR,a.NOM_FILE,a.MEN_RESP,a.FEC_TRAN,a.COD_RESP,\r\n"
         " b.NOM_DEPA\r\n from GN_LGQIB a, GN_DEQIB b\r\nwhere a.COD_EMPR = b.COD_EMPR",
         false,
         {"a.NOM_FILE", "a.FEC_TRAN", "a.COD_RESP", "b.NOM_DEPA"},
         "a"},
    };
    for (const Caso& c : casos) {
        DatasetLocal l;
        // Inicializar reads the table, the aliases and the base statement from this text, so it
        // must be set first. The data set does not need to be open.
        l.ds->SetCommandText(QString::fromUtf8(c.sql));
        // The button is declared after its owner, so it is destroyed first.
        TKSDBQbe qbe(&l.owner);
        qbe.SetDataset(l.ds);
        // The blank at the end is deliberate: the name must still match the field MEN_RESP.
        qbe.ExcluirCampos().Add(QStringLiteral("MEN_RESP "));
        qbe.Inicializar(c.auditor);
        QStringList campos;
        for (const auto& e : qbe.Campos()) campos << e.CAMPO;
        EXPECT_EQ(campos, c.campos) << c.nombre;
        EXPECT_EQ(qbe.TablaEmpresa(), QString::fromUtf8(c.tabla)) << c.nombre;
        EXPECT_EQ(qbe.SQLOrig(), QString::fromUtf8(c.sql)) << c.nombre;
        // A hidden CAS_CONT is excluded.
        EXPECT_GE(qbe.ExcluirCampos().IndexOf(QStringLiteral("CAS_CONT")), 0) << c.nombre;
        QStringList tipos;
        for (const auto& e : qbe.Campos()) tipos << e.TIPO;
        // The letters follow the field order: NOM_FILE S, FEC_TRAN D, COD_RESP I, NOM_DEPA S. An
        // auditor gets one more S in front for ACT_USUA.
        EXPECT_EQ(tipos.join(QString()), c.auditor ? QStringLiteral("SSDIS") : QStringLiteral("SDIS")) << c.nombre;
        EXPECT_EQ(qbe.Campos().front().DESCRIPCION.left(2), QStringLiteral("L_")) << c.nombre;
    }
}

TEST(QbeBoton, ConstructionAndTheWhereStart) {
    TComponent owner;
    TKSDBQbe qbe(&owner);
    EXPECT_EQ(qbe.Width(), 28);
    EXPECT_EQ(qbe.Height(), 28);
    EXPECT_TRUE(qbe.Flat());
    EXPECT_EQ(qbe.GlyphResource(), QStringLiteral("QBE"));
    EXPECT_EQ(qbe.NumGlyphs(), 2);
    EXPECT_EQ(qbe.Hint(), QStringLiteral("Query By Example"));
    EXPECT_TRUE(qbe.PermiteFiltro());
    struct Caso {
        const char* empresa;
        int tag;
        bool where;
    } casos[] = {
        {"", 0, true}, {"0", 0, true}, {"1", 0, false}, {"0", 1, false}, {"", 1, false},
    };
    // The user's conditions start with WHERE only if nothing before them brings one: no company to
    // filter by, given as "" or "0", and tag 0. With company 1 the company filter writes the
    // WHERE, and with tag 1 the base statement has it.
    for (const Caso& c : casos) {
        qbe.SetCodEmpr(QLatin1String(c.empresa));
        qbe.SetTag(c.tag);
        EXPECT_EQ(qbe.IniciaConWhere(), c.where) << c.empresa << " " << c.tag;
    }
}

// ---------------------------------------------------------------- on the application server

class QbeServidorTest : public LgqibServerTest {
protected:
    // A skip in the base SetUp does not end this function, so it is checked before connecting.
    void SetUp() override {
        LgqibServerTest::SetUp();
        if (IsSkipped()) return;
        conn = Connect(&owner);
        ds = new SClientDataSet(&owner);
        ds->SetRemoteServer(conn);
        ds->SetProviderName(QStringLiteral("DtsPTemporal"));
    }
    TComponent owner;
    SDCOMConnection* conn = nullptr;
    SClientDataSet* ds = nullptr;
};

// The statement is the base without its trailing blanks, then the company filter, then the
// condition. Tag 0 starts the filter with WHERE and tag 1 with AND. An alias is written in
// capitals there, so l becomes L.COD_EMPR. Company "0" adds no filter, and the condition brings
// its own WHERE.
TEST_P(QbeServidorTest, CompanyFilterAndTheDatabaseError) {
    struct Caso {
        const char* nombre;
        const char* sql;
        int tag;
        const char* empresa;
        const char* condicion;
        const char* esperado;
    } casos[] = {
        {"no where, no alias", "SELECT COD_EMPR, RMT_LOGE FROM GN_LGQIB  ", 0, "1", " AND 1=0",
         "SELECT COD_EMPR, RMT_LOGE FROM GN_LGQIB WHERE COD_EMPR = 1 AND 1=0"},
        {"where and alias", "select l.COD_EMPR, l.RMT_LOGE from GN_LGQIB l where l.RMT_LOGE > 0", 1, "2", " AND 1=0",
         "select l.COD_EMPR, l.RMT_LOGE from GN_LGQIB l where l.RMT_LOGE > 0 AND L.COD_EMPR = 2 AND 1=0"},
        {"all companies", "SELECT COD_EMPR FROM GN_LGQIB", 0, "0", " WHERE 1=0",
         "SELECT COD_EMPR FROM GN_LGQIB WHERE 1=0"},
        {"condition", "SELECT COD_EMPR, RMT_LOGE FROM GN_LGQIB", 0, "1", " and (RMT_LOGE > 0)",
         "SELECT COD_EMPR, RMT_LOGE FROM GN_LGQIB WHERE COD_EMPR = 1 and (RMT_LOGE > 0)"},
    };
    for (const Caso& c : casos) {
        ds->Close();
        ds->SetCommandText(QString::fromUtf8(c.sql));
        TKSDBQbe qbe(&owner);
        qbe.SetDataset(ds);
        qbe.SetTag(c.tag);
        qbe.Inicializar(false);
        qbe.SetCodEmpr(QLatin1String(c.empresa));
        int llamadas = 0;
        // The event lets a form set parameters, and it must come once per run. The counter is
        // checked before the second run, which would raise it again.
        qbe.OnSetupParametros = [&](TObject* s) {
            EXPECT_EQ(s, &qbe);
            ++llamadas;
        };
        qbe.Kquery(QString::fromUtf8(c.condicion));
        EXPECT_EQ(Trim(ds->CommandText()).toStdString(), c.esperado) << c.nombre;
        EXPECT_TRUE(ds->Active()) << c.nombre;
        EXPECT_EQ(llamadas, 1) << c.nombre;
        // Running it again starts from the base statement.
        qbe.Kquery(QString::fromUtf8(c.condicion));
        EXPECT_EQ(Trim(ds->CommandText()).toStdString(), c.esperado) << c.nombre;
    }

    ds->Close();
    ds->SetCommandText(QStringLiteral("SELECT COD_EMPR FROM GN_LGQIB"));
    TKSDBQbe qbe(&owner);
    qbe.SetDataset(ds);
    qbe.Inicializar(false);
    try {
        // No company and no tag are set, so the condition follows the base directly. Its column
        // does not exist, and the error from the database has to reach the caller.
        qbe.Kquery(QStringLiteral(" WHERE (NO_EXISTE = 1)"));
        ADD_FAILURE() << "the statement should be refused";
    } catch (const EDatabaseError& e) {
        // The statement that failed is added behind the database's own message. The size check
        // makes sure that this message is still in front of it.
        const QString cola =
            QStringLiteral("\rCriterio de Busqueda :\rSELECT COD_EMPR FROM GN_LGQIB WHERE (NO_EXISTE = 1)");
        EXPECT_TRUE(Trim(e.Message).endsWith(cola)) << e.Message.toStdString();
        EXPECT_GT(e.Message.size(), cola.size());
    }
}

// The integration log form with the rights of the login answer set by the test.
class TFrmLogPrueba : public TFrmGnLgqib {
public:
    using TFrmGnLgqib::TFrmGnLgqib;
    // An empty text keeps the rights the server returned.
    QString Permisos;

protected:
    // The real login runs first, so the connection and the rest of the answer are genuine. Only
    // element 11, the rights, is replaced before the form reads it.
    int LlamarProgramLogin(const Variant& in, Variant& out, QString& error) override {
        const int r = TFrmGnLgqib::LlamarProgramLogin(in, out, error);
        if (!Permisos.isEmpty()) out[11] = Variant(Permisos);
        return r;
    }
};

// The integration log form: empty on each company, filled through the button.
class QbeFormaLogTest : public LgqibServerTest {
protected:
    // The form takes its connection data from these globals, so they must be filled before it is
    // created. The drive variable keeps saved queries in a temporary folder.
    void SetUp() override {
        LgqibServerTest::SetUp();
        if (IsSkipped()) return;
        gStTipoConexion = QStringLiteral("DCOM");
        gStServidor = QStringLiteral("127.0.0.1");
        gStUsuarioHost = QStringLiteral("ADMIN");
        gStClaveHost = kgtest::kTestPassword;
        gStServerGUID = kStServerGUID;
        gStServerName = kStServerName;
        gStServerGUIDNet = kStServerGUIDNet;
        gStServerNameNet = kStServerNameNet;
        gStPublicKeyToken = kStPublicKeyToken;
        m_drive = qgetenv("VEXTOR_DRIVE_C");
        qputenv("VEXTOR_DRIVE_C", m_dir.path().toLocal8Bit());
    }
    // The form is deleted before the data module it was built on, and both before the server
    // fixture ends. A test that did not open the form has null pointers here, which delete
    // accepts.
    void TearDown() override {
        delete form;
        delete dtm;
        qputenv("VEXTOR_DRIVE_C", m_drive);
        LgqibServerTest::TearDown();
    }
    // The statement is copied before FormCreate, because opening the form adds the company filter
    // to it. FormCreate is called by hand since the form is built directly. Calls is emptied at
    // the end so that later counts cover only the user's actions.
    void abrir(const QString& permisos) {
        gStPermisosHost = QStringLiteral("1CSSSSSSSSS");
        dtm = new TDtmGnLgqib(&owner);
        auto* f = new TFrmLogPrueba(&owner, dtm);
        f->Permisos = permisos;
        form = f;
        sqlBase = dtm->SClntDtStGnLgqib->SQL()->ToStringList();
        form->FormCreate(form);
        ASSERT_TRUE(form->DCOMCnction->Connected());
        ui.Calls.clear();
    }
    // Counts the rows straight from the database with the base statement, without the button, so
    // the expected number does not depend on the code under test. The base already has a WHERE, so
    // the company is added with "and".
    int filasEmpresa(int empresa, const QString& extra = QString()) {
        QString sql = sqlBase.join(QStringLiteral("\n")) + QStringLiteral(" and a.COD_EMPR = %1").arg(empresa) + extra;
        return int(Query(sql).rows.size());
    }
    QTemporaryDir m_dir;
    QByteArray m_drive;
    TScriptedInteraction ui;
    TComponent owner;
    TDtmGnLgqib* dtm = nullptr;
    TFrmGnLgqib* form = nullptr;
    QStringList sqlBase;
};

TEST_P(QbeFormaLogTest, EmptyOnEachCompanyThenTheUsersQuery) {
    abrir(QStringLiteral("1CSSSSSSSSS"));
    SClientDataSet* log = dtm->SClntDtStGnLgqib;
    TKSDBQbe* qbe = form->DBQbe1;
    ASSERT_NE(qbe, nullptr);
    EXPECT_EQ(qbe->Dataset(), log);
    EXPECT_TRUE(qbe->Enabled());
    EXPECT_TRUE(qbe->PermiteFiltro());
    EXPECT_EQ(qbe->FormatoFecha(), FormatSettings().ShortDateFormat);
    EXPECT_EQ(qbe->CodEmpr(), QStringLiteral("1"));
    // The message text and the company must not be offered. Every name needs a prefix because the
    // base statement uses table aliases.
    for (const auto& c : qbe->Campos()) {
        EXPECT_NE(c.CAMPO, QStringLiteral("a.MEN_RESP"));
        EXPECT_NE(c.CAMPO, QStringLiteral("a.COD_EMPR"));
        EXPECT_TRUE(c.CAMPO.contains(QLatin1Char('.'))) << c.CAMPO.toStdString();
    }

    // The first open and every company change leave the grid empty.
    const QString base = Trim(qbe->SQLOrig());
    ASSERT_TRUE(log->Active());
    EXPECT_EQ(log->RecordCount(), 0);
    // The condition 1=0 matches no row, so the data set is open with its columns but empty until
    // the user asks for data.
    EXPECT_EQ(Trim(log->CommandText()), base + QStringLiteral(" AND A.COD_EMPR = 1 AND 1=0"));
    ASSERT_TRUE(form->cmbEmpresa->SeleccionarCodigo(QStringLiteral("2")));
    form->cmbEmpresaChange(form->cmbEmpresa);
    EXPECT_EQ(Trim(log->CommandText()), base + QStringLiteral(" AND A.COD_EMPR = 2 AND 1=0"));
    EXPECT_EQ(log->RecordCount(), 0);
    ASSERT_TRUE(form->cmbEmpresa->SeleccionarCodigo(QStringLiteral("1")));
    form->cmbEmpresaChange(form->cmbEmpresa);

    // The user opens the dialog and accepts it without conditions.
    const int esperadas = filasEmpresa(1);
    // Without this, an empty table would make the row comparison below pass with 0 on both sides.
    ASSERT_GT(esperadas, 0);
    ui.Answers = {mrYes};
    ui.OnModalForm = [](TCustomForm* f) {
        auto* q = dynamic_cast<TKQBE*>(f);
        ASSERT_NE(q, nullptr);
        q->BtnAceptar->Click();
    };
    qbe->Click();
    ASSERT_EQ(ui.Count(QStringLiteral("message")), 1);
    EXPECT_EQ(ui.Last().Text, QStringLiteral("Consulta Todos los Registros ?"));
    ASSERT_TRUE(log->Active());
    EXPECT_EQ(log->RecordCount(), esperadas);
    // The count alone would not show whether the rows belong to the selected company, so each one
    // is checked.
    for (log->First(); !log->Eof(); log->Next())
        EXPECT_EQ(log->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger(), 1);
    EXPECT_EQ(form->DBGFrm->DataSource()->DataSet(), log);

    // A condition and a sort order narrow and order the rows.
    ui.Calls.clear();
    ui.OnModalForm = [](TCustomForm* f) {
        auto* q = static_cast<TKQBE*>(f);
        // The row is found by its field name, so a change in the order of the fields does not
        // break the search. It must be made current before POrdenar, which sorts by the selected
        // row.
        for (int r = 1; r < q->StrGrdQBE->RowCount(); ++r)
            if (q->StrGrdQBE->Cells(3, r) == QLatin1String("a.RMT_LOGE")) {
                q->StrGrdQBE->SetCells(1, r, QStringLiteral("> 1"));
                q->StrGrdQBE->Table()->setCurrentCell(r, 1);
                q->RgOrden->SetItemIndex(1);
                q->POrdenar();
            }
        q->BtnAceptar->Click();
    };
    qbe->Click();
    EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);
    EXPECT_EQ(log->RecordCount(), filasEmpresa(1, QStringLiteral(" and a.RMT_LOGE > 1")));
    EXPECT_TRUE(Trim(log->CommandText())
                    .endsWith(QStringLiteral(" AND A.COD_EMPR = 1 and (a.RMT_LOGE > 1) order by a.RMT_LOGE DESC")))
        << log->CommandText().toStdString();
    // Starting at the largest int lets the first row pass. Each row may equal the one before it
    // but not exceed it, which is what a descending sort gives.
    int previo = INT_MAX;
    for (log->First(); !log->Eof(); log->Next()) {
        const int r = log->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();
        EXPECT_GT(r, 1);
        EXPECT_LE(r, previo);
        previo = r;
    }
}

TEST_P(QbeFormaLogTest, DisabledWithoutTheQueryRight) {
    // This text differs from the full rights only in its sixth character, N instead of S, and that
    // alone turns the button off.
    abrir(QStringLiteral("1CSSSNSSSSS"));
    EXPECT_FALSE(form->DBQbe1->Enabled());
}

// Each suite runs once on each database, so the statements and the error text must hold on both.
INSTANTIATE_TEST_SUITE_P(Backends, QbeServidorTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, QbeFormaLogTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

} // namespace
