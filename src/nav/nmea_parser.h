#pragma once

#include "common/flight_data.h"

namespace talvorn {

// Drain up to 1000 bytes of the GPS ring through the sentence state machine
// (user-interface thread only).
void parseNmea(FlightData& data);

}  // namespace talvorn
