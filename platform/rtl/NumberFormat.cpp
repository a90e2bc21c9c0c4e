// Number formatting and parsing with the runtime's rules.
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Decimal digits of |v|: value = 0.d1d2d3... x 10^exponent; digits has no
// trailing zeros and is empty for zero.
struct Decimal {
    QString digits;
    int exponent = 0;
    bool negative = false;
};

// |v| to `precision` significant digits (max 17).
Decimal toDecimal(double v, int precision) {
    Decimal d;
    d.negative = std::signbit(v) && v != 0;
    v = std::fabs(v);
    if (v == 0) return d;
    precision = std::clamp(precision, 1, 17);
    // The shortest digits that read back as v: when there are no more than 15
    // of them and no more than asked for, they are also v rounded to
    // `precision` digits (half a unit in the 15th digit is wider than half a
    // step between doubles), with no slow exact conversion.
    if (precision <= 15) {
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        if (r.ec == std::errc()) {
            const char* end = r.ptr;
            const char* ePos = std::find(static_cast<const char*>(buf), end, 'e');
            char digits[24];
            int n = 0;
            for (const char* c = buf; c < ePos; ++c)
                if (*c != '.') digits[n++] = *c;
            if (n <= precision && ePos != end) {
                while (n > 0 && digits[n - 1] == '0') --n;
                int exp10 = 0;
                std::from_chars(ePos + (ePos[1] == '+' ? 2 : 1), end, exp10);
                d.digits = QString::fromLatin1(digits, n);
                d.exponent = exp10 + 1;
                return d;
            }
        }
    }
    QString e = QString::number(v, 'e', precision - 1); // d.dddde+XX
    qsizetype ePos = e.indexOf(QLatin1Char('e'));
    QString mant = e.left(ePos);
    mant.remove(QLatin1Char('.'));
    int exp10 = e.mid(ePos + 1).toInt();
    while (mant.endsWith(QLatin1Char('0'))) mant.chop(1);
    d.digits = mant;
    d.exponent = exp10 + 1;
    return d;
}

// Rounds half away from zero keeping `decimals` digits after the point.
void roundDecimals(Decimal& d, int decimals) {
    int keep = d.exponent + decimals; // digits kept
    if (keep >= d.digits.size()) return;
    if (keep < 0) {
        d.digits.clear();
        d.exponent = 0;
        return;
    }
    bool up = d.digits[keep] >= QLatin1Char('5');
    QString kept = d.digits.left(keep);
    if (up) {
        int k = int(kept.size()) - 1;
        while (k >= 0 && kept[k] == QLatin1Char('9')) {
            kept[k] = QLatin1Char('0');
            --k;
        }
        if (k < 0) {
            kept.prepend(QLatin1Char('1'));
            d.exponent += 1;
        } else {
            kept[k] = QChar(kept[k].unicode() + 1);
        }
    }
    while (kept.endsWith(QLatin1Char('0'))) kept.chop(1);
    d.digits = kept;
    if (d.digits.isEmpty()) d.exponent = 0;
}

void roundSignificant(Decimal& d, int digits) { roundDecimals(d, digits - d.exponent); }

QString intPart(const Decimal& d) {
    if (d.digits.isEmpty() || d.exponent <= 0) return QString();
    QString s = d.digits.left(d.exponent);
    while (s.size() < d.exponent) s += QLatin1Char('0');
    return s;
}

QString fracPart(const Decimal& d) {
    if (d.digits.isEmpty()) return QString();
    if (d.exponent >= d.digits.size()) return QString();
    if (d.exponent >= 0) return d.digits.mid(d.exponent);
    return QString(-d.exponent, QLatin1Char('0')) + d.digits;
}

QString groupThousands(const QString& digits, QChar sep) {
    if (sep.isNull() || digits.size() <= 3) return digits;
    QString out;
    qsizetype first = digits.size() % 3;
    if (first == 0) first = 3;
    out += digits.left(first);
    for (qsizetype i = first; i < digits.size(); i += 3) {
        out += sep;
        out += digits.mid(i, 3);
    }
    return out;
}

