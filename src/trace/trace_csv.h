#pragma once

#include <cstdint>
#include <cstdio>

#include "common/flight_data.h"

namespace talvorn {

// The per-frame trace CSV that --trace prints, whether the frames come from a
// plain stream or a recorded flight: the header, then one line of the store
// each time a frame's processing completes (`frame` counts from 1).
void printTraceHeader(std::FILE* output);
void printTraceLine(std::FILE* output, std::uint64_t frame, const FlightData& data);

}  // namespace talvorn
