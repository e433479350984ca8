#pragma once
// The one date conversion of the system. Date-time values are doubles of days
// since 30 December 1899 with the time of day as the fraction, as hosts of the
// control expect.
#include <QDateTime>

namespace kiv {

// The value of a calendar date and time. Out-of-range parts roll over as in
// calendar arithmetic: month 0 is December of the year before, month 13 January
// of the next; day 0 is the last day of the month before; 24 hours and more
// roll into the following days.
double OleDateFromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Conversions at the edges to Qt's types (local time, no time zone).
QDateTime DateTimeFromOle(double value);
// The calendar date and the time of day of a value, without the cost of a
// local-time QDateTime (for hot paths such as listings).
QDate DateFromOle(double value);
QTime TimeFromOle(double value);

// The date of a value at 00:00, and its time of day to the minute on day zero,
// computed from whole minutes so no rounding moves a value across midnight.
double OleDateOnly(double value);
double OleTimeOfDayToMinute(double value);

}  // namespace kiv
