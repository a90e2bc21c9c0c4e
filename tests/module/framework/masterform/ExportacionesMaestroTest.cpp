// The master form's Excel command with the module's export query: the query
// built from the master's condition and sort, the level-name fields, the
// messages with their prefix; the workbook read back by openpyxl.
#include "module/dialogs/DGnArbol.h"
#include "module/exports/UGnExcex.h"
#include "module/framework/masterform/ExportacionesMaestro.h"
#include "platform/office/Excel.h"
#include "tests/module/framework/masterform/MasterFormFixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace kgtest;

namespace {

// The initializer runs before main, so the environment is registered before RUN_ALL_TESTS starts.
// GoogleTest takes ownership of the object and deletes it; the pointer only gives the call a place
// at namespace scope and must not be deleted here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

// Each TEST_P on this fixture runs once for each backend listed at the end, so what it expects
// must hold on both servers. The helpers work on the form the test passes in and keep no state of
// their own.
class ExportacionesMaestroTest : public MasterFormTest {
protected:
    // Reopens the master on `sql` for the current company.
    void AbrirMaestro(TFormaPrueba& f, const QString& sql) {
        // The dataset is closed before its text changes, and the old parameters are cleared before
        // the new text is parsed, so none survives from the previous query. `sql` must contain at
        // least one parameter and the company must be the first, because Items(0) is typed and
        // filled below without a check.
        f.Maestro->Close();
        f.Maestro->SetCommandText(sql);
        f.Maestro->Params().Clear();
        f.Maestro->Params().ParseSQL(sql, true);
        f.Maestro->Params().Items(0)->DataType = ftSmallint;
        f.Maestro->Params().Items(0)->SetValue(Variant(std::int16_t(Application()->Tag())));
        f.Maestro->Open();
    }
    // The message of the Excel command, empty when it raised none.
    QString Excel(TFormaPrueba& f) {
        // Only the library's Exception becomes a return value; anything else leaves the helper and
        // fails the test. The callers compare the text, so an empty result stands for a click that
        // went through.
        try {
            f.SpBExcelClick(nullptr);
        } catch (const Exception& e) {
            return e.Message;
        }
        return QString();
    }
};

// Title, number of rows and the header row of the first sheet.
QJsonObject LeerLibro(const QString& file) {
    // The script prints one JSON object. max_row counts the header too, so a sheet with 8 data
    // rows reports 9.
    const char* script = R"PY(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps({"title": ws.title, "rows": ws.max_row, "header": [c.value for c in ws[1]]}))
)PY";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    // These checks don't stop the function. If Python is missing or fails, the output doesn't
    // parse, the returned object is empty and the caller's comparisons fail as well.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// The split ignores the case of the keywords but keeps the text as written, and trims both parts:
// in the second row the double space before "order by" and the blank at the end are gone. A query
// without ORDER BY gives an empty sort.
TEST(PartirConsulta, ConditionAndSortOfTheMasterQuery) {
    struct Case {
        const char* sql;
        const char* condicion;
        const char* orden;
    } cases[] = {
        {"SELECT A FROM T WHERE A = 1 ORDER BY A", "WHERE A = 1", "ORDER BY A"},
        {"select a from t where a = 1  order by a desc ", "where a = 1", "order by a desc"},
        {"SELECT A FROM T WHERE A = 1", "WHERE A = 1", ""},
        // without WHERE the whole text is the condition part
        {"SELECT A FROM T ORDER BY A", "SELECT A FROM T", "ORDER BY A"},
    };
    for (const auto& c : cases) {
        QString condicion, orden;
        PPartirConsultaMaestra(QLatin1String(c.sql), condicion, orden);
        EXPECT_EQ(condicion, QLatin1String(c.condicion)) << c.sql;
        EXPECT_EQ(orden, QLatin1String(c.orden)) << c.sql;
    }
}

TEST_P(ExportacionesMaestroTest, ExportQueryTakesTheMasterConditionAndLabels) {
    // This is the one test here that registers Excel, since it is the one that accepts the chooser
    // and gets as far as a workbook. The others cancel the chooser or end with a message.
    RegisterExcelApplication();
    TFormaPrueba& f = Mostrar();
    AbrirMaestro(f, QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE FROM GN_LGQIB L WHERE L.COD_EMPR = "
                                   ":P_COD_EMPR ORDER BY L.RMT_LOGE DESC"));
    // Taken before the export, as the workbook must later have this many rows plus the header.
    const int filas = f.Maestro->RecordCount();
    ASSERT_GT(filas, 0);
    // The label and the visibility are set on the master, while the export query lists the same
    // fields in another order, with COD_EMPR last instead of first. The chooser can show
    // "RMT_LOGE,Archivo" only if the settings are carried over by field name, not by position.
    f.Maestro->FieldByName(QStringLiteral("NOM_FILE"))->SetDisplayLabel(QStringLiteral("Archivo"));
    f.Maestro->FieldByName(QStringLiteral("COD_EMPR"))->SetVisible(false);
    f.gStSqlExcel = QStringLiteral("SELECT L.RMT_LOGE, L.NOM_FILE, L.COD_EMPR FROM GN_LGQIB L");
    QString consulta;
    // Runs while the chooser is open. ASSERT_NE inside the lambda leaves the lambda, not the test,
    // so a wrong form shows up as a failure here and again in the checks after the click.
    ui->OnModalForm = [&](TCustomForm* form) {
        auto* chooser = dynamic_cast<TFrmExcelex*>(form);
        ASSERT_NE(chooser, nullptr);
        // Read now because the dataset is closed again by the time the click returns.
        consulta = f.CdsTmpExpExcel->CommandText();
        // the master's labels and visibility
        EXPECT_EQ(chooser->LstCdgDatos->Items().CommaText(), QStringLiteral("RMT_LOGE,Archivo"));
        // All the offered fields are associated before the form is accepted, so the workbook's
        // header must hold exactly the two visible ones.
        chooser->SpdBttnAsociaTodoClick(nullptr);
        chooser->SetModalResult(mrOk);
    };
    EXPECT_EQ(Excel(f), QString());
    // The export query has no WHERE or ORDER BY of its own: the master's condition is added to its
    // line and the master's sort follows on a line of its own. The :P_COD_EMPR parameter stays in
    // the text and is not replaced by its value.
    EXPECT_EQ(consulta.toStdString(),
              std::string("SELECT L.RMT_LOGE, L.NOM_FILE, L.COD_EMPR FROM GN_LGQIB L WHERE L.COD_EMPR = "
                          ":P_COD_EMPR\r\n  ORDER BY L.RMT_LOGE DESC\r\n")); // the SQL lines end in a line break
    EXPECT_FALSE(f.CdsTmpExpExcel->Active()) << "closed at the end";
    // The exported file is opened through one "shell" interaction whose Text is the path of the
    // workbook. The test reads that file and removes it at the end.
    ASSERT_EQ(ui->Count(QStringLiteral("shell")), 1);
    const QJsonObject libro = LeerLibro(ui->Last().Text);
    EXPECT_EQ(libro[QStringLiteral("title")].toString(), QStringLiteral("Vextor - KGnLgqib"));
    EXPECT_EQ(libro[QStringLiteral("rows")].toInt(), filas + 1);
    EXPECT_EQ(libro[QStringLiteral("header")].toVariant().toStringList(),
              QStringList({QStringLiteral("RMT_LOGE"), QStringLiteral("Archivo")}));
    QFile::remove(ui->Last().Text);
}

