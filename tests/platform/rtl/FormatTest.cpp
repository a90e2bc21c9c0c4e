// Formatting of numbers and dates with the runtime's rules.
#include "RtlTestSupport.h"

#include "platform/rtl/DateTime.h"

namespace {

// Checks the text produced for numbers, general format strings and dates, then the encoding and
// arithmetic of dates. Most formatting tests walk a table of pattern, input and expected text and
// hand the settings over explicitly, so the machine's locale plays no part; one test installs them
// process-wide instead. Tables hold UTF-8 literals, which is why they pass through fromUtf8 before
// comparing. The date tests share a fixture with one fixed instant, and the last groups treat a
// TDateTime as a day count whose fraction is the time of day.
struct FloatCase {
    const char* format;
    double value;
    const char* expected;
};

// In a pattern, 0 forces a digit and # shows one only if it is there, so 0.25 gives ".25" with
// "#.##". Semicolons separate sections for positive, negative and zero; an empty negative section
// falls back to the first one with a minus, as in -5 to "-5.00". Rounding comes before the choice
// of section and goes half away from zero on the decimal value: 2.675 gives "2.68" although its
// binary form lies slightly below. A value as large as 1e20 leaves a fixed pattern and appears as
// "1E20".
const FloatCase kFormatFloatUs[] = {
    {"#,###.##", 1234.5, "1,234.5"},
    {"#,#", 2048, "2,048"},
    {"#,#", 1234567, "1,234,567"},
    {"#,##0.00", 1234567.891, "1,234,567.89"},
    {"#,##0.00", -1234.5, "-1,234.50"},
    {"#,##0.00", 0, "0.00"},
    {"#,##0.00", 999.999, "1,000.00"},
    {"#,##0.00", 0.5, "0.50"},
    {"###0.00", 1234.5, "1234.50"},
    {"0.00", 2.675, "2.68"},
    {"0.00", 1.005, "1.01"},
    {"0.00", -0.001, "0.00"},
    {"0", 2.5, "3"},
    {"0", -2.5, "-3"},
    {"0000", 42, "0042"},
    {"00-00", 1234, "12-34"},
    {"0.###", 1.5, "1.5"},
    {"0.###", 2, "2"},
    {"#.##", 0.25, ".25"},
    {".00", 5.25, "5.25"},
    {"\"Sí\";\"No\"", 1, "Sí"},
    {"\"Sí\";\"No\"", -1, "No"},
    {"#,###.##", 1234, "1,234"},
    {"$#,##0.00", -5, "-$5.00"},
    {"0.00 \"kg\"", 3, "3.00 kg"},
    {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
    {"#,##0.00;(#,##0.00)", 1234.5, "1,234.50"},
    {"#,##0.00;(#,##0.00);\"Cero\"", 0, "Cero"},
    {"#,##0.00;;\"Cero\"", -5, "-5.00"},
    {"#,##0.00;\"neg\"", 0, "0.00"},
    // what shows as zero is zero: no sign, zero section
    {"0.00;(0.00)", -0.004, "0.00"},
    {"0.00;(0.00);\"cero\"", -0.004, "cero"},
    {"0.00;(0.00);\"cero\"", 0.004, "cero"},
    {"0;-0", -0.4, "0"},
    {"0.00E+00", 1234.5, "1.23E+03"},
    {"0.00E+00", 0.000123, "1.23E-04"},
    {"0.00E+00", -1234.5, "-1.23E+03"},
    {"0.0E-0", 1234.5, "1.2E3"},
    {"0.00E+00", 0, "0.00E+00"},
    {"0.00E+00", 1e20, "1.00E+20"},
    {"#,##0.00", 1e20, "1E20"},
    {"", 1234.5, "1234.5"},
};

TEST(FormatFloatTest, UsSeparators) {
    TFormatSettings fs = UsSettings();
    // One assertion serves the whole table, so the failure text carries the pattern and the value
    // to tell the rows apart.
    for (const auto& c : kFormatFloatUs)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.format), c.value, fs), QString::fromUtf8(c.expected))
            << "format " << c.format << " value " << c.value;
}

