// Excel export: validation, the automation path and the provider path, each
// workbook read back by openpyxl.
#include "module/exports/UGnExcex.h"
#include "module/exports/scExcelExport.h"
#include "module/framework/masterform/ExportacionesMaestro.h"
#include "platform/data/ClientDataSet.h"
#include "platform/office/Excel.h"
#include "platform/os/Registry.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include "tests/support/QtApplicationEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The namespace-scope initializer runs before main, so gtest knows the environment by the time the
// tests start. gtest takes ownership of the pointer, so g_env must not be deleted here.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new kgtest::QtApplicationEnvironment);

// Sheet title, widths and every cell with its value and number format.
QJsonObject ReadBack(const QString& file) {
    // Empty cells are skipped, so a key missing from "cells" means an empty cell. A datetime is
    // turned into ISO text because JSON has no date type, while "t" keeps the Python type name
    // from before that change, so a real date can still be told from text.
    const char* script = R"PY(
import json, sys, datetime, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None: continue
        v = c.value
        if isinstance(v, datetime.datetime): v = v.isoformat()
        cells[c.coordinate] = {"v": v, "t": type(c.value).__name__, "f": c.number_format}
widths = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
print(json.dumps({"title": ws.title, "sheets": len(wb.worksheets), "max_row": ws.max_row, "cells": cells, "widths": widths}))
)PY";
    QProcess p;
    // With -c, Python puts "-c" in sys.argv[0], so the workbook path arrives as sys.argv[1]. The
    // arguments go in as a list without a shell, so a path with spaces needs no quoting.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), file});
    // The wait must come before the exit code and the output are read. EXPECT is used because
    // ASSERT cannot return from a function with a result; after a failed run the output does not
    // parse, and the caller gets an empty object.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// A log-shaped query: codes, texts, amounts, dates, a boolean, a null.
std::unique_ptr<TClientDataSet> Datos(int rows) {
    auto d = std::make_unique<TClientDataSet>();
    d->SetName(QStringLiteral("SClntDtStGnLgqib"));
    d->FieldDefs().Add(QStringLiteral("NUM_LOGQ"), ftInteger);
    d->FieldDefs().Add(QStringLiteral("NOM_ARCH"), ftString, 60);
    d->FieldDefs().Add(QStringLiteral("VAL_MONT"), ftFloat);
    d->FieldDefs().Add(QStringLiteral("COD_EMPL"), ftFloat);
    d->FieldDefs().Add(QStringLiteral("FEC_PROC"), ftDateTime);
    d->FieldDefs().Add(QStringLiteral("FEC_DOCU"), ftDate);
    d->FieldDefs().Add(QStringLiteral("IND_ACTI"), ftBoolean);
    // The field objects are made before CreateDataSet, so that the labels can be set on them by
    // name.
    for (int i = 0; i < d->FieldDefs().Count(); ++i) d->FieldDefs().Items(i)->CreateField(d.get());
    // Just these two fields get a label; for the others the tests expect the field name as header.
    d->FieldByName(QStringLiteral("NOM_ARCH"))->SetDisplayLabel(QStringLiteral("Archivo"));
    d->FieldByName(QStringLiteral("VAL_MONT"))->SetDisplayLabel(QStringLiteral("Monto"));
    d->CreateDataSet();
    for (int i = 1; i <= rows; ++i) {
        d->Append();
        d->FieldByName(QStringLiteral("NUM_LOGQ"))->SetAsInteger(i);
        // The surrounding blanks are there to be trimmed: the exports are expected to write
        // "doc1.pdf" for row 1.
        d->FieldByName(QStringLiteral("NOM_ARCH"))->SetAsString(QStringLiteral("  doc%1.pdf  ").arg(i));
        // Record 3 keeps a null amount. The header takes sheet row 1, so this is cell C4.
        if (i != 3) d->FieldByName(QStringLiteral("VAL_MONT"))->SetAsFloat(i * 1000.25);
        // A float field with whole values: 7001 in the first record must come out as a plain code,
        // not as an amount.
        d->FieldByName(QStringLiteral("COD_EMPL"))->SetAsFloat(7000 + i);
        // A TDateTime counts days, so + i moves the date and + 0.5 is noon: record 1 holds 2 March
        // 2024 12:00, and record 45 falls on 15 April.
        d->FieldByName(QStringLiteral("FEC_PROC"))->SetAsDateTime(EncodeDate(2024, 3, 1) + i + 0.5);
        d->FieldByName(QStringLiteral("FEC_DOCU"))->SetAsDateTime(EncodeDate(2024, 3, 1) + i);
        d->FieldByName(QStringLiteral("IND_ACTI"))->SetAsBoolean(i % 2 == 0);
        d->Post();
    }
    return d;
}

// The order of this list is the column order of the sheet, A for NUM_LOGQ to G for IND_ACTI; the
// cell references in the tests depend on it.
QStringList AllFields() {
    return {QStringLiteral("NUM_LOGQ"), QStringLiteral("NOM_ARCH"), QStringLiteral("VAL_MONT"),
            QStringLiteral("COD_EMPL"), QStringLiteral("FEC_PROC"), QStringLiteral("FEC_DOCU"),
            QStringLiteral("IND_ACTI")};
}

