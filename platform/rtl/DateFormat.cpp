// FormatDateTime and the date/time parsers.
#include "platform/rtl/SysUtils.h"

#include <cmath>

namespace {

// A value split once in FormatDateTime and handed down through the nested calls of formatInto, so
// that all fields come from the same rounding. dow runs from 1 for Sunday to 7 for Saturday, so
// the day name arrays are indexed with dow - 1.
struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0, dow = 1;
};

DateParts decode(TDateTime v) {
    DateParts p;
    DecodeDate(v, p.year, p.month, p.day);
    DecodeTime(v, p.hour, p.minute, p.second, p.msec);
    p.dow = DayOfWeek(v);
    return p;
}

// The length test comes first: a marker that would run past the end of the format is no match, so
// "am/p" at the end is not taken for "am/pm".
bool startsWithCI(const QString& fmt, qsizetype i, const char* what) {
    QLatin1String w(what);
    if (i + w.size() > fmt.size()) return false;
    return QStringView(fmt).mid(i, w.size()).compare(w, Qt::CaseInsensitive) == 0;
}

// Digits are collected in buf from the lowest up and then written out backwards. digits is a
// minimum width: 7 with width 2 gives "07", while 123 with width 2 stays "123".
void appendNumber(QString& out, int value, int digits) {
    char buf[16];
    int n = 0;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the smallest int from overflowing.
    unsigned v = negative ? 0u - unsigned(value) : unsigned(value);
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v);
    // zeros to `digits` characters, the sign counted, as rightJustified pads
    for (int k = n + int(negative); k < digits; ++k) out += QLatin1Char('0');
    if (negative) out += QLatin1Char('-');
    while (n > 0) out += QLatin1Char(buf[--n]);
}

// Upper case with a quick way for ASCII, which every format code is.
QChar upper(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80) return QChar(u >= 'a' && u <= 'z' ? char16_t(u - 32) : u);
    return c.toUpper();
}

