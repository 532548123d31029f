#include "nav/nmea_parser.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "nav/great_circle_leg.h"
#include "nav/text_to_number.h"

namespace talvorn {

namespace {

constexpr std::int32_t bytesPerCall = 1000;
constexpr double minutesToDegrees = 0.016666666666666666;
constexpr double metresToFeet = 3.28084;
constexpr double mphToKnots = 0.868975825092546;
constexpr std::int32_t countdownFrames = 200;
constexpr std::int32_t fieldCapacity = static_cast<std::int32_t>(sizeof(NavState::nmeaField));

// States of the sentence machine; the numbers are the machine's own.
enum State : std::int32_t {
    idle = 0,
    afterDollar = 1,
    afterG = 2,
    afterGP = 3,
    ggaG = 4,
    ggaGG = 5,
    ggaName = 6,
    ggaTime = 7,
    ggaLatitude = 8,
    ggaNorthSouth = 9,
    ggaLongitude = 10,
    ggaEastWest = 11,
    ggaQuality = 12,
    ggaSatellites = 13,
    ggaDilution = 14,
    ggaAltitude = 15,
    ggaAltitudeUnit = 16,
    rmR = 17,
    rmRM = 18,
    rmbName = 19,
    rmbStatus = 20,
    rmbAfterStatus = 21,
    rmbCrossTrack = 22,
    rmbSteerFirst = 23,
    rmbSteerRest = 24,
    rmbOrigin = 25,
    rmbDestination = 26,
    neverEntered = 27,
    rmbDestinationPosition = 28,
    rmbRange = 29,
    rmbBearing = 30,
    rmbClosing = 31,
    rmcName = 32,
    rmcTime = 33,
    rmcStatus = 34,
    rmcPosition = 35,
    rmcSpeed = 36,
    rmcTrack = 37,
    rmcDate = 38,
    rmcVariation = 39,
    rmcVariationSide = 40,
    bodB = 41,
    bodBO = 42,
    bodName = 43,
    bodBearingTrue = 44,
    bodTrueLetter = 45,
    bodBearingMagnetic = 46,
    afterB = 47,  // only with every talker taken
};

// Every state starts with an empty field text and its counters at 0.
void enter(NavState& nav, std::int32_t state) {
    nav.nmeaState = state;
    nav.nmeaFieldLen = 0;
    nav.nmeaCharCount = 0;
    nav.nmeaSkipCount = 0;
    nav.nmeaCommaCount = 0;
}

void abandon(NavState& nav) { enter(nav, idle); }

constexpr std::int32_t notFollowing = -1;
constexpr std::int32_t followingB = -2;

// An unread talker's sentence is passed over by the machine as before; its
// name is read beside it, so that the hint about unread talkers counts only
// the sentences that would have been used. A '$' ends the following.
void followOtherName(NavState& nav, std::uint8_t byte) {
    if (byte == '$') {
        nav.nmeaOtherNameLen = notFollowing;
        return;
    }
    if (nav.nmeaOtherNameLen == followingB) {
        nav.nmeaOtherNameLen = byte == 'D' ? 0 : notFollowing;
        return;
    }
    nav.nmeaOtherName[static_cast<std::size_t>(nav.nmeaOtherNameLen)] = static_cast<char>(byte);
    if (++nav.nmeaOtherNameLen < static_cast<std::int32_t>(nav.nmeaOtherName.size())) {
        return;
    }
    const auto is = [&nav](const char* wanted) {
        return nav.nmeaOtherName[0] == wanted[0] && nav.nmeaOtherName[1] == wanted[1] &&
               nav.nmeaOtherName[2] == wanted[2];
    };
    if (is("GGA") || is("RMC") || is("RMB") || is("BOD")) {
        ++nav.nmeaOtherTalkerCount;
    }
    nav.nmeaOtherNameLen = notFollowing;
}

// Counts one more character of a field; false once the field is over its limit.
// The counter never passes limit + 1, since going over abandons the sentence.
bool countWithin(std::int32_t& counter, std::int32_t limit) {
    ++counter;
    return counter <= limit;
}

// The field limits keep the text far shorter than the buffer; this bound
// holds even without them (one slot stays for the closing zero byte).
bool append(NavState& nav, std::uint8_t byte) {
    if (nav.nmeaFieldLen < 0 || nav.nmeaFieldLen >= fieldCapacity - 1) {
        return false;
    }
    nav.nmeaField[static_cast<std::size_t>(nav.nmeaFieldLen)] = static_cast<char>(byte);
    ++nav.nmeaFieldLen;
    return true;
}

// Closes the field text, converts it and starts a new one. False when the
// text reads as a number beyond any double: the caller abandons the sentence,
// so its target and everything after it keep their values.
bool take(NavState& nav, double& value) {
    const std::int32_t end = nav.nmeaFieldLen >= 0 && nav.nmeaFieldLen < fieldCapacity ? nav.nmeaFieldLen : 0;
    nav.nmeaField[static_cast<std::size_t>(end)] = '\0';
    nav.nmeaFieldLen = 0;
    return textToNumber(nav.nmeaField.data(), value);
}

// A header state: only `expected` moves on to `next`.
void header(NavState& nav, std::uint8_t byte, char expected, std::int32_t next) {
    if (byte == static_cast<std::uint8_t>(expected)) {
        enter(nav, next);
    } else {
        abandon(nav);
    }
}

// A field read for its length only.
void skip(NavState& nav, std::uint8_t byte, std::int32_t& counter, std::int32_t limit, std::int32_t next) {
    if (byte == ',') {
        enter(nav, next);
    } else if (!countWithin(counter, limit)) {
        abandon(nav);
    }
}

// A field appended whole and taken at its comma into `target`.
void number(NavState& nav, std::uint8_t byte, std::int32_t& counter, std::int32_t limit, double& target,
            std::int32_t next) {
    if (byte == ',') {
        double value = 0.0;
        if (take(nav, value)) {
            target = value;
            enter(nav, next);
        } else {
            abandon(nav);
        }
    } else if (!countWithin(counter, limit) || !append(nav, byte)) {
        abandon(nav);
    }
}

// Coordinate field: the first `degreeDigits` characters are whole degrees,
// the rest up to the comma minutes.
void coordinate(NavState& nav, std::uint8_t byte, std::int32_t degreeDigits, std::int32_t limit,
                double& target, std::int32_t next) {
    if (byte == ',') {
        double minutes = 0.0;
        if (!take(nav, minutes)) {
            abandon(nav);
            return;
        }
        target = minutes * minutesToDegrees + nav.nmeaDegrees;
        enter(nav, next);
        return;
    }
    if (!countWithin(nav.nmeaCharCount, limit) || !append(nav, byte)) {
        abandon(nav);
        return;
    }
    if (nav.nmeaCharCount == degreeDigits) {
        double degrees = 0.0;
        if (!take(nav, degrees)) {
            abandon(nav);
            return;
        }
        nav.nmeaDegrees = degrees;
    }
}

// Speed and track from the previous valid fix to this one, at the unit byte
// after the altitude.
void processFix(FlightData& data) {
    NavState& nav = data.nav;
    nav.legFromLat = nav.lastLatDeg;
    nav.legFromLon = nav.lastLonDeg;
    nav.legToLat = nav.fixLatDeg;
    nav.legToLon = nav.fixLonDeg;
    nav.lastLatDeg = nav.fixLatDeg;
    nav.lastLonDeg = nav.fixLonDeg;
    if (nav.fixValid == 0) {
        return;
    }
    computeLeg(data);

    double dt = 0.0;
    if (nav.prevFixSeconds > nav.fixSeconds) {
        dt = (nav.fixSeconds + 60.0) - nav.prevFixSeconds;
    } else {
        dt = nav.fixSeconds - nav.prevFixSeconds;
    }
    // Two fixes stamped with the same second give no usable interval.
    if (dt <= 3.0 && dt != 0.0) {
        const double f = 1.0 / dt;
        const double speed = nav.legDistanceSm * 3600.0 * f;
        if (std::isfinite(speed)) {
            if (speed < 450.0) {
                nav.fixTrackDeg = nav.legCourseDeg;
                if (nav.fixTrackDeg < 0.0) {
                    nav.fixTrackDeg = 0.0;
                }
                if (nav.fixTrackDeg > 359.0) {
                    nav.fixTrackDeg = 0.0;
                }
                nav.altitudeFt = nav.fixAltitudeFt;
            }
            nav.fixGroundSpeedKt = speed * mphToKnots;
        }
    }
    nav.prevFixSeconds = nav.fixSeconds;
}

// The start of a sentence: the dollar, the talker and the letters of the name
// that more than one sentence shares.
[[gnu::always_inline]] inline void stepHeader(NavState& nav, std::uint8_t byte, State state) {
    switch (state) {
        case idle:
            if (nav.nmeaOtherNameLen != notFollowing) {
                followOtherName(nav, byte);
            }
            if (byte == '$') {
                enter(nav, afterDollar);
            }
            break;
        case afterDollar:
            if (byte == 'B' && nav.nmeaAnyTalker != 0) {
                enter(nav, afterB);
            } else {
                if (byte == 'B') {
                    nav.nmeaOtherNameLen = followingB;
                }
                header(nav, byte, 'G', afterG);
            }
            break;
        case afterG:
            if (byte == 'N' || byte == 'L' || byte == 'A' || byte == 'B') {
                if (nav.nmeaAnyTalker != 0) {
                    enter(nav, afterGP);
                } else {
                    nav.nmeaOtherNameLen = 0;
                    abandon(nav);
                }
            } else {
                header(nav, byte, 'P', afterGP);
            }
            break;
        case afterB:
            header(nav, byte, 'D', afterGP);
            break;
        case afterGP:
            if (byte == 'G') {
                enter(nav, ggaG);
            } else if (byte == 'R') {
                enter(nav, rmR);
            } else if (byte == 'B') {
                enter(nav, bodB);
            } else {
                abandon(nav);
            }
            break;
        case rmR:
            header(nav, byte, 'M', rmRM);
            break;
        case rmRM:
            if (byte == 'B') {
                ++nav.nmeaTakenTalkerCount;
                enter(nav, rmbName);
            } else if (byte == 'C') {
                ++nav.nmeaTakenTalkerCount;
                enter(nav, rmcName);
            } else {
                abandon(nav);
            }
            break;
        default:
            abandon(nav);
            break;
    }
}

// GGA: time, position, fix quality and altitude; its end works out the leg.
[[gnu::always_inline]] inline void stepGga(FlightData& data, std::uint8_t byte, State state) {
    NavState& nav = data.nav;
    const bool comma = byte == ',';
    switch (state) {
        case ggaG:
            header(nav, byte, 'G', ggaGG);
            break;
        case ggaGG:
            if (byte == 'A') {
                ++nav.nmeaTakenTalkerCount;
            }
            header(nav, byte, 'A', ggaName);
            break;
        case ggaName:
            header(nav, byte, ',', ggaTime);
            break;
        case ggaTime:
            // Only the seconds of hhmmss.ss: characters 5 and 6.
            if (comma) {
                enter(nav, ggaLatitude);
            } else if (!countWithin(nav.nmeaCharCount, 10)) {
                abandon(nav);
            } else if (nav.nmeaCharCount >= 5) {
                if (!append(nav, byte)) {
                    abandon(nav);
                } else if (nav.nmeaCharCount == 6) {
                    double seconds = 0.0;
                    if (take(nav, seconds)) {
                        nav.fixSeconds = seconds;
                    } else {
                        abandon(nav);
                    }
                }
            }
            break;
        case ggaLatitude:
            coordinate(nav, byte, 2, 12, nav.fixLatDeg, ggaNorthSouth);
            break;
        case ggaNorthSouth:
            if (comma) {
                enter(nav, ggaLongitude);
            } else if (!countWithin(nav.nmeaCharCount, 5)) {
                abandon(nav);
            } else if (byte == 'S') {
                nav.fixLatDeg = -nav.fixLatDeg;
            }
            break;
        case ggaLongitude:
            coordinate(nav, byte, 3, 14, nav.fixLonDeg, ggaEastWest);
            break;
        case ggaEastWest:
            if (comma) {
                enter(nav, ggaQuality);
            } else if (!countWithin(nav.nmeaCharCount, 5)) {
                abandon(nav);
            } else if (byte == 'E') {
                nav.fixLonDeg = -nav.fixLonDeg;
            }
            break;
        case ggaQuality:
            // An empty quality field says nothing about the fix: no fix.
            if (comma) {
                if (nav.nmeaFieldLen > 0 && nav.nmeaField[0] != '0') {
                    nav.fixValid = 1;
                    nav.gpsFixCountdown = countdownFrames;
                } else {
                    nav.fixValid = 0;
                }
                enter(nav, ggaSatellites);
            } else if (!countWithin(nav.nmeaSkipCount, 6) || !append(nav, byte)) {
                abandon(nav);
            }
            break;
        case ggaSatellites:
            skip(nav, byte, nav.nmeaSkipCount, 9, ggaDilution);
            break;
        case ggaDilution:
            // Length tested only at the comma; the count stops just past the
            // limit so that an endless field cannot overflow it.
            if (comma) {
                if (nav.nmeaCommaCount > 8) {
                    abandon(nav);
                } else {
                    enter(nav, ggaAltitude);
                }
            } else if (nav.nmeaCommaCount <= 8) {
                ++nav.nmeaCommaCount;
            }
            break;
        case ggaAltitude:
            if (comma) {
                double metres = 0.0;
                const bool read = take(nav, metres);
                const double feet = metres * metresToFeet;
                if (read && std::isfinite(feet)) {
                    nav.fixAltitudeFt = feet;
                    enter(nav, ggaAltitudeUnit);
                } else {
                    abandon(nav);
                }
            } else if (nav.nmeaFieldLen >= 7 || !append(nav, byte)) {
                abandon(nav);
            }
            break;
        case ggaAltitudeUnit:
            processFix(data);
            enter(nav, idle);
            break;
        default:
            abandon(nav);
            break;
    }
}

// RMB: cross-track error, destination, range and bearing to it.
[[gnu::always_inline]] inline void stepRmb(NavState& nav, std::uint8_t byte, State state) {
    const bool comma = byte == ',';
    switch (state) {
        case rmbName:
            header(nav, byte, ',', rmbStatus);
            break;
        case rmbStatus:
            if (byte == 'A' || byte == 'V') {
                enter(nav, rmbAfterStatus);
            } else {
                nav.waypointCountdown = 0;
                abandon(nav);
            }
            break;
        case rmbAfterStatus:
            header(nav, byte, ',', rmbCrossTrack);
            break;
        case rmbCrossTrack:
            number(nav, byte, nav.nmeaCharCount, 6, nav.crossTrackNm, rmbSteerFirst);
            break;
        case rmbSteerFirst:
            if (byte == 'L') {
                nav.crossTrackNm = -nav.crossTrackNm;
            }
            enter(nav, rmbSteerRest);
            break;
        case rmbSteerRest:
            if (comma) {
                enter(nav, rmbOrigin);
            }
            break;
        case rmbOrigin:
            skip(nav, byte, nav.nmeaCharCount, 20, rmbDestination);
            break;
        case rmbDestination:
            if (comma) {
                const std::int32_t kept = nav.nmeaCharCount < 4 ? nav.nmeaCharCount : 4;
                for (std::int32_t i = 0; i < 5; ++i) {
                    nav.waypointName[static_cast<std::size_t>(i)] =
                        i < kept ? nav.nmeaDestId[static_cast<std::size_t>(i)] : '\0';
                }
                enter(nav, rmbDestinationPosition);
            } else if (!countWithin(nav.nmeaCharCount, 20)) {
                abandon(nav);
            } else if (nav.nmeaCharCount <= 4) {
                nav.nmeaDestId[static_cast<std::size_t>(nav.nmeaCharCount - 1)] = static_cast<char>(byte);
            }
            break;
        case rmbDestinationPosition:
            // Latitude, N/S, longitude and E/W together.
            if (comma) {
                ++nav.nmeaCommaCount;
                if (nav.nmeaCommaCount == 4) {
                    enter(nav, rmbRange);
                }
            } else if (!countWithin(nav.nmeaSkipCount, 40)) {
                abandon(nav);
            }
            break;
        case rmbRange:
            number(nav, byte, nav.nmeaSkipCount, 9, nav.waypointRangeNm, rmbBearing);
            break;
        case rmbBearing:
            number(nav, byte, nav.nmeaSkipCount, 9, nav.waypointBearingTrueDeg, rmbClosing);
            break;
        case rmbClosing:
            // Read for its length; reaching its end completes the waypoint.
            if (comma) {
                nav.waypointCountdown = static_cast<std::uint8_t>(countdownFrames);
                enter(nav, idle);
            } else if (!countWithin(nav.nmeaSkipCount, 9) || !append(nav, byte)) {
                abandon(nav);
            }
            break;
        default:
            abandon(nav);
            break;
    }
}

// RMC: speed and track over ground, magnetic variation.
[[gnu::always_inline]] inline void stepRmc(NavState& nav, std::uint8_t byte, State state) {
    const bool comma = byte == ',';
    switch (state) {
        case rmcName:
            header(nav, byte, ',', rmcTime);
            break;
        case rmcTime:
            skip(nav, byte, nav.nmeaSkipCount, 30, rmcStatus);
            break;
        case rmcStatus:
            if (byte == 'A' || byte == 'V') {
                enter(nav, rmcPosition);
            } else {
                abandon(nav);
            }
            break;
        case rmcPosition:
            // Rest of the status, latitude, N/S, longitude and E/W together.
            if (comma) {
                ++nav.nmeaCommaCount;
                if (nav.nmeaCommaCount == 5) {
                    enter(nav, rmcSpeed);
                }
            } else if (!countWithin(nav.nmeaSkipCount, 30)) {
                abandon(nav);
            }
            break;
        case rmcSpeed:
            number(nav, byte, nav.nmeaCharCount, 7, nav.rmcSpeedKt, rmcTrack);
            break;
        case rmcTrack:
            number(nav, byte, nav.nmeaSkipCount, 9, nav.rmcTrackTrueDeg, rmcDate);
            break;
        case rmcDate:
            skip(nav, byte, nav.nmeaSkipCount, 30, rmcVariation);
            break;
        case rmcVariation:
            number(nav, byte, nav.nmeaSkipCount, 9, nav.magVariationDeg, rmcVariationSide);
            break;
        case rmcVariationSide:
            if (byte != 'W') {
                nav.magVariationDeg = -nav.magVariationDeg;
            }
            enter(nav, idle);
            break;
        default:
            abandon(nav);
            break;
    }
}

// BOD: magnetic bearing from origin to destination.
[[gnu::always_inline]] inline void stepBod(NavState& nav, std::uint8_t byte, State state) {
    const bool comma = byte == ',';
    switch (state) {
        case bodB:
            header(nav, byte, 'O', bodBO);
            break;
        case bodBO:
            if (byte == 'D') {
                ++nav.nmeaTakenTalkerCount;
            }
            header(nav, byte, 'D', bodName);
            break;
        case bodName:
            header(nav, byte, ',', bodBearingTrue);
            break;
        case bodBearingTrue:
            skip(nav, byte, nav.nmeaCharCount, 6, bodTrueLetter);
            break;
        case bodTrueLetter:
            skip(nav, byte, nav.nmeaCharCount, 6, bodBearingMagnetic);
            break;
        case bodBearingMagnetic:
            // Only the first five characters are read.
            if (comma) {
                double value = 0.0;
                if (take(nav, value)) {
                    nav.bodBearingMagDeg = value;
                }
                enter(nav, idle);
            } else if (!countWithin(nav.nmeaCharCount, 8)) {
                abandon(nav);
            } else if (nav.nmeaCharCount <= 5 && !append(nav, byte)) {
                abandon(nav);
            }
            break;
        default:
            abandon(nav);
            break;
    }
}

// One byte through the sentence that owns the state. Each case hands its
// state on as a constant: once inlined, the sentence's own switch folds away
// and a byte still costs one dispatch.
[[gnu::always_inline]] inline void stepMachine(FlightData& data, std::uint8_t byte) {
    NavState& nav = data.nav;
    switch (nav.nmeaState) {
        case idle:
            stepHeader(nav, byte, idle);
            break;
        case afterDollar:
            stepHeader(nav, byte, afterDollar);
            break;
        case afterG:
            stepHeader(nav, byte, afterG);
            break;
        case afterB:
            stepHeader(nav, byte, afterB);
            break;
        case afterGP:
            stepHeader(nav, byte, afterGP);
            break;
        case rmR:
            stepHeader(nav, byte, rmR);
            break;
        case rmRM:
            stepHeader(nav, byte, rmRM);
            break;
        case ggaG:
            stepGga(data, byte, ggaG);
            break;
        case ggaGG:
            stepGga(data, byte, ggaGG);
            break;
        case ggaName:
            stepGga(data, byte, ggaName);
            break;
        case ggaTime:
            stepGga(data, byte, ggaTime);
            break;
        case ggaLatitude:
            stepGga(data, byte, ggaLatitude);
            break;
        case ggaNorthSouth:
            stepGga(data, byte, ggaNorthSouth);
            break;
        case ggaLongitude:
            stepGga(data, byte, ggaLongitude);
            break;
        case ggaEastWest:
            stepGga(data, byte, ggaEastWest);
            break;
        case ggaQuality:
            stepGga(data, byte, ggaQuality);
            break;
        case ggaSatellites:
            stepGga(data, byte, ggaSatellites);
            break;
        case ggaDilution:
            stepGga(data, byte, ggaDilution);
            break;
        case ggaAltitude:
            stepGga(data, byte, ggaAltitude);
            break;
        case ggaAltitudeUnit:
            stepGga(data, byte, ggaAltitudeUnit);
            break;
        case rmbName:
            stepRmb(nav, byte, rmbName);
            break;
        case rmbStatus:
            stepRmb(nav, byte, rmbStatus);
            break;
        case rmbAfterStatus:
            stepRmb(nav, byte, rmbAfterStatus);
            break;
        case rmbCrossTrack:
            stepRmb(nav, byte, rmbCrossTrack);
            break;
        case rmbSteerFirst:
            stepRmb(nav, byte, rmbSteerFirst);
            break;
        case rmbSteerRest:
            stepRmb(nav, byte, rmbSteerRest);
            break;
        case rmbOrigin:
            stepRmb(nav, byte, rmbOrigin);
            break;
        case rmbDestination:
            stepRmb(nav, byte, rmbDestination);
            break;
        case rmbDestinationPosition:
            stepRmb(nav, byte, rmbDestinationPosition);
            break;
        case rmbRange:
            stepRmb(nav, byte, rmbRange);
            break;
        case rmbBearing:
            stepRmb(nav, byte, rmbBearing);
            break;
        case rmbClosing:
            stepRmb(nav, byte, rmbClosing);
            break;
        case rmcName:
            stepRmc(nav, byte, rmcName);
            break;
        case rmcTime:
            stepRmc(nav, byte, rmcTime);
            break;
        case rmcStatus:
            stepRmc(nav, byte, rmcStatus);
            break;
        case rmcPosition:
            stepRmc(nav, byte, rmcPosition);
            break;
        case rmcSpeed:
            stepRmc(nav, byte, rmcSpeed);
            break;
        case rmcTrack:
            stepRmc(nav, byte, rmcTrack);
            break;
        case rmcDate:
            stepRmc(nav, byte, rmcDate);
            break;
        case rmcVariation:
            stepRmc(nav, byte, rmcVariation);
            break;
        case rmcVariationSide:
            stepRmc(nav, byte, rmcVariationSide);
            break;
        case bodB:
            stepBod(nav, byte, bodB);
            break;
        case bodBO:
            stepBod(nav, byte, bodBO);
            break;
        case bodName:
            stepBod(nav, byte, bodName);
            break;
        case bodBearingTrue:
            stepBod(nav, byte, bodBearingTrue);
            break;
        case bodTrueLetter:
            stepBod(nav, byte, bodTrueLetter);
            break;
        case bodBearingMagnetic:
            stepBod(nav, byte, bodBearingMagnetic);
            break;
        case neverEntered:
        default:
            abandon(nav);
            break;
    }
}

// Runs the machine over span bytes of the ring from index at. Between
// sentences the machine only looks for '$', so there the bytes up to the next
// one are passed over in one tight scan, leaving the state as the byte-by-byte
// walk would: nothing changes until the '$', which starts a sentence. The scan
// loads each byte as the atomic it is: the writer may lap a slow consumer and
// overwrite bytes under it, and never synchronises with the consumer.
void runSpan(FlightData& data, std::int32_t at, std::int32_t span) {
    const std::atomic<std::uint8_t>* bytes = data.link.gpsRing.data.data() + at;
    std::int32_t i = 0;
    while (i < span) {
        if (data.nav.nmeaState == idle) {
            while (i < span && data.nav.nmeaOtherNameLen != notFollowing) {
                const std::uint8_t byte = bytes[i].load(std::memory_order_relaxed);
                if (byte == '$') {
                    break;
                }
                followOtherName(data.nav, byte);
                ++i;
            }
            while (i < span && bytes[i].load(std::memory_order_relaxed) != '$') {
                ++i;
            }
            if (i == span) {
                return;
            }
            ++i;
            data.nav.nmeaOtherNameLen = notFollowing;
            enter(data.nav, afterDollar);
            continue;
        }
        stepMachine(data, bytes[i].load(std::memory_order_relaxed));
        ++i;
    }
}

}  // namespace

void feedNmeaByte(FlightData& data, std::uint8_t byte) { stepMachine(data, byte); }

// Takes the ring in contiguous spans (to the published write index or the
// end of the buffer) up to the budget, and moves the read index once a span.
void parseNmea(FlightData& data) {
    GpsRing& ring = data.link.gpsRing;
    std::int32_t at = ring.readIndex.load(std::memory_order_relaxed);
    std::int32_t budget = bytesPerCall;
    while (budget > 0) {
        const std::int32_t end = ring.writeIndex.load(std::memory_order_acquire);
        if (at == end) {
            break;
        }
        std::int32_t span = (end > at ? end : GpsRing::size) - at;
        if (span > budget) {
            span = budget;
        }
        runSpan(data, at, span);
        budget -= span;
        at += span;
        if (at >= GpsRing::size) {
            at = 0;
        }
        ring.readIndex.store(at, std::memory_order_relaxed);
    }
}

}  // namespace talvorn