// gtest builds a new fixture for each test, so the temporary directory and the scripted dialog
// answers and calls start fresh every time.
struct ExcelExport : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Set before a test opens the registry, and pointing into this test's own directory, so
        // that Office keys created by one test do not decide the version seen by the next.
        qputenv("VEXTOR_REGISTRY_DIR", dir.filePath(QStringLiteral("registry")).toUtf8());
        // The settings are global and the locale test changes them, so each test starts from the
        // defaults.
        FormatSettings() = TFormatSettings();
        // Some tests unregister the automation application, so it is registered again before each
        // one.
        RegisterExcelApplication();
    }
    void Campos(TscExcelExport& e, const QStringList& names) {
        // The list dies when this helper returns, while the tests call ExportDataSet later, so
        // SetCampos must not just keep the pointer.
        TStringList l;
        l.Assign(names);
        e.SetCampos(&l);
    }
    QTemporaryDir dir;
    TScriptedInteraction ui;
};

// These checks come before the work itself, so their messages are compared whole, without the "Se
// produjo un error durante la exportación: " prefix that later failures get.
TEST_F(ExcelExport, ValidationMessagesComeUnwrapped) {
    auto data = Datos(2);
    auto empty = Datos(0);
    auto blobs = std::make_unique<TClientDataSet>();
    blobs->FieldDefs().Add(QStringLiteral("TXT_MEMO"), ftMemo);
    blobs->FieldDefs().Add(QStringLiteral("IMG_BLOB"), ftBlob);
    for (int i = 0; i < 2; ++i) blobs->FieldDefs().Items(i)->CreateField(blobs.get());
    blobs->CreateDataSet();
    // One record, even a blank one, is needed here: with none, the message about an empty query
    // could come instead of the one about field types.
    blobs->Append();
    blobs->Post();
    const QString tail = QStringLiteral(" los cuales no pueden ser exportados a MS Excel.\rValide por favor.");
    // The memo and binary messages depend on the fields chosen, not on those in the dataset: the
    // same dataset gives three different texts. The unknown NO_EXISTE next to a binary field does
    // not change the message.
    struct Case {
        TDataSet* ds;
        QStringList campos;
        QString message;
    } cases[] = {
        {nullptr, {QStringLiteral("NUM_LOGQ")}, QStringLiteral("Propiedad Dataset no ha sido asignada.")},
        {data.get(), {}, QStringLiteral("Los campos a Exportar no han sido asignados.")},
        {empty.get(), {QStringLiteral("NUM_LOGQ")}, QStringLiteral("La consulta no contiene registros para exportar.")},
        {blobs.get(),
         {QStringLiteral("TXT_MEMO"), QStringLiteral("IMG_BLOB")},
         QStringLiteral("La consulta tiene campos Memo y campos Binarios") + tail},
        {blobs.get(),
         {QStringLiteral("IMG_BLOB"), QStringLiteral("NO_EXISTE")},
         QStringLiteral("La consulta tiene campos Binarios") + tail},
        {blobs.get(), {QStringLiteral("TXT_MEMO")}, QStringLiteral("La consulta tiene campos Memo") + tail},
    };
    for (const auto& c : cases) {
        // A new exporter for each case, so that no dataset or field list is left from the one
        // before.
        TscExcelExport e;
        e.Dataset = c.ds;
        Campos(e, c.campos);
        try {
            e.ExportDataSet();
            // Reached only when the export did not throw.
            ADD_FAILURE() << "no error for " << c.message.toStdString();
        } catch (const Exception& ex) {
            EXPECT_EQ(ex.Message, c.message);
        }
    }
}

