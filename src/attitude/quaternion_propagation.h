#pragma once

#include <cstdint>

#include "common/flight_data.h"

namespace talvorn {

// Any other value behaves as Reset.
enum class PropagationMode : std::int32_t { Propagate = 0, Reset = 1, Reseed = 2 };

// Advance the attitude quaternion by one frame (reader thread only).
void propagateAttitude(FlightData& data, double stepFactor, PropagationMode mode);

}  // namespace talvorn
