// The one percentage rounding every layer uses (engines/common/percent.h).
#include "engines/common/percent.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr uint64_t kMaxU64 = std::numeric_limits<uint64_t>::max();

TEST(RoundedPercent, HalvesGoToTheEvenNeighbourExactly) {
    const struct {
        __int128 part, whole;
        int64_t percent;
    } cases[] = {
        {3, 4, 75},
        {5, 4, 125},  // progress is not capped at 100
        {1, 9, 11},
        {2, 9, 22},
        {3, 9, 33},
        {7, 8, 88},
        {5, 8, 62},  // 87.5 up, 62.5 down: to the even neighbour
        {3, 40, 8},
        {1, 40, 2},  // 7.5 and 2.5: exact, where a double may land beside the half
        {90, 200, 45},
        {-50, 100, -50},
        {-1, 8, -12},
        {-3, 8, -38},  // -12.5 and -37.5
        {1, -8, -12},
        {9, -8, -112},  // a negative whole flips the sign
        {5, 0, 0},      // nothing to divide by
        {0, 7, 0},
        {kMaxU64, kMaxU64, 100},
        {kMaxU64 - 1, kMaxU64, 100},  // 99.99...: the true quotient, not a double's
        {kMaxU64, 1, kMax64},         // saturated
        {-__int128{kMaxU64}, 1, std::numeric_limits<int64_t>::min()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kiv::RoundedPercent(c.part, c.whole), c.percent)
            << static_cast<long double>(c.part) << " / " << static_cast<long double>(c.whole);
}

TEST(RoundedPercent, SixteenBitEventValues) {
    EXPECT_EQ(kiv::PercentIn16Bits(32767), int16_t{32767});
    EXPECT_EQ(kiv::PercentIn16Bits(-32768), int16_t{-32768});
    EXPECT_EQ(kiv::PercentIn16Bits(32768), std::nullopt);
    EXPECT_EQ(kiv::PercentIn16Bits(-32769), std::nullopt);
    // The listing's packed percentage of sizes it can be handed: 100 - 329 x
    // 100 does not fit, 100 - 327 x 100 does.
    EXPECT_EQ(kiv::PercentIn16Bits(kiv::RoundedPercent(int64_t{1} - 329, 1)), std::nullopt);
    EXPECT_EQ(kiv::PercentIn16Bits(kiv::RoundedPercent(int64_t{1} - 327, 1)), int16_t{-32600});
    EXPECT_EQ(kiv::PercentIn16Bits(kiv::RoundedPercent(int64_t{1} - INT32_MIN, 1)), std::nullopt);
}

}  // namespace
