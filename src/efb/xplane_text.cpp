/*
 * Turns one snapshot into an XGPS or XATT text line in the caller's buffer. Each formatter gives
 * up with 0 when its validity flag is off, then converts and cleans the numbers, and lets finish()
 * turn snprintf's result into a length or 0. No state is kept between calls.
 */
#include "efb/xplane_text.h"

#include <cmath>
#include <cstdio>

namespace talvorn {

namespace {

constexpr double feetToMetres = 0.3048;
constexpr double knotsToMetresPerSecond = 1852.0 / 3600.0;

// snprintf returns the length it wanted, so 96 characters into 96 bytes means the last one was
// cut; such a line is reported as 0, not as a shorter length.
std::size_t finish(int written, std::size_t capacity) {
    if (written <= 0 || static_cast<std::size_t>(written) >= capacity) {
        return 0;
    }
    return static_cast<std::size_t>(written);
}

double limited(double value, double bound) {
    if (!std::isfinite(value)) {
        return 0.0;
    }
    return std::fmax(-bound, std::fmin(bound, value));
}

// A value that prints as zero at `decimals` places is sent as 0: printf would
// keep the sign of -0.04 and write "-0.0", which apps do not expect.
double unsignedZero(double value, int decimals) {
    // Half a unit of the last printed digit, so `decimals` must be 0 to 4.
    static constexpr double halfStep[] = {0.5, 0.05, 0.005, 0.0005, 0.00005};
    return std::fabs(value) < halfStep[decimals] ? 0.0 : value;
}

}  // namespace

std::size_t formatXgps(const EfbSnapshot& s, char* out, std::size_t capacity) {
    if (!s.positionValid) {
        return 0;
    }
    const double track = s.trackValid ? s.trackTrueDeg : 0.0;
    return finish(
        std::snprintf(out, capacity, "XGPSTalvorn,%.4f,%.4f,%.1f,%.2f,%.1f", unsignedZero(s.lonDeg, 4),
                      unsignedZero(s.latDeg, 4),
                      unsignedZero(limited(s.altitudeFt * feetToMetres, 99999.0), 1), unsignedZero(track, 2),
                      unsignedZero(limited(s.groundSpeedKt * knotsToMetresPerSecond, 9999.0), 1)),
        capacity);
}

std::size_t formatXatt(const EfbSnapshot& s, char* out, std::size_t capacity) {
    if (!s.attitudeValid) {
        return 0;
    }
    double heading = s.headingDeg;
    if (s.headingMagnetic) {
        // 5 degrees magnetic with 10 west gives -5; fmod keeps that sign, so 360 is added to reach
        // 355.
        heading = std::fmod(heading - s.magVariationWestDeg, 360.0);
        if (heading < 0.0) {
            heading += 360.0;
        }
    }
    return finish(
        std::snprintf(out, capacity, "XATTTalvorn,%.1f,%.1f,%.1f", unsignedZero(limited(heading, 720.0), 1),
                      unsignedZero(limited(s.pitchDeg, 180.0), 1),
                      unsignedZero(limited(s.rollDeg, 180.0), 1)),
        capacity);
}

}  // namespace talvorn