TEST(FormatFloatTest, SpanishSeparatorsSwapRoles) {
    TFormatSettings fs = SpanishSettings();
    // The pattern keeps the comma for grouping and the point for decimals whatever the settings;
    // only the output takes the Spanish characters.
    EXPECT_EQ(FormatFloat("#,##0.00", 1234567.891, fs), "1.234.567,89");
    EXPECT_EQ(FormatFloat("#,###.##", 1234.5, fs), "1.234,5");
    EXPECT_EQ(FormatFloat("0.00E+00", 1234.5, fs), "1,23E+03");
}

TEST(FormatFloatTest, UsesProcessSettingsWithoutArgument) {
    // Must be in place before the calls below, which pass no settings and so read the process-wide
    // ones.
    GlobalSettingsScope scope(SpanishSettings());
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
    EXPECT_EQ(FloatToStr(0.5), "0,5");
}

struct FloatToStrCase {
    double value;
    const char* expected;
};

// Plain notation holds down to 0.0001 and up to 15 integer digits; 1e-5 and the 16-digit
// 1234567890123456 switch to an exponent, written without a plus sign or padding.
TEST(FloatToStrTest, ShortestGeneralForm) {
    const FloatToStrCase cases[] = {
        {1234.5, "1234.5"},
        {0.1, "0.1"},
        {100, "100"},
        {-0.5, "-0.5"},
        {0, "0"},
        {1e-5, "1E-5"},
        {0.0001, "0.0001"},
        {1e20, "1E20"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {2.5e-10, "2.5E-10"},
        // more than 15 shortest digits: rounded to 15
        {0.1 + 0.2, "0.3"},
        {1234567890123456.0, "1.23456789012346E15"},
        {9999999999999998.0, "1E16"},
    };
    TFormatSettings fs = UsSettings();
    for (const auto& c : cases) EXPECT_EQ(FloatToStr(c.value, fs), QString::fromUtf8(c.expected)) << c.value;
}

TEST(FloatToStrTest, FloatFormats) {
    TFormatSettings fs = UsSettings();
    // The two numbers are the significant digits and then the decimals, so 1234.567 with 15 and 2
    // becomes 1234.57.
    EXPECT_EQ(FloatToStrF(1234.567, ffFixed, 15, 2, fs), "1234.57");
    EXPECT_EQ(FloatToStrF(-1234.567, ffFixed, 15, 2, fs), "-1234.57");
    EXPECT_EQ(FloatToStrF(1234.567, ffNumber, 15, 2, fs), "1,234.57");
    // A half rounds away from zero, giving 1,235 and not the even 1,234.
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 0, fs), "1,235");
    EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, fs), "$1,234.50");
    EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, fs), "-$1,234.50");
    // For ffExponent the 4 counts all mantissa digits, so 1.2345 becomes 1.235, and the 2 is the
    // least number of exponent digits, hence "03".
    EXPECT_EQ(FloatToStrF(1234.5, ffExponent, 4, 2, fs), "1.235E+03");
    EXPECT_EQ(FloatToStrF(1234.5678, ffGeneral, 6, 0, fs), "1234.57");
    TFormatSettings es = SpanishSettings();
    // The place of the symbol and the sign follows the settings as well: the euro sign trails
    // after a blank, where the US form puts the dollar sign in front.
    EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, es), "-1.234,50 €");
    // Currency text keeps at most four decimals, so 12.34567 rounds to 12.3457.
    EXPECT_EQ(CurrToStr(12.34567, fs), "12.3457");
}

struct FormatCase {
    const char* format;
    // Variants let one table mix integers, floats, strings and Null, the last of which prints as
    // empty text.
    std::vector<Variant> args;
    const char* expected;
};

