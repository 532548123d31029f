#pragma once

#include "common/flight_data.h"
#include "platform/drawing_surface.h"

namespace talvorn {

// Turn needle: a 50-pixel bar through (120, 191) tilted by the mean of the
// last four (two, with a slower timer) turn samples. Draws with the current pen.
void drawTurnNeedle(FlightData& data, DrawingSurface& surface);

// Slip reference mark and slip ball; selects whiteBrush, which stays selected
// for the bank pointer. Returns the mean of the last six slip samples, pixels.
double drawSlipBall(FlightData& data, DrawingSurface& surface);

// Course deviation scale and needle, with the current font and text colour;
// selects whitePen4. Drawn only inside the waypoint block of the readouts.
void drawCourseDeviation(const FlightData& data, DrawingSurface& surface);

// The scale text of the course deviation indicator: five marks, six spaces apart.
inline constexpr const char* courseDeviationScale = "o      o      O      o      o";

}  // namespace talvorn
