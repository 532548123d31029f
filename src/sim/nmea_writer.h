#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/flight_script.h"

namespace talvorn {

// What a GPS receiver reports once a second. Latitudes north positive,
// longitudes east positive (the sentences carry N/S and E/W letters).
struct GpsReport {
    std::int64_t utcSeconds = 0;  // seconds since 2000-01-01 00:00:00 UTC
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double altitudeM = 0.0;
    double groundSpeedKt = 0.0;
    double trackTrueDeg = 0.0;
    double magVariationEastDeg = 0.0;
};

// The active leg as a receiver's route computation would give it.
struct WaypointReport {
    const SimWaypoint* waypoint = nullptr;
    double crossTrackNm = 0.0;  // positive: right of the course line (steer left)
    double rangeNm = 0.0;
    double bearingTrueDeg = 0.0;
    double closingKt = 0.0;
    bool arrived = false;
    double legTrueDeg = 0.0;  // origin to destination
    double legMagDeg = 0.0;
};

// The first simulated GPS second: 2024-06-15 12:00:00 UTC.
inline constexpr std::int64_t simStartUtcSeconds = 771768000;

// Great-circle route values (true earth, nautical miles, degrees true).
double distanceNm(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg);
double initialBearingDeg(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg);
WaypointReport describeWaypoint(const SimWaypoint& waypoint, const GpsReport& fix);

// Each writer fills `out` with one complete sentence, "$..*hh\r\n", and returns
// its length, or 0 when `capacity` is too small. Fields fit what the
// instrument reads: positions ddmm.mmmm / dddmm.mmmm, at most 7 characters of
// altitude, range, bearing and speeds as 000.0.
std::size_t writeGga(const GpsReport& fix, char* out, std::size_t capacity);
std::size_t writeRmc(const GpsReport& fix, char* out, std::size_t capacity);
std::size_t writeRmb(const WaypointReport& leg, char* out, std::size_t capacity);
std::size_t writeBod(const WaypointReport& leg, char* out, std::size_t capacity);

// ddmm.mmmm,N and dddmm.mmmm,E, with the minutes carried so 60.0000 never appears.
std::size_t formatLatitude(double latDeg, char* out, std::size_t capacity);
std::size_t formatLongitude(double lonDeg, char* out, std::size_t capacity);

// XOR of the characters between '$' and '*'.
std::uint8_t nmeaChecksum(const char* sentence, std::size_t length);

}  // namespace talvorn
