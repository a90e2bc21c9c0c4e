// The automation's sheet: names the file format accepts, range assignments of
// arrays larger or smaller than the range, references, and the separators of
// number formats turned back into the file's own.
#include "platform/office/Excel.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

namespace {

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
    Variant block = VarArrayCreate2(1, 20, 1, 2, varVariant);
    for (int r = 1; r <= 20; ++r) {
        block.At(r, 1) = Variant(r);
        block.At(r, 2) = Variant(QStringLiteral("f%1").arg(r));
    }
    ws->Range(QStringLiteral("A42"), QStringLiteral("B46")).SetValue2(block); // 5 of the 20 rows
    EXPECT_EQ(ws->Cell(42, 1).toInt(), 1);
    EXPECT_EQ(ws->Cell(46, 2).toString(), QStringLiteral("f5"));
    EXPECT_TRUE(ws->Cell(47, 1).IsClear());
    ws->Range(QStringLiteral("C1"), QStringLiteral("D2")).SetValue2(VarArrayCreate2(1, 1, 1, 1, varVariant));
    EXPECT_TRUE(ws->Cell(2, 4).IsClear()) << "cells beyond the array stay empty";
    for (const char* bad : {"1A", "A0", "XFE1", "", "A1048577"})
        EXPECT_THROW(ws->Range(QLatin1String(bad), QLatin1String(bad)), EOleException) << bad;
}

TEST(ExcelSheet, NumberFormatsGoToTheFileInItsOwnSeparators) {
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
