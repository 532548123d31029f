/*
 * Turns a GPS fix and the active leg into four NMEA sentences, with the great-circle arithmetic
 * behind them. describeWaypoint derives a WaypointReport that writeRmb and writeBod print, while
 * writeGga and writeRmc print the fix directly. Each writer rounds its numbers, prints the body
 * with snprintf and hands it to finishSentence for the checksum and line end. A length of 0 means
 * failure at each step and is passed on to the caller. No state is kept between calls.
 */
#include "sim/nmea_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace talvorn {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double degToRad = pi / 180.0;
constexpr double earthRadiusNm = 3440.065;
constexpr double arrivalRadiusNm = 0.1;

struct CivilDate {
    std::int64_t year;
    std::int64_t month;
    std::int64_t day;
};

// Days since 2000-01-01 to a calendar date (proleptic Gregorian).
CivilDate civilFromDays(std::int64_t daysSince2000) {
    // Counting from 1 March puts the leap day at the end of a year. Traced for 8932: z is 739357,
    // era 5, dayOfEra 8872, yearOfEra 24, dayOfYear 106 and mp 3, which gives 15 June 2024.
    const std::int64_t z = daysSince2000 + 10957 + 719468;  // days since 0000-03-01
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // March to July hold 153 days, and so do August to December, so integer division finds the
    // month without a table; mp 0 is March.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the year that began the March before, hence the extra one.
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// One decimal, rounded the way it is printed, kept inside [0, 360).
double tenthsOfCircle(double degrees) {
    // Rounding comes before the wrap: 359.96 becomes 360.0 and then 0.0, where wrapping first
    // would print 360.0.
    double rounded = std::round(degrees * 10.0) / 10.0;
    rounded = std::fmod(rounded, 360.0);
    if (rounded < 0.0) {
        rounded += 360.0;
    }
    return rounded >= 359.95 || rounded == 0.0 ? 0.0 : rounded;  // never "-00.0"
}

double wrapDegrees(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    return wrapped < 0.0 ? wrapped + 360.0 : wrapped;
}

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// Rounded to one decimal as printed, never "-0.0".
double tenths(double value) {
    const double rounded = std::round(finiteOr(value, 0.0) * 10.0) / 10.0;
    return rounded == 0.0 ? 0.0 : rounded;
}

// Works in ten-thousandths of a minute, 600000 to a degree, so rounding carries into the degrees:
// 9.9999999 becomes 6000000 units and prints as 1000.0000. Positions beyond limitDeg are held
// there, and NaN prints as zero. Text that would be cut short returns 0.
std::size_t formatCoordinate(double degrees, int degreeDigits, char positive, char negative, double limitDeg,
                             char* out, std::size_t capacity) {
    const double magnitude = std::min(std::fabs(finiteOr(degrees, 0.0)), limitDeg);
    const long long units = std::llround(magnitude * 600000.0);  // 1e-4 minutes
    const long long whole = units / 600000;
    const long long rest = units % 600000;
    const int written = std::snprintf(out, capacity, "%0*lld%02lld.%04lld,%c", degreeDigits, whole,
                                      rest / 10000, rest % 10000, degrees < 0.0 ? negative : positive);
    return written > 0 && static_cast<std::size_t>(written) < capacity ? static_cast<std::size_t>(written)
                                                                       : 0;
}

// Appends "*hh\r\n" to the sentence body in `out` (length `length`).
std::size_t finishSentence(char* out, std::size_t length, std::size_t capacity) {
    // Five characters and the terminator must still fit after the body; a length of 0 is a failure
    // handed on from bodyLength.
    if (length == 0 || length + 6 > capacity) {
        return 0;
    }
    const std::uint8_t sum = nmeaChecksum(out, length);
    const int written = std::snprintf(out + length, capacity - length, "*%02X\r\n", sum);
    return written == 5 ? length + 5 : 0;
}

// snprintf returns the length it wanted to write, so a result equal to capacity already means the
// last character was lost to the terminator.
std::size_t bodyLength(int written, std::size_t capacity) {
    return written > 0 && static_cast<std::size_t>(written) < capacity ? static_cast<std::size_t>(written)
                                                                       : 0;
}

void formatTime(std::int64_t utcSeconds, char* out, std::size_t capacity) {
    // The second modulo brings times before 2000 into range: -1 becomes 86399, printed as
    // 235959.00.
    const std::int64_t secondOfDay = ((utcSeconds % 86400) + 86400) % 86400;
    std::snprintf(out, capacity, "%02lld%02lld%02lld.00", static_cast<long long>(secondOfDay / 3600),
                  static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
}

}  // namespace

// Skipping '$' and stopping at '*' gives the same result for a bare body, as finishSentence passes
// it, and for a finished sentence.
std::uint8_t nmeaChecksum(const char* sentence, std::size_t length) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = sentence[i];
        if (c == '$') {
            continue;
        }
        if (c == '*') {
            break;
        }
        sum = static_cast<std::uint8_t>(sum ^ static_cast<std::uint8_t>(c));
    }
    return sum;
}

