/*
 * Derives date, time, number and currency settings from a QLocale. FormatSettingsFromLocale starts
 * from an object whose constructor has put in Spanish month and day names, rewrites the Qt
 * patterns with convertQtPattern and overlays the names the locale supplies. One process-wide
 * object is built from the system locale on first use; FormatSettings() hands out a reference to
 * it and ResetFormatSettings() assigns into it, so references already held see the new values.
 */
#include "platform/rtl/SysUtils.h"

#include <mutex>

namespace {

const char* const kShortMonths[12] = {"ene", "feb", "mar", "abr", "may", "jun",
                                      "jul", "ago", "sep", "oct", "nov", "dic"};
const char* const kLongMonths[12] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                     "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
const char* const kShortDays[7] = {"dom", "lun", "mar", "mié", "jue", "vie", "sáb"};
const char* const kLongDays[7] = {"domingo", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado"};

// Qt date/time pattern to the runtime's: M -> m, m -> n, H -> h, AP -> ampm,
// the first separator between date parts becomes '/' (or ':' for times).
QString convertQtPattern(const QString& qt, bool time, QChar& separator) {
    QString out;
    separator = QChar();
    for (qsizetype i = 0; i < qt.size(); ++i) {
        QChar c = qt[i];
        // Quoted text is copied as a double-quoted literal so that its letters are not taken for
        // date parts: d 'de' MMMM becomes d "de" mmmm. An unclosed quote runs to the end of the
        // pattern.
        if (c == QLatin1Char('\'')) {
            qsizetype j = qt.indexOf(QLatin1Char('\''), i + 1);
            if (j < 0) j = qt.size();
            QString lit = qt.mid(i + 1, j - i - 1);
            out += lit.isEmpty() ? QStringLiteral("''") : QLatin1Char('"') + lit + QLatin1Char('"');
            i = j;
            continue;
        }
        if (time) {
            if (c == QLatin1Char('H'))
                c = QLatin1Char('h');
            else if (c == QLatin1Char('m'))
                c = QLatin1Char('n');
            else if (c == QLatin1Char('a') || c == QLatin1Char('A')) {
                if (i + 1 < qt.size() && (qt[i + 1] == QLatin1Char('p') || qt[i + 1] == QLatin1Char('P'))) ++i;
                out += QStringLiteral("ampm");
                continue;
            } else if (c == QLatin1Char('t')) {
                continue; // time zone: not shown
            }
        } else if (c == QLatin1Char('M')) {
            c = QLatin1Char('m');
        }
        if (!c.isLetter() && !c.isSpace()) {
            if (separator.isNull()) separator = c;
            if (c == separator) {
                out += time ? QLatin1Char(':') : QLatin1Char('/');
                continue;
            }
            // A slash or colon that is not the separator is quoted, since bare it would stand for
            // the separator: d-M/yy gives d/m"/"yy.
            if (c == QLatin1Char('/') || c == QLatin1Char(':')) {
                out += QLatin1Char('"') + QString(c) + QLatin1Char('"');
                continue;
            }
        }
        out += c;
    }
    // Drops the blank a trailing zone leaves behind: "HH:mm:ss t" is "hh:nn:ss " by here.
    return out.trimmed();
}

TFormatSettings& globalSettings() {
    static TFormatSettings settings = FormatSettingsFromLocale(QLocale::system());
    return settings;
}

} // namespace

TFormatSettings::TFormatSettings() {
    for (int i = 0; i < 12; ++i) {
        ShortMonthNames[i] = QString::fromUtf8(kShortMonths[i]);
        LongMonthNames[i] = QString::fromUtf8(kLongMonths[i]);
    }
    for (int i = 0; i < 7; ++i) {
        ShortDayNames[i] = QString::fromUtf8(kShortDays[i]);
        LongDayNames[i] = QString::fromUtf8(kLongDays[i]);
    }
}

TFormatSettings FormatSettingsFromLocale(const QLocale& locale) {
    TFormatSettings fs;
    QChar sep;
    // With dd.MM.yy, sep becomes '.' and the format dd/mm/yy, which the year step below widens to
    // dd/mm/yyyy. Its "yyy" test keeps a four-digit year from being doubled.
    fs.ShortDateFormat = convertQtPattern(locale.dateFormat(QLocale::ShortFormat), false, sep);
    fs.DateSeparator = sep.isNull() ? QLatin1Char('/') : sep;
    // short dates show the whole year, as the desktop does
    if (!fs.ShortDateFormat.contains(QStringLiteral("yyy"), Qt::CaseInsensitive))
        fs.ShortDateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"), Qt::CaseInsensitive);
    QChar sep2;
    // In dddd, d 'de' MMMM the comma comes back as '/'; unless it is also the short date's
    // separator, the replacement below restores it as a quoted literal: dddd"," d "de" mmmm.
    fs.LongDateFormat = convertQtPattern(locale.dateFormat(QLocale::LongFormat), false, sep2);
    // the long format keeps its own separators as literals
    if (!sep2.isNull() && sep2 != fs.DateSeparator)
        fs.LongDateFormat.replace(QLatin1Char('/'), QString(QLatin1Char('"')) + sep2 + QLatin1Char('"'));
    QChar tsep;
    fs.LongTimeFormat = convertQtPattern(locale.timeFormat(QLocale::LongFormat), true, tsep);
    // Each call resets tsep, so the separator kept is the short pattern's.
    fs.ShortTimeFormat = convertQtPattern(locale.timeFormat(QLocale::ShortFormat), true, tsep);
    fs.TimeSeparator = tsep.isNull() ? QLatin1Char(':') : tsep;
    QString dp = locale.decimalPoint();
    fs.DecimalSeparator = dp.isEmpty() ? QLatin1Char('.') : dp[0];
    QString gs = locale.groupSeparator();
    fs.ThousandSeparator = gs.isEmpty() ? QLatin1Char(',') : gs[0];
    // The narrow no-break space (U+202F) is stored as the ordinary one (U+00A0).
    if (fs.ThousandSeparator == QChar(0x202F) || fs.ThousandSeparator == QChar(0xA0))
        fs.ThousandSeparator = QChar(0xA0);
    fs.CurrencyString = locale.currencySymbol(QLocale::CurrencySymbol);
    if (fs.CurrencyString.isEmpty()) fs.CurrencyString = QStringLiteral("$");
    // positions of the symbol from the locale's own pattern
    QString pos = locale.toCurrencyString(1.0, QStringLiteral("¤"));
    QString neg = locale.toCurrencyString(-1.0, QStringLiteral("¤"));
    // The placeholder symbol's place relative to the digit 1 tells prefix from suffix: "1,00 ¤"
    // gives before = false and space = true, hence CurrencyFormat 3.
    bool before = pos.indexOf(QStringLiteral("¤")) < pos.indexOf(QLatin1Char('1'));
    bool space = pos.contains(QChar(0xA0)) || pos.contains(QLatin1Char(' '));
    fs.CurrencyFormat = std::uint8_t(before ? (space ? 2 : 0) : (space ? 3 : 1));
    // Parentheses are tested first, then where the minus stands: "(¤1.00)" gives 0, "-¤1.00" gives
    // 1, "-1,00 ¤" gives 8.
    if (neg.startsWith(QLatin1Char('(')))
        fs.NegCurrFormat = before ? (space ? 14 : 0) : (space ? 15 : 4);
    else if (before)
        fs.NegCurrFormat = neg.startsWith(QLatin1Char('-')) ? (space ? 9 : 1) : (space ? 12 : 2);
    else
        fs.NegCurrFormat = space ? 8 : 5;
    fs.CurrencyDecimals = 2;
    fs.TimeAMString = locale.amText();
    fs.TimePMString = locale.pmText();
    if (fs.TimeAMString.isEmpty()) fs.TimeAMString = QStringLiteral("AM");
    if (fs.TimePMString.isEmpty()) fs.TimePMString = QStringLiteral("PM");
    for (int i = 0; i < 12; ++i) {
        QString s = locale.monthName(i + 1, QLocale::ShortFormat);
        QString l = locale.monthName(i + 1, QLocale::LongFormat);
        if (!s.isEmpty()) fs.ShortMonthNames[i] = s;
        if (!l.isEmpty()) fs.LongMonthNames[i] = l;
    }
    for (int i = 0; i < 7; ++i) {
        // Qt counts Monday as 1 and Sunday as 7, while slot 0 here is Sunday; slots 1 to 6 already
        // agree.
        int qtDay = i == 0 ? 7 : i;
        QString s = locale.dayName(qtDay, QLocale::ShortFormat);
        QString l = locale.dayName(qtDay, QLocale::LongFormat);
        if (!s.isEmpty()) fs.ShortDayNames[i] = s;
        if (!l.isEmpty()) fs.LongDayNames[i] = l;
    }
    fs.TwoDigitYearCenturyWindow = 50;
    // Must differ from the decimal separator, or a list such as 1,5;2,5 could not be split.
    fs.ListSeparator = fs.DecimalSeparator == QLatin1Char(',') ? QLatin1Char(';') : QLatin1Char(',');
    return fs;
}

TFormatSettings& FormatSettings() { return globalSettings(); }

// Overwrites the shared object in place, so changes made through FormatSettings() are lost.
void ResetFormatSettings() { globalSettings() = FormatSettingsFromLocale(QLocale::system()); }