TEST_F(ExcelExport, AutomationWritesTypedCellsInBlocksOfTwenty) {
    // 45 records make two full blocks of twenty and a rest of five, so the short last block is
    // covered too.
    auto data = Datos(45);
    data->FieldByName(QStringLiteral("NOM_ARCH"))->SetSize(60);
    const QString file = dir.filePath(QStringLiteral("log.xlsx"));
    TscExcelExport e;
    e.Dataset = data.get();
    e.FileName = file;
    // With this off, the finished workbook must not be opened, which the count of zero "shell"
    // calls below confirms.
    e.ShowExcelAfterExport = false;
    Campos(e, AllFields());
    e.ExportDataSet();
    ASSERT_TRUE(e.gBoExcelInstalled);
    // 99 is the version reported when the registry has no Office key, as in this test's fresh
    // registry; it carries the largest limits.
    EXPECT_EQ(e.FIntExcelVersion, 99);
    EXPECT_EQ(e.FRecExcelRestrictions.MaxNumCols, 16384);
    // The count proves that rows are written in blocks: cell by cell, 45 records of 7 fields would
    // take 315 assignments instead of 3.
    EXPECT_EQ(e.UltimaHoja()->Value2Assignments, 7 + 3); // headers, then rows 2-21, 22-41, 42-46
    EXPECT_EQ(ui.Count(QStringLiteral("shell")), 0);

    const QJsonObject wb = ReadBack(file);
    // No WorkSheetTitle is set, so the title is built from the prefix "Vextor - " and the dataset
    // name.
    EXPECT_EQ(wb[QStringLiteral("title")].toString(), QStringLiteral("Vextor - SClntDtStGnLgqib"));
    EXPECT_EQ(wb[QStringLiteral("max_row")].toInt(), 46);
    const QJsonObject cells = wb[QStringLiteral("cells")].toObject();
    // A reference that is not in the sheet yields an empty object, so the comparisons fail with
    // the cell's name instead of crashing.
    auto cell = [&](const char* ref) { return cells[QLatin1String(ref)].toObject(); };
    const QStringList headers = {QStringLiteral("NUM_LOGQ"), QStringLiteral("Archivo"),  QStringLiteral("Monto"),
                                 QStringLiteral("COD_EMPL"), QStringLiteral("FEC_PROC"), QStringLiteral("FEC_DOCU"),
                                 QStringLiteral("IND_ACTI")};
    for (int i = 0; i < headers.size(); ++i)
        EXPECT_EQ(cells[ExcelColumnName(i + 1) + QStringLiteral("1")].toObject()[QStringLiteral("v")].toString(),
                  headers[i]);
    // Sheet row = record number + 1. E2 is record 1, 1 March + 1 day + half a day, so 2 March at
    // noon; F46 is record 45, 1 March + 45 days, so 15 April. G2 and G3 are an odd and an even
    // record, so false and true.
    struct Expect {
        const char* ref;
        QJsonValue value;
        const char* type;
        const char* format;
    } expects[] = {
        {"A2", 1, "int", "0"},
        {"A46", 45, "int", "0"},
        {"B2", QStringLiteral("doc1.pdf"), "str", "@"},
        {"C2", 1000.25, "float", "#,##0.00"},
        {"D2", 7001, "int", "0"}, // a code column: no grouping, no decimals
        {"E2", QStringLiteral("2024-03-02T12:00:00"), "datetime", "dd/mm/yyyy hh:mm"},
        {"F46", QStringLiteral("2024-04-15T00:00:00"), "datetime", "dd/mm/yyyy"},
        {"G2", false, "bool", "General"},
        {"G3", true, "bool", "General"},
    };
    for (const auto& x : expects) {
        const QJsonObject c = cell(x.ref);
        EXPECT_EQ(c[QStringLiteral("v")], x.value) << x.ref;
        // JSON has a single number type, so the value alone cannot tell 7001 from 7001.0; the
        // Python type name does.
        EXPECT_EQ(c[QStringLiteral("t")].toString(), QLatin1String(x.type)) << x.ref;
        EXPECT_EQ(c[QStringLiteral("f")].toString(), QLatin1String(x.format)) << x.ref;
    }
    EXPECT_FALSE(cells.contains(QStringLiteral("C4"))) << "a null stays empty";
    // Row 46 holds the last of the 45 records, so row 47 must be empty.
    EXPECT_FALSE(cells.contains(QStringLiteral("A47")));
    // The width follows the field size of 60 set above; the fraction is 182/256, which a double
    // holds exactly.
    EXPECT_DOUBLE_EQ(wb[QStringLiteral("widths")].toObject()[QStringLiteral("B")].toDouble(), 60 + 0.7109375);
}

// Neither FileName nor ShowExcelAfterExport is set, so this runs on the defaults: the exporter
// picks the file itself and opens it.
TEST_F(ExcelExport, ShownWorkbookGoesToATemporaryFileWhenNoNameIsGiven) {
    auto data = Datos(2);
    TscExcelExport e;
    e.Dataset = data.get();
    // A title that is given is trimmed and used as it is, without the "Vextor - " prefix of the
    // default title.
    e.WorkSheetTitle = QStringLiteral("  Bitácora  ");
    Campos(e, {QStringLiteral("NUM_LOGQ")});
    e.ExportDataSet();
    // ASSERT, because the path read next comes from this call; without it there would be no
    // workbook to read back.
    ASSERT_EQ(ui.Count(QStringLiteral("shell")), 1);
    const QString shown = ui.Last().Text;
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".xlsx"))) << shown.toStdString();
    EXPECT_EQ(ReadBack(shown)[QStringLiteral("title")].toString(), QStringLiteral("Bitácora"));
    // The exporter chose this path, not the fixture, so the test removes the file itself.
    QFile::remove(shown);
}