TEST_P(ExportacionesMaestroTest, ExportQueryMessages) {
    TFormaPrueba& f = Mostrar();
    const QString maestro =
        QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE FROM GN_LGQIB L WHERE L.COD_EMPR = :P_COD_EMPR");
    const QString prefijo = QStringLiteral("Error al Exportar a Excel: ");
    // Closed master: the plain message, before any query.
    f.gStSqlExcel = QStringLiteral("SELECT L.RMT_LOGE FROM GN_LGQIB L");
    f.Maestro->Close();
    EXPECT_EQ(Excel(f), QStringLiteral("No ha seleccionado registros para Exportar."));
    AbrirMaestro(f, maestro);
    // The master must have rows here; otherwise the cases below could stop at the plain message
    // checked above instead of reaching the export query.
    ASSERT_GT(f.Maestro->RecordCount(), 0);
    // An empty `message` means that just the prefix is checked, because the rest is the server's
    // own error text, which differs between SQLite and PostgreSQL. The "no rows" query joins the
    // log to itself at a distance of 1000000 in RMT_LOGE, which no pair of test rows has.
    struct Case {
        const char* name;
        QString export_;
        QString master; // empty: the master's own text
        QString message;
    } cases[] = {
        {"field missing from the master", QStringLiteral("SELECT L.RMT_LOGE, L.MEN_RESP FROM GN_LGQIB L"), QString(),
         prefijo + QStringLiteral("La estructura de Dataset de exportación no es igual al Dataset principal. Valide "
                                  "por favor.")},
        {"no rows",
         QStringLiteral("SELECT L.RMT_LOGE FROM GN_LGQIB L INNER JOIN GN_LGQIB X ON X.COD_EMPR = L.COD_EMPR "
                        "AND X.RMT_LOGE = L.RMT_LOGE + 1000000"),
         QString(), prefijo + QStringLiteral("No se han encontrado registros para exportar.")},
        // a master text without WHERE becomes the condition part: the server refuses the query
        {"master without WHERE", QStringLiteral("SELECT L.RMT_LOGE FROM GN_LGQIB L"),
         QStringLiteral("SELECT L.RMT_LOGE FROM GN_LGQIB L"), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.gStSqlExcel = c.export_;
        // The qualified name calls TClientDataSet's own version directly, past any override in the
        // master's class. The normal text is put back at the end of the turn, so a case added
        // later starts from the query with WHERE.
        if (!c.master.isEmpty()) f.Maestro->TClientDataSet::SetCommandText(c.master);
        const QString m = Excel(f);
        EXPECT_TRUE(m.startsWith(prefijo)) << m.toStdString();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(m, c.message);
        }
        EXPECT_FALSE(f.CdsTmpExpExcel->Active());
        if (!c.master.isEmpty()) f.Maestro->TClientDataSet::SetCommandText(maestro);
    }
    // Counted over the whole test: each of these errors comes before the chooser would open.
    EXPECT_EQ(ui->Count(QStringLiteral("form")), 0) << "no chooser was shown";
}

