#pragma once

#include "common/flight_data.h"

namespace talvorn {

inline constexpr double attitudeStepFactor = 2.9e-6;  // rad per gyro count per frame

// Per-frame correction cycle and propagation (reader thread only).
void updateAttitude(FlightData& data);

}  // namespace talvorn