TEST_F(ExcelExport, ErrorsDuringTheWorkAreWrapped) {
    auto data = Datos(2);
    // An empty message means that just the common prefix is checked, as the rest of the text is
    // not fixed by this test.
    struct Case {
        const char* name;
        int version; // Office key in the registry, 0 = none
        int fields;
        QString title;
        QString message;
    } cases[] = {
        {"257 columns on version 11", 11, 257, QString(),
         QStringLiteral("El número máximo de columnas (256) ha sido alcanzado.")},
        {"unknown field", 0, 0, QString(), QString()},
        {"sheet name too long", 0, 1, QString(32, QLatin1Char('x')), QString()},
        {"sheet name with a colon", 0, 1, QStringLiteral("a:b"), QString()},
    };
    for (const auto& c : cases) {
        TRegistry reg;
        // The registry outlives the loop round, so the key of version 11 must go before the next
        // case; otherwise its 256-column limit would still apply.
        reg.DeleteKey(QStringLiteral("\\Software\\Microsoft\\Office"));
        if (c.version) {
            // The second argument lets OpenKey create the key: its presence is what marks the
            // version as installed.
            ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Microsoft\\Office\\%1.0\\Excel").arg(c.version), true));
        }
        TscExcelExport e;
        e.Dataset = data.get();
        e.ShowExcelAfterExport = false;
        e.FileName = dir.filePath(QStringLiteral("x.xlsx"));
        // Excel allows at most 31 characters in a sheet name and no colon, so 32 letters and "a:b"
        // both fail when the sheet is named, after validation has passed.
        e.WorkSheetTitle = c.title;
        QStringList names;
        // The same field repeated counts as a column each time, so 257 copies pass the limit of
        // 256 without a dataset that wide.
        for (int i = 0; i < c.fields; ++i) names << QStringLiteral("NUM_LOGQ");
        // Zero fields stands for one unknown name. An empty list would not do: it stops in
        // validation, with a message that is not wrapped.
        if (!c.fields) names << QStringLiteral("NO_EXISTE");
        Campos(e, names);
        try {
            e.ExportDataSet();
            ADD_FAILURE() << c.name;
        } catch (const Exception& ex) {
            EXPECT_TRUE(ex.Message.startsWith(QStringLiteral("Se produjo un error durante la exportación: ")))
                << c.name;
            if (!c.message.isEmpty()) {
                EXPECT_EQ(ex.Message, QStringLiteral("Se produjo un error durante la exportación: ") + c.message);
            }
        }
        // The failed export must leave the controls enabled. The dataset is shared by the cases,
        // so a leftover lock would also show in the later ones.
        EXPECT_EQ(data->ControlsDisabled(), false) << c.name;
    }
}

TEST_F(ExcelExport, RowLimitOfTheVersion) {
    // One exporter serves all cases, so each detection has to replace the version and limits found
    // by the one before.
    TscExcelExport e;
    TRegistry reg;
    struct Case {
        int version;
        int rows, cols;
    } cases[] = {{8, 65536, 256}, {11, 65536, 256}, {12, 1048576, 16384}, {16, 1048576, 16384}, {0, 1048576, 16384}};
    for (const auto& c : cases) {
        // Without this the keys would pile up. It matters most for the last case, version 0, which
        // expects to find no key and so reports 99.
        reg.DeleteKey(QStringLiteral("\\Software\\Microsoft\\Office"));
        if (c.version) {
            ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Microsoft\\Office\\%1.0\\Excel").arg(c.version), true));
        }
        // The key is closed before the exporter does its own lookup and before the next round
        // deletes the branch.
        reg.CloseKey();
        e.DetectExcelVersion();
        EXPECT_EQ(e.FIntExcelVersion, c.version ? c.version : 99);
        EXPECT_EQ(e.FRecExcelRestrictions.MaxNumRows, c.rows);
        EXPECT_EQ(e.FRecExcelRestrictions.MaxNumCols, c.cols);
    }
    // The numbers sit where the letters gain a digit: 26 is Z and 27 is AA; 26 + 676 = 702 is ZZ,
    // so 703 is AAA. XFD is the last column of the newer versions.
    struct Letter {
        int n;
        const char* text;
    } letters[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {703, "AAA"}, {16384, "XFD"}};
    for (const auto& l : letters) EXPECT_EQ(e.ColumnLetter(l.n), QLatin1String(l.text));
    // The last case above left the column limit at 16384, so this is the first column past it.
    EXPECT_THROW(e.ColumnLetter(16385), EMaxColumnsReached);
}

// Version 11 holds 65536 rows: one more stops the export with the row message.
TEST_F(ExcelExport, RowsBeyondTheVersionLimitStopTheExport) {
    TRegistry reg;
    reg.DeleteKey(QStringLiteral("\\Software\\Microsoft\\Office"));
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("\\Software\\Microsoft\\Office\\11.0\\Excel"), true));
    reg.CloseKey();
    auto d = std::make_unique<TClientDataSet>();
    d->FieldDefs().Add(QStringLiteral("NUM_LOGQ"), ftInteger);
    d->FieldDefs().Items(0)->CreateField(d.get());
    d->CreateDataSet();
    // Looked up once, outside the loop, to spare a search by name for each of the 65537 records.
    TField* num = d->FieldByName(QStringLiteral("NUM_LOGQ"));
    // 65537 records are more than the 65536 rows of the sheet even before the header takes one.
    for (int i = 1; i <= 65537; ++i) {
        d->Append();
        num->SetAsInteger(i);
        d->Post();
    }
    int despues = 0;
    // Attached after the records are in, so that the appends do not count and the total covers
    // just the export.
    d->AfterScroll = [&](TDataSet*) { ++despues; };
    TscExcelExport e;
    e.Dataset = d.get();
    e.ShowExcelAfterExport = false;
    e.FileName = dir.filePath(QStringLiteral("limite.xlsx"));
    Campos(e, {QStringLiteral("NUM_LOGQ")});
    try {
        e.ExportDataSet();
        ADD_FAILURE() << "65537 rows went into a version 11 sheet";
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message,
                  QStringLiteral("Se produjo un error durante la exportación: Se ha sobrepasado la cantidad "
                                 "de registros permitidos para la versión de Excel."));
    }
    EXPECT_EQ(despues, 0) << "the scroll handler stays detached while the rows are read";
    // The handler must be back in place although the export ended with an exception.
    EXPECT_TRUE(bool(d->AfterScroll));
    EXPECT_FALSE(d->ControlsDisabled());
}

