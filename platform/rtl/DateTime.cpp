/*
 * Converts between calendar fields, Qt dates and TDateTime, a double whose whole part counts days
 * from 1899-12-30 and whose fraction is the time of day. Decoding goes through splitDateTime,
 * which limits the range and rounds to the millisecond, so that date and time fields agree with
 * each other. Encoding checks the fields first and then counts days or milliseconds. Before day 0
 * the fraction still runs forward from midnight, so code that joins a day and a time must subtract
 * the time there.
 */
#include "platform/rtl/DateTime.h"

#include "platform/rtl/Exceptions.h"

#include <cmath>

namespace {

constexpr qint64 kMSecsPerDay = 86400000;

// Day 0 of the count; 1900-01-01 is therefore day 2.
QDate epoch() { return QDate(1899, 12, 30); }

// Whole day and milliseconds of the day, rounded to the millisecond.
// Days of 0001-01-01 and 9999-12-31: values outside are held at the ends.
constexpr double kMinDateTime = -693593.0;
// The fraction stops short of a full day so that it rounds to 86399999 ms, the last millisecond of
// 9999-12-31.
constexpr double kMaxDateTime = 2958465.99999999;

void splitDateTime(TDateTime value, qint64& day, qint64& msec) {
    // The negated test also catches NaN, which fails any comparison; it becomes day 0.
    if (!(value >= kMinDateTime)) value = std::isnan(value) ? 0 : kMinDateTime;
    if (value > kMaxDateTime) value = kMaxDateTime;
    double whole = std::trunc(value);
    double frac = std::fabs(value - whole);
    day = qint64(whole);
    msec = std::llround(frac * double(kMSecsPerDay));
    // Rounding can fill the day: 1.9999999999 gives 86400000 ms, which is carried to day 2 at 0
    // ms.
    if (msec >= kMSecsPerDay) {
        if (day == qint64(kMaxDateTime)) {
            msec = kMSecsPerDay - 1;
        } else {
            msec -= kMSecsPerDay;
            day += value >= 0 ? 1 : -1;
        }
    }
}

} // namespace

bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    // QDate accepts years outside 1 to 9999, so the limit is tested separately. result is
    // untouched on failure.
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day)) return false;
    result = double(epoch().daysTo(QDate(year, month, day)));
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r = 0;
    if (!TryEncodeDate(year, month, day, r))
        throw EConvertError(QStringLiteral("Argumento no válido para codificar una fecha (día %1, mes %2, año %3)")
                                .arg(day)
                                .arg(month)
                                .arg(year));
    return r;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999) {
        // 24:00:00.000 is accepted as the end of the day
        if (!(hour == 24 && minute == 0 && second == 0 && msec == 0)) return false;
    }
    // 06:00 is 21600000 ms and gives 0.25; the accepted 24:00 gives 1.0.
    result = double(((qint64(hour) * 60 + minute) * 60 + second) * 1000 + msec) / double(kMSecsPerDay);
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime r = 0;
    if (!TryEncodeTime(hour, minute, second, msec, r))
        throw EConvertError(QStringLiteral("Argumento no válido para codificar una hora (%1:%2:%3.%4)")
                                .arg(hour)
                                .arg(minute)
                                .arg(second)
                                .arg(msec));
    return r;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    qint64 d, ms;
    splitDateTime(value, d, ms);
    QDate date = epoch().addDays(d);
    year = date.year();
    month = date.month();
    day = date.day();
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec) {
    qint64 d, ms;
    splitDateTime(value, d, ms);
    // For example 45296789 ms splits into 12, 34, 56 and 789.
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

int DayOfWeek(TDateTime value) {
    qint64 d, ms;
    splitDateTime(value, d, ms);
    // The remainder turns Sunday into 0, so the result is 1 for Sunday and 7 for Saturday.
    return epoch().addDays(d).dayOfWeek() % 7 + 1; // Qt: Monday = 1 .. Sunday = 7
}

TDateTime QDateTimeToDateTime(const QDateTime& value) {
    if (!value.isValid()) return 0;
    double day = double(epoch().daysTo(value.date()));
    double t = double(value.time().msecsSinceStartOfDay()) / double(kMSecsPerDay);
    // 1899-12-29 06:00 is day -1 with 0.25, stored as -1.25; adding would give -0.75, which
    // decodes as another day.
    return day >= 0 ? day + t : day - t;
}

TDateTime QDateToDateTime(const QDate& value) {
    if (!value.isValid()) return 0;
    return double(epoch().daysTo(value));
}

QDateTime DateTimeToQDateTime(TDateTime value) {
    qint64 d, ms;
    splitDateTime(value, d, ms);
    // splitDateTime keeps ms below one day, so it fits an int and makes a valid QTime.
    return QDateTime(epoch().addDays(d), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

TDateTime Now() { return QDateTimeToDateTime(QDateTime::currentDateTime()); }
TDateTime Date() { return QDateToDateTime(QDate::currentDate()); }
TDateTime Time() { return double(QTime::currentTime().msecsSinceStartOfDay()) / double(kMSecsPerDay); }
TDateTime DateOf(TDateTime value) { return std::trunc(value); }
TDateTime TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

namespace {
QDate qdateOf(TDateTime v) {
    qint64 d, ms;
    splitDateTime(v, d, ms);
    return epoch().addDays(d);
}
qint64 totalMsecs(TDateTime v) {
    qint64 d, ms;
    splitDateTime(v, d, ms);
    return d * kMSecsPerDay + (v < 0 && d != 0 ? -ms : ms);
}
// Puts the time of day of value on another date, with the sign rule for days before day 0. The Inc
// functions use it to change the date and keep the time.
TDateTime withDate(TDateTime value, const QDate& date) {
    TDateTime day = QDateToDateTime(date);
    TDateTime t = TimeOf(value);
    return day >= 0 ? day + t : day - t;
}
} // namespace

int YearOf(TDateTime value) { return qdateOf(value).year(); }
int MonthOf(TDateTime value) { return qdateOf(value).month(); }
int DayOf(TDateTime value) { return qdateOf(value).day(); }
int HourOf(TDateTime value) {
    int h, m, s, ms;
    DecodeTime(value, h, m, s, ms);
    return h;
}
int MinuteOf(TDateTime value) {
    int h, m, s, ms;
    DecodeTime(value, h, m, s, ms);
    return m;
}
int SecondOf(TDateTime value) {
    int h, m, s, ms;
    DecodeTime(value, h, m, s, ms);
    return s;
}
bool IsLeapYear(int year) { return QDate::isLeapYear(year); }
// A month outside 1 to 12 makes an invalid QDate, and the result is 0.
int DaysInAMonth(int year, int month) { return QDate(year, month, 1).daysInMonth(); }
TDateTime IncDay(TDateTime value, int days) { return withDate(value, qdateOf(value).addDays(days)); }
// A day that the target month lacks becomes its last day: 31 January plus one month is 28 or 29
// February.
TDateTime IncMonth(TDateTime value, int months) { return withDate(value, qdateOf(value).addMonths(months)); }
TDateTime IncYear(TDateTime value, int years) { return withDate(value, qdateOf(value).addYears(years)); }
// Counts full periods of 24 hours and not changes of date: 1.75 and 2.25 are 0 days apart. The
// order of the arguments does not matter.
int DaysBetween(TDateTime a, TDateTime b) { return int(std::llabs(totalMsecs(a) - totalMsecs(b)) / kMSecsPerDay); }
bool SameDate(TDateTime a, TDateTime b) { return qdateOf(a) == qdateOf(b); }
int CompareDate(TDateTime a, TDateTime b) {
    QDate x = qdateOf(a), y = qdateOf(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
int CompareDateTime(TDateTime a, TDateTime b) {
    // Comparing whole milliseconds makes two doubles equal when they differ just by rounding
    // noise.
    qint64 x = totalMsecs(a), y = totalMsecs(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}
