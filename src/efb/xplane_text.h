#pragma once

#include <cstddef>

#include "efb/efb_snapshot.h"

namespace talvorn {

// The plain-text simulator lines several apps take on UDP port 49002.
// Each returns the length written (no terminating zero counted), or 0 when
// there is nothing valid to say or out is too small.
inline constexpr std::size_t xplaneLineBytes = 96;

// XGPS<name>,lon,lat,altitude m MSL,true track,ground speed m/s
std::size_t formatXgps(const EfbSnapshot& s, char* out, std::size_t capacity);
// XATT<name>,true heading,pitch,roll (degrees)
std::size_t formatXatt(const EfbSnapshot& s, char* out, std::size_t capacity);

}  // namespace talvorn