// Code and identification columns get no grouping or decimals; a field
// outside the header types keeps its own column with a header, so headers
// and formats stay over their data.
TEST_F(ExcelExport, CodeColumnsAndFieldsOutsideTheHeaderTypes) {
    auto d = std::make_unique<TClientDataSet>();
    d->SetName(QStringLiteral("Datos"));
    d->FieldDefs().Add(QStringLiteral("NUM_GRAN"), ftLargeint);
    d->FieldDefs().Add(QStringLiteral("NUM_DOCU"), ftFloat);
    // Lower case on purpose: C2 expects the plain "0" format, so the code prefix is recognised in
    // any case.
    d->FieldDefs().Add(QStringLiteral("cod_resp"), ftFloat);
    d->FieldDefs().Add(QStringLiteral("VAL_MONT"), ftFloat);
    d->FieldDefs().Add(QStringLiteral("COD_FREP"), ftFloat);
    for (int i = 0; i < d->FieldDefs().Count(); ++i) d->FieldDefs().Items(i)->CreateField(d.get());
    // This column gets the plain format of an identification, while VAL_MONT, with the same type
    // and value, is written as an amount.
    d->FieldByName(QStringLiteral("NUM_DOCU"))->SetDisplayLabel(QStringLiteral("Número de Identificación"));
    // A display format set on the field wins over the code-column rule: E2 expects "#,##0"
    // although the name starts with COD_.
    d->FieldByName(QStringLiteral("COD_FREP"))->SetDisplayFormat(QStringLiteral("#,##0"));
    d->CreateDataSet();
    d->Append();
    // 2 to the 40th does not fit in 32 bits, yet a double holds it exactly, so the comparison
    // after the trip through JSON can be exact.
    d->FieldByName(QStringLiteral("NUM_GRAN"))->SetAsLargeInt(1LL << 40);
    // The four columns share one value of seven digits, so that any difference in format comes
    // from the column and not from the number.
    for (const char* n : {"NUM_DOCU", "cod_resp", "VAL_MONT", "COD_FREP"})
        d->FieldByName(QLatin1String(n))->SetAsFloat(1234567);
    d->Post();
    const QString file = dir.filePath(QStringLiteral("codigos.xlsx"));
    TscExcelExport e;
    e.Dataset = d.get();
    e.FileName = file;
    e.ShowExcelAfterExport = false;
    Campos(e, {QStringLiteral("NUM_GRAN"), QStringLiteral("NUM_DOCU"), QStringLiteral("cod_resp"),
               QStringLiteral("VAL_MONT"), QStringLiteral("COD_FREP")});
    e.ExportDataSet();
    const QJsonObject cells = ReadBack(file)[QStringLiteral("cells")].toObject();
    struct Expect {
        const char* ref;
        QJsonValue value;
        const char* format;
    } expects[] = {
        {"A1", QStringLiteral("NUM_GRAN"), "General"},
        {"A2", double(1LL << 40), "General"},
        {"B1", QStringLiteral("Número de Identificación"), "General"},
        {"B2", 1234567, "0"},
        {"C2", 1234567, "0"},
        {"D2", 1234567, "#,##0.00"},
        {"E2", 1234567, "#,##0"}, // its own display format
    };
    for (const auto& x : expects) {
        const QJsonObject c = cells[QLatin1String(x.ref)].toObject();
        EXPECT_EQ(c[QStringLiteral("v")].toDouble(), x.value.toDouble()) << x.ref;
        if (x.value.isString()) {
            EXPECT_EQ(c[QStringLiteral("v")].toString(), x.value.toString()) << x.ref;
        }
        EXPECT_EQ(c[QStringLiteral("f")].toString(), QLatin1String(x.format)) << x.ref;
    }
}

TEST_F(ExcelExport, NumberAndDateFormatsFollowTheLocale) {
    // The two separators must be exchanged in one pass. Replacing one after the other would turn
    // "#,##0.00" first into "#.##0.00" and then into "#,##0,00", instead of the expected
    // "#.##0,00".
    struct Case {
        QChar decimal, thousands;
        const char* in;
        const char* out;
    } cases[] = {
        {',', '.', "#,##0.00", "#.##0,00"},
        {'.', ',', "#,##0.00", "#,##0.00"},
        {',', ' ', "#,##0.0", "# ##0,0"},
    };
    for (const auto& c : cases) {
        // LocalizeNumberFormat is static and takes just the format, so the separators reach it
        // through the global settings.
        FormatSettings().DecimalSeparator = c.decimal;
        FormatSettings().ThousandSeparator = c.thousands;
        EXPECT_EQ(TscExcelExport::LocalizeNumberFormat(QLatin1String(c.in)), QLatin1String(c.out));
    }
    // The last case left a blank as thousands separator; the defaults return before the export and
    // the date checks.
    FormatSettings() = TFormatSettings();
    TscExcelExport e;
    auto data = Datos(1);
    e.Dataset = data.get();
    Campos(e, {QStringLiteral("NUM_LOGQ")});
    e.ExportDataSet(); // leaves its automation session to translate with
    // The input writes minutes as nn, while Excel uses mm for them next to the hours; both
    // spellings of the half-day mark become AM/PM, and a pattern with neither stays as it is.
    struct Date {
        const char* in;
        const char* out;
    } dates[] = {
        {"dd/mm/yyyy hh:nn AMPM", "dd/mm/yyyy hh:mm AM/PM"},
        {"dd/mm/yyyy h:nn am/pm", "dd/mm/yyyy h:mm AM/PM"},
        {"hh:nn:ss", "hh:mm:ss"},
        {"dd/mm/yyyy", "dd/mm/yyyy"},
    };
    for (const auto& d : dates) EXPECT_EQ(e.ExcelDateFormat(QLatin1String(d.in)), QLatin1String(d.out)) << d.in;
}

