#include "ole_date.h"

#include <cmath>

namespace kiv {
namespace {

constexpr qint64 kMinutesPerDay = 24 * 60;
const qint64 kEpochJulianDay = QDate(1899, 12, 30).toJulianDay();

// Values before the epoch carry the time of day as a positive fraction
// subtracted from a negative day count (-1.25 is 29 December 1899, 06:00).
double Compose(qint64 days, double dayFraction) {
    return days >= 0 ? static_cast<double>(days) + dayFraction
                     : static_cast<double>(days) - dayFraction;
}

// A value split into its whole days and its time of day in whole minutes,
// rounded to the nearest minute (a carry moves into the next day).
struct DayAndMinute {
    qint64 days;
    qint64 minutes;
};

DayAndMinute SplitToMinute(double value) {
    if (!std::isfinite(value))
        return {0, 0};
    const double days = std::trunc(value);
    DayAndMinute result{static_cast<qint64>(days),
                        std::llround(std::fabs(value - days) * kMinutesPerDay)};
    if (result.minutes >= kMinutesPerDay) {
        result.minutes -= kMinutesPerDay;
        result.days += value < 0 ? -1 : 1;
    }
    return result;
}

}  // namespace

double OleDateFromParts(int year, int month, int day, int hour, int minute, int second) {
    // Normalise the month first so that QDate sees a valid year and month.
    qint64 monthIndex = static_cast<qint64>(year) * 12 + (month - 1);
    qint64 y = monthIndex >= 0 ? monthIndex / 12 : -((-monthIndex + 11) / 12);
    int m = static_cast<int>(monthIndex - y * 12) + 1;
    QDate first(static_cast<int>(y), m, 1);
    if (!first.isValid())
        return 0.0;
    qint64 seconds = static_cast<qint64>(hour) * 3600 + static_cast<qint64>(minute) * 60 + second;
    qint64 extraDays = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    seconds -= extraDays * 86400;
    qint64 days = first.toJulianDay() + (day - 1) + extraDays - kEpochJulianDay;
    return Compose(days, static_cast<double>(seconds) / 86400.0);
}

namespace {

// A value as whole days and milliseconds into the day, rounded to the
// millisecond (a carry moves into the next day).
struct DayAndMillis {
    qint64 days;
    qint64 millis;
};

DayAndMillis SplitToMillis(double value) {
    const double days = std::trunc(value);
    DayAndMillis result{static_cast<qint64>(days),
                        std::llround(std::fabs(value - days) * 86400000.0)};
    if (result.millis >= 86400000) {
        result.millis -= 86400000;
        result.days += value < 0 ? -1 : 1;
    }
    return result;
}

}  // namespace

QDate DateFromOle(double value) {
    if (!std::isfinite(value))
        return {};
    return QDate::fromJulianDay(kEpochJulianDay + SplitToMillis(value).days);
}

QTime TimeFromOle(double value) {
    if (!std::isfinite(value))
        return {};
    return QTime::fromMSecsSinceStartOfDay(static_cast<int>(SplitToMillis(value).millis));
}

QDateTime DateTimeFromOle(double value) {
    if (!std::isfinite(value))
        return {};
    return QDateTime(DateFromOle(value), TimeFromOle(value));
}

double OleDateOnly(double value) {
    return static_cast<double>(SplitToMinute(value).days);
}

double OleTimeOfDayToMinute(double value) {
    return static_cast<double>(SplitToMinute(value).minutes) / static_cast<double>(kMinutesPerDay);
}

}  // namespace kiv