// Walks the format once, with i already past the character being handled. Codes that stand for a
// whole format from the settings call this function again with level + 1. At level 2 they write
// nothing, which ends the recursion when a settings format refers to itself, such as a
// ShortDateFormat holding "ddddd". lastToken and use12 are local, so a nested format starts
// without the outer state.
void formatInto(QString& out, const QString& fmt, const DateParts& p, TDateTime value, const TFormatSettings& fs,
                int level) {
    QChar lastToken = QLatin1Char(' ');
    bool use12 = false;
    const qsizetype n = fmt.size();
    qsizetype i = 0;
    // Starts at 1 because the starter is already consumed. Upper and lower case count as the same
    // run, and i is left on the first character after it.
    auto count = [&](QChar starter) {
        int c = 1;
        while (i < n && upper(fmt[i]) == upper(starter)) {
            ++c;
            ++i;
        }
        return c;
    };
    while (i < n) {
        QChar starter = fmt[i];
        ++i;
        QChar token = upper(starter);
        if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
            // An M whose previous letter code was H means minutes, so "hh:mm" prints the minute.
            // Separators and quoted text do not change lastToken. The M is then stored as N, so in
            // "hh:mm mm" the second run is the month again.
            if (token == QLatin1Char('M') && lastToken == QLatin1Char('H')) token = QLatin1Char('N');
            lastToken = token;
        }
        switch (token.unicode()) {
        case 'Y': {
            int c = count(starter);
            // One or two letters give the year within the century, 2005 as "05"; three or more
            // give four digits.
            if (c <= 2)
                appendNumber(out, p.year % 100, 2);
            else
                appendNumber(out, p.year, 4);
            break;
        }
        case 'M': {
            int c = count(starter);
            // The run length is also the width: May is "5" for one letter and "05" for two. Three
            // letters pick the short name, four or more the long one.
            if (c <= 2)
                appendNumber(out, p.month, c);
            else if (c == 3)
                out += fs.ShortMonthNames[p.month - 1];
            else
                out += fs.LongMonthNames[p.month - 1];
            break;
        }
        case 'D': {
            int c = count(starter);
            // One or two letters print the day number, three and four the short and long day name.
            // Five expand ShortDateFormat and six or more LongDateFormat.
            if (c <= 2)
                appendNumber(out, p.day, c);
            else if (c == 3)
                out += fs.ShortDayNames[p.dow - 1];
            else if (c == 4)
                out += fs.LongDayNames[p.dow - 1];
            else if (level < 2)
                formatInto(out, c == 5 ? fs.ShortDateFormat : fs.LongDateFormat, p, value, fs, level + 1);
            break;
        }
        case 'H': {
            int c = count(starter);
            // 12-hour clock when an am/pm marker follows before the next hour field
            bool quoted = false;
            QChar q;
            // The hour is written before its marker is reached, so the rest of the format is
            // searched ahead without moving i. The search ends at the first unquoted "a", marker
            // or not, or at the next "h".
            for (qsizetype k = i; k < n; ++k) {
                QChar ch = fmt[k];
                if (quoted) {
                    // A quoted part closes with the same quote that opened it, so an apostrophe
                    // inside double quotes is plain text.
                    if (ch == q) quoted = false;
                    continue;
                }
                if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
                    quoted = true;
                    q = ch;
                } else if (ch == QLatin1Char('a') || ch == QLatin1Char('A')) {
                    if (startsWithCI(fmt, k, "am/pm") || startsWithCI(fmt, k, "a/p") || startsWithCI(fmt, k, "ampm"))
                        use12 = true;
                    break;
                } else if (ch == QLatin1Char('h') || ch == QLatin1Char('H')) {
                    break;
                }
            }
            int h = p.hour;
            // use12 stays set for later hour fields of this call. Hour 0 becomes 12, 15 becomes 3,
            // and noon stays 12.
            if (use12) {
                if (h == 0)
                    h = 12;
                else if (h > 12)
                    h -= 12;
            }
            appendNumber(out, h, std::min(c, 2));
            break;
        }
        case 'N': {
            int c = count(starter);
            appendNumber(out, p.minute, std::min(c, 2));
            break;
        }
        case 'S': {
            int c = count(starter);
            appendNumber(out, p.second, std::min(c, 2));
            break;
        }
        case 'Z': {
            int c = count(starter);
            // The number is a count of milliseconds and not a decimal fraction: 7 ms is "7" with
            // "z" and "007" with "zzz".
            appendNumber(out, p.msec, std::min(c, 3));
            break;
        }
        case 'T': {
            int c = count(starter);
            // A single "t" expands the short time format, a longer run the long one.
            if (level < 2) formatInto(out, c == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, value, fs, level + 1);
            break;
        }
        case 'A': {
            // i has moved past the "a", so the markers are compared from one position back.
            qsizetype at = i - 1;
            if (startsWithCI(fmt, at, "am/pm")) {
                // The text is copied from the format itself and so keeps its case: "AM/PM" at
                // 15:00 gives "PM", "am/pm" gives "pm". The second half starts three characters
                // in, after the slash.
                out += fmt.mid(p.hour >= 12 ? at + 3 : at, 2);
                i = at + 5;
                use12 = true;
            } else if (startsWithCI(fmt, at, "a/p")) {
                out += fmt.mid(p.hour >= 12 ? at + 2 : at, 1);
                i = at + 3;
                use12 = true;
            } else if (startsWithCI(fmt, at, "ampm")) {
                // This marker prints the strings of the settings and not the letters of the
                // format.
                out += p.hour < 12 ? fs.TimeAMString : fs.TimePMString;
                i = at + 4;
                use12 = true;
            } else if (startsWithCI(fmt, at, "aaaa")) {
                out += fs.LongDayNames[p.dow - 1];
                i = at + 4;
            } else if (startsWithCI(fmt, at, "aaa")) {
                out += fs.ShortDayNames[p.dow - 1];
                i = at + 3;
            } else {
                out += starter;
            }
            break;
        }
        case 'C': {
            // The result is thrown away; the call is needed to move i past the whole run, so "ccc"
            // writes the date once.
            count(starter);
            if (level < 2) {
                formatInto(out, fs.ShortDateFormat, p, value, fs, level + 1);
                // At exactly midnight, to the millisecond, the time is left out and the date
                // stands alone.
                if (p.hour || p.minute || p.second || p.msec) {
                    out += QLatin1Char(' ');
                    formatInto(out, fs.LongTimeFormat, p, value, fs, level + 1);
                }
            }
            break;
        }
        case '/':
            // The slash is a placeholder for the separator of the settings. A null separator
            // writes nothing, and the same holds for the colon below.
            if (!fs.DateSeparator.isNull()) out += fs.DateSeparator;
            break;
        case ':':
            if (!fs.TimeSeparator.isNull()) out += fs.TimeSeparator;
            break;
        case '\'':
        case '"': {
            qsizetype end = fmt.indexOf(starter, i);
            // A quote that is never closed takes the rest of the format as literal text.
            if (end < 0) end = n;
            out += fmt.mid(i, end - i);
            i = end < n ? end + 1 : n;
            break;
        }
        default: out += starter;
        }
    }
}

