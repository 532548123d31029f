#include "efb/gdl90_messages.h"

#include <cmath>

namespace talvorn {

namespace {

constexpr std::uint8_t idHeartbeat = 0x00;
constexpr std::uint8_t idOwnship = 0x0A;
constexpr std::uint8_t idGeoAltitude = 0x0B;
constexpr std::uint8_t idExtension = 0x65;
constexpr std::uint8_t subIdDevice = 0x00;
constexpr std::uint8_t subIdAhrs = 0x01;

constexpr std::uint16_t ahrsAngleInvalid = 0x7FFF;
constexpr std::uint16_t ahrsHeadingInvalid = 0xFFFF;
constexpr std::uint16_t ahrsSpeedInvalid = 0xFFFF;

void putBig16(std::uint8_t* out, std::uint16_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 8);
    out[1] = static_cast<std::uint8_t>(value & 0xFFu);
}

void putBig24(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>((value >> 16) & 0xFFu);
    out[1] = static_cast<std::uint8_t>((value >> 8) & 0xFFu);
    out[2] = static_cast<std::uint8_t>(value & 0xFFu);
}

// Nearest whole number of the value, limited to [low, high]; defined for
// every double.
std::int32_t roundClamped(double value, std::int32_t low, std::int32_t high) {
    // The negated test also catches NaN, which fails every ordered comparison and is then turned
    // into 0.
    if (!(value >= low)) {
        return std::isnan(value) ? 0 : low;
    }
    if (value >= high) {
        return high;
    }
    return static_cast<std::int32_t>(std::lround(value));
}

// Angles as 24-bit two's complement fractions of 180 degrees.
std::uint32_t semicircles24(double deg) {
    // One count is 180/8388608 of a degree, so 45 degrees gives 0x200000 and -45 gives 0xE00000
    // after the mask. Exactly 180 would need 8388608, one more than 24 signed bits hold, and is
    // limited to 8388607.
    const std::int32_t counts = roundClamped(deg * (8388608.0 / 180.0), -8388608, 8388607);
    return static_cast<std::uint32_t>(counts) & 0xFFFFFFu;
}

}  // namespace

std::int16_t ahrsAngleTenths(double deg, double limitDeg) {
    const auto limit = static_cast<std::int32_t>(limitDeg * 10.0);
    return static_cast<std::int16_t>(roundClamped(deg * 10.0, -limit, limit));
}

std::int16_t ahrsHeadingTenths(double deg) {
    // Rounding comes before the remainder, so 359.97 becomes 3600 and wraps to 0; the other order
    // could leave 3600 in the result. Negative input wraps upward: -10 degrees gives -100, then
    // 3500.
    std::int32_t tenths = roundClamped(deg * 10.0, -36000, 36000) % 3600;
    if (tenths < 0) {
        tenths += 3600;
    }
    return static_cast<std::int16_t>(tenths);
}

std::size_t encodeHeartbeat(const EfbSnapshot& s, std::uint8_t* out) {
    const std::uint32_t stamp = s.utcKnown ? static_cast<std::uint32_t>(s.utcSecondsOfDay) % 86400u : 0u;
    out[0] = idHeartbeat;
    out[1] = static_cast<std::uint8_t>((s.positionValid ? 0x80u : 0u) | 0x01u);  // UAT initialised
    // The seconds of a day need 17 bits, so bit 16 travels in the top bit of this byte and the
    // other 16 follow low byte first, unlike the 16-bit fields written by putBig16. 86399
    // (0x1517F) with the time known gives 0x81, 0x7F, 0x51.
    out[2] = static_cast<std::uint8_t>(((stamp >> 16) & 1u) << 7 | (s.utcKnown ? 0x01u : 0u));
    out[3] = static_cast<std::uint8_t>(stamp & 0xFFu);
    out[4] = static_cast<std::uint8_t>((stamp >> 8) & 0xFFu);
    out[5] = 0;  // no uplink or basic/long reports received
    out[6] = 0;
    return heartbeatBytes;
}