QString fixedText(double value, int precision, int digits, bool thousands, const TFormatSettings& fs, bool& negative) {
    Decimal d = toDecimal(value, 17);
    roundSignificant(d, precision);
    roundDecimals(d, digits);
    negative = d.negative && !d.digits.isEmpty();
    QString ip = intPart(d);
    if (ip.isEmpty()) ip = QStringLiteral("0");
    if (thousands) ip = groupThousands(ip, fs.ThousandSeparator);
    QString fp = fracPart(d).leftJustified(digits, QLatin1Char('0'), true);
    return digits > 0 ? ip + fs.DecimalSeparator + fp : ip;
}

QString exponentText(int e, int minDigits, bool plus) {
    QString s = QString::number(std::abs(e)).rightJustified(minDigits, QLatin1Char('0'));
    if (e < 0) return QLatin1Char('-') + s;
    return plus ? QLatin1Char('+') + s : s;
}

QString applyCurrency(const QString& number, bool negative, const TFormatSettings& fs) {
    const QString& c = fs.CurrencyString;
    if (!negative) {
        switch (fs.CurrencyFormat) {
        case 0: return c + number;
        case 1: return number + c;
        case 2: return c + QLatin1Char(' ') + number;
        default: return number + QLatin1Char(' ') + c;
        }
    }
    switch (fs.NegCurrFormat) {
    case 0: return QLatin1Char('(') + c + number + QLatin1Char(')');
    case 1: return QLatin1Char('-') + c + number;
    case 2: return c + QLatin1Char('-') + number;
    case 3: return c + number + QLatin1Char('-');
    case 4: return QLatin1Char('(') + number + c + QLatin1Char(')');
    case 5: return QLatin1Char('-') + number + c;
    case 6: return number + QLatin1Char('-') + c;
    case 7: return number + c + QLatin1Char('-');
    case 8: return QLatin1Char('-') + number + QLatin1Char(' ') + c;
    case 9: return QLatin1Char('-') + c + QLatin1Char(' ') + number;
    case 10: return number + QLatin1Char(' ') + c + QLatin1Char('-');
    case 11: return c + QLatin1Char(' ') + number + QLatin1Char('-');
    case 12: return c + QLatin1Char(' ') + QLatin1Char('-') + number;
    case 13: return number + QLatin1Char('-') + QLatin1Char(' ') + c;
    case 14: return QLatin1Char('(') + c + QLatin1Char(' ') + number + QLatin1Char(')');
    default: return QLatin1Char('(') + number + QLatin1Char(' ') + c + QLatin1Char(')');
    }
}

