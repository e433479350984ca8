#pragma once
// The one percentage rounding of the project: part / whole x 100 to the
// nearest integer, a half going to the even neighbour. The control's events
// (listing, extraction and archiving progress) and the engines' messages all
// take their percentages from here, so they never disagree on a value.
//
// Computed exactly in 128-bit integers: every pair of 64-bit sizes or 32-bit
// counts gives the true rounded quotient, where floating point would turn a
// near-half such as 7.5 into 7.4999... Each caller applies its own range rule
// (a 16-bit event value, a cap at 100) to the result. No Qt: the engines use
// it too.
#include <cstdint>
#include <limits>
#include <optional>

namespace kiv {

// part / whole x 100, rounded half to even and saturated to the int64_t
// range; 0 when whole is 0. Any signed or unsigned value up to 64 bits
// converts to the parameters without loss.
constexpr int64_t RoundedPercent(__int128 part, __int128 whole) {
    if (whole == 0)
        return 0;
    if (whole < 0) {
        part = -part;
        whole = -whole;
    }
    const __int128 scaled = part * 100;
    __int128 quotient = scaled / whole;  // towards zero
    const __int128 rest = scaled % whole;
    const __int128 twiceRest = (rest < 0 ? -rest : rest) * 2;
    if (twiceRest > whole || (twiceRest == whole && quotient % 2 != 0))
        quotient += scaled < 0 ? -1 : 1;
    if (quotient > std::numeric_limits<int64_t>::max())
        return std::numeric_limits<int64_t>::max();
    if (quotient < std::numeric_limits<int64_t>::min())
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(quotient);
}

// A percentage as a 16-bit event value; nothing when it does not fit.
constexpr std::optional<int16_t> PercentIn16Bits(int64_t percent) {
    if (percent < std::numeric_limits<int16_t>::min() ||
        percent > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return static_cast<int16_t>(percent);
}

}  // namespace kiv
