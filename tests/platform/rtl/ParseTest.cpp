// Parsing of dates, times and numbers, and the errors for bad text.
#include "RtlTestSupport.h"

#include "platform/rtl/DateTime.h"

namespace {

// Checks how text becomes dates, times, integers, floats, booleans and GUIDs, and which text is
// refused. The Try forms report bad text by returning false, while the plain forms raise
// EConvertError with a Spanish message that quotes the text. Most tests run tables or short lists
// of inputs against values built with EncodeDate and EncodeTime or written as literals. Date, time
// and float calls get their settings as an argument, so the machine's locale does not decide the
// outcome.
struct DateParseCase {
    const char* shortFormat;
    char separator;
    const char* text;
    int year, month, day; // year 0: must fail
};

TEST(StrToDateTest, OrdersOfTheShortFormat) {
    // The row "01/02" has no year and must take the current one, so its expected value can only be
    // worked out at run time.
    const int thisYear = QDate::currentDate().year();
    // The format decides the field order: "31/01/2024" is 31 January under dd/mm/yyyy but fails
    // under mm/dd/yyyy, where 31 would be the month. Without separators the field widths split the
    // digits, so yyyyddmm reads "20243101" as 2024, 31, 01, and a seven-digit text fails.
    const DateParseCase cases[] = {
        {"dd/mm/yyyy", '/', "31/01/2024", 2024, 1, 31},
        {"dd/mm/yyyy", '/', " 1/2/2024 ", 2024, 2, 1},
        {"dd/mm/yyyy", '/', "1/2/24", 2024, 2, 1},
        {"dd/mm/yyyy", '/', "1/2/80", 1980, 2, 1},
        {"dd/mm/yyyy", '/', "01/02", thisYear, 2, 1},
        {"dd/mm/yyyy", '/', "31/02/2024", 0, 0, 0},
        {"dd/mm/yyyy", '/', "01/02/2024x", 0, 0, 0},
        {"dd/mm/yyyy", '/', "2024-01-31", 0, 0, 0},
        {"dd/mm/yyyy", '/', "", 0, 0, 0},
        {"mm/dd/yyyy", '/', "01/31/2024", 2024, 1, 31},
        {"mm/dd/yyyy", '/', "31/01/2024", 0, 0, 0},
        {"yyyy/mm/dd", '/', "2024/01/31", 2024, 1, 31},
        {"yyyy-mm-dd", '-', "2024-01-31", 2024, 1, 31},
        // the separator written in the format serves as well as the settings' one
        {"yyyy-mm-dd", '/', "2024-01-31", 2024, 1, 31},
        {"dd.mm.yyyy", '.', "31.01.2024", 2024, 1, 31},
        {"yyyy/mmm/dd", '/', "2024/ene/31", 2024, 1, 31},
        {"yyyy-mmm-dd", '-', "2024-DICIEMBRE-24", 2024, 12, 24},
        {"yyyymmdd", '/', "20240131", 2024, 1, 31},
        {"yyyyddmm", '/', "20243101", 2024, 1, 31},
        {"yyyymmdd", '/', "2024013", 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps one row's format and separator out of the next.
        // UsSettings sets no month names, yet the rows with "ene" and "DICIEMBRE" need Spanish
        // ones, matched in any case.
        TFormatSettings fs = UsSettings();
        fs.ShortDateFormat = QString::fromUtf8(c.shortFormat);
        fs.DateSeparator = QLatin1Char(c.separator);
        // No row expects -1, so a call that returned true without storing a date would still fail
        // the comparison below.
        TDateTime v = -1;
        bool ok = TryStrToDate(QString::fromUtf8(c.text), v, fs);
        // For a refused row only the return value counts; the loop moves on before v is compared.
        if (c.year == 0) {
            EXPECT_FALSE(ok) << c.shortFormat << " '" << c.text << "'";
            continue;
        }
        ASSERT_TRUE(ok) << c.shortFormat << " '" << c.text << "'";
        EXPECT_EQ(v, EncodeDate(c.year, c.month, c.day)) << c.shortFormat << " '" << c.text << "'";
    }
}

TEST(StrToDateTest, CenturyWindowFollowsTheSettings) {
    TFormatSettings fs = UsSettings();
    fs.TwoDigitYearCenturyWindow = 0; // no window: the current century
    // Integer division drops the last two digits, so 2024 gives 2000 and "80" must become 2080.
    // With the window left as UsSettings has it, the same text gives 1980 in the test above.
    int century = QDate::currentDate().year() / 100 * 100;
    EXPECT_EQ(StrToDate("1/2/80", fs), EncodeDate(century + 80, 2, 1));
}

TEST(StrToDateTest, RoundTripWithDateToStr) {
    TFormatSettings fs = UsSettings();
    for (const char* f : {"dd/mm/yyyy", "mm/dd/yyyy", "yyyy/mm/dd", "yyyy-mm-dd", "d/m/yy"}) {
        fs.ShortDateFormat = QString::fromLatin1(f);
        // Day 7 and month 11 are both valid as a month, so swapped fields would not fail to parse
        // but would come back as 11 July. The d/m/yy format writes only "31", which the century
        // window has to turn into 2031 again.
        TDateTime d = EncodeDate(2031, 11, 7);
        EXPECT_EQ(StrToDate(DateToStr(d, fs), fs), d) << f;
    }
}

TEST(StrToDateTimeTest, TimePartIsOptional) {
    TFormatSettings fs = UsSettings();
    TDateTime day = EncodeDate(2024, 1, 31);
    EXPECT_EQ(StrToDateTime("31/01/2024", fs), day);
    // A date and a time add up to one value, with the time as a fraction of a day: 14:05 is 845 of
    // 1440 minutes, about 0.587. The comparison tolerates the last bits, since the sum may round
    // differently from the parsed value.
    EXPECT_DOUBLE_EQ(StrToDateTime("31/01/2024 14:05", fs), day + EncodeTime(14, 5, 0, 0));
    EXPECT_DOUBLE_EQ(StrToDateTime("31/01/2024 14:05:07", fs), day + EncodeTime(14, 5, 7, 0));
    EXPECT_DOUBLE_EQ(StrToDateTime("31/01/2024 14:05:07.250", fs), day + EncodeTime(14, 5, 7, 250));
    EXPECT_DOUBLE_EQ(StrToDateTime("31/01/2024 2:05 pm", fs), day + EncodeTime(14, 5, 0, 0));
    // With an a.m. marker 12 means hour 0, so 12:05 becomes 00:05. The markers are read both as
    // the settings write them and, in the line above, as a plain "pm".
    EXPECT_DOUBLE_EQ(StrToDateTime("31/01/2024 12:05 a.m.", fs), day + EncodeTime(0, 5, 0, 0));
    // A time without a date yields just the fraction, with no day added.
    EXPECT_DOUBLE_EQ(StrToDateTime("14:05", fs), EncodeTime(14, 5, 0, 0));
    // round trip of the standard text
    TDateTime v = day + EncodeTime(9, 8, 7, 0);
    EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(v, fs), fs), v);
}