QString generalText(double value, int precision, int expDigits, const TFormatSettings& fs) {
    if (std::isnan(value)) return QStringLiteral("NAN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (precision <= 0 || precision > 17) precision = 15;
    Decimal d = toDecimal(value, precision);
    if (d.digits.isEmpty()) return QStringLiteral("0");
    QString sign = d.negative ? QStringLiteral("-") : QString();
    if (d.exponent > precision || d.exponent < -3) {
        QString m = d.digits.left(1);
        if (d.digits.size() > 1) m += fs.DecimalSeparator + d.digits.mid(1);
        return sign + m + QLatin1Char('E') + exponentText(d.exponent - 1, expDigits, false);
    }
    QString ip = intPart(d);
    if (ip.isEmpty()) ip = QStringLiteral("0");
    QString fp = fracPart(d);
    return sign + (fp.isEmpty() ? ip : ip + fs.DecimalSeparator + fp);
}

QString exponentFormText(double value, int precision, int expDigits, const TFormatSettings& fs) {
    if (precision <= 0 || precision > 17) precision = 15;
    Decimal d = toDecimal(value, precision);
    QString digits = d.digits.leftJustified(precision, QLatin1Char('0'), true);
    int e = d.digits.isEmpty() ? 0 : d.exponent - 1;
    QString m = digits.left(1);
    if (precision > 1) m += fs.DecimalSeparator + digits.mid(1);
    return (d.negative && !d.digits.isEmpty() ? QStringLiteral("-") : QString()) + m + QLatin1Char('E') +
           exponentText(e, std::clamp(expDigits, 0, 4), true);
}

// ---------------------------------------------------------------- FormatFloat

QStringList splitSections(const QString& fmt) {
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : fmt) {
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
            cur += c;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            cur += c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    out << cur;
    return out;
}

struct Token {
    enum Kind { Digit, Point, Literal, Exponent } kind;
    QChar ch;          // '0' or '#' for digits, 'E'/'e' for the exponent
    QString text;      // literal text
    bool plus = false; // exponent always signed
    int expDigits = 0;
};

struct Layout {
    std::vector<Token> tokens;
    int intPlaces = 0, fracPlaces = 0, minInt = 0, minFrac = 0;
    bool thousands = false, scientific = false, hasPoint = false;
};

Layout scanSection(const QString& sec) {
    Layout L;
    bool afterPoint = false;
    bool seenZeroInt = false;
    int n = int(sec.size());
    for (int i = 0; i < n; ++i) {
        QChar c = sec[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            int end = int(sec.indexOf(c, i + 1));
            if (end < 0) end = n;
            L.tokens.push_back({Token::Literal, QChar(), sec.mid(i + 1, end - i - 1)});
            i = end;
            continue;
        }
        if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (L.scientific) { // digits after the exponent belong to it
                L.tokens.push_back({Token::Literal, QChar(), QString(c)});
                continue;
            }
            L.tokens.push_back({Token::Digit, c, QString()});
            if (afterPoint) {
                ++L.fracPlaces;
                if (c == QLatin1Char('0')) L.minFrac = L.fracPlaces;
            } else {
                ++L.intPlaces;
                if (c == QLatin1Char('0')) seenZeroInt = true;
                if (seenZeroInt) ++L.minInt;
            }
            continue;
        }
        if (c == QLatin1Char('.') && !afterPoint && !L.scientific) {
            afterPoint = true;
            L.hasPoint = true;
            L.tokens.push_back({Token::Point, c, QString()});
            continue;
        }
        if (c == QLatin1Char(',')) {
            L.thousands = true;
            continue;
        }
        if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && !L.scientific && i + 1 < n &&
            (sec[i + 1] == QLatin1Char('+') || sec[i + 1] == QLatin1Char('-'))) {
            Token t{Token::Exponent, c, QString()};
            t.plus = sec[i + 1] == QLatin1Char('+');
            int j = i + 2;
            while (j < n && sec[j] == QLatin1Char('0')) {
                ++t.expDigits;
                ++j;
            }
            t.expDigits = std::min(t.expDigits, 4);
            L.tokens.push_back(t);
            L.scientific = true;
            i = j - 1;
            continue;
        }
        if (!L.tokens.empty() && L.tokens.back().kind == Token::Literal && L.tokens.back().ch.isNull())
            L.tokens.back().text += c;
        else
            L.tokens.push_back({Token::Literal, QChar(), QString(c)});
    }
    return L;
}

QString render(const Layout& L, const Decimal& d, int exp10, const TFormatSettings& fs, bool minus) {
    // integer digits and fraction digits to place
    QString ip, fp;
    if (L.scientific) {
        QString digits = d.digits;
        ip = digits.left(L.intPlaces).leftJustified(L.intPlaces, QLatin1Char('0'), true);
        fp = digits.mid(L.intPlaces);
        if (d.digits.isEmpty()) ip = QString();
    } else {
        ip = intPart(d);
        fp = fracPart(d);
    }
    while (ip.startsWith(QLatin1Char('0'))) ip.remove(0, 1);
    if (ip.size() < L.minInt) ip = ip.rightJustified(L.minInt, QLatin1Char('0'));
    if (fp.size() > L.fracPlaces) fp.truncate(L.fracPlaces);
    while (fp.size() > L.minFrac && fp.endsWith(QLatin1Char('0'))) fp.chop(1);
    if (fp.size() < L.minFrac) fp = fp.leftJustified(L.minFrac, QLatin1Char('0'));

    QString out;
    if (minus) out += QLatin1Char('-');
    const int N = int(ip.size());
    int intIndex = 0; // integer placeholder number
    int fracIndex = 0;
    auto emitIntDigit = [&](int idx) { // idx: position of the digit in ip
        out += ip[idx];
        int fromRight = N - 1 - idx;
        if (L.thousands && fromRight > 0 && fromRight % 3 == 0) out += fs.ThousandSeparator;
    };
    bool inFrac = false;
    for (const Token& t : L.tokens) {
        switch (t.kind) {
        case Token::Digit: {
            if (!inFrac) {
                int fromRight = L.intPlaces - 1 - intIndex; // place of this placeholder
                if (intIndex == 0) {
                    // the first placeholder takes every digit beyond the placeholders
                    for (int k = 0; k < N - fromRight; ++k) emitIntDigit(k);
                } else {
                    int idx = N - 1 - fromRight;
                    if (idx >= 0) emitIntDigit(idx);
                }
                ++intIndex;
            } else {
                if (fracIndex < fp.size()) out += fp[fracIndex];
                ++fracIndex;
            }
            break;
        }
        case Token::Point:
            inFrac = true;
            if (!fp.isEmpty()) out += fs.DecimalSeparator;
            break;
        case Token::Literal: out += t.text; break;
        case Token::Exponent:
            out += t.ch;
            out += exponentText(exp10, t.expDigits, t.plus);
            inFrac = true;
            break;
        }
    }
    if (L.intPlaces == 0 && L.hasPoint && !L.scientific && N > 0) {
        // no integer placeholder: the integer digits go before the point
        qsizetype at = minus ? 1 : 0;
        QString grouped = L.thousands ? groupThousands(ip, fs.ThousandSeparator) : ip;
        qsizetype point = out.indexOf(fs.DecimalSeparator);
        out.insert(point >= 0 ? point : at, grouped);
    }
    return out;
}

