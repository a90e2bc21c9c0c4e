// String and file-name helpers, GUIDs.
#include "RtlTestSupport.h"

#include <QTemporaryDir>

namespace {

// Checks the small helpers for strings, file names, files, GUIDs and locale settings, mostly by
// comparing a call on literal text with its expected result. Many cases sit at the edges: empty
// text, positions out of range, a missing closing quote. The file test works in a temporary
// folder, and the last test changes the process-wide settings and puts them back. Trimming removes
// control characters as well as blanks, but only at the ends.
TEST(TrimTest, RemovesBlanksAndControlCharacters) {
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        // text, Trim, TrimLeft, TrimRight
        {"  abc  ", "abc", "abc  ", "  abc"},
        {"\t\r\n x y \x01\x1f", "x y", "x y \x01\x1f", "\t\r\n x y"},
        {"", "", "", ""},
        {" \t ", "", "", ""},
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"}, // no-break space stays
    };
    for (const auto& [text, both, left, right] : cases) {
        QString s = QString::fromUtf8(text);
        EXPECT_EQ(Trim(s), QString::fromUtf8(both));
        EXPECT_EQ(TrimLeft(s), QString::fromUtf8(left));
        EXPECT_EQ(TrimRight(s), QString::fromUtf8(right));
    }
}

TEST(CaseTest, AsciiAndFullRules) {
    // The plain functions change ASCII letters only, so ñ stays; the Ansi ones handle accented
    // letters too. SameText and AnsiSameText differ below in the same way.
    EXPECT_EQ(UpperCase("añb"), "AñB");
    EXPECT_EQ(AnsiUpperCase("añb"), "AÑB");
    EXPECT_EQ(LowerCase("ÁBC"), "Ábc");
    EXPECT_EQ(AnsiLowerCase("ÁBC"), "ábc");
    EXPECT_TRUE(SameText("Codigo", "CODIGO"));
    EXPECT_FALSE(SameText("código", "CÓDIGO"));
    EXPECT_TRUE(AnsiSameText("código", "CÓDIGO"));
    // Case is ignored, so c against D decides. With case, "a" (97) would already rank above "A"
    // (65), as the CompareStr line shows.
    EXPECT_LT(CompareText("abc", "ABD"), 0);
    EXPECT_EQ(CompareText("abc", "ABC"), 0);
    EXPECT_GT(CompareStr("abc", "ABC"), 0);
    // By character code "á" would come after "B"; this comparison sorts it with "a".
    EXPECT_LT(AnsiCompareText("ábaco", "Beta"), 0);
}

TEST(QuoteTest, QuotedAndDequoted) {
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
    EXPECT_EQ(QuotedStr(""), "''");
    EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
    EXPECT_EQ(AnsiDequotedStr("'it''s'", '\''), "it's");
    // Text after the closing quote is dropped, but without a closing quote the whole text comes
    // back unchanged, opening quote included.
    EXPECT_EQ(AnsiDequotedStr("'abc' rest", '\''), "abc");
    EXPECT_EQ(AnsiDequotedStr("abc", '\''), "abc");
    EXPECT_EQ(AnsiDequotedStr("'open", '\''), "'open");
}

TEST(StringReplaceTest, Flags) {
    EXPECT_EQ(StringReplace("a-b-c", "-", "+", {}), "a+b-c");
    EXPECT_EQ(StringReplace("a-b-c", "-", "+", {rfReplaceAll}), "a+b+c");
    EXPECT_EQ(StringReplace("Where x WHERE", "where", "AND", {rfReplaceAll}), "Where x WHERE");
    EXPECT_EQ(StringReplace("Where x WHERE", "where", "AND", {rfReplaceAll, rfIgnoreCase}), "AND x AND");
    EXPECT_EQ(StringReplace("Where x WHERE", "where", "AND", {rfIgnoreCase}), "AND x WHERE");
    // An empty search text matches nothing, even with rfReplaceAll.
    EXPECT_EQ(StringReplace("abc", "", "x", {rfReplaceAll}), "abc");
}

TEST(SubstringTest, OneBasedAndClamped) {
    EXPECT_EQ(Pos("b", "abc"), 2);
    EXPECT_EQ(Pos("x", "abc"), 0);
    EXPECT_EQ(Pos("", "abc"), 0);
    // The search starts at position 2, so the "a" at 1 is passed over and the one at 4 is found.
    EXPECT_EQ(PosEx("a", "abca", 2), 4);
    EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
    // A start below 1 is moved to 1 without shortening the count, so two characters still come
    // back.
    EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
    EXPECT_EQ(Copy("abcdef", 5, 100), "ef");
    EXPECT_EQ(Copy("abcdef", 7, 1), "");
    EXPECT_EQ(Copy("abcdef", 2, -1), "");
    EXPECT_EQ(Copy("abcdef", 3), "cdef");
    EXPECT_EQ(LeftStr("abc", 5), "abc");
    EXPECT_EQ(RightStr("abc", 2), "bc");
    EXPECT_EQ(RightStr("abc", -1), "");
    EXPECT_EQ(StringOfChar('-', 3), "---");
    EXPECT_EQ(StringOfChar('-', -3), "");
    EXPECT_EQ(DupeString("ab", 3), "ababab");
    // The first argument is a set of characters, not a text to find. In c:\a.b\c the last
    // backslash is at 7 and the only dot at 5, and the rightmost of them wins.
    EXPECT_EQ(LastDelimiter(".\\", "c:\\a.b\\c"), 7);
    EXPECT_EQ(LastDelimiter(".", "c:\\a.b\\c"), 5);
}

