#pragma once

#include <cstdint>

#include "common/median_filter.h"

namespace talvorn {

// Enter one sample (0 counts as 1) and return the median of the last 11; while
// the window fills, the ceil(k/2)-th largest of the k samples so far. One walk
// down the sorted chain removes the oldest sample and inserts the new one.
std::uint32_t update(MedianFilter& filter, std::uint32_t sample);

}  // namespace talvorn