TEST_F(ExcelExport, WithoutAutomationTheProviderWritesTextCells) {
    // With no automation application registered, the same ExportDataSet call takes the provider
    // path.
    UnregisterExcelApplication();
    auto data = Datos(3);
    const QString file = dir.filePath(QStringLiteral("sin-excel.xlsx"));
    {
        // The chosen file already exists with contents that are no workbook, so reading it back
        // later proves that it was replaced. The inner scope closes it before the export writes to
        // it.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("viejo");
    }
    // Queued in advance as the answer to the save dialog, since no FileName is set.
    ui.Files.push_back(file);
    TscExcelExport e;
    e.Dataset = data.get();
    Campos(e, AllFields());
    e.ExportDataSet();
    EXPECT_FALSE(e.gBoExcelInstalled);
    EXPECT_EQ(e.FileName, file);
    ASSERT_EQ(ui.Count(QStringLiteral("save")), 1);
    // The save call is searched for because the closing message comes after it. The pointer refers
    // to an element of ui.Calls, so no further dialog may be recorded while it is in use.
    const TInteractionCall* save = nullptr;
    for (const auto& c : ui.Calls)
        if (c.Kind == QLatin1String("save")) save = &c;
    EXPECT_EQ(save->Text, QStringLiteral("Guardar Como"));
    EXPECT_EQ(save->Filter, QStringLiteral("Libro de Excel (*.xlsx)|*.xlsx"));
    EXPECT_EQ(ui.Last().Kind, QStringLiteral("message"));
    EXPECT_EQ(ui.Last().Text, QStringLiteral("Se ha generado el archivo Excel correctamente.\rValide por favor."));

    const QJsonObject wb = ReadBack(file);
    // On this path the title is the bare dataset name, without the "Vextor - " prefix used by
    // automation.
    EXPECT_EQ(wb[QStringLiteral("title")].toString(), QStringLiteral("SClntDtStGnLgqib"));
    EXPECT_EQ(wb[QStringLiteral("max_row")].toInt(), 4);
    const QJsonObject cells = wb[QStringLiteral("cells")].toObject();
    // The provider writes text, so numbers and dates appear as the default settings print them:
    // 1000.25 as "1000,25" without grouping, and noon of 2 March as "02/03/2024 12:00".
    struct Expect {
        const char* ref;
        const char* text;
    } expects[] = {
        {"A1", "NUM_LOGQ"}, {"B1", "Archivo"}, {"C1", "Monto"}, {"G1", "IND_ACTI"},         {"A2", "1"},
        {"B2", "doc1.pdf"}, {"C2", "1000,25"}, {"D2", "7001"},  {"E2", "02/03/2024 12:00"}, {"F2", "02/03/2024"},
    };
    for (const auto& x : expects) {
        const QJsonObject c = cells[QLatin1String(x.ref)].toObject();
        EXPECT_EQ(c[QStringLiteral("v")].toString(), QString::fromUtf8(x.text)) << x.ref;
        EXPECT_EQ(c[QStringLiteral("t")].toString(), QStringLiteral("str")) << x.ref;
    }
    EXPECT_FALSE(cells.contains(QStringLiteral("C4"))) << "a null stays empty";
    EXPECT_FALSE(cells.contains(QStringLiteral("G2"))) << "a boolean stays empty";
}

TEST_F(ExcelExport, CancellingTheSaveDialogEndsSilently) {
    UnregisterExcelApplication();
    auto data = Datos(2);
    // An empty answer is how the script cancels the save dialog.
    ui.Files.push_back(QString());
    TscExcelExport e;
    e.Dataset = data.get();
    Campos(e, {QStringLiteral("NUM_LOGQ")});
    e.ExportDataSet();
    // Cancelling must not claim success: there is no closing message, and the file name stays
    // unset.
    EXPECT_EQ(ui.Count(QStringLiteral("message")), 0);
    EXPECT_TRUE(e.FileName.isEmpty());
}

