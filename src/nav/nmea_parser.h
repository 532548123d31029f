#pragma once

#include <cstdint>

#include "common/flight_data.h"

namespace talvorn {

// Drain up to 1000 bytes of the GPS ring through the sentence state machine
// (user-interface thread only).
void parseNmea(FlightData& data);

// One byte through the same machine, as parseNmea would take it from the ring.
void feedNmeaByte(FlightData& data, std::uint8_t byte);

}  // namespace talvorn
