#pragma once

#include <cstdint>

#include "common/flight_data.h"
#include "display/truncation.h"
#include "platform/drawing_surface.h"

namespace talvorn {

struct LineSegment {
    Point from;
    Point to;
};

// P = trunc(pitch x 200.0), limited to offsetLimitPx.
std::int32_t pitchOffsetPx(double pitchRad);

// B = trunc(tan(roll) x 120.0); within about 6e-8 rad of a right angle, where
// that leaves the 32-bit range, it is held at the nearest 32-bit limit.
std::int32_t bankOffsetPx(double rollRad);

// End points of one ladder rung offsetPx from the horizon centre (positive on
// the sky side), lengthPx long, parallel to the horizon. horizonLeftY is
// 150 + P + B, wide because that sum can leave the 32-bit range.
LineSegment pitchLadderRung(std::int64_t horizonLeftY, std::int32_t offsetPx, std::int32_t lengthPx,
                            double rollRad);

// Inner and outer end of one bank-scale tick at angle (radians, counter-
// clockwise from the x axis, y up) on the radius-100 circle about (120, 150).
LineSegment bankScaleTick(std::int32_t lengthPx, double angleRad);

// The picture elements of the indicator, each with the objects the frame
// procedure has selected (the horizon selects its own brushes).
void drawHorizon(const FlightData& data, DrawingSurface& surface, double rollRad, std::int32_t pitchPx,
                 std::int32_t bankPx);
void drawAircraftSymbol(const FlightData& data, DrawingSurface& surface);
void drawPitchLadder(const FlightData& data, DrawingSurface& surface, double rollRad, std::int32_t pitchPx,
                     std::int32_t bankPx);
void drawBankScale(const FlightData& data, DrawingSurface& surface, double rollRad);
void drawActivityTick(FlightData& data, DrawingSurface& surface);
void drawBankPointer(const FlightData& data, DrawingSurface& surface);

}  // namespace talvorn
