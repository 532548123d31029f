#pragma once

#include <cstdint>
#include <vector>

#include "platform/drawing_surface.h"

namespace talvorn {

// Coordinates beyond this band are clipped away before cairo, whose 24.8
// fixed-point paths would wrap around far below the int32 range.
inline constexpr double guardPx = 16384.0;

struct DPoint {
    double x;
    double y;
};

bool outsideGuard(double value);

// A whole number of pixels inside the guard band.
bool wholeWithinGuard(double value);

// The polygon clipped to the guard square, result in ring; both buffers are
// kept by the caller between calls.
void clipPolygon(const Point* points, std::int32_t count, std::vector<DPoint>& ring,
                 std::vector<DPoint>& next);

// Liang-Barsky against the guard square; false when nothing is left.
bool clipLine(DPoint& a, DPoint& b);

}  // namespace talvorn