std::size_t encodeOwnship(const EfbSnapshot& s, const OwnshipIdentity& id, std::uint8_t* out) {
    out[0] = idOwnship;
    out[1] = static_cast<std::uint8_t>(id.addressType & 0x0Fu);  // no traffic alert
    putBig24(out + 2, id.address);
    // Without a fix the report still goes out, with latitude, longitude and
    // integrity all zero, so that the app knows the box is there.
    putBig24(out + 5, s.positionValid ? semicircles24(s.latDeg) : 0u);
    putBig24(out + 8, s.positionValid ? semicircles24(s.lonDeg) : 0u);
    // No barometer: pressure altitude unavailable; the GPS altitude goes in
    // the geometric altitude message.
    const std::uint32_t altitude = 0xFFF;
    const bool airborne = s.positionValid && s.groundSpeedKt >= 30.0;
    // Every report is made from the latest fix, so none is marked extrapolated.
    const std::uint32_t misc = (airborne ? 0x8u : 0u) | (s.trackValid ? 0x1u : 0x0u);
    out[11] = static_cast<std::uint8_t>(altitude >> 4);
    out[12] = static_cast<std::uint8_t>(((altitude & 0xFu) << 4) | misc);
    // A stand-alone GPS without integrity figures: containment under 0.2 NM, accuracy under 0.1 NM.
    out[13] = s.positionValid ? 0x77 : 0x00;
    const auto speed =
        static_cast<std::uint32_t>(s.positionValid ? roundClamped(s.groundSpeedKt, 0, 4094) : 0xFFF);
    const std::uint32_t vertical = 0x800;  // no vertical speed
    out[14] = static_cast<std::uint8_t>(speed >> 4);
    out[15] = static_cast<std::uint8_t>(((speed & 0xFu) << 4) | (vertical >> 8));
    out[16] = static_cast<std::uint8_t>(vertical & 0xFFu);
    const std::int32_t track =
        s.trackValid ? roundClamped(s.trackTrueDeg * (256.0 / 360.0), 0, 256) % 256 : 0;
    out[17] = static_cast<std::uint8_t>(track);
    out[18] = 1;  // emitter category: light aircraft
    for (std::size_t i = 0; i < id.callsign.size(); ++i) {
        out[19 + i] = static_cast<std::uint8_t>(id.callsign[i]);
    }
    out[27] = 0;  // no emergency
    return ownshipBytes;
}

std::size_t encodeGeoAltitude(const EfbSnapshot& s, std::uint8_t* out) {
    // The field counts steps of 5 ft in signed 16 bits: 5500 ft gives 1100, and -100 ft gives -20,
    // sent as 0xFFEC.
    const std::int32_t fivesOfFeet = roundClamped(s.altitudeFt / 5.0, -32768, 32767);
    out[0] = idGeoAltitude;
    putBig16(out + 1, static_cast<std::uint16_t>(fivesOfFeet));
    putBig16(out + 3, 0x7FFF);  // no vertical figure of merit, no warning
    return geoAltitudeBytes;
}

std::size_t encodeDeviceId(std::uint8_t* out) {
    static constexpr char shortName[8] = {'T', 'a', 'l', 'v', 'o', 'r', 'n', 0};
    static constexpr char longName[16] = {'T', 'a', 'l', 'v', 'o', 'r', 'n', ' ',
                                          'A', 'H', 'R', 'S', 0,   0,   0,   0};
    out[0] = idExtension;
    out[1] = subIdDevice;
    out[2] = 1;  // version
    for (std::size_t i = 0; i < 8; ++i) {
        out[3 + i] = 0xFF;  // no serial number
        out[11 + i] = static_cast<std::uint8_t>(shortName[i]);
    }
    for (std::size_t i = 0; i < 16; ++i) {
        out[19 + i] = static_cast<std::uint8_t>(longName[i]);
    }
    // Capabilities: the geometric altitude is above mean sea level, as GGA gives it.
    out[35] = 0;
    out[36] = 0;
    out[37] = 0;
    out[38] = 0x01;
    return deviceIdBytes;
}

std::size_t encodeAhrs(const EfbSnapshot& s, std::uint8_t* out) {
    out[0] = idExtension;
    out[1] = subIdAhrs;
    if (s.attitudeValid) {
        putBig16(out + 2, static_cast<std::uint16_t>(ahrsAngleTenths(s.rollDeg, 180.0)));
        putBig16(out + 4, static_cast<std::uint16_t>(ahrsAngleTenths(s.pitchDeg, 180.0)));
        if (s.headingValid) {
            const auto heading = static_cast<std::uint16_t>(ahrsHeadingTenths(s.headingDeg));
            putBig16(out + 6, static_cast<std::uint16_t>(heading | (s.headingMagnetic ? 0x8000u : 0u)));
        } else {
            putBig16(out + 6, ahrsHeadingInvalid);
        }
    } else {
        putBig16(out + 2, ahrsAngleInvalid);
        putBig16(out + 4, ahrsAngleInvalid);
        putBig16(out + 6, ahrsHeadingInvalid);
    }
    putBig16(out + 8, ahrsSpeedInvalid);
    putBig16(out + 10, ahrsSpeedInvalid);
    return ahrsBytes;
}

}  // namespace talvorn
