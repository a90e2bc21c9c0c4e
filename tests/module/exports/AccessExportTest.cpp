// Access export: the database file read back with sqlite3, the column
// definitions, the fill rules, an existing file refused and untouched, the
// dataset's handlers and position restored.
#include "module/exports/KAccessExport.h"
#include "module/exports/UGnExcex.h"
#include "module/framework/masterform/ExportacionesMaestro.h"
#include "platform/data/ClientDataSet.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Components.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include "tests/support/QtApplicationEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kgtest::QtApplicationEnvironment);

// Runs one sqlite3 command on the file; the output with '|' between columns.
QString Sqlite(const QString& file, const QString& sql) {
    QProcess p;
    // Nulls are printed as <null> so that they can be told from empty text.
    p.start(QStringLiteral("sqlite3"),
            {QStringLiteral("-batch"), QStringLiteral("-nullvalue"), QStringLiteral("<null>"), file, sql});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Trimming removes the final line break, but also blanks at either end of the output.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Every column type of the table, the ones without a column, a calculated field.
std::unique_ptr<TClientDataSet> Datos() {
    auto d = std::make_unique<TClientDataSet>();
    // The dataset's name becomes the name of the exported table.
    d->SetName(QStringLiteral("SClntDtStGnLgqib"));
    d->FieldDefs().Add(QStringLiteral("NOM_FILE"), ftString, 40);
    d->FieldDefs().Add(QStringLiteral("COD_EMPR"), ftSmallint);
    d->FieldDefs().Add(QStringLiteral("RMT_LOGE"), ftInteger);
    d->FieldDefs().Add(QStringLiteral("VAL_MONT"), ftFloat);
    d->FieldDefs().Add(QStringLiteral("FEC_DOCU"), ftDate);
    d->FieldDefs().Add(QStringLiteral("FEC_PROC"), ftDateTime);
    d->FieldDefs().Add(QStringLiteral("TXT_NOTA"), ftMemo);
    d->FieldDefs().Add(QStringLiteral("IMG_ARCH"), ftBlob);
    d->FieldDefs().Add(QStringLiteral("NOM_ANCH"), ftWideString, 20);
    d->FieldDefs().Add(QStringLiteral("VAL_BCD"), ftBCD);
    d->FieldDefs().Add(QStringLiteral("NUM_GRAN"), ftLargeint);
    // The fields are created from the definitions first, so the calculated field can be added
    // beside them before CreateDataSet fixes the structure.
    for (int i = 0; i < d->FieldDefs().Count(); ++i) d->FieldDefs().Items(i)->CreateField(d.get());
    auto* calc = new TStringField(d.get());
    calc->SetFieldName(QStringLiteral("NOM_CALC"));
    calc->SetFieldKind(fkCalculated);
    calc->SetDataSet(d.get());
    d->CreateDataSet();
    struct Row {
        const char* file;
        int empr, loge;
        double monto; // -1 = null
        // A date of 0 is 1899-12-30 at midnight and here means that the field is left unset. The
        // rows straddle that limit: 1899-12-29 is -1 and is exported empty, while 1899-12-30 plus
        // 0.5 is above 0 and is exported as 12:00.
        TDateTime docu, proc;
        const char* nota;
    } rows[] = {
        {"año.pdf", 1, 10, 1500.5, EncodeDate(2024, 3, 2), EncodeDate(2024, 3, 2) + 0.75, "primera"},
        {nullptr, 1, 11, -1, 0, EncodeDate(1899, 12, 29), nullptr},
        {"c.xml", 2, 12, 0, EncodeDate(1899, 12, 31), EncodeDate(1899, 12, 30) + 0.5, "tercera"},
    };
    for (const auto& r : rows) {
        d->Append();
        if (r.file) d->FieldByName(QStringLiteral("NOM_FILE"))->SetAsString(QString::fromUtf8(r.file));
        d->FieldByName(QStringLiteral("COD_EMPR"))->SetAsInteger(r.empr);
        d->FieldByName(QStringLiteral("RMT_LOGE"))->SetAsInteger(r.loge);
        // A zero amount is stored, unlike -1, so the third row checks that 0 is exported as a
        // value and not as null.
        if (r.monto >= 0) d->FieldByName(QStringLiteral("VAL_MONT"))->SetAsFloat(r.monto);
        if (r.docu != 0) d->FieldByName(QStringLiteral("FEC_DOCU"))->SetAsDateTime(r.docu);
        d->FieldByName(QStringLiteral("FEC_PROC"))->SetAsDateTime(r.proc);
        if (r.nota) d->FieldByName(QStringLiteral("TXT_NOTA"))->SetAsString(QLatin1String(r.nota));
        // The length is given explicitly so the content is exactly two bytes, read back as 0102.
        d->FieldByName(QStringLiteral("IMG_ARCH"))->SetAsBytes(QByteArray("\x01\x02", 2));
        d->FieldByName(QStringLiteral("NOM_ANCH"))->SetAsString(QStringLiteral("ancho"));
        // Needs more than 32 bits, so the shift is done on a long long.
        d->FieldByName(QStringLiteral("NUM_GRAN"))->SetAsLargeInt(1LL << 40);
        d->Post();
    }
    return d;
}

// Asks for more than can be exported. Of the 13 names only eight become columns; the wide string,
// BCD, large integer and calculated fields and the name that does not exist are skipped without an
// error.
QStringList Todos() {
    return {QStringLiteral("NOM_FILE"), QStringLiteral("COD_EMPR"), QStringLiteral("RMT_LOGE"),
            QStringLiteral("VAL_MONT"), QStringLiteral("FEC_DOCU"), QStringLiteral("FEC_PROC"),
            QStringLiteral("TXT_NOTA"), QStringLiteral("IMG_ARCH"), QStringLiteral("NOM_ANCH"),
            QStringLiteral("VAL_BCD"),  QStringLiteral("NUM_GRAN"), QStringLiteral("NOM_CALC"),
            QStringLiteral("NO_EXISTE")};
}

struct AccessExport : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The format settings are global, so changes made by another test are undone before each
        // one.
        FormatSettings() = TFormatSettings();
    }
    void Campos(TKAccessExport& e, const QStringList& names) {
        TStringList l;
        l.Assign(names);
        // The list is destroyed when this method returns, so the exporter has to keep its own copy
        // of the names.
        e.SetCampos(&l);
    }
    QTemporaryDir dir;
    TScriptedInteraction ui;
};

