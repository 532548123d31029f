#pragma once

#include <cstdint>

namespace talvorn::bench {

// Number of calls to the global operator new since the program started; the
// benchmarks report the difference over their timed loops.
std::uint64_t allocationCount();

}  // namespace talvorn::bench