std::size_t formatLatitude(double latDeg, char* out, std::size_t capacity) {
    return formatCoordinate(latDeg, 2, 'N', 'S', 90.0, out, capacity);
}

std::size_t formatLongitude(double lonDeg, char* out, std::size_t capacity) {
    return formatCoordinate(lonDeg, 3, 'E', 'W', 180.0, out, capacity);
}

// Haversine formula, which stays accurate for short distances. Crossing the 180 degree meridian
// needs no special case: the squared sine of half the difference is the same for 358 and 2
// degrees.
double distanceNm(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg) {
    const double phi1 = lat1Deg * degToRad;
    const double phi2 = lat2Deg * degToRad;
    const double dPhi = phi2 - phi1;
    const double dLambda = (lon2Deg - lon1Deg) * degToRad;
    const double a = std::sin(dPhi * 0.5) * std::sin(dPhi * 0.5) +
                     std::cos(phi1) * std::cos(phi2) * std::sin(dLambda * 0.5) * std::sin(dLambda * 0.5);
    // Rounding can push the sum slightly above 1 for nearly opposite points, and asin would then
    // return NaN.
    return 2.0 * earthRadiusNm * std::asin(std::sqrt(std::clamp(a, 0.0, 1.0)));
}

// y is the eastward and x the northward part of the starting direction, so atan2 gives an angle
// clockwise from north; due west comes out as -90 and is wrapped to 270. Two identical points give
// 0.
double initialBearingDeg(double lat1Deg, double lon1Deg, double lat2Deg, double lon2Deg) {
    const double phi1 = lat1Deg * degToRad;
    const double phi2 = lat2Deg * degToRad;
    const double dLambda = (lon2Deg - lon1Deg) * degToRad;
    const double y = std::sin(dLambda) * std::cos(phi2);
    const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
    return wrapDegrees(std::atan2(y, x) / degToRad);
}

WaypointReport describeWaypoint(const SimWaypoint& waypoint, const GpsReport& fix) {
    WaypointReport leg;
    // Only the address is kept, so the waypoint must outlive the report: writeRmb and writeBod
    // read through it.
    leg.waypoint = &waypoint;
    leg.rangeNm = distanceNm(fix.latDeg, fix.lonDeg, waypoint.destinationLatDeg, waypoint.destinationLonDeg);
    leg.bearingTrueDeg =
        initialBearingDeg(fix.latDeg, fix.lonDeg, waypoint.destinationLatDeg, waypoint.destinationLonDeg);
    leg.legTrueDeg = initialBearingDeg(waypoint.originLatDeg, waypoint.originLonDeg,
                                       waypoint.destinationLatDeg, waypoint.destinationLonDeg);
    // East variation is subtracted: 90 true with 10 east is 80 magnetic.
    leg.legMagDeg = wrapDegrees(leg.legTrueDeg - fix.magVariationEastDeg);
    const double fromOriginNm =
        distanceNm(waypoint.originLatDeg, waypoint.originLonDeg, fix.latDeg, fix.lonDeg);
    const double fromOriginDeg =
        initialBearingDeg(waypoint.originLatDeg, waypoint.originLonDeg, fix.latDeg, fix.lonDeg);
    // The sine of the angle off the course sets the sign. A fix 10 nm from the origin and 30
    // degrees right of the course is about 5 nm off.
    leg.crossTrackNm = std::asin(std::sin(fromOriginNm / earthRadiusNm) *
                                 std::sin((fromOriginDeg - leg.legTrueDeg) * degToRad)) *
                       earthRadiusNm;
    // Only the part of the speed that points at the destination counts: 100 kt at 60 degrees off
    // gives 50, and flying away gives a negative value.
    leg.closingKt = fix.groundSpeedKt * std::cos((leg.bearingTrueDeg - fix.trackTrueDeg) * degToRad);
    leg.arrived = leg.rangeNm < arrivalRadiusNm;
    return leg;
}

