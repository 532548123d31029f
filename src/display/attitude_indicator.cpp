/*
 * Turns roll and pitch into pixel offsets and line segments, and draws an attitude indicator from
 * them on the back DC, with y growing downward. The horizon, pitch ladder and bank scale move with
 * the attitude, while the aircraft symbol and bank pointer stay fixed. drawHorizon leaves its last
 * brush selected, so a filled shape drawn later needs its own. Only drawActivityTick changes the
 * flight data.
 */
#include "display/attitude_indicator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "display/truncation.h"

namespace talvorn {

namespace {

std::int32_t limitOffset(std::int32_t px) { return std::clamp(px, -offsetLimitPx, offsetLimitPx); }

// Coordinates are summed wide: B takes any 32-bit value next to a right angle,
// so 151 + P + B can leave the 32-bit range, and is then held at its edge.
std::int32_t narrow(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

struct Rung {
    std::int32_t offsetPx;
    std::int32_t lengthPx;
};

constexpr std::array<Rung, 4> ladderRungs{{{15, 55}, {30, 110}, {-15, 55}, {-30, 110}}};

struct Tick {
    double angleRad;  // degrees x 3.14159 / 180, as the scale has always been drawn
    std::int32_t lengthPx;
};

// The angles are 30, 60, 70, 80, 90, 100, 110, 120 and 150 degrees, symmetrical about straight up
// at zero roll; the short ticks are the 10-degree steps on either side of it.
constexpr std::array<Tick, 9> bankTicks{{
    {0.5235983333333333, 20},
    {1.0471966666666666, 20},
    {1.2217294444444444, 10},
    {1.3962622222222223, 10},
    {1.570795, 20},
    {1.7453277777777778, 10},
    {1.9198605555555557, 10},
    {2.094393333333333, 20},
    {2.6179916666666667, 20},
}};

constexpr std::array<LineSegment, 7> symbolLines{{
    {{83, 151}, {108, 151}},   // inner left wing
    {{120, 139}, {120, 131}},  // fin
    {{119, 150}, {121, 152}},  // centre stroke
    {{121, 150}, {119, 152}},  // centre stroke
    {{132, 151}, {157, 151}},  // inner right wing
    {{172, 151}, {207, 151}},  // outer right wing
    {{68, 151}, {33, 151}},    // outer left wing
}};

}  // namespace

// Truncates before limiting: 0.0625 rad gives 12.5 and so 12, and -0.0625 gives -12.
std::int32_t pitchOffsetPx(double pitchRad) { return limitOffset(truncToInt32(pitchRad * 200.0)); }

// The centre is 120 pixels from the left edge, so this is how far the horizon drops there: a roll
// of 0.5 gives 65.
std::int32_t bankOffsetPx(double rollRad) { return truncToInt32(std::tan(rollRad) * 120.0); }

LineSegment pitchLadderRung(std::int64_t horizonLeftY, std::int32_t offsetPx, std::int32_t lengthPx,
                            double rollRad) {
    // Takes out the bank part of horizonLeftY to get back to the horizon's centre, so the caller
    // must have added the bank offset of this same roll. With roll 0, horizonLeftY 150, offset 15
    // and length 55, the rung runs from (93, 135) to (147, 135).
    const std::int64_t y = bankOffsetPx(rollRad);
    const std::int64_t zc = horizonLeftY - y;
    const double d = offsetPx;
    const double length = lengthPx;
    // The constant is a quarter turn, so e and m are the vertical and horizontal parts of a step
    // at right angles to the horizon.
    const std::int64_t e = truncToInt32(d * std::sin(1.57079632675 - rollRad));
    const std::int64_t m = truncToInt32(d * std::cos(1.57079632675 - rollRad));
    const std::int64_t halfX = truncToInt32((length * std::cos(rollRad)) * 0.5);
    const std::int64_t halfY = truncToInt32((length * std::sin(rollRad)) * 0.5);
    return {{narrow(120 - halfX - m), narrow(zc - e + halfY)},
            {narrow(120 + halfX - m), narrow(zc - e - halfY)}};
}

// Truncation shows at the top tick: with zero roll the sine is just under 1, so length 20 runs
// from (120, 71) to (120, 51).
LineSegment bankScaleTick(std::int32_t lengthPx, double angleRad) {
    const double inner = 100.0 - lengthPx;
    const double c = std::cos(angleRad);
    const double s = std::sin(angleRad);
    // Every term is within +-100, so the sums cannot overflow.
    return {{truncToInt32(inner * c) + 120, 150 - truncToInt32(inner * s)},
            {120 + truncToInt32(100.0 * c), 150 - truncToInt32(100.0 * s)}};
}

void drawHorizon(const FlightData& data, DrawingSurface& surface, double rollRad, std::int32_t pitchPx,
                 std::int32_t bankPx) {
    const DrawingObjects& objects = data.drawing;
    // The tangent repeats every half turn, so roll 3.0 gives the same line as about -0.14; past a
    // right angle the brushes must swap to keep sky and ground apart.
    const bool upright = -1.570795 <= rollRad && rollRad <= 1.570795;
    const std::int64_t p = pitchPx;
    const std::int64_t b = bankPx;
    // With P 20 and B 65 the lower area starts at 236 on the left and 106 on the right, one pixel
    // below the upper area's 235 and 105.
    const std::int32_t lowerLeft = narrow(151 + p + b);
    const std::int32_t lowerRight = narrow(151 + p - b);
    const std::array<Point, 5> lower{
        {{0, lowerLeft}, {239, lowerRight}, {239, 300}, {0, 300}, {0, lowerLeft}}};
    const std::array<Point, 5> upper{
        {{0, 0}, {239, 0}, {239, narrow(150 + p - b)}, {0, narrow(150 + p + b)}, {0, 0}}};
    surface.selectObject(objects.backDC, upright ? objects.groundBrush : objects.skyBrush);
    surface.polygon(objects.backDC, lower.data(), static_cast<std::int32_t>(lower.size()));
    surface.selectObject(objects.backDC, upright ? objects.skyBrush : objects.groundBrush);
    surface.polygon(objects.backDC, upper.data(), static_cast<std::int32_t>(upper.size()));
}

void drawAircraftSymbol(const FlightData& data, DrawingSurface& surface) {
    const Handle dc = data.drawing.backDC;
    surface.ellipse(dc, 108, 163, 132, 139);
    for (const LineSegment& line : symbolLines) {
        surface.polyline(dc, line.from, line.to);
    }
}

void drawPitchLadder(const FlightData& data, DrawingSurface& surface, double rollRad, std::int32_t pitchPx,
                     std::int32_t bankPx) {
    // bankPx must be bankOffsetPx of rollRad, since pitchLadderRung subtracts it again. Starting
    // from a 64-bit 150 keeps the sum from overflowing.
    const std::int64_t horizonLeftY = std::int64_t{150} + pitchPx + bankPx;
    for (const Rung& rung : ladderRungs) {
        const LineSegment line = pitchLadderRung(horizonLeftY, rung.offsetPx, rung.lengthPx, rollRad);
        surface.polyline(data.drawing.backDC, line.from, line.to);
    }
}

void drawBankScale(const FlightData& data, DrawingSurface& surface, double rollRad) {
    for (const Tick& tick : bankTicks) {
        const LineSegment line = bankScaleTick(tick.lengthPx, rollRad + tick.angleRad);
        surface.polyline(data.drawing.backDC, line.from, line.to);
    }
}

void drawActivityTick(FlightData& data, DrawingSurface& surface) {
    // The phase runs 0, 1, 2: two calls draw the horizontal stroke and one the vertical. A value
    // above 2 draws the vertical and returns to 0.
    const std::uint32_t phase = data.display.activityTickPhase;
    if (phase <= 1) {
        surface.polyline(data.drawing.backDC, {10, 65}, {20, 65});
    } else {
        surface.polyline(data.drawing.backDC, {15, 60}, {15, 70});
    }
    data.display.activityTickPhase = phase >= 2 ? 0 : phase + 1;
}

void drawBankPointer(const FlightData& data, DrawingSurface& surface) {
    // The tip touches the top of the bank scale's circle, 100 above (120, 150).
    const std::array<Point, 3> pointer{{{120, 50}, {113, 42}, {128, 42}}};
    surface.polygon(data.drawing.backDC, pointer.data(), static_cast<std::int32_t>(pointer.size()));
}

}  // namespace talvorn
