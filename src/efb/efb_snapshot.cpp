#include "efb/efb_snapshot.h"

#include <cmath>
#include <numbers>

namespace talvorn {

namespace {

constexpr double radToDeg = 180.0 / std::numbers::pi;

bool finite(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

// Far above the rounding of a heading the estimator has just set from the
// track, and well within what a GPS track is good for.
constexpr double followsTrackRad = std::numbers::pi / 180.0;

}  // namespace

bool watchHeading(HeadingWatch& watch, const InstrumentReadings& readings) {
    const double headingRad = readings.headingRad;
    if (readings.linkStatus != LinkStatus::Valid || !std::isfinite(headingRad)) {
        watch.established = false;
        return false;
    }
    if (!watch.established) {
        const double trackRad = readings.gpsTrackRad;
        // No track yet: the estimator uses its stand-in, so nothing is established.
        if (trackRad > 0.0 && trackRad < 2.0 * std::numbers::pi) {
            const double apart = std::fabs(std::remainder(headingRad - trackRad, 2.0 * std::numbers::pi));
            watch.established = apart <= followsTrackRad;
        }
    }
    return watch.established;
}

EfbSnapshot readEfbSnapshot(const InstrumentReadings& readings) {
    EfbSnapshot s;
    const double rollRad = readings.rollRad;
    const double pitchRad = readings.pitchRad;
    const double headingRad = readings.headingRad;
    s.attitudeValid = readings.linkStatus == LinkStatus::Valid && finite(rollRad, pitchRad, headingRad);
    if (s.attitudeValid) {
        s.rollDeg = rollRad * radToDeg;
        s.pitchDeg = pitchRad * radToDeg;
        s.headingDeg = std::fmod(headingRad * radToDeg, 360.0);
        if (s.headingDeg < 0.0) {
            s.headingDeg += 360.0;
        }
    }

    const GpsReadouts& gps = readings.gps;
    const bool waypointShown = gps.waypointCountdown != 0;
    s.headingMagnetic = waypointShown;
    s.magVariationWestDeg = std::isfinite(gps.magVariationDeg) ? gps.magVariationDeg : 0.0;

    // The position of the last whole fix, not of one half parsed.
    s.latDeg = readings.lastLatDeg;
    s.lonDeg = -readings.lastLonDeg;
    s.altitudeFt = gps.altitudeFt;
    s.groundSpeedKt = waypointShown ? gps.rmcSpeedKt : gps.fixGroundSpeedKt;
    s.trackTrueDeg = waypointShown ? gps.rmcTrackTrueDeg : gps.fixTrackDeg;
    s.positionValid = gps.gpsFixCountdown > 0 && gps.fixValid != 0 && std::isfinite(s.latDeg) &&
                      std::isfinite(s.lonDeg) && std::fabs(s.latDeg) <= 90.0 && std::fabs(s.lonDeg) <= 180.0;
    s.trackValid =
        s.positionValid && s.groundSpeedKt >= 2.0 && s.trackTrueDeg >= 0.0 && s.trackTrueDeg < 360.0;
    return s;
}

}  // namespace talvorn
