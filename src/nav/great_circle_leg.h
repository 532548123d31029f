#pragma once

#include "common/flight_data.h"

namespace talvorn {

// Distance and initial course of the leg legFrom -> legTo (longitudes west positive).
void computeLeg(FlightData& data);

}  // namespace talvorn