// Fields offered by the chooser, by user type: audit fields hidden from C and
// D, CAS_CONT only when visible for them, blobs and memos never, hidden never.
TEST_F(ExcelExport, ChooserOffersFieldsByUserType) {
    auto d = std::make_unique<TClientDataSet>();
    // act_hora is in lower case to show that the audit names are matched in any case.
    for (const char* n : {"NUM_LOGQ", "ACT_USUA", "act_hora", "ACT_ESTA", "CAS_CONT", "OCULTO"})
        d->FieldDefs().Add(QLatin1String(n), ftString, 10);
    d->FieldDefs().Add(QStringLiteral("TXT_MEMO"), ftMemo);
    d->FieldDefs().Add(QStringLiteral("IMG_BLOB"), ftBlob);
    for (int i = 0; i < d->FieldDefs().Count(); ++i) d->FieldDefs().Items(i)->CreateField(d.get());
    d->FieldByName(QStringLiteral("OCULTO"))->SetVisible(false);
    d->FieldByName(QStringLiteral("NUM_LOGQ"))->SetDisplayLabel(QStringLiteral("Número"));
    d->CreateDataSet();
    struct Case {
        const char* tipo;
        bool casVisible;
        QString codes;
    } cases[] = {
        {"C", true, QStringLiteral("NUM_LOGQ,CAS_CONT")},
        {"D", false, QStringLiteral("NUM_LOGQ")},
        {"A", true, QStringLiteral("NUM_LOGQ,ACT_USUA,act_hora,ACT_ESTA,CAS_CONT")},
        {"A", false, QStringLiteral("NUM_LOGQ,ACT_USUA,act_hora,ACT_ESTA")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tipo) + (c.casVisible ? " CAS_CONT visible" : " CAS_CONT hidden"));
        d->FieldByName(QStringLiteral("CAS_CONT"))->SetVisible(c.casVisible);
        // A new form each round, so that its lists hold just the fields offered for this user
        // type.
        TFrmExcelex f;
        // The user type must be set before LlenarParaExcel, which filters the fields by it.
        f.FUsuario = QLatin1String(c.tipo);
        f.LlenarParaExcel(d.get());
        // Codigos holds field names and Items the labels at the same positions, so the first entry
        // is NUM_LOGQ in one and "Número" in the other.
        EXPECT_EQ(f.LstCdgDatos->Codigos().CommaText(), c.codes);
        EXPECT_EQ(f.LstCdgDatos->Items().Strings(0), QStringLiteral("Número"));
    }
}

TEST_F(ExcelExport, ChooserMovesSelectedEntriesInOrder) {
    auto data = Datos(1);
    TFrmExcelex f;
    f.FUsuario = QStringLiteral("C");
    f.LlenarParaExcel(data.get());
    // With user type C all seven fields are offered, so 1, 2 and 5 are NOM_ARCH, VAL_MONT and
    // FEC_DOCU. Once NOM_ARCH leaves, VAL_MONT slides into position 1, and stepping on to 2 would
    // skip it.
    f.LstCdgDatos->SetSelected(1, true);
    f.LstCdgDatos->SetSelected(2, true); // two neighbours: the index stays on each move
    f.LstCdgDatos->SetSelected(5, true);
    f.SpdBttnAsociaUnoClick(nullptr);
    EXPECT_EQ(f.LstCdgSeleccion->Codigos().CommaText(), QStringLiteral("NOM_ARCH,VAL_MONT,FEC_DOCU"));
    EXPECT_EQ(f.LstCdgDatos->Codigos().CommaText(), QStringLiteral("NUM_LOGQ,COD_EMPL,FEC_PROC,IND_ACTI"));
    EXPECT_EQ(f.LstCdgSeleccion->Items().CommaText(), QStringLiteral("Archivo,Monto,FEC_DOCU"));
    // Returned entries go to the end of the list in the order they had on the other side, not back
    // to their former places.
    f.SpdBttnDisponerTodoClick(nullptr);
    EXPECT_EQ(f.LstCdgSeleccion->Codigos().Count(), 0);
    EXPECT_EQ(f.LstCdgDatos->Codigos().CommaText(),
              QStringLiteral("NUM_LOGQ,COD_EMPL,FEC_PROC,IND_ACTI,NOM_ARCH,VAL_MONT,FEC_DOCU"));
}

// The master form's Excel command: the chooser, then the export of the fields
// picked, in the order picked.
TEST_F(ExcelExport, ExcelCommandExportsThePickedFields) {
    auto data = Datos(3);
    // EXPECT_THROW checks just the type, so the inner handler compares the message and then throws
    // again for the outer check.
    EXPECT_THROW(
        try { PExportarExcel(nullptr, QStringLiteral("C")); } catch (const Exception& e) {
            EXPECT_EQ(e.Message, QStringLiteral("No ha seleccionado registros para Exportar."));
            throw;
        },
        Exception);
    // This handler plays the user while the chooser is shown. A failed ASSERT in it leaves just
    // the lambda, not the test.
    ui.OnModalForm = [](TCustomForm* form) {
        auto* f = dynamic_cast<TFrmExcelex*>(form);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Caption(), QStringLiteral("Vextor RUD - Exportar Excel"));
        // Two separate moves, because a single one would keep the list order. Taking VAL_MONT at 2
        // first leaves NUM_LOGQ at 0, and the sheet must then start with "Monto".
        f->LstCdgDatos->SetSelected(2, true);
        f->SpdBttnAsociaUnoClick(nullptr);
        f->LstCdgDatos->SetSelected(0, true);
        f->SpdBttnAsociaUnoClick(nullptr);
        f->SetModalResult(mrOk);
    };
    PExportarExcel(data.get(), QStringLiteral("C"));
    ASSERT_EQ(ui.Count(QStringLiteral("shell")), 1);
    const QString shown = ui.Last().Text;
    const QJsonObject cells = ReadBack(shown)[QStringLiteral("cells")].toObject();
    EXPECT_EQ(cells[QStringLiteral("A1")].toObject()[QStringLiteral("v")].toString(), QStringLiteral("Monto"));
    EXPECT_EQ(cells[QStringLiteral("B1")].toObject()[QStringLiteral("v")].toString(), QStringLiteral("NUM_LOGQ"));
    // Column B holds the field picked second; row 4 is the third record under the header.
    EXPECT_EQ(cells[QStringLiteral("B4")].toObject()[QStringLiteral("v")].toInt(), 3);
    EXPECT_FALSE(cells.contains(QStringLiteral("C1")));
    QFile::remove(shown);
}

