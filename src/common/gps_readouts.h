#pragma once

#include <array>
#include <cstdint>

#include "common/flight_data.h"

namespace talvorn {

// The GPS values the parser publishes for the readouts, taken together on the
// user-interface thread (which owns them) for whatever passes them on.
struct GpsReadouts {
    std::int32_t gpsFixCountdown = 0;
    std::uint8_t waypointCountdown = 0;
    std::array<char, 5> waypointName{};
    double altitudeFt = 0.0;
    double fixGroundSpeedKt = 0.0;
    double fixTrackDeg = 0.0;
    double rmcSpeedKt = 0.0;
    double rmcTrackTrueDeg = 0.0;
    double magVariationDeg = 0.0;  // west positive
    double waypointBearingTrueDeg = 0.0;
    double waypointRangeNm = 0.0;
    double crossTrackNm = 0.0;  // negative: steer left
    double bodBearingMagDeg = 0.0;
    std::int32_t fixValid = 0;
    double fixLatDeg = 0.0;  // north positive
    double fixLonDeg = 0.0;  // west positive
    double legDistanceSm = 0.0;
    double legCourseDeg = 0.0;
};

inline GpsReadouts readGpsReadouts(const NavState& nav) {
    GpsReadouts r;
    r.gpsFixCountdown = nav.gpsFixCountdown;
    r.waypointCountdown = nav.waypointCountdown;
    r.waypointName = nav.waypointName;
    r.altitudeFt = nav.altitudeFt;
    r.fixGroundSpeedKt = nav.fixGroundSpeedKt;
    r.fixTrackDeg = nav.fixTrackDeg;
    r.rmcSpeedKt = nav.rmcSpeedKt;
    r.rmcTrackTrueDeg = nav.rmcTrackTrueDeg;
    r.magVariationDeg = nav.magVariationDeg;
    r.waypointBearingTrueDeg = nav.waypointBearingTrueDeg;
    r.waypointRangeNm = nav.waypointRangeNm;
    r.crossTrackNm = nav.crossTrackNm;
    r.bodBearingMagDeg = nav.bodBearingMagDeg;
    r.fixValid = nav.fixValid;
    r.fixLatDeg = nav.fixLatDeg;
    r.fixLonDeg = nav.fixLonDeg;
    r.legDistanceSm = nav.legDistanceSm;
    r.legCourseDeg = nav.legCourseDeg;
    return r;
}

}  // namespace talvorn
