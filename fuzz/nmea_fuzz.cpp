// Arbitrary bytes through the GPS ring and the NMEA parser, split into
// arbitrary chunks: the state stays in 0..46, the field buffer is never
// overrun, nothing non-finite is ever published, and the chunking changes
// nothing (the same bytes in 1000-byte calls leave exactly the same store),
// nor does the scan between sentences (against the byte-by-byte walk).
//
// Input: the first byte seeds the chunk lengths (1 to 1500, so some calls hit
// the 1000-byte limit and leave bytes in the ring); the rest is the stream.
// Built with TALVORN_FUZZ_EVERY_TALKER (fuzz_nmea_every_talker) the parser
// also takes the GN, GL, GA, GB and BD talkers, which adds state 47.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/flight_data.h"
#include "nav/nmea_parser.h"

namespace talvorn {
namespace {

#ifdef TALVORN_FUZZ_EVERY_TALKER
constexpr std::int32_t everyTalker = 1;
constexpr std::int32_t lastState = 47;
#else
constexpr std::int32_t everyTalker = 0;
constexpr std::int32_t lastState = 46;
#endif

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool within(double value, double low, double high) { return value >= low && value <= high; }

void checkPublished(const FlightData& data) {
    const NavState& nav = data.nav;
    require(nav.nmeaState >= 0 && nav.nmeaState <= lastState);
    require(nav.nmeaOtherNameLen >= -2 &&
            nav.nmeaOtherNameLen < static_cast<std::int32_t>(nav.nmeaOtherName.size()));
    require(nav.nmeaFieldLen >= 0 && nav.nmeaFieldLen < static_cast<std::int32_t>(nav.nmeaField.size()));
    for (std::int32_t counter : {nav.nmeaCharCount, nav.nmeaSkipCount, nav.nmeaCommaCount}) {
        require(counter >= 0 && counter <= 100);
    }
    for (double value :
         {nav.altitudeFt, nav.fixGroundSpeedKt, nav.rmcSpeedKt, nav.rmcTrackTrueDeg, nav.magVariationDeg,
          nav.waypointBearingTrueDeg, nav.waypointRangeNm, nav.crossTrackNm, nav.bodBearingMagDeg,
          nav.fixAltitudeFt, nav.fixLatDeg, nav.fixLonDeg, nav.fixSeconds, nav.prevFixSeconds,
          nav.legDistanceSm, nav.legCourseDeg}) {
        require(std::isfinite(value));
    }
    require(within(nav.fixTrackDeg, 0.0, 359.0));
    require(nav.legDistanceSm >= 0.0);
    require(nav.fixValid == 0 || nav.fixValid == 1);
    require(nav.gpsFixCountdown == 0 || nav.gpsFixCountdown == 200);
    require(nav.waypointCountdown == 0 || nav.waypointCountdown == 200);
    require(nav.waypointName[4] == '\0');
    const std::int32_t read = data.link.gpsRing.readIndex.load();
    require(read >= 0 && read < GpsRing::size);
}

// Bit-for-bit, so that a NaN on one side is a difference too.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void requireSameParse(const NavState& a, const NavState& b) {
    require(a.nmeaState == b.nmeaState && a.nmeaFieldLen == b.nmeaFieldLen &&
            a.nmeaCharCount == b.nmeaCharCount && a.nmeaSkipCount == b.nmeaSkipCount &&
            a.nmeaCommaCount == b.nmeaCommaCount && a.fixValid == b.fixValid &&
            a.gpsFixCountdown == b.gpsFixCountdown && a.waypointCountdown == b.waypointCountdown &&
            a.waypointName == b.waypointName && a.nmeaDestId == b.nmeaDestId &&
            a.nmeaTakenTalkerCount == b.nmeaTakenTalkerCount &&
            a.nmeaOtherTalkerCount == b.nmeaOtherTalkerCount);
    require(std::memcmp(a.nmeaField.data(), b.nmeaField.data(), static_cast<std::size_t>(a.nmeaFieldLen)) ==
            0);
    const double pairs[][2] = {
        {a.nmeaDegrees, b.nmeaDegrees},
        {a.fixLatDeg, b.fixLatDeg},
        {a.fixLonDeg, b.fixLonDeg},
        {a.fixSeconds, b.fixSeconds},
        {a.fixAltitudeFt, b.fixAltitudeFt},
        {a.lastLatDeg, b.lastLatDeg},
        {a.lastLonDeg, b.lastLonDeg},
        {a.prevFixSeconds, b.prevFixSeconds},
        {a.legFromLat, b.legFromLat},
        {a.legFromLon, b.legFromLon},
        {a.legToLat, b.legToLat},
        {a.legToLon, b.legToLon},
        {a.legDistanceSm, b.legDistanceSm},
        {a.legCourseDeg, b.legCourseDeg},
        {a.altitudeFt, b.altitudeFt},
        {a.fixGroundSpeedKt, b.fixGroundSpeedKt},
        {a.fixTrackDeg, b.fixTrackDeg},
        {a.rmcSpeedKt, b.rmcSpeedKt},
        {a.rmcTrackTrueDeg, b.rmcTrackTrueDeg},
        {a.magVariationDeg, b.magVariationDeg},
        {a.waypointBearingTrueDeg, b.waypointBearingTrueDeg},
        {a.waypointRangeNm, b.waypointRangeNm},
        {a.crossTrackNm, b.crossTrackNm},
        {a.bodBearingMagDeg, b.bodBearingMagDeg},
    };
    for (const auto& pair : pairs) {
        require(same(pair[0], pair[1]));
    }
}

// Appends the bytes and parses until the ring is empty again, checking the
// store after every call.
void feed(FlightData& data, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        appendGpsByte(data.link.gpsRing, bytes[i]);
    }
    const GpsRing& ring = data.link.gpsRing;
    while (ring.readIndex.load() != ring.writeIndex.load()) {
        parseNmea(data);
        checkPublished(data);
    }
}

