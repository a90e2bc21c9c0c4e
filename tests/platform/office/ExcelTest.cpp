// The automation's sheet: names the file format accepts, range assignments of
// arrays larger or smaller than the range, references, and the separators of
// number formats turned back into the file's own.
#include "platform/office/Excel.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Lengths 31 and 32 pin both sides of the limit. The rest are the empty name, the characters that
// a sheet name may not contain, and a name enclosed in apostrophes. A refusal must come as
// EOleException.
TEST(ExcelSheet, NamesTheFileFormatRefuses) {
    struct Case {
        QString name;
        bool ok;
    } cases[] = {
        {QStringLiteral("Vextor - SClntDtStGnLgqib"), true},
        {QString(31, QLatin1Char('x')), true},
        {QString(32, QLatin1Char('x')), false},
        {QString(), false},
        {QStringLiteral("a[b"), false},
        {QStringLiteral("a]b"), false},
        {QStringLiteral("a:b"), false},
        {QStringLiteral("a*b"), false},
        {QStringLiteral("a?b"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("'ab'"), false},
    };
    TExcelApplication app;
    // Worksheets counts from 1. The same sheet is renamed by each accepted case, so a case does
    // not depend on the name left by the one before.
    TExcelWorksheet* ws = app.AddWorkbook(xlWBATWorksheet)->Worksheets(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.ok) {
            ws->SetName(c.name);
            EXPECT_EQ(ws->Name(), c.name);
        } else {
            EXPECT_THROW(ws->SetName(c.name), EOleException);
        }
    }
}

TEST(ExcelSheet, ArrayAssignmentFillsTheRangeOnly) {
    TExcelApplication app;
    TExcelWorksheet* ws = app.AddWorkbook(xlWBATWorksheet)->Worksheets(1);
    // The arguments are the low and high bounds of each dimension, here rows 1 to 20 and columns 1
    // to 2, and At uses those same one-based indexes.
    Variant block = VarArrayCreate2(1, 20, 1, 2, varVariant);
    for (int r = 1; r <= 20; ++r) {
        block.At(r, 1) = Variant(r);
        block.At(r, 2) = Variant(QStringLiteral("f%1").arg(r));
    }
    // Array row 1 lands on sheet row 42 and row 5 on row 46, so B46 holds "f5". Rows 6 to 20 are
    // dropped, and row 47 has to stay empty.
    ws->Range(QStringLiteral("A42"), QStringLiteral("B46")).SetValue2(block); // 5 of the 20 rows
    EXPECT_EQ(ws->Cell(42, 1).toInt(), 1);
    EXPECT_EQ(ws->Cell(46, 2).toString(), QStringLiteral("f5"));
    EXPECT_TRUE(ws->Cell(47, 1).IsClear());
    ws->Range(QStringLiteral("C1"), QStringLiteral("D2")).SetValue2(VarArrayCreate2(1, 1, 1, 1, varVariant));
    EXPECT_TRUE(ws->Cell(2, 4).IsClear()) << "cells beyond the array stay empty";
    // The bad references are digits before letters, row 0, an empty text, and one step past each
    // edge of the sheet: the last column is XFD and the last row 1048576.
    for (const char* bad : {"1A", "A0", "XFE1", "", "A1048577"})
        EXPECT_THROW(ws->Range(QLatin1String(bad), QLatin1String(bad)), EOleException) << bad;
}

// Many rows spill to the sheet's temporary file; writes to spilled rows
// afterwards still win, in the sheet and in the file.
TEST(ExcelSheet, SpilledRowsKeepLaterWrites) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TExcelApplication app;
    TExcelWorkbook* book = app.AddWorkbook(xlWBATWorksheet);
    TExcelWorksheet* ws = book->Worksheets(1);
    ws->Range(QStringLiteral("A1"), QStringLiteral("A1")).SetValue2(Variant(QStringLiteral("cabecera")));
    Variant block = VarArrayCreate2(1, 20, 1, 10, varVariant);
    // Writes 200 blocks of 20 rows, covering rows 2 to 4001, with row * 100 + column in each cell:
    // start 2, r 1, c 1 gives 201. The same array is refilled for each block, so SetValue2 must
    // have taken the values by the time it returns. Otherwise A2 would end up as 398201, the value
    // of the last block.
    for (int start = 2; start < 4002; start += 20) {
        for (int r = 1; r <= 20; ++r)
            for (int c = 1; c <= 10; ++c) block.At(r, c) = Variant((start + r - 1) * 100 + c);
        ws->Range(QStringLiteral("A%1").arg(start), QStringLiteral("J%1").arg(start + 19)).SetValue2(block);
    }
    // Three late writes into early rows: one replaces a number with text, one empties a cell with
    // a clear Variant, and one replaces the heading.
    ws->Range(QStringLiteral("B5"), QStringLiteral("B5")).SetValue2(Variant(QStringLiteral("tarde")));
    ws->Range(QStringLiteral("C6"), QStringLiteral("C6")).SetValue2(Variant());
    ws->Range(QStringLiteral("A1"), QStringLiteral("A1")).SetValue2(Variant(QStringLiteral("título")));
    struct Case {
        int row, col;
        Variant value;
    } cases[] = {
        {1, 1, Variant(QStringLiteral("título"))},
        {2, 1, Variant(201)},
        {5, 2, Variant(QStringLiteral("tarde"))},
        {6, 3, Variant()},
        {6, 4, Variant(604)},
        {4001, 10, Variant(400110)},
    };
    for (const auto& c : cases) EXPECT_EQ(ws->Cell(c.row, c.col), c.value) << c.row << "," << c.col;
    const QString file = dir.filePath(QStringLiteral("largo.xlsx"));
    ws->SaveAs(file);
    QProcess p;
    // The file is read back by openpyxl, an independent reader, so an error shared by the writing
    // and reading sides of the sheet cannot hide. An emptied cell prints as None.
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, openpyxl\nws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                            "print(ws.max_row, ws['A1'].value, ws['A2'].value, ws['B5'].value, ws['C6'].value, "
                            "ws['D6'].value, ws['J4001'].value)"),
             file});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
              QStringLiteral("4001 título 201 tarde None 604 400110"));
}

TEST(ExcelSheet, NumberFormatsGoToTheFileInItsOwnSeparators) {
    // The format settings are shared state, so the test starts from the defaults and restores them
    // at the end, which keeps the swapped separators away from other tests.
    ResetFormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    FormatSettings().ThousandSeparator = QLatin1Char('.');
    TExcelApplication app;
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"#.##0,00", "#,##0.00"}, {"0", "0"}, {"\"a.b\" 0,0", "\"a.b\" 0.0"}, {"@", "@"}};
    for (const auto& c : cases) EXPECT_EQ(app.FileNumberFormat(QString::fromUtf8(c.in)), QLatin1String(c.out));
    ResetFormatSettings();
}

} // namespace