TEST_F(AccessExport, DatabaseFileReadBackWithSqlite3) {
    auto data = Datos();
    int antes = 0, calculos = 0;
    data->BeforeScroll = [&](TDataSet*) { ++antes; };
    data->OnCalcFields = [&](TDataSet*) { ++calculos; };
    // Starts away from the first record so that the move made by the export can be seen.
    data->SetRecNo(2);
    for (const char* ext : {"accdb", "mdb"}) {
        SCOPED_TRACE(ext);
        const QString file = dir.filePath(QStringLiteral("log.") + QLatin1String(ext));
        ui.Files.push_back(file);
        TKAccessExport e;
        EXPECT_EQ(e.SaveDialog()->DefaultExt(), QStringLiteral("accdb"));
        e.Dataset = data.get();
        Campos(e, Todos());
        // Placing the cursor on record 2 also runs the handler, so the count is cleared just
        // before the export.
        antes = 0;
        e.ExportarDataSet();
        ASSERT_EQ(ui.Last().Kind, QStringLiteral("save"));
        EXPECT_EQ(ui.Last().Filter, QStringLiteral("Base de Datos Microsoft Access 2007 - 2013 (*.accdb)|*.accdb|Base "
                                                   "de Datos Microsoft Access 2002-2003 (*.mdb)|*.mdb"));
        EXPECT_EQ(ui.Count(QStringLiteral("message")), 0) << "success shows nothing";
        // The same format under either name.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.read(16).startsWith("SQLite format 3"));
        EXPECT_EQ(Sqlite(file, QStringLiteral(".tables")), QStringLiteral("SClntDtStGnLgqib"));
        // The definitions keep the Access type names as written, in the order in which the fields
        // were requested.
        EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT sql FROM sqlite_master")),
                  QStringLiteral("CREATE TABLE SClntDtStGnLgqib (NOM_FILE VARCHAR (40),COD_EMPR SMALLINT,RMT_LOGE "
                                 "INTEGER,VAL_MONT DOUBLE,FEC_DOCU DATETIME,FEC_PROC DATETIME,TXT_NOTA "
                                 "MEMO,IMG_ARCH LONGBINARY)"));
        EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT name || ' ' || type FROM pragma_table_info('SClntDtStGnLgqib')")),
                  QStringLiteral("NOM_FILE VARCHAR (40)\nCOD_EMPR SMALLINT\nRMT_LOGE INTEGER\nVAL_MONT DOUBLE\n"
                                 "FEC_DOCU DATETIME\nFEC_PROC DATETIME\nTXT_NOTA MEMO\nIMG_ARCH LONGBINARY"));
        // The typeof column shows that the amounts are stored as numbers and the missing one as a
        // real null. The time 0.75 is three quarters of a day, hence 18:00:00.
        EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT NOM_FILE, COD_EMPR, RMT_LOGE, VAL_MONT, typeof(VAL_MONT), "
                                              "FEC_DOCU, FEC_PROC, TXT_NOTA, hex(IMG_ARCH) FROM SClntDtStGnLgqib "
                                              "ORDER BY rowid")),
                  QStringLiteral("año.pdf|1|10|1500.5|real|2024-03-02 00:00:00|2024-03-02 18:00:00|primera|0102\n"
                                 // a null amount stays null; dates at or before 1899-12-30 stay empty
                                 "<null>|1|11|<null>|null|<null>|<null>|<null>|0102\n"
                                 "c.xml|2|12|0.0|real|1899-12-31 00:00:00|1899-12-30 12:00:00|tercera|0102"));
        // Handlers back, the dataset on its first record, controls enabled.
        EXPECT_TRUE(bool(data->BeforeScroll));
        EXPECT_TRUE(bool(data->OnCalcFields));
        // There was no AfterScroll handler before, and the restore must not leave one behind.
        EXPECT_FALSE(bool(data->AfterScroll));
        EXPECT_EQ(antes, 1) << "only the final move to the first record runs the handler";
        EXPECT_EQ(data->RecNo(), 1);
        EXPECT_FALSE(data->ControlsDisabled());
        // Moves off the first record again for the pass with the second extension.
        data->SetRecNo(2);
    }
}