// COD_NIV1 to COD_NIV7: the level-name fields, filled from the organisation
// data module by the calculated-fields handler; with only some levels the
// fields are there but stay empty.
TEST_P(ExportacionesMaestroTest, LevelFieldsOfTheExportQuery) {
    TFormaPrueba& f = Mostrar();
    // consulta(3) gives "..., L.NOM_FILE AS COD_NIV1, L.NOM_FILE AS COD_NIV2, L.NOM_FILE AS
    // COD_NIV3 FROM GN_LGQIB L". All levels carry the same code, and RMT_NIVE repeats RMT_LOGE, so
    // the row's sequence serves as its node key.
    auto consulta = [](int niveles) {
        QString s = QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE, L.RMT_LOGE AS RMT_NIVE");
        for (int n = 1; n <= niveles; ++n) s += QStringLiteral(", L.NOM_FILE AS COD_NIV%1").arg(n);
        return s + QStringLiteral(" FROM GN_LGQIB L");
    };
    AbrirMaestro(f, consulta(7) + QStringLiteral(" WHERE L.COD_EMPR = :P_COD_EMPR ORDER BY L.RMT_LOGE"));
    ASSERT_GT(f.Maestro->RecordCount(), 0);
    f.Maestro->First();
    const int llave = f.Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();
    const QString codigo = f.Maestro->FieldByName(QStringLiteral("COD_NIV1"))->AsString();

    TDtmGnArbol arbol;
    // Builds one chain of seven nodes for the first row: key -1 under 0, -2 under -1, and so on to
    // level 7, whose key is the row's own RMT_LOGE under -6. The negative keys keep the upper
    // levels apart from a positive sequence. The name carries the code in brackets, and the field
    // is expected to show just "Nivel 1".
    for (int n = 1; n <= 7; ++n)
        arbol.PAgregarNodo(n == 7 ? llave : -n, n == 1 ? 0 : 1 - n, n, codigo,
                           QStringLiteral("[%1] Nivel %2").arg(codigo).arg(n));

    struct Case {
        const char* name;
        int niveles;
        TDtmGnArbol* modulo;
        QString nombre1; // DtfNmbNiv1 on the first row
        bool handler;
    } cases[] = {
        {"all seven levels", 7, &arbol, QStringLiteral("Nivel 1"), true},
        {"three levels", 3, &arbol, QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.DtmArbolNomina = c.modulo;
        f.gStSqlExcel = consulta(c.niveles);
        QStringList etiquetas;
        QString nombre1, codigos;
        bool handler = false;
        ui->OnModalForm = [&](TCustomForm* form) {
            auto* chooser = dynamic_cast<TFrmExcelex*>(form);
            ASSERT_NE(chooser, nullptr);
            TDataSet* ds = f.CdsTmpExpExcel;
            // Handler, values and labels are copied out while the chooser is open, as the dataset
            // is closed once the click ends. FindField is used for DtfCodNiveles because that
            // field may be absent: with three levels `codigos` stays empty.
            handler = bool(ds->OnCalcFields);
            ds->First();
            nombre1 = ds->FieldByName(QStringLiteral("DtfNmbNiv1"))->AsString();
            if (TField* t = ds->FindField(QStringLiteral("DtfCodNiveles"))) codigos = t->DisplayLabel();
            for (int i = 0; i < chooser->LstCdgDatos->Items().Count(); ++i)
                etiquetas << chooser->LstCdgDatos->Items().Strings(i);
            chooser->SetModalResult(mrCancel);
        };
        EXPECT_EQ(Excel(f), QString());
        EXPECT_EQ(handler, c.handler);
        EXPECT_EQ(nombre1, c.nombre1);
        for (int n = 1; n <= c.niveles; ++n)
            EXPECT_TRUE(etiquetas.contains(QStringLiteral("Nombre Nivel %1").arg(n))) << n;
        EXPECT_EQ(codigos, c.niveles == 7 ? QStringLiteral("Códigos de Nivel") : QString());
    }
    // Without the organisation module the handler raises its message.
    f.DtmArbolNomina = nullptr;
    f.gStSqlExcel = consulta(7);
    // The last callback holds references to variables of the finished loop, so it has to go before
    // the command runs again.
    ui->OnModalForm = nullptr;
    const QString m = Excel(f);
    EXPECT_TRUE(m.endsWith(QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor.")))
        << m.toStdString();
}

// The column sum over a joined master query: both tables have COD_EMPR, so
// only the main-table alias makes the sum's column unambiguous.
TEST_P(ExportacionesMaestroTest, ColumnSumOfAJoinedQueryTakesTheMainAlias) {
    TFormaPrueba& f = Mostrar();
    AbrirMaestro(f, QStringLiteral("SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE FROM GN_LGQIB L "
                                   "JOIN GN_EMPRE E ON E.COD_EMPR = L.COD_EMPR WHERE L.COD_EMPR = :P_COD_EMPR "
                                   "ORDER BY L.RMT_LOGE"));
    ASSERT_GT(f.Maestro->RecordCount(), 0);
    TField* campo = f.Maestro->FieldByName(QStringLiteral("COD_EMPR"));
    // The master is limited to one company, so each row adds the same number: company 1 with 8
    // rows gives 8. Taking the count from the joined query itself keeps this true whatever the
    // join returns.
    const double esperado = double(Application()->Tag()) * f.Maestro->RecordCount();
    const int antes = ui->Count(QStringLiteral("message"));
    // The alias is passed in lower case and comes out as "L" in the SUM, so the function puts it
    // in upper case.
    PSumatoriaColumna(f.CdsTemporal, f.Maestro, campo, QStringLiteral("l"));
    ASSERT_EQ(ui->Count(QStringLiteral("message")), antes + 1);
    EXPECT_EQ(ui->Last().Text, QStringLiteral("COD_EMPR : ") + FormatFloat(QStringLiteral("#,###.##"), esperado));
    EXPECT_EQ(f.CdsTemporal->CommandText().toStdString(),
              std::string(" SELECT SUM(L.COD_EMPR)\r\nFROM GN_LGQIB L JOIN GN_EMPRE E ON E.COD_EMPR = L.COD_EMPR "
                          "WHERE L.COD_EMPR = :P_COD_EMPR ")); // cut just before ORDER BY
    // Without the alias the server refuses the ambiguous column.
    EXPECT_ANY_THROW(PSumatoriaColumna(f.CdsTemporal, f.Maestro, campo, QString()));
    // The failed sum showed no message: the count is still the one left by the first call.
    EXPECT_EQ(ui->Count(QStringLiteral("message")), antes + 1);
}

// Picture of the Excel field chooser over the log's rows, two fields picked
// (run with --gtest_also_run_disabled_tests; KG_SCREENSHOT names the file,
// /tmp/exportar-excel.png by default).
TEST_P(ExportacionesMaestroTest, DISABLED_ScreenshotFieldChooser) {
    TFormaPrueba& f = Mostrar();
    f.AbrirTodo();
    ASSERT_GT(f.Maestro->RecordCount(), 0);
    ui->OnModalForm = [](TCustomForm* form) {
        auto* chooser = dynamic_cast<TFrmExcelex*>(form);
        ASSERT_NE(chooser, nullptr);
        chooser->LstCdgDatos->SetSelected(1, true);
        chooser->LstCdgDatos->SetSelected(2, true);
        chooser->SpdBttnAsociaUnoClick(nullptr);
        // The form must be shown and its pending events handled before the grab, or the picture
        // could miss the two fields just moved. Indexes start at 0, so these are the second and
        // third fields of the list.
        chooser->Show();
        Application()->ProcessMessages();
        const QString file = qEnvironmentVariable("KG_SCREENSHOT", QStringLiteral("/tmp/exportar-excel.png"));
        EXPECT_TRUE(chooser->Widget()->grab().save(file));
        chooser->SetModalResult(mrCancel);
    };
    f.SpBExcelClick(nullptr);
}

// The plain PartirConsulta test is outside this list and runs once, since it only splits text.
INSTANTIATE_TEST_SUITE_P(Backends, ExportacionesMaestroTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

} // namespace