QString formatFloatImpl(const QString& format, double value, const TFormatSettings& fs) {
    if (format.isEmpty() || !std::isfinite(value)) return generalText(value, 15, 0, fs);
    QStringList sections = splitSections(format);
    // too many integer digits for a fixed layout: the general form
    if (std::fabs(value) >= 1e18 && !scanSection(sections[0]).scientific) return generalText(value, 15, 0, fs);
    auto usable = [&](int k) { return k < sections.size() && !sections[k].isEmpty(); };
    // rounds `value` as the layout shows it; false when it shows as zero
    auto rounded = [&](const Layout& L, Decimal& d, int& exp10) {
        d = toDecimal(value, 15);
        exp10 = 0;
        if (L.scientific) {
            roundSignificant(d, std::max(1, L.intPlaces + L.fracPlaces));
            if (!d.digits.isEmpty()) exp10 = d.exponent - L.intPlaces;
        } else {
            roundDecimals(d, L.fracPlaces);
        }
        return !d.digits.isEmpty();
    };
    Layout L = scanSection(sections[0]);
    Decimal d;
    int exp10 = 0;
    bool nonZero = rounded(L, d, exp10);
    bool minus = false;
    if (!nonZero) {
        // what shows as zero takes the zero section, or the first without a sign
        if (usable(2)) {
            L = scanSection(sections[2]);
            rounded(L, d, exp10);
            d.digits.clear();
            d.exponent = 0;
        }
    } else if (d.negative) {
        if (usable(1)) {
            L = scanSection(sections[1]);
            rounded(L, d, exp10); // the section writes its own sign, if any
        } else {
            minus = true;
        }
    }
    return render(L, d, exp10, fs, minus);
}

// ---------------------------------------------------------------- parsing

bool parseFloat(const QString& text, double& value, QChar decimal) {
    QString s = text.trimmed();
    QByteArray ascii;
    ascii.reserve(s.size());
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ascii += char(s[i++].unicode());
    int digits = 0;
    while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
        ascii += char(s[i++].unicode());
        ++digits;
    }
    if (i < n && s[i] == decimal) {
        ascii += '.';
        ++i;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
            ascii += char(s[i++].unicode());
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        ascii += 'e';
        ++i;
        if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) ascii += char(s[i++].unicode());
        int ed = 0;
        while (i < n && s[i].isDigit() && s[i].unicode() < 128) {
            ascii += char(s[i++].unicode());
            ++ed;
        }
        if (ed == 0) return false;
    }
    if (i != n) return false;
    char* end = nullptr;
    double v = std::strtod(ascii.constData(), &end);
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