TEST_F(AccessExport, ExistingFileIsRefusedAndLeftAlone) {
    auto data = Datos();
    const QString file = dir.filePath(QStringLiteral("existe.accdb"));
    {
        // The inner block closes the file, so its content is written out before the export looks
        // at it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("datos del usuario");
    }
    ui.Files.push_back(file);
    TKAccessExport e;
    e.Dataset = data.get();
    Campos(e, Todos());
    data->SetRecNo(3);
    try {
        e.ExportarDataSet();
        ADD_FAILURE() << "an existing file was accepted";
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message,
                  QStringLiteral("El archivo de base de datos \"%1\" ya existe. Elija otro nombre.").arg(file));
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("datos del usuario"));
    EXPECT_FALSE(data->ControlsDisabled());
    // The check for an existing file comes before the dataset is touched, so the position stays at
    // 3 instead of moving to 1 as it does after an export or a later failure.
    EXPECT_EQ(data->RecNo(), 3) << "refused before any work";
}

// Errors of the table creation and filling: wrapped as general errors, with
// handlers, position and controls restored.
TEST_F(AccessExport, ProviderErrorsRestoreTheDataset) {
    auto data = Datos();
    int despues = 0;
    data->AfterScroll = [&](TDataSet*) { ++despues; };
    struct Case {
        const char* name;
        const char* dataset;
        QStringList campos;
    } cases[] = {
        {"reserved word as table name", "Table", {QStringLiteral("NOM_FILE")}},
        {"no column at all", "SinColumnas", {QStringLiteral("NUM_GRAN")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name goes into the CREATE TABLE statement, where Table is a reserved word and makes
        // it fail. The second case fails for another reason: its only field has no column type.
        data->SetName(QLatin1String(c.dataset));
        data->SetRecNo(2);
        // Each case uses its own file name, since an existing file would be refused before
        // reaching the error under test.
        ui.Files.push_back(dir.filePath(QLatin1String(c.dataset) + QStringLiteral(".accdb")));
        TKAccessExport e;
        e.Dataset = data.get();
        Campos(e, c.campos);
        EXPECT_THROW(e.ExportarDataSet(), Exception);
        EXPECT_TRUE(bool(data->AfterScroll));
        // After a failure the dataset ends on its first record, not on record 2 where it was.
        EXPECT_EQ(data->RecNo(), 1);
        EXPECT_FALSE(data->ControlsDisabled());
    }
}

TEST_F(AccessExport, CancellingTheDialogDoesNothing) {
    auto data = Datos();
    data->SetRecNo(2);
    // An empty name stands for a cancelled dialog.
    ui.Files.push_back(QString());
    TKAccessExport e;
    e.Dataset = data.get();
    Campos(e, Todos());
    e.ExportarDataSet();
    EXPECT_EQ(data->RecNo(), 2);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// The chooser's Access fill leaves out blobs, memos and non-data fields; the
// command checks for rows first.
TEST_F(AccessExport, ChooserAndCommand) {
    auto data = Datos();
    {
        TFrmExcelex f;
        f.FUsuario = QStringLiteral("A");
        f.LlenarParaAccess(data.get());
        // The list still offers NOM_ANCH, VAL_BCD and NUM_GRAN, which the exporter gives no
        // column; the two filters are separate.
        EXPECT_EQ(f.LstCdgDatos->Codigos().CommaText(),
                  QStringLiteral("NOM_FILE,COD_EMPR,RMT_LOGE,VAL_MONT,FEC_DOCU,FEC_PROC,NOM_ANCH,VAL_BCD,NUM_GRAN"));
    }
    try {
        // A null dataset is reported with the same message as having no records, before any dialog
        // is opened.
        PExportarAccess(nullptr, QStringLiteral("C"));
        ADD_FAILURE() << "no error without a dataset";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("No ha seleccionado registros para Exportar."));
    }
    const QString file = dir.filePath(QStringLiteral("elegidos.accdb"));
    ui.Files.push_back(file);
    // Runs while the chooser is modal and plays the user's part; the assertion on the cast leaves
    // only this callback when it fails.
    ui.OnModalForm = [](TCustomForm* form) {
        auto* f = dynamic_cast<TFrmExcelex*>(form);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Caption(), QStringLiteral("Vextor RUD - Exportar MS Access"));
        // The third field is picked before the first, and the columns follow the order of picking:
        // RMT_LOGE comes first, so a row reads 10|año.pdf. Taking the later index first also means
        // that index 0 still refers to NOM_FILE.
        f->LstCdgDatos->SetSelected(2, true);
        f->SpdBttnAsociaUnoClick(nullptr);
        f->LstCdgDatos->SetSelected(0, true);
        f->SpdBttnAsociaUnoClick(nullptr);
        f->SetModalResult(mrOk);
    };
    PExportarAccess(data.get(), QStringLiteral("C"));
    EXPECT_EQ(Sqlite(file, QStringLiteral("SELECT * FROM SClntDtStGnLgqib ORDER BY rowid")),
              QStringLiteral("10|año.pdf\n11|<null>\n12|c.xml"));
}

} // namespace