// Width pads on the left, or on the right with a minus. Precision depends on the letter: least
// digits for d and x, greatest length for s, decimals for f. An index such as "1:" also moves the
// position for what follows, so "%1:s %s" with a, b, c gives "b c". A star takes the width from
// the arguments first: 5 and 42 give "   42". A negative integer in hexadecimal appears as 32
// bits, so -1 is FFFFFFFF.
TEST(FormatTest, Specifiers) {
    const FormatCase cases[] = {
        {"%d %%", {40}, "40 %"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%.3d", {7}, "007"},
        {"%d", {-7}, "-7"},
        {"%d", {std::int64_t(9000000000)}, "9000000000"},
        {"%u", {5}, "5"},
        {"%x", {255}, "FF"},
        {"%.4x", {255}, "00FF"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%8s|%-8s|", {"ab", "ab"}, "      ab|ab      |"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%s", {Variant::Null()}, ""},
        {"%s y %s", {"uno", 2}, "uno y 2"},
        {"%.2f", {3.14159}, "3.14"},
        {"%f", {2.5}, "2.50"},
        {"%.0f", {2.5}, "3"},
        {"%8.2f|", {-3.14159}, "   -3.14|"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%.0n", {1234567.891}, "1,234,568"},
        {"%m", {1234.5}, "$1,234.50"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%g", {1234.5}, "1234.5"},
        {"%1:s %0:s", {"a", "b"}, "b a"},
        {"%1:s %s", {"a", "b", "c"}, "b c"},
        {"%*d|", {5, 42}, "   42|"},
        {"Línea %d: '%s'", {3, "x"}, "Línea 3: 'x'"},
    };
    TFormatSettings fs = UsSettings();
    for (const auto& c : cases)
        EXPECT_EQ(Format(QString::fromUtf8(c.format), c.args, fs), QString::fromUtf8(c.expected)) << c.format;
}

TEST(FormatTest, ArgumentsThatDoNotFitRaise) {
    TFormatSettings fs = UsSettings();
    // A float is not cut down to an integer: 1.5 is refused rather than printed as 1.
    EXPECT_THROW(Format("%d", {1.5}, fs), EConvertError);
    EXPECT_THROW(Format("%d", {"abc"}, fs), EConvertError);
    EXPECT_THROW(Format("%f", {"abc"}, fs), EConvertError);
    // Running out of arguments is an error, not an empty field.
    EXPECT_THROW(Format("%d %d", {1}, fs), EConvertError);
    EXPECT_THROW(Format("%q", {1}, fs), EConvertError);
    // The star needs an integer for the width, so the text "abc" fails before the value 1 is
    // formatted.
    EXPECT_THROW(Format("%*d", {"abc", 1}, fs), EConvertError);
    EXPECT_THROW(Format("%p", {"abc"}, fs), EConvertError);
    // The same call is already required to raise above, so this block is left to check the
    // wording, which quotes the failing specifier.
    try {
        Format("%d", {"abc"}, fs);
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message, "El formato '%d' no es válido o no es compatible con el argumento");
    }
}

// ---------------------------------------------------------------- dates

class FormatDateTimeTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, so those that change separators or names do not affect the
    // others.
    TFormatSettings fs = UsSettings();
    // Tuesday 5 March 2024, 14:07:09.045
    TDateTime when = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 45);
};

struct DateCase {
    const char* format;
    const char* expected;
};

// The letter m is ambiguous: it means minutes right after an hour field and month elsewhere, so
// "hh:mm dd/mm" gives "14:07 05/03". An am/pm marker turns the hour to the twelve-hour clock and
// its letter case is copied, while ampm takes its text from the settings. Runs of d grow from day
// number to day name, then to the short date with five and the long date with six.
TEST_F(FormatDateTimeTest, Specifiers) {
    const DateCase cases[] = {
        {"dd/mm/yyyy hh:nn:ss", "05/03/2024 14:07:09"},
        {"d/m/yy", "5/3/24"},
        {"dd/MM/yyyy", "05/03/2024"},
        {"hh:mm", "14:07"},
        {"hh:mm dd/mm", "14:07 05/03"},
        {"yyyy-mm-dd", "2024-03-05"},
        {"dd-mmm-yyyy", "05-mar-2024"},
        {"mmmm", "marzo"},
        {"ddd dddd", "mar martes"},
        {"h:nn am/pm", "2:07 pm"},
        {"hh:nn AM/PM", "02:07 PM"},
        {"h:nn a/p", "2:07 p"},
        {"hh:nn ampm", "02:07 p.m."},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"c", "05/03/2024 14:07:09"},
        {"ddddd", "05/03/2024"},
        {"dddddd", "martes 5 de marzo de 2024"},
        {"t", "14:07"},
        {"tt", "14:07:09"},
        {"'Fecha:' dd", "Fecha: 05"},
        {"\"hh\" hh", "hh 14"},
        {"yyyymmdd", "20240305"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.format), when, fs), QString::fromUtf8(c.expected)) << c.format;
}