TEST(StrToTimeTest, Forms) {
    TFormatSettings fs = UsSettings();
    EXPECT_DOUBLE_EQ(StrToTime("14:05:07", fs), EncodeTime(14, 5, 7, 0));
    EXPECT_DOUBLE_EQ(StrToTime("2:05 PM", fs), EncodeTime(14, 5, 0, 0));
    EXPECT_DOUBLE_EQ(StrToTime("9", fs), EncodeTime(9, 0, 0, 0));
    TDateTime t;
    EXPECT_FALSE(TryStrToTime("25:00", t, fs));
    // A marker limits the hour to the 12-hour clock, so 13 with "pm" is refused rather than read
    // as 13:00.
    EXPECT_FALSE(TryStrToTime("13:00 pm", t, fs));
    EXPECT_FALSE(TryStrToTime("10:61", t, fs));
}

// Each call is wrapped in a function so that it throws inside the loop's try block and not while
// the table is being built.
struct ErrorCase {
    std::function<void()> call;
    const char* message;
};

TEST(ConvertErrorTest, MessagesNameTheText) {
    TFormatSettings fs = UsSettings();
    // The lambdas hold fs by reference, so fs has to be declared before the table and outlive it.
    // 2147483648 is one above the largest 32-bit int and gets the same message as text that is no
    // number.
    const ErrorCase cases[] = {
        {[&] { StrToDate("31/02/2024", fs); }, "'31/02/2024' no es una fecha válida"},
        {[&] { StrToDateTime("31/01/2024 25:00", fs); }, "'31/01/2024 25:00' no es una fecha y hora válida"},
        {[&] { StrToTime("x", fs); }, "'x' no es una hora válida"},
        {[&] { StrToInt("abc"); }, "'abc' no es un valor entero válido"},
        {[&] { StrToInt("2147483648"); }, "'2147483648' no es un valor entero válido"},
        {[&] { StrToInt64(""); }, "'' no es un valor entero válido"},
        {[&] { StrToFloat("x", fs); }, "'x' no es un valor de punto flotante válido"},
        {[&] { StrToFloat("1,5", fs); }, "'1,5' no es un valor de punto flotante válido"},
        {[&] { StrToBool("quizás"); }, "'quizás' no es un valor booleano válido"},
        {[&] { StringToGUID("x"); }, "'x' no es un GUID válido"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // This records a failure without leaving the test, so the remaining rows are still
            // checked.
            ADD_FAILURE() << "no error for: " << c.message;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, QString::fromUtf8(c.message));
            EXPECT_EQ(e.ClassName(), "EConvertError");
        }
    }
}

