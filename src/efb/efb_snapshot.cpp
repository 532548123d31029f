#include "efb/efb_snapshot.h"

#include <cmath>
#include <numbers>

namespace talvorn {

namespace {

constexpr double radToDeg = 180.0 / std::numbers::pi;

bool finite(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }

}  // namespace

EfbSnapshot readEfbSnapshot(const FlightData& data) {
    EfbSnapshot s;
    const double rollRad = load(data.attitude.rollRad);
    const double pitchRad = load(data.attitude.pitchRad);
    const double headingRad = load(data.attitude.headingRad);
    s.attitudeValid = load(data.shell.LinkWatchdog) >= 1 && finite(rollRad, pitchRad, headingRad);
    if (s.attitudeValid) {
        s.rollDeg = rollRad * radToDeg;
        s.pitchDeg = pitchRad * radToDeg;
        s.headingDeg = std::fmod(headingRad * radToDeg, 360.0);
        if (s.headingDeg < 0.0) {
            s.headingDeg += 360.0;
        }
    }

    const NavState& nav = data.nav;
    const bool waypointShown = nav.waypointCountdown != 0;
    s.headingMagnetic = waypointShown;
    s.magVariationWestDeg = std::isfinite(nav.magVariationDeg) ? nav.magVariationDeg : 0.0;

    s.latDeg = nav.lastLatDeg;
    s.lonDeg = -nav.lastLonDeg;
    s.altitudeFt = nav.altitudeFt;
    s.groundSpeedKt = waypointShown ? nav.rmcSpeedKt : nav.fixGroundSpeedKt;
    s.trackTrueDeg = waypointShown ? nav.rmcTrackTrueDeg : nav.fixTrackDeg;
    s.positionValid = nav.gpsFixCountdown > 0 && nav.fixValid != 0 && std::isfinite(s.latDeg) &&
                      std::isfinite(s.lonDeg) && std::fabs(s.latDeg) <= 90.0 && std::fabs(s.lonDeg) <= 180.0;
    s.trackValid = s.positionValid && s.groundSpeedKt >= 2.0 && s.trackTrueDeg >= 0.0 && s.trackTrueDeg < 360.0;
    return s;
}

}  // namespace talvorn