TEST_F(FormatDateTimeTest, QuotedLiteralsAroundTimeFields) {
    // The quoted letters are copied as they are; without quotes h, m and s would be read as
    // fields. A value of 0 still prints all three parts, with the single h unpadded.
    EXPECT_EQ(FormatDateTime("h\"h\":nn\"m\":ss\"s\"", 0, fs), "0h:00m:00s");
    EXPECT_EQ(FormatDateTime("h\"h\":nn\"m\":ss\"s\"", EncodeTime(1, 2, 3, 0), fs), "1h:02m:03s");
}

TEST_F(FormatDateTimeTest, SeparatorsComeFromTheSettings) {
    fs.DateSeparator = QLatin1Char('-');
    fs.TimeSeparator = QLatin1Char('.');
    // The slash and the colon in a pattern stand for the configured separators, so they come out
    // here as a dash and a point.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd hh:nn", when, fs), "2024-03-05 14.07");
}

TEST_F(FormatDateTimeTest, NamesComeFromTheSettings) {
    // The name arrays start at zero: index 2 is March among the months and Tuesday among the days,
    // where Sunday is 0.
    fs.ShortMonthNames[2] = QStringLiteral("Mar");
    fs.LongMonthNames[2] = QStringLiteral("March");
    fs.ShortDayNames[2] = QStringLiteral("Tue");
    EXPECT_EQ(FormatDateTime("ddd dd mmm, mmmm", when, fs), "Tue 05 Mar, March");
}

TEST_F(FormatDateTimeTest, TwelveHourClockAtMidnightAndNoon) {
    // On the twelve-hour clock hour 0 is written as 12 am and hour 12 as 12 pm; neither appears as
    // 0.
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(0, 30, 0, 0), fs), "12:30 am");
    EXPECT_EQ(FormatDateTime("h:nn am/pm", EncodeTime(12, 0, 0, 0), fs), "12:00 pm");
    EXPECT_EQ(FormatDateTime("hh:nn ampm", EncodeTime(9, 5, 0, 0), fs), "09:05 a.m.");
}

TEST_F(FormatDateTimeTest, DateOnlyValuesAndStandardTexts) {
    TDateTime d = EncodeDate(2024, 3, 5);
    // With a zero fraction "c" leaves out the time, so a value at exactly midnight prints as a
    // date alone. DateTimeToStr does the same below.
    EXPECT_EQ(FormatDateTime("c", d, fs), "05/03/2024");
    EXPECT_EQ(DateToStr(when, fs), "05/03/2024");
    EXPECT_EQ(DateTimeToStr(when, fs), "05/03/2024 14:07:09");
    EXPECT_EQ(DateTimeToStr(d, fs), "05/03/2024");
    EXPECT_EQ(TimeToStr(when, fs), "14:07:09");
}