// The same, through the byte-by-byte walk parseNmea's scan between sentences
// stands in for: up to 1000 bytes a call, one at a time.
void feedWalked(FlightData& data, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        appendGpsByte(data.link.gpsRing, bytes[i]);
    }
    GpsRing& ring = data.link.gpsRing;
    while (ring.readIndex.load() != ring.writeIndex.load()) {
        std::uint8_t byte = 0;
        for (int taken = 0; taken < 1000 && takeGpsByte(ring, byte); ++taken) {
            feedNmeaByte(data, byte);
        }
    }
}

int fuzzNmea(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    auto chunked = std::make_unique<FlightData>();
    auto whole = std::make_unique<FlightData>();
    auto walked = std::make_unique<FlightData>();
    chunked->nav.nmeaAnyTalker = everyTalker;
    whole->nav.nmeaAnyTalker = everyTalker;
    walked->nav.nmeaAnyTalker = everyTalker;

    std::uint32_t seed = bytes[0] * 2654435761U + 1U;
    const std::uint8_t* stream = bytes + 1;
    const std::size_t length = size - 1;
    for (std::size_t at = 0; at < length;) {
        seed = seed * 1664525U + 1013904223U;
        // Mostly short chunks, as the frames deliver them, now and then a long one.
        const std::size_t limit = (seed >> 28) == 0 ? 1500 : 16;
        const std::size_t chunk = 1 + (seed >> 8) % limit;
        const std::size_t count = chunk < length - at ? chunk : length - at;
        feed(*chunked, stream + at, count);
        at += count;
    }
    for (std::size_t at = 0; at < length; at += 1000) {
        feed(*whole, stream + at, length - at < 1000 ? length - at : 1000);
        feedWalked(*walked, stream + at, length - at < 1000 ? length - at : 1000);
    }
    requireSameParse(chunked->nav, whole->nav);
    requireSameParse(whole->nav, walked->nav);
    return 0;
}

}  // namespace
}  // namespace talvorn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return talvorn::fuzzNmea(bytes, size);
}