TEST(StrToIntTest, DecimalAndHexadecimal) {
    // Hexadecimal text may fill all 32 bits and is taken as a bit pattern, which makes $FFFFFFFF
    // equal to -1. Blanks around a number are accepted, but the next list shows that a blank
    // inside it is not.
    const std::pair<const char*, int> ok[] = {
        {"42", 42},
        {" -42 ", -42},
        {"+7", 7},
        {"$FF", 255},
        {"0x1F", 31},
        {"$FFFFFFFF", -1},
        {"-2147483648", std::numeric_limits<int>::min()},
    };
    for (auto [text, value] : ok) EXPECT_EQ(StrToInt(QString::fromLatin1(text)), value) << text;
    for (const char* bad : {"", " ", "4 2", "1.5", "0x", "$G", "--1", "9999999999"}) {
        int v;
        EXPECT_FALSE(TryStrToInt(QString::fromLatin1(bad), v)) << bad;
    }
    EXPECT_EQ(StrToIntDef("x", -3), -3);
    EXPECT_EQ(StrToInt64("9000000000"), 9000000000LL);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    std::int64_t big;
    // One above the largest 64-bit value must be refused, not wrapped to a negative number; the
    // smallest value, two lines up, is still accepted.
    EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
}

TEST(StrToFloatTest, DecimalSeparatorOfTheSettings) {
    TFormatSettings us = UsSettings(), es = SpanishSettings();
    EXPECT_DOUBLE_EQ(StrToFloat("1.5", us), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloat(" -1.5e3 ", us), -1500);
    EXPECT_DOUBLE_EQ(StrToFloat(".5", us), 0.5);
    EXPECT_DOUBLE_EQ(StrToFloat("2", us), 2);
    EXPECT_DOUBLE_EQ(StrToFloat("1,5", es), 1.5);
    double v;
    // The "." is the thousands separator of these settings, and the text is refused all the same.
    EXPECT_FALSE(TryStrToFloat("1.234,5", v, es));
    EXPECT_FALSE(TryStrToFloat("1,234.5", v, us)); // no thousands separators
    EXPECT_FALSE(TryStrToFloat("1e", v, us));
    EXPECT_FALSE(TryStrToFloat(".", v, us));
    EXPECT_FALSE(TryStrToFloat("inf", v, us));
    EXPECT_DOUBLE_EQ(StrToFloatDef("", 7, us), 7);
    // the text FloatToStr writes reads back
    for (double d : {0.1, 1.0 / 3, -1234.5678, 1e-7, 6.02e23})
        EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(d, es), es), std::stod(QString::number(d, 'g', 15).toStdString()));
}

TEST(StrToBoolTest, Forms) {
    EXPECT_TRUE(StrToBool("True"));
    EXPECT_TRUE(StrToBool("true"));
    EXPECT_FALSE(StrToBool("FALSE"));
    EXPECT_TRUE(StrToBool("-1"));
    EXPECT_FALSE(StrToBool("0"));
    // The default text for true is "-1", which StrToBool reads back as true; the second argument
    // switches to words.
    EXPECT_EQ(BoolToStr(true), "-1");
    EXPECT_EQ(BoolToStr(true, true), "True");
}

} // namespace
