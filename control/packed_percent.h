#pragma once
// The listing's packed percentage: how much of an entry's size its packing
// saved, as the 16-bit value hosts receive. The one place that converts it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kiv {

// 100 - packedSize / size * 100, rounded to the nearest integer with halves
// going to the even neighbour. An empty entry (size 0) gives 0. Nothing when
// the value does not fit in 16 signed bits; no out-of-range or non-finite
// value ever reaches the cast.
inline std::optional<int16_t> PackedPercent(int32_t packedSize, int32_t size) {
    if (size == 0)
        return int16_t{0};
    const double percent =
        100.0 - (static_cast<double>(packedSize) / static_cast<double>(size)) * 100.0;
    const double rounded = std::nearbyint(percent);  // default mode: half to even
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<int16_t>::min() ||
        rounded > std::numeric_limits<int16_t>::max())
        return std::nullopt;
    return static_cast<int16_t>(rounded);
}

}  // namespace kiv
