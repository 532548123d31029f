#pragma once

#include <cstring>

#include "common/flight_data.h"
#include "platform/power_status.h"

namespace talvorn::testing {

// A store and power status that show every readout of the frame: banked,
// heading 1 rad, module battery, slip, handheld battery, a GPS fix and the
// waypoint HOME with range, bearing, speed, track, altitude and cross track.
// The countdowns run down once per frame: set them again before each one.
inline void showEveryReadout(FlightData& d, FixedPowerStatus& power) {
    store(d.attitude.rollRad, -0.2);
    store(d.attitude.headingRad, 1.0);
    store(d.link.moduleBattery, 200);
    store(d.link.lateralAccelAvg, 10.0);
    power.available = true;
    power.status = {0, 57};
    d.nav.gpsFixCountdown = 200;
    d.nav.waypointCountdown = 200;
    std::memcpy(d.nav.waypointName.data(), "HOME", 5);
    d.nav.waypointBearingTrueDeg = 87.0;
    d.nav.magVariationDeg = 2.5;
    d.nav.waypointRangeNm = 12.5;
    d.nav.rmcSpeedKt = 95.5;
    d.nav.rmcTrackTrueDeg = 271.0;
    d.nav.bodBearingMagDeg = 89.5;
    d.nav.altitudeFt = 2450.0;
    d.nav.crossTrackNm = 0.25;
}

}  // namespace talvorn::testing
