#pragma once

#include "common/flight_data.h"
#include "platform/drawing_surface.h"

namespace talvorn {

// Start-up, once: smallFont, largeFont, windowDC (taken from window and kept),
// backBitmap (240 x 300, compatible with windowDC), backDC, then the pens and
// brushes blackPen, skyBrush, groundBrush, orangePen3, hollowBrush, whitePen1,
// whitePen4, whiteBrush. Failed creations leave 0, which drawing ignores.
void createDrawingObjects(FlightData& data, DrawingSurface& surface, Handle window);

}  // namespace talvorn
