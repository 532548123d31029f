#pragma once

#include <cstdint>

#include "common/flight_data.h"
#include "platform/drawing_surface.h"
#include "platform/power_status.h"

namespace talvorn {

// Volts shown for the module's raw battery byte; the two pieces do not meet
// (170 gives 9.25, 171 gives 9.75).
double moduleBatteryFigure(std::int32_t batteryByte);

// 1 / 57.3: degrees of the readouts to the radians of gpsTrackRad.
inline constexpr double trackDegToRad = 0.017452006980802792;

// All text readouts, with smallFont, white text and transparent background
// already set: battery states always; while GPS data is current the waypoint
// block (with the course deviation indicator), altitude, ground speed and,
// in largeFont, the heading. Counts the GPS and waypoint countdowns down and
// writes back moduleBatteryReading, gpsTrackRad and the limited
// waypointRangeNm and fixTrackDeg.
void drawReadouts(FlightData& data, DrawingSurface& surface, PowerStatusSource& power);

}  // namespace talvorn