TEST(FileNameTest, BothDelimiters) {
    EXPECT_EQ(ExtractFileName("c:\\Vextor\\Version\\textos.ini"), "textos.ini");
    EXPECT_EQ(ExtractFileName("/tmp/a/b.txt"), "b.txt");
    // The path keeps its final delimiter; ExtractFileDir in the next line drops it.
    EXPECT_EQ(ExtractFilePath("c:\\Vextor\\Version\\textos.ini"), "c:\\Vextor\\Version\\");
    EXPECT_EQ(ExtractFileDir("/tmp/a/b.txt"), "/tmp/a");
    EXPECT_EQ(ExtractFileExt("/tmp/a.dir/b.tar.gz"), ".gz");
    // A dot in a folder name does not start an extension, so ChangeFileExt below appends to such a
    // name instead of cutting it at the folder.
    EXPECT_EQ(ExtractFileExt("/tmp/a.dir/b"), "");
    EXPECT_EQ(ChangeFileExt("/tmp/a.dir/b.xls", ".xlsx"), "/tmp/a.dir/b.xlsx");
    EXPECT_EQ(ChangeFileExt("/tmp/a.dir/b", ".txt"), "/tmp/a.dir/b.txt");
    EXPECT_EQ(ChangeFileExt("b.txt", ""), "b");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp"), "/tmp/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/tmp/"), "/tmp/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/tmp/"), "/tmp");
    EXPECT_TRUE(GetTempDir().endsWith('/'));
}

TEST(FileTest, CreateFindDelete) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    QString dir = tmp.path() + "/a/b/c";
    EXPECT_FALSE(DirectoryExists(dir));
    EXPECT_TRUE(ForceDirectories(dir));
    EXPECT_TRUE(DirectoryExists(dir));
    EXPECT_FALSE(FileExists(dir)); // a folder is no file
    QString file = dir + "/x.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Opening the file created it; it is closed before the deletion is tried.
    f.close();
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(DeleteFile(file));
    EXPECT_FALSE(FileExists(file));
    EXPECT_FALSE(DeleteFile(file));
}

TEST(GuidTest, TextRoundTrip) {
    TGUID g = StringToGUID("{0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9}");
    // The first three groups are read as numbers, while D4 holds the last eight bytes in the order
    // of the text, from 82 to F9.
    EXPECT_EQ(g.D1, 0x0a1b2c3du);
    EXPECT_EQ(g.D2, 0x4e5f);
    EXPECT_EQ(g.D3, 0x6071);
    EXPECT_EQ(g.D4[0], 0x82);
    EXPECT_EQ(g.D4[7], 0xf9);
    EXPECT_EQ(GUIDToString(g), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    EXPECT_TRUE(IsEqualGUID(g, StringToGUID(GUIDToString(g))));
    EXPECT_EQ(GUIDToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
    TGUID a = CreateGUID(), b = CreateGUID();
    EXPECT_FALSE(IsEqualGUID(a, b));
    EXPECT_FALSE(IsEqualGUID(a, GUID_NULL));
    // Each text breaks one rule: empty, no braces, a digit short, a G that is no hex digit, and a
    // plus in place of a hyphen.
    for (const char* bad : {"", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F}",
                            "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8FG}", "{0A1B2C3D+4E5F-6071-8293-A4B5C6D7E8F9}"}) {
        TGUID out;
        EXPECT_FALSE(TryStringToGUID(QString::fromLatin1(bad), out)) << bad;
    }
}

TEST(FormatSettingsTest, FromLocale) {
    TFormatSettings es = FormatSettingsFromLocale(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_EQ(es.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(es.ThousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(es.DateSeparator, QLatin1Char('/'));
    // Taking out the letters leaves just the separators, so the check holds whether the locale
    // writes one or two digits for a field.
    EXPECT_EQ(es.ShortDateFormat.toLower().remove('d').remove('m').remove('y'), "//");
    EXPECT_EQ(es.ShortDateFormat.toLower().indexOf('d'), 0);
    EXPECT_EQ(es.LongMonthNames[0], "enero");
    EXPECT_EQ(es.CurrencyString, "€");
    TFormatSettings us = FormatSettingsFromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.DecimalSeparator, QLatin1Char('.'));
    EXPECT_EQ(us.ThousandSeparator, QLatin1Char(','));
    EXPECT_EQ(us.ShortDateFormat.toLower().indexOf('m'), 0);
    EXPECT_EQ(us.LongMonthNames[0], "January");
    EXPECT_EQ(us.ShortDayNames[0], "Sun");
    EXPECT_TRUE(us.LongTimeFormat.contains("ampm")) << us.LongTimeFormat.toStdString();
    // a date written with the locale's own format reads back
    TDateTime d = EncodeDate(2024, 11, 30);
    for (const TFormatSettings& fs : {es, us})
        EXPECT_EQ(StrToDate(DateToStr(d, fs), fs), d) << fs.ShortDateFormat.toStdString();
}

TEST(FormatSettingsTest, ProcessWideAndSettable) {
    // This is a copy, so the changes made below through FormatSettings() do not touch it.
    TFormatSettings saved = FormatSettings();
    FormatSettings().ShortDateFormat = "yyyy-mm-dd";
    FormatSettings().DateSeparator = '-';
    // Without a settings argument DateToStr uses the process-wide ones just changed.
    EXPECT_EQ(DateToStr(EncodeDate(2024, 1, 2)), "2024-01-02");
    ResetFormatSettings();
    EXPECT_EQ(FormatSettings().ShortDateFormat, FormatSettingsFromLocale(QLocale::system()).ShortDateFormat);
    // Later tests in the same process would otherwise run with the system locale's settings that
    // the reset put in place.
    FormatSettings() = saved;
}

} // namespace
