#pragma once
// Format settings, Delphi-style formatting and parsing of dates and numbers,
// string and file-name helpers, GUIDs.
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <QChar>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <initializer_list>

// ---------------------------------------------------------------- format settings

struct TFormatSettings {
    QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    QString LongDateFormat = QStringLiteral("dddd, d' de 'mmmm' de 'yyyy");
    QString ShortTimeFormat = QStringLiteral("hh:nn");
    QString LongTimeFormat = QStringLiteral("hh:nn:ss");
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QChar DecimalSeparator = QLatin1Char(',');
    QChar ThousandSeparator = QLatin1Char('.');
    QString CurrencyString = QStringLiteral("€");
    // 0 = "$1", 1 = "1$", 2 = "$ 1", 3 = "1 $"
    std::uint8_t CurrencyFormat = 3;
    // 0 "($1)" 1 "-$1" 2 "$-1" 3 "$1-" 4 "(1$)" 5 "-1$" 6 "1-$" 7 "1$-"
    // 8 "-1 $" 9 "-$ 1" 10 "1 $-" 11 "$ 1-" 12 "$ -1" 13 "1- $" 14 "($ 1)" 15 "(1 $)"
    std::uint8_t NegCurrFormat = 8;
    std::uint8_t CurrencyDecimals = 2;
    QString TimeAMString = QStringLiteral("a.m.");
    QString TimePMString = QStringLiteral("p.m.");
    QString ShortMonthNames[12];
    QString LongMonthNames[12];
    QString ShortDayNames[7]; // [0] = Sunday
    QString LongDayNames[7];
    int TwoDigitYearCenturyWindow = 50;
    QChar ListSeparator = QLatin1Char(';');

    TFormatSettings(); // Spanish names and the defaults above
};

// Process-wide settings, initialised from QLocale::system() on first use.
TFormatSettings& FormatSettings();
TFormatSettings FormatSettingsFromLocale(const QLocale& locale);
// Puts the process-wide settings back to those of the system locale.
void ResetFormatSettings();

// ---------------------------------------------------------------- dates

// Letters case-insensitive: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes
// right after h/hh), yy yyyy, h hh, n nn, s ss, z zzz, t tt, c, am/pm a/p ampm,
// aaa aaaa; "/" and ":" are the settings' separators; '...' and "..." literals.
QString FormatDateTime(const QString& format, TDateTime value);
QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& fs);
QString DateToStr(TDateTime value);
QString DateToStr(TDateTime value, const TFormatSettings& fs);
QString DateTimeToStr(TDateTime value);
QString DateTimeToStr(TDateTime value, const TFormatSettings& fs);
QString TimeToStr(TDateTime value);
QString TimeToStr(TDateTime value, const TFormatSettings& fs);

// Parsing follows the order of ShortDateFormat (d/m/y, y/m/d, m/d/y) with
// DateSeparator; a two-digit year takes the century window. Raise EConvertError.
TDateTime StrToDate(const QString& s);
TDateTime StrToDate(const QString& s, const TFormatSettings& fs);
bool TryStrToDate(const QString& s, TDateTime& value);
bool TryStrToDate(const QString& s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToDateDef(const QString& s, TDateTime def);
TDateTime StrToDateTime(const QString& s); // time part optional
TDateTime StrToDateTime(const QString& s, const TFormatSettings& fs);
bool TryStrToDateTime(const QString& s, TDateTime& value);
bool TryStrToDateTime(const QString& s, TDateTime& value, const TFormatSettings& fs);
TDateTime StrToTime(const QString& s);
TDateTime StrToTime(const QString& s, const TFormatSettings& fs);
bool TryStrToTime(const QString& s, TDateTime& value);
bool TryStrToTime(const QString& s, TDateTime& value, const TFormatSettings& fs);

// ---------------------------------------------------------------- numbers

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// Sections "positive;negative;zero"; '0' and '#' digits, '.' decimal point, ','
// anywhere for thousands, "E+00"/"E-00" exponents, quoted literals. Values are taken
// to 15 significant digits and rounded half away from zero; what shows as zero takes
// the zero section (or the first, without a sign). An all-'#' integer part shows
// nothing for zero ("#,#" of 0 is "").
QString FormatFloat(const QString& format, double value);
QString FormatFloat(const QString& format, double value, const TFormatSettings& fs);
QString FormatCurr(const QString& format, double value);
QString FormatCurr(const QString& format, double value, const TFormatSettings& fs);
QString FloatToStr(double value);
QString FloatToStr(double value, const TFormatSettings& fs);
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits);
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs);
QString CurrToStr(double value);
QString CurrToStr(double value, const TFormatSettings& fs);
QString CurrToStrF(double value, TFloatFormat format, int digits);
QString CurrToStrF(double value, TFloatFormat format, int digits, const TFormatSettings& fs);

double StrToFloat(const QString& s); // raises EConvertError
double StrToFloat(const QString& s, const TFormatSettings& fs);
bool TryStrToFloat(const QString& s, double& value);
bool TryStrToFloat(const QString& s, double& value, const TFormatSettings& fs);
double StrToFloatDef(const QString& s, double def);
double StrToFloatDef(const QString& s, double def, const TFormatSettings& fs);
double StrToCurr(const QString& s);
double StrToCurr(const QString& s, const TFormatSettings& fs);

