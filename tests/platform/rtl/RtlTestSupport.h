#pragma once
// Settings used by the runtime tests: fixed, whatever the machine's locale.
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

// "," thousands, "." decimals, dd/mm/yyyy.
inline TFormatSettings UsSettings() {
    TFormatSettings fs;
    fs.DecimalSeparator = QLatin1Char('.');
    fs.ThousandSeparator = QLatin1Char(',');
    fs.DateSeparator = QLatin1Char('/');
    fs.TimeSeparator = QLatin1Char(':');
    fs.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    fs.LongDateFormat = QStringLiteral("dddd d \"de\" mmmm \"de\" yyyy");
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    fs.CurrencyString = QStringLiteral("$");
    fs.CurrencyFormat = 0;
    fs.NegCurrFormat = 1;
    fs.CurrencyDecimals = 2;
    fs.TimeAMString = QStringLiteral("a.m.");
    fs.TimePMString = QStringLiteral("p.m.");
    return fs;
}

// "." thousands, "," decimals.
inline TFormatSettings SpanishSettings() {
    TFormatSettings fs = UsSettings();
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    fs.CurrencyString = QStringLiteral("€");
    fs.CurrencyFormat = 3;
    fs.NegCurrFormat = 8;
    return fs;
}

// Puts given process-wide settings in place for one test and restores them after.
class GlobalSettingsScope {
public:
    explicit GlobalSettingsScope(const TFormatSettings& fs) : m_saved(FormatSettings()) { FormatSettings() = fs; }
    ~GlobalSettingsScope() { FormatSettings() = m_saved; }

private:
    TFormatSettings m_saved;
};

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