// ---------------------------------------------------------------- parsing

enum class DateOrder { DMY, MDY, YMD };

// The first d, m or y in the format decides: "mm/dd/yyyy" is MDY. A format with none of these
// letters counts as DMY.
DateOrder dateOrder(const QString& fmt) {
    for (QChar c : fmt) {
        QChar u = c.toUpper();
        if (u == QLatin1Char('D')) return DateOrder::DMY;
        if (u == QLatin1Char('M')) return DateOrder::MDY;
        if (u == QLatin1Char('Y')) return DateOrder::YMD;
    }
    return DateOrder::DMY;
}

// A cursor over the input for the date and time parsers. It holds a reference, so the text must
// outlive it. ch, anyOf and text put pos back when they find nothing, but number and monthName
// leave it after the skipped blanks; a caller that wants to try something else must save pos
// itself.
struct Scanner {
    const QString& s;
    qsizetype pos = 0;
    explicit Scanner(const QString& text) : s(text) {}
    bool atEnd() const { return pos >= s.size(); }
    void blanks() {
        while (pos < s.size() && s[pos] == QLatin1Char(' ')) ++pos;
    }
    // Nine digits at most, so the value fits an int; further digits stay in the input. len reports
    // how many were read, which tells "24" from "0024" for a year and scales fractions of a
    // second. value is left alone when there is no digit.
    bool number(int& value, int& len, int maxLen = 9) {
        blanks();
        qsizetype start = pos;
        qint64 v = 0;
        while (pos < s.size() && pos - start < maxLen && s[pos] >= QLatin1Char('0') && s[pos] <= QLatin1Char('9')) {
            v = v * 10 + (s[pos].unicode() - '0');
            ++pos;
        }
        len = int(pos - start);
        if (len == 0) return false;
        value = int(v);
        return true;
    }
    bool ch(QChar c) {
        qsizetype save = pos;
        blanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        pos = save;
        return false;
    }
    bool anyOf(const QString& chars) {
        qsizetype save = pos;
        blanks();
        if (pos < s.size() && chars.contains(s[pos])) {
            ++pos;
            return true;
        }
        pos = save;
        return false;
    }
    bool text(const QString& t) {
        // An empty string would match anywhere without consuming input, and scanAmPm passes
        // strings from the settings that may be empty.
        if (t.isEmpty()) return false;
        qsizetype save = pos;
        blanks();
        if (QStringView(s).mid(pos, t.size()).compare(t, Qt::CaseInsensitive) == 0) {
            pos += t.size();
            return true;
        }
        pos = save;
        return false;
    }
    // A month name (long names first); 1..12 or 0.
    int monthName(const TFormatSettings& fs) {
        blanks();
        int best = 0;
        qsizetype bestLen = 0;
        for (int m = 0; m < 12; ++m) {
            for (const QString* name : {&fs.LongMonthNames[m], &fs.ShortMonthNames[m]}) {
                // The longest match wins, so "March" is not read as "Mar" with "ch" left over.
                // Starting from length 0 also keeps empty names from matching.
                if (name->size() > bestLen &&
                    QStringView(s).mid(pos, name->size()).compare(*name, Qt::CaseInsensitive) == 0) {
                    best = m + 1;
                    bestLen = name->size();
                }
            }
        }
        pos += bestLen;
        return best;
    }
};