TEST(DateTimeTest, EncodeDecodeRoundTrip) {
    TDateTime d = EncodeDate(1899, 12, 30);
    // Day zero is 30 December 1899, which makes 1 January 1900 day 2.
    EXPECT_EQ(d, 0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2);
    int y, m, dd;
    // The whole part 45356 is 5 March 2024, and 0.75 of 24 hours is 18:00.
    DecodeDate(45356.75, y, m, dd);
    EXPECT_EQ(QDate(y, m, dd), QDate(2024, 3, 5));
    int h, n, s, ms;
    DecodeTime(45356.75, h, n, s, ms);
    EXPECT_EQ(h, 18);
    EXPECT_EQ(n, 0);
    // negative values: the fraction is still the time of day
    DecodeDate(-1.25, y, m, dd);
    // For -1.25 the whole part -1 gives 29 December 1899 and the fraction 0.25, taken without its
    // sign, gives 6:00. Plain floor arithmetic would give 18:00 of the day before.
    DecodeTime(-1.25, h, n, s, ms);
    EXPECT_EQ(QDate(y, m, dd), QDate(1899, 12, 29));
    EXPECT_EQ(h, 6);
    // DayOfWeek counts from 1 for Sunday, unlike the zero-based name arrays.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 5)), 3); // Tuesday
    EXPECT_EQ(DateTimeToQDateTime(45356.75), QDateTime(QDate(2024, 3, 5), QTime(18, 0)));
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(2024, 3, 5), QTime(18, 0))), 45356.75);
}

TEST(DateTimeTest, TimeRoundsToTheMillisecond) {
    int h, n, s, ms;
    // A millisecond is about 1.2e-8 of a day and rarely exact in a double, so cutting instead of
    // rounding could return 998 here.
    DecodeTime(EncodeTime(23, 59, 59, 999), h, n, s, ms);
    EXPECT_EQ(ms, 999);
    DecodeTime(EncodeTime(10, 0, 0, 1), h, n, s, ms);
    EXPECT_EQ(ms, 1);
}

TEST(DateTimeTest, InvalidDatesRaiseConvertError) {
    EXPECT_THROW(EncodeDate(2024, 2, 30), EConvertError);
    EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 1, 0, 0), EConvertError);
    TDateTime r;
    // The Try form reports a bad date through its result instead of raising; 29 February is valid
    // in 2024 but not in 2023.
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, r));
    EXPECT_FALSE(TryEncodeDate(2023, 2, 29, r));
    try {
        EncodeDate(2024, 2, 30);
    } catch (const EConvertError& e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("fecha"))) << e.Message.toStdString();
    }
}

} // namespace

namespace {

TEST(DateTimeTest, PartsAndArithmetic) {
    // The 31st of a month in a leap year is chosen so that the month steps below run into shorter
    // months.
    TDateTime v = EncodeDate(2024, 1, 31) + EncodeTime(10, 20, 30, 0);
    EXPECT_EQ(YearOf(v), 2024);
    EXPECT_EQ(MonthOf(v), 1);
    EXPECT_EQ(DayOf(v), 31);
    EXPECT_EQ(HourOf(v), 10);
    EXPECT_EQ(MinuteOf(v), 20);
    EXPECT_EQ(SecondOf(v), 30);
    // The day is cut to the last one of the target month, 31 to 29, and the time of day is kept.
    // The comparison tolerates the last bits because both sides are sums of floating-point parts.
    EXPECT_DOUBLE_EQ(IncMonth(v), EncodeDate(2024, 2, 29) + EncodeTime(10, 20, 30, 0));
    // Two months back from January crosses into 2023, and November limits the day to 30.
    EXPECT_DOUBLE_EQ(IncMonth(v, -2), EncodeDate(2023, 11, 30) + EncodeTime(10, 20, 30, 0));
    EXPECT_DOUBLE_EQ(IncYear(EncodeDate(2024, 2, 29)), EncodeDate(2025, 2, 28));
    EXPECT_DOUBLE_EQ(IncDay(v, 1), v + 1);
    // Only complete days count, so 2.5 gives 2, and swapping the arguments does not change the
    // sign.
    EXPECT_EQ(DaysBetween(v, v + 2.5), 2);
    EXPECT_EQ(DaysBetween(v + 2.5, v), 2);
    EXPECT_TRUE(SameDate(v, EncodeDate(2024, 1, 31)));
    EXPECT_EQ(CompareDate(v, EncodeDate(2024, 1, 31)), 0);
    // CompareDate ignores the time and finds both equal; here 10:20:30 against midnight makes the
    // first value later, hence 1.
    EXPECT_EQ(CompareDateTime(v, EncodeDate(2024, 1, 31)), 1);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    // Century years are leap years only when 400 divides them: 2000 is, 1900 is not.
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
}

} // namespace
