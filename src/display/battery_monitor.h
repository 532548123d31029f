#pragma once

#include "common/flight_data.h"

namespace talvorn {

// Averages the module battery byte over windows of 60 drawn frames and drives
// LinkWatchdog to -2 when a window's mean is 121.67 or lower.
void moduleBatteryMonitor(FlightData& data);

}  // namespace talvorn
