#include "platform/ole_date.h"

#include <gtest/gtest.h>

namespace {

struct PartsCase {
    const char *name;
    int year, month, day, hour, minute;
    QDateTime expected;
};

class OleDateParts : public testing::TestWithParam<PartsCase> {};

TEST_P(OleDateParts, RollsOverLikeCalendarArithmetic) {
    const PartsCase &c = GetParam();
    const double value = kiv::OleDateFromParts(c.year, c.month, c.day, c.hour, c.minute);
    EXPECT_EQ(kiv::DateTimeFromOle(value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OleDateParts,
    testing::Values(
        PartsCase{"Epoch", 1899, 12, 30, 0, 0, QDateTime(QDate(1899, 12, 30), QTime(0, 0))},
        PartsCase{"Plain", 1998, 12, 31, 23, 59, QDateTime(QDate(1998, 12, 31), QTime(23, 59))},
        PartsCase{"MonthZero", 2020, 0, 15, 0, 0, QDateTime(QDate(2019, 12, 15), QTime(0, 0))},
        PartsCase{"MonthThirteen", 2020, 13, 1, 0, 0, QDateTime(QDate(2021, 1, 1), QTime(0, 0))},
        PartsCase{"DayZero", 2021, 3, 0, 0, 0, QDateTime(QDate(2021, 2, 28), QTime(0, 0))},
        PartsCase{"Hour24", 2021, 3, 1, 24, 30, QDateTime(QDate(2021, 3, 2), QTime(0, 30))},
        PartsCase{"BeforeEpoch", 1899, 12, 29, 6, 0, QDateTime(QDate(1899, 12, 29), QTime(6, 0))}),
    [](const testing::TestParamInfo<PartsCase> &info) { return info.param.name; });

TEST(OleDate, KnownValues) {
    EXPECT_DOUBLE_EQ(kiv::OleDateFromParts(1900, 1, 1), 2.0);
    EXPECT_DOUBLE_EQ(kiv::OleDateFromParts(1899, 12, 29, 6, 0), -1.25);
    EXPECT_DOUBLE_EQ(kiv::OleDateFromParts(2000, 1, 1, 12, 0), 36526.5);
}

TEST(OleDate, SplitsIntoDateAndMinuteWithoutLosingTheCentury) {
    const double value = kiv::OleDateFromParts(2031, 5, 6, 7, 8, 59);
    EXPECT_EQ(kiv::DateTimeFromOle(kiv::OleDateOnly(value)),
              QDateTime(QDate(2031, 5, 6), QTime(0, 0)));
    // 07:08:59 rounds to the nearest minute.
    EXPECT_DOUBLE_EQ(kiv::OleTimeOfDayToMinute(value), (7 * 60 + 9) / 1440.0);
    // A time just before midnight that rounds up carries into the next day.
    const double late = kiv::OleDateFromParts(2031, 5, 6, 23, 59, 45);
    EXPECT_EQ(kiv::DateTimeFromOle(kiv::OleDateOnly(late)).date(), QDate(2031, 5, 7));
    EXPECT_DOUBLE_EQ(kiv::OleTimeOfDayToMinute(late), 0.0);
}

}  // namespace
