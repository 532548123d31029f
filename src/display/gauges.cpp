/*
 * Draws three moving gauges into the back buffer. The turn needle and the slip ball smooth their
 * link values through state kept in data.display between frames: the needle averages a block of
 * samples and then starts a new block, while the ball averages a ring that moves on by one slot
 * per call. The course deviation needle keeps no state and follows the cross-track value directly.
 * Calling a smoothed gauge twice in a frame would therefore change its timing.
 */
#include "display/gauges.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "display/truncation.h"
#include "display/wide_text.h"

namespace talvorn {

void drawTurnNeedle(FlightData& data, DrawingSurface& surface) {
    DisplayState& state = data.display;
    const double sample =
        ((-load(data.link.rollRateAvg)) * 0.0005) - (load(data.link.yawRateAvg) * 0.0016666666666666668);
    state.turnSampleSum = state.turnSampleSum + sample;
    state.turnSampleCount = state.turnSampleCount + 1.0;

    // The count and the factor belong together, 4 with 0.25 and 2 with 0.5, so that sum times
    // factor is a mean. Until a block is full the needle keeps its previous angle.
    const bool tenthSecond = data.shell.timerPeriodTenths == 1;
    const double samples = tenthSecond ? 4.0 : 2.0;
    const double factor = tenthSecond ? 0.25 : 0.5;
    // Written as "not below" so that a count that is not a number restarts the window.
    if (!(state.turnSampleCount < samples)) {
        state.turnSampleCount = 0.0;
        state.turnNeedleAngle = state.turnSampleSum * factor;
        state.turnSampleSum = 0.0;
    }
    if (state.turnNeedleAngle > 1.0) {
        state.turnNeedleAngle = 1.0;
    } else if (state.turnNeedleAngle < -1.0) {
        state.turnNeedleAngle = -1.0;
    }

    // The angle is in radians. At 0.2 the offsets are 24 and 4, so the bar runs from (96, 195) to
    // (144, 187).
    const double v = state.turnNeedleAngle;
    const std::int32_t dx = truncToInt32(25.0 * std::cos(v));
    const std::int32_t dy = truncToInt32(25.0 * std::sin(v));
    surface.polyline(data.drawing.backDC, {120 - dx, 191 + dy}, {120 + dx, 191 - dy});
}

double drawSlipBall(FlightData& data, DrawingSurface& surface) {
    DisplayState& state = data.display;
    const Handle dc = data.drawing.backDC;
    surface.polyline(dc, {120, 207}, {120, 191});

    // A lateral value of 50 gives a sample of -40; six of these put the centre of the ball at x =
    // 161.
    state.slipSample = load(data.link.lateralAccelAvg) * -0.8;
    if (state.slipSample > 100.0) {
        state.slipSample = 100.0;
    } else if (state.slipSample < -100.0) {
        state.slipSample = -100.0;
    }

    // A slot outside the ring can only come from a corrupt store; start over.
    if (state.slipRingIndex < 0 || state.slipRingIndex >= static_cast<std::int32_t>(state.slipRing.size())) {
        state.slipRingIndex = 0;
    }
    state.slipRing[static_cast<std::size_t>(state.slipRingIndex)] = state.slipSample;
    state.slipRingIndex = state.slipRingIndex + 1;
    if (state.slipRingIndex == 6) {
        state.slipRingIndex = 0;
    }

    double sum = 0.0;
    for (double slot : state.slipRing) {
        sum = sum + slot;
    }
    const double mean = sum * 0.16666666666666666;

    // Within 21 to 221 from limited samples; the clamp only guards a corrupt ring.
    const std::int32_t x = std::clamp(truncToInt32(121.0 - mean), -offsetLimitPx, offsetLimitPx);
    surface.selectObject(dc, data.drawing.whiteBrush);
    surface.ellipse(dc, x - 5, 205, x + 5, 195);
    return mean;
}

void drawCourseDeviation(const FlightData& data, DrawingSurface& surface) {
    const Handle dc = data.drawing.backDC;
    WideText text;
    surface.drawText(dc, toWide(courseDeviationScale, text), {1, 210, 240, 230}, TextAlign::Center);
    surface.selectObject(dc, data.drawing.whitePen4);

    // Hundredths of a mile become pixels around x = 120, held to 20 through 220: 0.25 gives x =
    // 145, and -2 is limited to x = 20.
    const double crossTrackNm = data.nav.crossTrackNm;
    double v = truncToInt32(crossTrackNm * 100.0);
    if (crossTrackNm < -0.1 && v <= -100) {
        v = -100;
    }
    if (crossTrackNm >= -0.1 && v >= 100) {
        v = 100;
    }
    const std::int32_t x = truncToInt32(v + 120.0);
    surface.polyline(dc, {x, 230}, {x, 210});
}

}  // namespace talvorn
