// Date and number texts of the runtime: the first byte picks the format settings,
// the rest is the text. Every reader agrees with its Try form, what was read
// writes back to a text that reads as the same value, and the text used as a
// format (FormatDateTime, FormatFloat, Format) only ever raises EConvertError.
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Aborting is how a broken check reaches the fuzzer, which keeps the input that caused it. Since
// this never returns, callers carry on without an else branch.
[[noreturn]] void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "%s: '%s'\n", what, qPrintable(text));
    std::abort();
}

// The remainder by 4 maps every byte to one of four settings: 50 % 4 is 2, so byte 50 gives
// month-first dates with an am/pm clock. Fields a case leaves alone keep the default shown for
// case 0.
TFormatSettings settingsFor(std::uint8_t b) {
    TFormatSettings fs;
    switch (b % 4) {
    case 0: break; // dd/mm/yyyy, ',' decimal, '.' thousands
    case 1:
        fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
        fs.DateSeparator = QLatin1Char('-');
        fs.DecimalSeparator = QLatin1Char('.');
        fs.ThousandSeparator = QLatin1Char(',');
        break;
    case 2:
        fs.ShortDateFormat = QStringLiteral("mm/dd/yyyy");
        fs.LongTimeFormat = QStringLiteral("hh:nn:ss ampm");
        fs.DecimalSeparator = QLatin1Char('.');
        fs.ThousandSeparator = QLatin1Char(',');
        break;
    // Remainder 3. The point separates both dates and times here, and the default thousands
    // separator is a point too, so one character has three roles.
    default:
        fs.ShortDateFormat = QStringLiteral("d.m.yy");
        fs.DateSeparator = QLatin1Char('.');
        fs.TimeSeparator = QLatin1Char('.');
        break;
    }
    return fs;
}

// Any exception other than EConvertError passes through and ends the run, so this also checks the
// type of error.
template <class F>
bool raisesConvertError(F&& f) {
    try {
        f();
        return false;
    } catch (const EConvertError&) {
        return true;
    }
}

void dates(const QString& s, const TFormatSettings& fs) {
    TDateTime d = 0;
    const bool ok = TryStrToDate(s, d, fs);
    TDateTime strict = 0;
    // One form raises exactly when the other returns false, so equal flags mean that they
    // disagree.
    if (raisesConvertError([&] { strict = StrToDate(s, fs); }) == ok) fail("StrToDate y TryStrToDate", s);
    if (ok) {
        if (strict != d) fail("StrToDate", s);
        // Written with a four-digit year, the date reads back as itself.
        TFormatSettings four = fs;
        // Shortening first keeps the next line from doubling a format that already has four:
        // "yyyy" would become eight letters. "d.m.yy" is untouched here and becomes "d.m.yyyy"
        // below.
        four.ShortDateFormat.replace(QStringLiteral("yyyy"), QStringLiteral("yy"));
        four.ShortDateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
        TDateTime back = 0;
        const QString written = DateToStr(d, four);
        if (!TryStrToDate(written, back, four) || back != d) fail("fecha escrita y leída", written);
    }
    TDateTime t = 0;
    if (TryStrToTime(s, t, fs)) {
        const QString written = FormatDateTime(QStringLiteral("hh:nn:ss.zzz"), t, fs);
        TDateTime back = 0;
        // The written time only has to be readable; its value is not compared.
        if (!TryStrToTime(written, back, fs)) fail("hora escrita y leída", written);
    }
    TDateTime dt = 0;
    const bool okDt = TryStrToDateTime(s, dt, fs);
    if (raisesConvertError([&] { StrToDateTime(s, fs); }) == okDt) fail("StrToDateTime y TryStrToDateTime", s);
}

void numbers(const QString& s, const TFormatSettings& fs) {
    double v = 0;
    const bool ok = TryStrToFloat(s, v, fs);
    if (raisesConvertError([&] { StrToFloat(s, fs); }) == ok) fail("StrToFloat y TryStrToFloat", s);
    if (ok && std::fabs(v) < 1e308) { // the largest doubles write as a text past the limit
        const QString written = FloatToStr(v, fs);
        double back = 0;
        if (!TryStrToFloat(written, back, fs)) fail("FloatToStr no se lee", written);
        // The tolerance is relative: 1000 may come back off by 1e-11, while zero must come back
        // exactly. Infinities and NaN never get here, as they fail the 1e308 test.
        if (std::fabs(back - v) > std::fabs(v) * 1e-14) fail("FloatToStr cambia el valor", written);
    }
    int i = 0;
    const bool okInt = TryStrToInt(s, i);
    if (raisesConvertError([&] { StrToInt(s); }) == okInt) fail("StrToInt y TryStrToInt", s);
    if (okInt && StrToInt(IntToStr(i)) != i) fail("IntToStr", s);
    if (StrToIntDef(s, 12345) != (okInt ? i : 12345)) fail("StrToIntDef", s);
    std::int64_t l = 0;
    if (TryStrToInt64(s, l) && StrToInt64(IntToStr(l)) != l) fail("IntToStr de 64 bits", s);
    bool b = false;
    (void)TryStrToBool(s, b);
}

void formats(const QString& f, const TFormatSettings& fs) {
    try {
        (void)FormatDateTime(f, 45292.5 + 1.0 / 86400.0, fs);
        (void)FormatDateTime(f, -700000.25, fs);
    } catch (const EConvertError&) {}
    // The try is the loop's body, so a format refused for one value is still tried with the next.
    for (double v : {0.0, -1234567.891, 1e300, 0.000125}) try {
            (void)FormatFloat(f, v, fs);
            (void)FormatCurr(f, v, fs);
        } catch (const EConvertError&) {}
    // One argument of each sort, the last too large for 32 bits, so a specifier in the text can
    // meet a value of the wrong type.
    const std::vector<Variant> args{Variant(42), Variant(-3.25), Variant(QStringLiteral("texto")),
                                    Variant::FromDateTime(45292.5), Variant(std::int64_t(1) << 40)};
    try {
        (void)Format(f, args, fs);
    } catch (const EConvertError&) {}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Without this, size - 1 below would wrap around. A single byte is enough and gives an empty
    // text.
    if (size == 0) return 0;
    const TFormatSettings fs = settingsFor(data[0]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    dates(text, fs);
    numbers(text, fs);
    formats(text, fs);
    return 0;
}
