#pragma once

#include <cstdint>
#include <limits>

namespace talvorn {

// The one conversion of a double to an integer on the display side: truncation
// toward zero, kept defined for every input. Not-a-number gives 0 and values
// beyond the 32-bit range give the nearest limit, so a corrupt GPS field or a
// roll next to a right angle can never reach undefined behaviour.
inline std::int32_t truncToInt32(double value) {
    if (value != value) {
        return 0;
    }
    if (value >= 2147483647.0) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value <= -2147483648.0) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

// The pitch offset and the slip ball position are limited to this magnitude,
// far off the 240 x 300 surface and far beyond any value a sound store gives,
// so that a garbage pitch or slip ring cannot push their sums out of 32 bits.
inline constexpr std::int32_t offsetLimitPx = 1 << 28;

}  // namespace talvorn
