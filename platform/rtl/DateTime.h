#pragma once
// TDateTime: days since 1899-12-30 as a double; the fraction is the time of day.
#include <QDate>
#include <QDateTime>
#include <QTime>

using TDateTime = double;

TDateTime EncodeDate(int year, int month, int day); // raises EConvertError
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
int DayOfWeek(TDateTime value); // 1 = Sunday
TDateTime Now();
TDateTime Date();
TDateTime Time();
TDateTime DateOf(TDateTime value);
TDateTime TimeOf(TDateTime value);
QDateTime DateTimeToQDateTime(TDateTime value);
TDateTime QDateTimeToDateTime(const QDateTime& value);
TDateTime QDateToDateTime(const QDate& value);

// Parts and arithmetic.
int YearOf(TDateTime value);
int MonthOf(TDateTime value);
int DayOf(TDateTime value);
int HourOf(TDateTime value);
int MinuteOf(TDateTime value);
int SecondOf(TDateTime value);
bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
TDateTime IncDay(TDateTime value, int days = 1);
// Same day of the month, held at the month's last day (31 Jan + 1 = 29 Feb 2024).
TDateTime IncMonth(TDateTime value, int months = 1);
TDateTime IncYear(TDateTime value, int years = 1);
int DaysBetween(TDateTime a, TDateTime b); // whole days, never negative
bool SameDate(TDateTime a, TDateTime b);
int CompareDate(TDateTime a, TDateTime b);     // -1, 0, 1 on the day only
int CompareDateTime(TDateTime a, TDateTime b); // -1, 0, 1 to the millisecond