// Integers: decimal, or hexadecimal with "$" or "0x"; blanks around are allowed.
int StrToInt(const QString& s); // raises EConvertError
bool TryStrToInt(const QString& s, int& value);
int StrToIntDef(const QString& s, int def);
std::int64_t StrToInt64(const QString& s);
bool TryStrToInt64(const QString& s, std::int64_t& value);
std::int64_t StrToInt64Def(const QString& s, std::int64_t def);
bool StrToBool(const QString& s); // "True"/"False"/numbers
bool TryStrToBool(const QString& s, bool& value);
QString BoolToStr(bool value, bool useBoolStrs = false); // "-1"/"0" or "True"/"False"
QString IntToStr(int value);
QString IntToStr(std::int64_t value);
QString IntToStr(long long value);
QString IntToHex(std::int64_t value, int digits);
QString IntToHex(int value, int digits); // 32-bit two's complement for negatives

// Format with %d %u %x %e %f %g %n %m %s %p %%, each with [index:][-][width][.prec],
// '*' for width/precision taken from the arguments. Raises EConvertError on a
// specifier that does not fit its argument.
QString Format(const QString& fmt, std::initializer_list<Variant> args);
QString Format(const QString& fmt, std::initializer_list<Variant> args, const TFormatSettings& fs);
QString Format(const QString& fmt, const std::vector<Variant>& args);
QString Format(const QString& fmt, const std::vector<Variant>& args, const TFormatSettings& fs);

// ---------------------------------------------------------------- strings

QString Trim(const QString& s); // removes chars <= ' ' at both ends
QString TrimLeft(const QString& s);
QString TrimRight(const QString& s);
QString UpperCase(const QString& s); // ASCII letters only
QString LowerCase(const QString& s);
QString AnsiUpperCase(const QString& s);
QString AnsiLowerCase(const QString& s);
bool SameText(const QString& a, const QString& b);     // ASCII case-insensitive
int CompareText(const QString& a, const QString& b);   // ASCII case-insensitive, <0 0 >0
int CompareStr(const QString& a, const QString& b);    // ordinal
bool AnsiSameText(const QString& a, const QString& b); // Unicode case-insensitive
int AnsiCompareText(const QString& a, const QString& b);
int AnsiCompareStr(const QString& a, const QString& b);
bool AnsiSameStr(const QString& a, const QString& b);
QString QuotedStr(const QString& s); // 'it''s'
QString AnsiQuotedStr(const QString& s, QChar quote);
// Removes the quotes around s (doubled inner quotes become one); s unchanged when it
// does not start with `quote`.
QString AnsiDequotedStr(const QString& s, QChar quote);

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
struct TReplaceFlags {
    unsigned bits = 0;
    TReplaceFlags() = default;
    TReplaceFlags(std::initializer_list<TReplaceFlag> flags) {
        for (auto f : flags) bits |= unsigned(f);
    }
    bool contains(TReplaceFlag f) const { return (bits & unsigned(f)) != 0; }
};
QString StringReplace(const QString& s, const QString& oldPattern, const QString& newPattern, TReplaceFlags flags);

int Pos(const QString& sub, const QString& s); // 1-based, 0 = not found
int PosEx(const QString& sub, const QString& s, int offset = 1);
QString Copy(const QString& s, int index, int count); // 1-based, clamps
QString Copy(const QString& s, int index);            // to the end
QString LeftStr(const QString& s, int count);
QString RightStr(const QString& s, int count);
QString MidStr(const QString& s, int start, int count);
QString StringOfChar(QChar c, int count);
QString DupeString(const QString& s, int count);
QString ReverseString(const QString& s);
bool ContainsText(const QString& text, const QString& sub);
bool StartsText(const QString& sub, const QString& text);
bool EndsText(const QString& sub, const QString& text);
bool IsDelimiter(const QString& delimiters, const QString& s, int index);
int LastDelimiter(const QString& delimiters, const QString& s); // 1-based, 0 = none

// ---------------------------------------------------------------- files
// File-name helpers treat both '/' and '\' as path delimiters.

QChar PathDelim(); // '/'
QString IncludeTrailingPathDelimiter(const QString& path);
QString ExcludeTrailingPathDelimiter(const QString& path);
QString ExtractFileName(const QString& fileName);
QString ExtractFilePath(const QString& fileName); // with the trailing delimiter
QString ExtractFileDir(const QString& fileName);  // without it
QString ExtractFileExt(const QString& fileName);  // ".ext" or ""
QString ChangeFileExt(const QString& fileName, const QString& ext);
bool FileExists(const QString& fileName);
bool DirectoryExists(const QString& dir);
bool ForceDirectories(const QString& dir);
bool DeleteFile(const QString& fileName);
bool RenameFile(const QString& oldName, const QString& newName);
QString GetTempDir(); // with the trailing delimiter
QString GetCurrentDir();

// ---------------------------------------------------------------- GUIDs

struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::uint8_t D4[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    bool operator==(const TGUID& o) const;
    bool operator!=(const TGUID& o) const { return !(*this == o); }
};

inline const TGUID GUID_NULL{};

QString GUIDToString(const TGUID& guid); // "{XXXXXXXX-XXXX-...}" upper case
TGUID StringToGUID(const QString& s);    // raises EConvertError
bool TryStringToGUID(const QString& s, TGUID& guid);
bool IsEqualGUID(const TGUID& a, const TGUID& b);
TGUID CreateGUID();
bool CreateGUID(TGUID& guid); // always true
