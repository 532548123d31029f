/*
 * Formats the snapshot as comma-separated text lines, one for position and one for attitude, with
 * feet and knots converted to metric units. Invalid data or a line that does not fit gives 0.
 */
#include "efb/xplane_text.h"

#include <cmath>
#include <cstdio>

namespace talvorn {

namespace {

constexpr double feetToMetres = 0.3048;
constexpr double knotsToMetresPerSecond = 1852.0 / 3600.0;

std::size_t finish(int written, std::size_t capacity) {
    // snprintf returns the length it wanted, so a result equal to capacity already means the last
    // character was lost to the terminating zero.
    if (written <= 0 || static_cast<std::size_t>(written) >= capacity) {
        return 0;
    }
    return static_cast<std::size_t>(written);
}

// The bound caps a number's printed width, and NaN or infinity, which would print as words,
// becomes 0.
double limited(double value, double bound) {
    if (!std::isfinite(value)) {
        return 0.0;
    }
    return std::fmax(-bound, std::fmin(bound, value));
}

}  // namespace

std::size_t formatXgps(const EfbSnapshot& s, char* out, std::size_t capacity) {
    if (!s.positionValid) {
        return 0;
    }
    const double track = s.trackValid ? s.trackTrueDeg : 0.0;
    return finish(std::snprintf(out, capacity, "XGPSTalvorn,%.4f,%.4f,%.1f,%.2f,%.1f", s.lonDeg, s.latDeg,
                                limited(s.altitudeFt * feetToMetres, 99999.0), track,
                                limited(s.groundSpeedKt * knotsToMetresPerSecond, 9999.0)),
                  capacity);
}

std::size_t formatXatt(const EfbSnapshot& s, char* out, std::size_t capacity) {
    if (!s.attitudeValid) {
        return 0;
    }
    double heading = s.headingDeg;
    if (s.headingMagnetic) {
        // Variation counts west as positive, so 5 degrees magnetic with 10 west gives -5, then 355
        // true.
        heading = std::fmod(heading - s.magVariationWestDeg, 360.0);
        if (heading < 0.0) {
            heading += 360.0;
        }
    }
    return finish(std::snprintf(out, capacity, "XATTTalvorn,%.1f,%.1f,%.1f", limited(heading, 720.0),
                                limited(s.pitchDeg, 180.0), limited(s.rollDeg, 180.0)),
                  capacity);
}

}  // namespace talvorn