// Places a year of one or two digits in a sliding window of 100 years that begins
// TwoDigitYearCenturyWindow years ago. With a current year of 2024 and a window of 50, base is
// 1974: 80 becomes 1980, while 30 first becomes 1930, lies before base and moves to 2030. With a
// window of 0 the year stays in the current century.
int expandYear(int year, int len, const TFormatSettings& fs) {
    if (len > 2) return year;
    int current = QDate::currentDate().year();
    int base = current - fs.TwoDigitYearCenturyWindow;
    year += base / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && year < base) year += 100;
    return year;
}

// Separators accepted between the parts of a date: the settings' one and the one
// written in the short date format itself ("yyyy-mm-dd").
QString dateSeparators(const TFormatSettings& fs) {
    QString seps(fs.DateSeparator);
    bool quoted = false;
    for (QChar c : fs.ShortDateFormat) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) quoted = !quoted;
        if (quoted || c.isLetter() || c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('\''))
            continue;
        // A slash in the format stands for DateSeparator, which is already in the list, so it is
        // not added as a character. The loop ends at the first separator found.
        if (c != QLatin1Char('/') && !seps.contains(c)) seps += c;
        break;
    }
    return seps;
}

// A format with digits only ("yyyymmdd"): fixed-width fields.
bool scanCompactDate(Scanner& sc, const TFormatSettings& fs, TDateTime& result) {
    QString f = fs.ShortDateFormat.toLower();
    for (QChar c : f)
        if (c != QLatin1Char('y') && c != QLatin1Char('m') && c != QLatin1Char('d')) return false;
    sc.blanks();
    if (sc.pos + f.size() > sc.s.size()) return false;
    int y = 0, m = 0, d = 0;
    for (qsizetype k = 0; k < f.size(); ++k) {
        QChar c = sc.s[sc.pos + k];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        int digit = c.unicode() - '0';
        // The format letter at the same position picks the field, so with "yyyymmdd" the text
        // "20240315" fills 2024, 3 and 15.
        int& target = f[k] == QLatin1Char('y') ? y : f[k] == QLatin1Char('m') ? m : d;
        target = target * 10 + digit;
    }
    // One more digit means a longer number than the format describes, so it is refused instead of
    // being cut.
    if (sc.pos + f.size() < sc.s.size()) {
        QChar next = sc.s[sc.pos + f.size()];
        if (next >= QLatin1Char('0') && next <= QLatin1Char('9')) return false;
    }
    sc.pos += f.size();
    y = expandYear(y, int(f.count(QLatin1Char('y'))), fs);
    return TryEncodeDate(y, m, d, result);
}