bool parseInt64(const QString& text, std::int64_t& value) {
    QString s = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = s.size();
    bool neg = false;
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) neg = s[i++] == QLatin1Char('-');
    int base = 10;
    if (i < n && s[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && s[i] == QLatin1Char('0') &&
               (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
        base = 16;
        i += 2;
    }
    if (i >= n) return false;
    std::uint64_t acc = 0;
    const std::uint64_t limit = neg ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                    : std::uint64_t(std::numeric_limits<std::int64_t>::max());
    for (; i < n; ++i) {
        int dgt;
        char16_t c = s[i].unicode();
        if (c >= '0' && c <= '9')
            dgt = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            dgt = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            dgt = c - 'A' + 10;
        else
            return false;
        if (acc > (limit - std::uint64_t(dgt)) / std::uint64_t(base)) {
            // hexadecimal may fill all 64 bits
            if (base == 16 && !neg && acc <= (std::numeric_limits<std::uint64_t>::max() - dgt) / 16) {
                acc = acc * 16 + std::uint64_t(dgt);
                continue;
            }
            return false;
        }
        acc = acc * std::uint64_t(base) + std::uint64_t(dgt);
    }
    value = neg ? std::int64_t(0 - acc) : std::int64_t(acc);
    return true;
}

[[noreturn]] void convertError(const QString& text, const char* what) {
    throw EConvertError(QStringLiteral("'%1' %2").arg(text, QString::fromUtf8(what)));
}

} // namespace

QString FormatFloat(const QString& format, double value, const TFormatSettings& fs) {
    return formatFloatImpl(format, value, fs);
}
QString FormatFloat(const QString& format, double value) { return FormatFloat(format, value, FormatSettings()); }
QString FormatCurr(const QString& format, double value, const TFormatSettings& fs) {
    return formatFloatImpl(format, std::round(value * 10000.0) / 10000.0, fs);
}
QString FormatCurr(const QString& format, double value) { return FormatCurr(format, value, FormatSettings()); }

QString FloatToStrF(double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
    if (!std::isfinite(value)) return generalText(value, 15, 0, fs);
    if (precision <= 0 || precision > 17) precision = 15;
    digits = std::clamp(digits, 0, 18);
    switch (format) {
    case ffGeneral: return generalText(value, precision, digits, fs);
    case ffExponent: return exponentFormText(value, precision, digits, fs);
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
        Decimal d = toDecimal(value, 17);
        if (d.exponent > precision && format != ffCurrency) return exponentFormText(value, precision, 3, fs);
        bool negative = false;
        QString text = fixedText(value, format == ffCurrency ? 18 : precision, digits, format != ffFixed, fs, negative);
        if (format == ffCurrency) return applyCurrency(text, negative, fs);
        return negative ? QLatin1Char('-') + text : text;
    }
    }
    return generalText(value, precision, digits, fs);
}
QString FloatToStrF(double value, TFloatFormat format, int precision, int digits) {
    return FloatToStrF(value, format, precision, digits, FormatSettings());
}
QString FloatToStr(double value, const TFormatSettings& fs) { return generalText(value, 15, 0, fs); }
QString FloatToStr(double value) { return FloatToStr(value, FormatSettings()); }
QString CurrToStr(double value, const TFormatSettings& fs) {
    return generalText(std::round(value * 10000.0) / 10000.0, 15, 0, fs);
}
QString CurrToStr(double value) { return CurrToStr(value, FormatSettings()); }
QString CurrToStrF(double value, TFloatFormat format, int digits, const TFormatSettings& fs) {
    return FloatToStrF(std::round(value * 10000.0) / 10000.0, format, 17, digits, fs);
}
QString CurrToStrF(double value, TFloatFormat format, int digits) {
    return CurrToStrF(value, format, digits, FormatSettings());
}

bool TryStrToFloat(const QString& s, double& value, const TFormatSettings& fs) {
    return parseFloat(s, value, fs.DecimalSeparator);
}
bool TryStrToFloat(const QString& s, double& value) { return TryStrToFloat(s, value, FormatSettings()); }
double StrToFloat(const QString& s, const TFormatSettings& fs) {
    double v;
    if (!TryStrToFloat(s, v, fs)) convertError(s, "no es un valor de punto flotante válido");
    return v;
}
double StrToFloat(const QString& s) { return StrToFloat(s, FormatSettings()); }
double StrToFloatDef(const QString& s, double def, const TFormatSettings& fs) {
    double v;
    return TryStrToFloat(s, v, fs) ? v : def;
}
double StrToFloatDef(const QString& s, double def) { return StrToFloatDef(s, def, FormatSettings()); }
double StrToCurr(const QString& s, const TFormatSettings& fs) {
    return std::round(StrToFloat(s, fs) * 10000.0) / 10000.0;
}
double StrToCurr(const QString& s) { return StrToCurr(s, FormatSettings()); }