// The text export of the master form: no header, tabs, audit fields only in
// auditor mode, a first empty value still followed by its tab, Windows-1252
// bytes (the euro sign is 0x80).
TEST_F(ExcelExport, TextExportWritesTabSeparatedLines) {
    auto d = std::make_unique<TClientDataSet>();
    d->FieldDefs().Add(QStringLiteral("NOM_ARCH"), ftString, 20);
    d->FieldDefs().Add(QStringLiteral("NUM_LOGQ"), ftInteger);
    d->FieldDefs().Add(QStringLiteral("act_usua"), ftString, 10);
    d->FieldDefs().Add(QStringLiteral("VAL_MONT"), ftFloat);
    d->FieldDefs().Add(QStringLiteral("FEC_PROC"), ftDateTime);
    for (int i = 0; i < d->FieldDefs().Count(); ++i) d->FieldDefs().Items(i)->CreateField(d.get());
    // The calculated field is added by hand, as it has no field definition. Its name and kind are
    // set before the dataset is created, and no column for it appears in the expected lines.
    auto* calc = new TStringField(d.get());
    calc->SetFieldName(QStringLiteral("NOM_CALC"));
    calc->SetFieldKind(fkCalculated);
    calc->SetDataSet(d.get());
    d->CreateDataSet();
    // amounts in the locale's decimals: a fraction, a null, one written with an
    // exponent; a date with its time, a null, a date alone
    const struct {
        // An empty name and a negative amount or date mark a null: the loop below leaves those
        // fields unset.
        QString name;
        int num;
        double amount;
        TDateTime when;
    } rows[] = {{QString(), 1, 1.5, EncodeDate(2024, 3, 2) + 0.5},
                {QStringLiteral("año€.pdf"), 2, -1, -1},
                {QStringLiteral("c"), 3, 1e20, EncodeDate(2024, 3, 3)}};
    for (const auto& r : rows) {
        d->Append();
        if (!r.name.isEmpty()) d->FieldByName(QStringLiteral("NOM_ARCH"))->SetAsString(r.name);
        d->FieldByName(QStringLiteral("NUM_LOGQ"))->SetAsInteger(r.num);
        d->FieldByName(QStringLiteral("act_usua"))->SetAsString(QStringLiteral("ADMIN"));
        if (r.amount >= 0) d->FieldByName(QStringLiteral("VAL_MONT"))->SetAsFloat(r.amount);
        if (r.when >= 0) d->FieldByName(QStringLiteral("FEC_PROC"))->SetAsDateTime(r.when);
        d->Post();
    }
    // Tabs stand between the fields and none follows the last, so the second record, with amount
    // and date null, ends in two tabs and the line break. A date without a time prints no hours,
    // and 1e20 comes out as 1E20.
    struct Case {
        bool auditor, upper;
        QByteArray text;
    } cases[] = {
        {false, false, QByteArray("\t1\t1,5\t02/03/2024 12:00:00\r\na\xF1o\x80.pdf\t2\t\t\r\nc\t3\t1E20\t03/03/2024\r\n")},
        {true, false, QByteArray("\t1\tADMIN\t1,5\t02/03/2024 12:00:00\r\na\xF1o\x80.pdf\t2\tADMIN\t\t\r\nc\t3\tADMIN\t1E20\t03/03/2024\r\n")},
        // upper-cased audit names do not match the lower-case field
        {false, true, QByteArray("\t1\tADMIN\t1,5\t02/03/2024 12:00:00\r\na\xF1o\x80.pdf\t2\tADMIN\t\t\r\nc\t3\tADMIN\t1E20\t03/03/2024\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.auditor ? "auditor" : "user") + (c.upper ? " upper" : ""));
        // The position is set away from both ends, so that the later check on RecNo shows the
        // export going back to it after reading all records.
        d->SetRecNo(2);
        const QString file = dir.filePath(QStringLiteral("log.txt"));
        // All cases write to the same file, so comparing its whole contents also shows that each
        // export replaces the text instead of adding to it.
        PExportarTexto(d.get(), file, c.auditor, c.upper);
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        EXPECT_EQ(in.readAll(), c.text);
        EXPECT_EQ(d->RecNo(), 2);
        EXPECT_FALSE(d->ControlsDisabled());
    }
}

} // namespace