std::size_t writeGga(const GpsReport& fix, char* out, std::size_t capacity) {
    char time[16];
    char lat[24];
    char lon[24];
    formatTime(fix.utcSeconds, time, sizeof time);
    if (formatLatitude(fix.latDeg, lat, sizeof lat) == 0 ||
        formatLongitude(fix.lonDeg, lon, sizeof lon) == 0) {
        return 0;
    }
    // Rounded before limiting, so printing cannot round past a limit; both limits are seven
    // characters wide.
    const double altitude = std::clamp(tenths(fix.altitudeM), -9999.9, 99999.9);
    const int written =
        std::snprintf(out, capacity, "$GPGGA,%s,%s,%s,1,08,0.9,%.1f,M,48.0,M,,", time, lat, lon, altitude);
    return finishSentence(out, bodyLength(written, capacity), capacity);
}

std::size_t writeRmc(const GpsReport& fix, char* out, std::size_t capacity) {
    char time[16];
    char lat[24];
    char lon[24];
    formatTime(fix.utcSeconds, time, sizeof time);
    if (formatLatitude(fix.latDeg, lat, sizeof lat) == 0 ||
        formatLongitude(fix.lonDeg, lon, sizeof lon) == 0) {
        return 0;
    }
    // Floors the division for times before 2000, so second -1 falls on 31 December 1999, in step
    // with formatTime.
    const CivilDate date =
        civilFromDays((fix.utcSeconds >= 0 ? fix.utcSeconds : fix.utcSeconds - 86399) / 86400);
    const double speed = std::clamp(tenths(fix.groundSpeedKt), 0.0, 9999.9);
    const double track = tenthsOfCircle(finiteOr(fix.trackTrueDeg, 0.0));
    const double variation = std::min(std::fabs(tenths(fix.magVariationEastDeg)), 180.0);
    const int written = std::snprintf(
        out, capacity, "$GPRMC,%s,A,%s,%s,%05.1f,%05.1f,%02lld%02lld%02lld,%05.1f,%c,A", time, lat, lon,
        speed, track, static_cast<long long>(date.day), static_cast<long long>(date.month),
        static_cast<long long>(date.year % 100), variation, fix.magVariationEastDeg < 0.0 ? 'W' : 'E');
    return finishSentence(out, bodyLength(written, capacity), capacity);
}

std::size_t writeRmb(const WaypointReport& leg, char* out, std::size_t capacity) {
    if (leg.waypoint == nullptr) {
        return 0;
    }
    char lat[24];
    char lon[24];
    if (formatLatitude(leg.waypoint->destinationLatDeg, lat, sizeof lat) == 0 ||
        formatLongitude(leg.waypoint->destinationLonDeg, lon, sizeof lon) == 0) {
        return 0;
    }
    // Larger offsets are held at the limit, so 12.3 prints as 9.99. The sign is dropped here
    // because the letter after the number carries the side, as the way to steer: L when right of
    // course.
    const double crossTrack =
        std::min(std::fabs(std::round(finiteOr(leg.crossTrackNm, 0.0) * 100.0) / 100.0), 9.99);
    const double range = std::clamp(tenths(leg.rangeNm), 0.0, 999.9);
    const double closing = std::clamp(tenths(leg.closingKt), -999.9, 999.9);
    const int written = std::snprintf(
        out, capacity, "$GPRMB,A,%.2f,%c,%s,%s,%s,%s,%05.1f,%05.1f,%05.1f,%c,A", crossTrack,
        leg.crossTrackNm > 0.0 ? 'L' : 'R', leg.waypoint->originId, leg.waypoint->destinationId, lat, lon,
        range, tenthsOfCircle(finiteOr(leg.bearingTrueDeg, 0.0)), closing, leg.arrived ? 'A' : 'V');
    return finishSentence(out, bodyLength(written, capacity), capacity);
}

std::size_t writeBod(const WaypointReport& leg, char* out, std::size_t capacity) {
    if (leg.waypoint == nullptr) {
        return 0;
    }
    // The destination comes before the origin here, the reverse of writeRmb.
    const int written = std::snprintf(
        out, capacity, "$GPBOD,%05.1f,T,%05.1f,M,%s,%s", tenthsOfCircle(finiteOr(leg.legTrueDeg, 0.0)),
        tenthsOfCircle(finiteOr(leg.legMagDeg, 0.0)), leg.waypoint->destinationId, leg.waypoint->originId);
    return finishSentence(out, bodyLength(written, capacity), capacity);
}

}  // namespace talvorn