bool TryStrToInt64(const QString& s, std::int64_t& value) { return parseInt64(s, value); }
std::int64_t StrToInt64(const QString& s) {
    std::int64_t v;
    if (!parseInt64(s, v)) convertError(s, "no es un valor entero válido");
    return v;
}
std::int64_t StrToInt64Def(const QString& s, std::int64_t def) {
    std::int64_t v;
    return parseInt64(s, v) ? v : def;
}
bool TryStrToInt(const QString& s, int& value) {
    std::int64_t v;
    if (!parseInt64(s, v)) return false;
    QString t = s.trimmed();
    bool hex = t.contains(QLatin1Char('$')) || t.contains(QLatin1Char('x')) || t.contains(QLatin1Char('X'));
    if (hex && v > std::numeric_limits<int>::max() && v <= 0xFFFFFFFFll) v = std::int32_t(std::uint32_t(v));
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    value = int(v);
    return true;
}
int StrToInt(const QString& s) {
    int v;
    if (!TryStrToInt(s, v)) convertError(s, "no es un valor entero válido");
    return v;
}
int StrToIntDef(const QString& s, int def) {
    int v;
    return TryStrToInt(s, v) ? v : def;
}

bool TryStrToBool(const QString& s, bool& value) {
    QString t = s.trimmed();
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) {
        value = true;
        return true;
    }
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
        value = false;
        return true;
    }
    double f;
    if (TryStrToFloat(t, f)) {
        value = f != 0;
        return true;
    }
    return false;
}
bool StrToBool(const QString& s) {
    bool b;
    if (!TryStrToBool(s, b)) convertError(s, "no es un valor booleano válido");
    return b;
}
QString BoolToStr(bool value, bool useBoolStrs) {
    if (useBoolStrs) return value ? QStringLiteral("True") : QStringLiteral("False");
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

QString IntToStr(int value) { return QString::number(value); }
QString IntToStr(std::int64_t value) { return QString::number(value); }
QString IntToStr(long long value) { return QString::number(value); }
QString IntToHex(std::int64_t value, int digits) {
    return QString::number(std::uint64_t(value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}
QString IntToHex(int value, int digits) {
    return QString::number(std::uint32_t(value), 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

// ---------------------------------------------------------------- Format

namespace {

// widths and precisions beyond this are held at it
constexpr int kMaxWidth = 100000;

[[noreturn]] void formatError(const QString& fmt) {
    throw EConvertError(QStringLiteral("El formato '%1' no es válido o no es compatible con el argumento").arg(fmt));
}

QString formatImpl(const QString& fmt, const Variant* args, int argc, const TFormatSettings& fs) {
    QString out;
    int argIndex = 0;
    const qsizetype n = fmt.size();
    qsizetype i = 0;
    while (i < n) {
        QChar c = fmt[i];
        if (c != QLatin1Char('%')) {
            out += c;
            ++i;
            continue;
        }
        qsizetype dirStart = i;
        ++i;
        if (i < n && fmt[i] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        auto directive = [&]() { return fmt.mid(dirStart, std::min(i + 1, n) - dirStart); };
        auto readNumber = [&](int& v) -> bool {
            if (i < n && fmt[i] == QLatin1Char('*')) {
                ++i;
                if (argIndex >= argc || !args[argIndex].IsOrdinal()) formatError(directive());
                v = int(std::clamp<std::int64_t>(args[argIndex++].toInt64(), -kMaxWidth, kMaxWidth));
                return true;
            }
            qsizetype s = i;
            v = 0;
            while (i < n && fmt[i] >= QLatin1Char('0') && fmt[i] <= QLatin1Char('9')) {
                v = std::min(v * 10 + (fmt[i++].unicode() - '0'), kMaxWidth);
            }
            return i > s;
        };
        int num = 0;
        bool left = false;
        int width = -1, prec = -1;
        // [index:] [-] [width] [.prec]
        qsizetype save = i;
        while (i < n && fmt[i] >= QLatin1Char('0') && fmt[i] <= QLatin1Char('9'))
            num = std::min(num * 10 + (fmt[i++].unicode() - '0'), kMaxWidth);
        if (i > save && i < n && fmt[i] == QLatin1Char(':')) {
            argIndex = num;
            ++i;
        } else {
            i = save;
        }
        if (i < n && fmt[i] == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        int w;
        if (readNumber(w)) width = w;
        if (i < n && fmt[i] == QLatin1Char('.')) {
            ++i;
            int p;
            prec = readNumber(p) ? p : 0;
        }
        if (i >= n) formatError(fmt.mid(dirStart));
        QChar type = fmt[i].toLower();
        if (argIndex >= argc) formatError(directive());
        const Variant& a = args[argIndex++];
        QString text;
        switch (type.unicode()) {
        case 'd':
        case 'u': {
            std::int64_t v = 0;
            if (a.IsOrdinal())
                v = a.toInt64();
            else if (!(a.IsString() && TryStrToInt64(a.toString(), v)))
                formatError(directive());
            bool neg = v < 0;
            QString digits;
            if (type == QLatin1Char('u')) {
                digits = QString::number(std::uint64_t(
                    a.VarType() == varInt64 || a.VarType() == varUInt64 ? v : std::int64_t(std::uint32_t(v))));
                neg = false;
            } else {
                digits = QString::number(neg ? std::uint64_t(0) - std::uint64_t(v) : std::uint64_t(v));
            }
            if (prec > 0) digits = digits.rightJustified(prec, QLatin1Char('0'));
            text = neg ? QLatin1Char('-') + digits : digits;
            break;
        }
        case 'x': {
            if (!a.IsOrdinal()) formatError(directive());
            std::int64_t v = a.toInt64();
            bool wide = a.VarType() == varInt64 || a.VarType() == varUInt64;
            text = QString::number(wide ? std::uint64_t(v) : std::uint64_t(std::uint32_t(v)), 16).toUpper();
            if (prec > 0) text = text.rightJustified(prec, QLatin1Char('0'));
            break;
        }
        case 'p': {
            if (!a.IsOrdinal()) formatError(directive());
            text = QString::number(std::uint64_t(a.toInt64()), 16).toUpper().rightJustified(16, QLatin1Char('0'));
            break;
        }
        case 'e':
        case 'f':
        case 'g':
        case 'n':
        case 'm': {
            if (!a.IsNumeric() && a.VarType() != varDate) formatError(directive());
            double v = a.toDouble();
            switch (type.unicode()) {
            case 'e': text = FloatToStrF(v, ffExponent, prec < 0 ? 15 : std::clamp(prec, 1, 17), 3, fs); break;
            case 'f': text = FloatToStrF(v, ffFixed, 17, prec < 0 ? 2 : prec, fs); break;
            case 'g': text = FloatToStrF(v, ffGeneral, prec < 0 ? 15 : std::clamp(prec, 1, 17), 3, fs); break;
            case 'n': text = FloatToStrF(v, ffNumber, 17, prec < 0 ? 2 : prec, fs); break;
            default: text = FloatToStrF(v, ffCurrency, 17, prec < 0 ? fs.CurrencyDecimals : prec, fs); break;
            }
            break;
        }
        case 's': {
            if (a.IsArray()) formatError(directive());
            text = VarToStr(a);
            if (prec >= 0 && text.size() > prec) text.truncate(prec);
            break;
        }
        default: formatError(directive());
        }
        if (width > text.size()) text = left ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
        ++i;
    }
    return out;
}

} // namespace

QString Format(const QString& fmt, std::initializer_list<Variant> args, const TFormatSettings& fs) {
    return formatImpl(fmt, args.begin(), int(args.size()), fs);
}
QString Format(const QString& fmt, std::initializer_list<Variant> args) { return Format(fmt, args, FormatSettings()); }
QString Format(const QString& fmt, const std::vector<Variant>& args, const TFormatSettings& fs) {
    return formatImpl(fmt, args.data(), int(args.size()), fs);
}
QString Format(const QString& fmt, const std::vector<Variant>& args) { return Format(fmt, args, FormatSettings()); }