// Tries the fixed-width form first, then two or three parts between separators in the order of the
// short date format. Text may remain after the date, and callers check for that.
bool scanDate(Scanner& sc, const TFormatSettings& fs, TDateTime& result) {
    qsizetype start = sc.pos;
    if (scanCompactDate(sc, fs, result)) return true;
    // The failed attempt may have skipped blanks, so the second one starts again from the saved
    // position.
    sc.pos = start;
    DateOrder order = dateOrder(fs.ShortDateFormat);
    QString seps = dateSeparators(fs);
    bool monthByName = fs.ShortDateFormat.contains(QStringLiteral("mmm"), Qt::CaseInsensitive);
    int n[3] = {0, 0, 0}, len[3] = {0, 0, 0};
    int monthSlot = order == DateOrder::MDY ? 0 : 1;
    // Reads part k into n and len. The month may be a name when the short date format has "mmm";
    // if no name matches, a number is accepted in its place.
    auto part = [&](int k) {
        if (monthByName && k == monthSlot) {
            qsizetype save = sc.pos;
            int m = sc.monthName(fs);
            if (m > 0) {
                n[k] = m;
                len[k] = 2;
                return true;
            }
            sc.pos = save;
        }
        return sc.number(n[k], len[k]);
    };
    if (!(part(0) && sc.anyOf(seps) && part(1))) return false;
    int y, m, d, ylen;
    if (sc.anyOf(seps)) {
        if (!part(2)) return false;
        switch (order) {
        case DateOrder::MDY:
            y = n[2];
            ylen = len[2];
            m = n[0];
            d = n[1];
            break;
        case DateOrder::DMY:
            y = n[2];
            ylen = len[2];
            m = n[1];
            d = n[0];
            break;
        default:
            y = n[0];
            ylen = len[0];
            m = n[1];
            d = n[2];
            break;
        }
        y = expandYear(y, ylen, fs);
    } else {
        // With two parts the current year is used. For both MDY and YMD the month comes first, so
        // "3/15" is 15 March.
        y = QDate::currentDate().year();
        if (order == DateOrder::DMY) {
            d = n[0];
            m = n[1];
        } else {
            m = n[0];
            d = n[1];
        }
    }
    // One trailing separator and blanks are consumed here so that they do not fail the callers'
    // atEnd test.
    sc.anyOf(seps);
    sc.blanks();
    return TryEncodeDate(y, m, d, result);
}

// The hour is required, while minutes, seconds and the fraction are optional: "9" is 09:00. An AM
// or PM marker may stand before or after the digits.
bool scanTime(Scanner& sc, const TFormatSettings& fs, TDateTime& result) {
    int ampm = 0;
    auto scanAmPm = [&]() {
        if (sc.text(fs.TimeAMString) || sc.text(QStringLiteral("AM")))
            ampm = -1;
        else if (sc.text(fs.TimePMString) || sc.text(QStringLiteral("PM")))
            ampm = 1;
    };
    scanAmPm();
    int hour, minute = 0, second = 0, msec = 0, len;
    if (!sc.number(hour, len)) return false;
    QString timeSeps(fs.TimeSeparator);
    if (sc.anyOf(timeSeps)) {
        if (!sc.number(minute, len)) return false;
        if (sc.anyOf(timeSeps)) {
            if (!sc.number(second, len)) return false;
            if (sc.anyOf(QString(fs.DecimalSeparator) + QLatin1Char('.'))) {
                int l;
                // Three digits are read at most; those that follow are consumed below and dropped,
                // so ".123456" is 123 ms.
                if (!sc.number(msec, l, 3)) return false;
                for (int k = l; k < 3; ++k) msec *= 10; // ".5" is 500 ms
                int ignored, il;
                sc.number(ignored, il);
            }
        }
    }
    if (ampm == 0) scanAmPm();
    if (ampm != 0) {
        // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes
        // 15.
        if (hour == 0 || hour > 12) return false;
        if (ampm < 0) {
            if (hour == 12) hour = 0;
        } else if (hour < 12) {
            hour += 12;
        }
    }
    sc.blanks();
    // Ranges are checked here and not while scanning, so a minute of 75 fails at this point.
    return TryEncodeTime(hour, minute, second, msec, result);
}

[[noreturn]] void convertError(const QString& text, const char* what) {
    // Both texts go into one arg call, so a "%2" inside the user's text is not taken for a
    // placeholder.
    throw EConvertError(QStringLiteral("'%1' %2").arg(text, QString::fromUtf8(what)));
}

} // namespace

