#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/flight_data.h"
#include "nav/nmea_parser.h"

namespace talvorn::testing {

// Appends text to the GPS ring at most 1000 bytes at a time and parses after
// each piece, as the frame procedure drains the ring once per frame.
inline void feedNmea(FlightData& data, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t piece = std::min<std::size_t>(1000, text.size() - at);
        for (std::size_t i = 0; i < piece; ++i) {
            appendGpsByte(data.link.gpsRing, static_cast<std::uint8_t>(text[at + i]));
        }
        parseNmea(data);
        at += piece;
    }
}

// Every field of the navigation state, doubles to the last bit, so that two
// runs can be compared whole and a difference shows by name.
inline std::string navSnapshot(const NavState& nav) {
    std::string out;
    char line[160];
    const auto number = [&](const char* name, double value) {
        std::snprintf(line, sizeof line, "%s=%a\n", name, value);
        out += line;
    };
    const auto integer = [&](const char* name, long value) {
        std::snprintf(line, sizeof line, "%s=%ld\n", name, value);
        out += line;
    };
    const auto bytes = [&](const char* name, const char* data, std::size_t size) {
        out += name;
        out += '=';
        for (std::size_t i = 0; i < size; ++i) {
            std::snprintf(line, sizeof line, "%02x",
                          static_cast<unsigned>(static_cast<unsigned char>(data[i])));
            out += line;
        }
        out += '\n';
    };
    integer("nmeaState", nav.nmeaState);
    integer("nmeaFieldLen", nav.nmeaFieldLen);
    integer("nmeaCharCount", nav.nmeaCharCount);
    integer("nmeaSkipCount", nav.nmeaSkipCount);
    integer("nmeaCommaCount", nav.nmeaCommaCount);
    // Only the live part of the field text: bytes past it are leftovers.
    bytes("nmeaField", nav.nmeaField.data(),
          static_cast<std::size_t>(std::clamp<std::int32_t>(nav.nmeaFieldLen, 0, 100)));
    number("nmeaDegrees", nav.nmeaDegrees);
    bytes("nmeaDestId", nav.nmeaDestId.data(), nav.nmeaDestId.size());
    number("fixLatDeg", nav.fixLatDeg);
    number("fixLonDeg", nav.fixLonDeg);
    number("fixSeconds", nav.fixSeconds);
    integer("fixValid", nav.fixValid);
    number("fixAltitudeFt", nav.fixAltitudeFt);
    number("lastLatDeg", nav.lastLatDeg);
    number("lastLonDeg", nav.lastLonDeg);
    number("prevFixSeconds", nav.prevFixSeconds);
    number("legFromLat", nav.legFromLat);
    number("legFromLon", nav.legFromLon);
    number("legToLat", nav.legToLat);
    number("legToLon", nav.legToLon);
    number("legDistanceSm", nav.legDistanceSm);
    number("legCourseDeg", nav.legCourseDeg);
    integer("gpsFixCountdown", nav.gpsFixCountdown);
    integer("waypointCountdown", nav.waypointCountdown);
    bytes("waypointName", nav.waypointName.data(), nav.waypointName.size());
    number("altitudeFt", nav.altitudeFt);
    number("fixGroundSpeedKt", nav.fixGroundSpeedKt);
    number("fixTrackDeg", nav.fixTrackDeg);
    number("rmcSpeedKt", nav.rmcSpeedKt);
    number("rmcTrackTrueDeg", nav.rmcTrackTrueDeg);
    number("magVariationDeg", nav.magVariationDeg);
    number("waypointBearingTrueDeg", nav.waypointBearingTrueDeg);
    number("waypointRangeNm", nav.waypointRangeNm);
    number("crossTrackNm", nav.crossTrackNm);
    number("bodBearingMagDeg", nav.bodBearingMagDeg);
    return out;
}

}  // namespace talvorn::testing