QString FormatDateTime(const QString& format, TDateTime value, const TFormatSettings& fs) {
    QString out;
    out.reserve(32);
    DateParts p = decode(value);
    // An empty format acts as "c", the short date followed by the time if there is one.
    formatInto(out, format.isEmpty() ? QStringLiteral("c") : format, p, value, fs, 0);
    return out;
}
QString FormatDateTime(const QString& format, TDateTime value) {
    return FormatDateTime(format, value, FormatSettings());
}
QString DateToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(QStringLiteral("ddddd"), value, fs);
}
QString DateToStr(TDateTime value) { return DateToStr(value, FormatSettings()); }
QString DateTimeToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(QStringLiteral("c"), value, fs);
}
QString DateTimeToStr(TDateTime value) { return DateTimeToStr(value, FormatSettings()); }
QString TimeToStr(TDateTime value, const TFormatSettings& fs) {
    return FormatDateTime(QStringLiteral("tt"), value, fs);
}
QString TimeToStr(TDateTime value) { return TimeToStr(value, FormatSettings()); }

bool TryStrToDate(const QString& s, TDateTime& value, const TFormatSettings& fs) {
    Scanner sc(s);
    TDateTime d;
    // The whole text must be used up; "15/03/2024 x" fails. value is written after that test, so a
    // failure leaves the caller's variable as it was.
    if (!scanDate(sc, fs, d) || !sc.atEnd()) return false;
    value = d;
    return true;
}
bool TryStrToDate(const QString& s, TDateTime& value) { return TryStrToDate(s, value, FormatSettings()); }
TDateTime StrToDate(const QString& s, const TFormatSettings& fs) {
    TDateTime v;
    if (!TryStrToDate(s, v, fs)) convertError(s, "no es una fecha válida");
    return v;
}
TDateTime StrToDate(const QString& s) { return StrToDate(s, FormatSettings()); }
TDateTime StrToDateDef(const QString& s, TDateTime def) {
    TDateTime v;
    return TryStrToDate(s, v) ? v : def;
}

bool TryStrToTime(const QString& s, TDateTime& value, const TFormatSettings& fs) {
    Scanner sc(s);
    TDateTime t;
    if (!scanTime(sc, fs, t) || !sc.atEnd()) return false;
    value = t;
    return true;
}
bool TryStrToTime(const QString& s, TDateTime& value) { return TryStrToTime(s, value, FormatSettings()); }
TDateTime StrToTime(const QString& s, const TFormatSettings& fs) {
    TDateTime v;
    if (!TryStrToTime(s, v, fs)) convertError(s, "no es una hora válida");
    return v;
}
TDateTime StrToTime(const QString& s) { return StrToTime(s, FormatSettings()); }

bool TryStrToDateTime(const QString& s, TDateTime& value, const TFormatSettings& fs) {
    Scanner sc(s);
    TDateTime d;
    if (scanDate(sc, fs, d)) {
        sc.blanks();
        if (sc.atEnd()) {
            value = d;
            return true;
        }
        TDateTime t;
        // Once a date has been read, the rest must be a complete time; there is no second try at
        // reading the text as a time.
        if (!scanTime(sc, fs, t) || !sc.atEnd()) return false;
        // Before day 0 the time is subtracted, because the fraction counts forward from midnight
        // whatever the sign: day -1 at 06:00 is -1.25.
        value = d >= 0 ? d + t : d - t;
        return true;
    }
    // No date at the start, so the text is read again from its beginning as a time alone.
    return TryStrToTime(s, value, fs);
}
bool TryStrToDateTime(const QString& s, TDateTime& value) { return TryStrToDateTime(s, value, FormatSettings()); }
TDateTime StrToDateTime(const QString& s, const TFormatSettings& fs) {
    TDateTime v;
    if (!TryStrToDateTime(s, v, fs)) convertError(s, "no es una fecha y hora válida");
    return v;
}
TDateTime StrToDateTime(const QString& s) { return StrToDateTime(s, FormatSettings()); }
