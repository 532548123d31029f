#pragma once

// A receiver written from the published message layouts, sharing nothing
// with the sender: it checks what a tablet app would check.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace talvorn::testing {

struct ReceivedFrame {
    std::vector<std::uint8_t> message;  // ID byte first, escapes removed, check value removed
    bool crcOk = false;
    bool escapesOk = true;  // no escape byte followed by a flag or ending the frame
};

// The check value as the interface description defines it: the message bits
// shifted through a 16-bit register from the low end, the generator
// x^16 + x^12 + x^5 + 1 subtracted whenever a one leaves the top; initial 0.
inline std::uint16_t bitwiseCrc(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t crc = 0;
    for (const std::uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool top = (crc & 0x8000u) != 0;
            crc = ((crc << 1) | ((byte >> bit) & 1u)) & 0xFFFFu;
            if (top) {
                crc ^= 0x1021u;
            }
        }
    }
    return static_cast<std::uint16_t>(crc);
}

// Every frame in a datagram: flag, stuffed message and check value, flag.
inline std::vector<ReceivedFrame> splitFrames(const std::uint8_t* data, std::size_t size) {
    std::vector<ReceivedFrame> frames;
    std::size_t i = 0;
    while (i < size) {
        if (data[i] != 0x7E) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < size && data[end] != 0x7E) {
            ++end;
        }
        if (end >= size) {
            break;
        }
        if (end == i + 1) {
            i = end;  // two flags in a row: an empty frame between them
            continue;
        }
        ReceivedFrame frame;
        std::vector<std::uint8_t> raw;
        for (std::size_t k = i + 1; k < end; ++k) {
            if (data[k] == 0x7D) {
                if (k + 1 >= end) {
                    frame.escapesOk = false;
                    break;
                }
                raw.push_back(static_cast<std::uint8_t>(data[++k] ^ 0x20));
            } else {
                raw.push_back(data[k]);
            }
        }
        if (raw.size() >= 3) {
            const std::uint16_t sent =
                static_cast<std::uint16_t>(raw[raw.size() - 2] | (raw[raw.size() - 1] << 8));
            raw.resize(raw.size() - 2);
            frame.crcOk = bitwiseCrc(raw) == sent;
        }
        frame.message = raw;
        frames.push_back(frame);
        i = end + 1;
    }
    return frames;
}

struct Heartbeat {
    bool gpsPositionValid = false;
    bool uatInitialised = false;
    bool utcOk = false;
    std::uint32_t secondsSinceMidnight = 0;
};

struct Ownship {
    int alertStatus = 0;
    int addressType = 0;
    std::uint32_t address = 0;
    double latDeg = 0;
    double lonDeg = 0;
    int altitudeCode = 0;  // 0xFFF: no pressure altitude
    int misc = 0;
    int nic = 0;
    int nacp = 0;
    int groundSpeedKt = 0;  // 0xFFF: none
    int verticalCode = 0;   // 0x800: none
    double trackDeg = 0;
    int emitter = 0;
    std::string callsign;
};

struct DeviceId {
    int version = 0;
    std::uint64_t serial = 0;
    std::string name;
    std::string longName;
    std::uint32_t capabilities = 0;
};

struct Ahrs {
    std::optional<int> rollTenths;     // none: 0x7FFF
    std::optional<int> pitchTenths;    // none: 0x7FFF
    std::optional<int> headingTenths;  // none: 0xFFFF
    bool headingMagnetic = false;
    int indicatedAirspeed = 0;
    int trueAirspeed = 0;
};

inline std::int32_t signed24(const std::vector<std::uint8_t>& m, std::size_t at) {
    std::int32_t v = (m[at] << 16) | (m[at + 1] << 8) | m[at + 2];
    if (v & 0x800000) {
        v -= 0x1000000;
    }
    return v;
}

inline int big16(const std::vector<std::uint8_t>& m, std::size_t at) { return (m[at] << 8) | m[at + 1]; }

inline std::string text(const std::vector<std::uint8_t>& m, std::size_t at, std::size_t length) {
    std::string s;
    for (std::size_t i = at; i < at + length && m[i] != 0; ++i) {
        s.push_back(static_cast<char>(m[i]));
    }
    return s;
}

inline std::optional<Heartbeat> decodeHeartbeat(const std::vector<std::uint8_t>& m) {
    if (m.size() != 7 || m[0] != 0x00) {
        return std::nullopt;
    }
    Heartbeat h;
    h.gpsPositionValid = (m[1] & 0x80) != 0;
    h.uatInitialised = (m[1] & 0x01) != 0;
    h.utcOk = (m[2] & 0x01) != 0;
    h.secondsSinceMidnight = static_cast<std::uint32_t>(((m[2] >> 7) << 16) | (m[4] << 8) | m[3]);
    return h;
}

inline std::optional<Ownship> decodeOwnship(const std::vector<std::uint8_t>& m) {
    if (m.size() != 28 || m[0] != 0x0A) {
        return std::nullopt;
    }
    Ownship o;
    o.alertStatus = m[1] >> 4;
    o.addressType = m[1] & 0x0F;
    o.address = static_cast<std::uint32_t>((m[2] << 16) | (m[3] << 8) | m[4]);
    o.latDeg = signed24(m, 5) * (180.0 / 8388608.0);
    o.lonDeg = signed24(m, 8) * (180.0 / 8388608.0);
    o.altitudeCode = (m[11] << 4) | (m[12] >> 4);
    o.misc = m[12] & 0x0F;
    o.nic = m[13] >> 4;
    o.nacp = m[13] & 0x0F;
    o.groundSpeedKt = (m[14] << 4) | (m[15] >> 4);
    o.verticalCode = ((m[15] & 0x0F) << 8) | m[16];
    o.trackDeg = m[17] * (360.0 / 256.0);
    o.emitter = m[18];
    o.callsign = text(m, 19, 8);
    return o;
}

// Feet, in 5 ft steps, from a signed 16-bit field.
inline std::optional<int> decodeGeoAltitudeFt(const std::vector<std::uint8_t>& m) {
    if (m.size() != 5 || m[0] != 0x0B) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(big16(m, 1)) * 5;
}

inline std::optional<DeviceId> decodeDeviceId(const std::vector<std::uint8_t>& m) {
    if (m.size() != 39 || m[0] != 0x65 || m[1] != 0x00) {
        return std::nullopt;
    }
    DeviceId d;
    d.version = m[2];
    for (std::size_t i = 3; i < 11; ++i) {
        d.serial = (d.serial << 8) | m[i];
    }
    d.name = text(m, 11, 8);
    d.longName = text(m, 19, 16);
    d.capabilities = static_cast<std::uint32_t>((m[35] << 24) | (m[36] << 16) | (m[37] << 8) | m[38]);
    return d;
}

inline std::optional<Ahrs> decodeAhrs(const std::vector<std::uint8_t>& m) {
    if (m.size() != 12 || m[0] != 0x65 || m[1] != 0x01) {
        return std::nullopt;
    }
    Ahrs a;
    const int roll = big16(m, 2);
    const int pitch = big16(m, 4);
    const int heading = big16(m, 6);
    if (roll != 0x7FFF) {
        a.rollTenths = static_cast<std::int16_t>(roll);
    }
    if (pitch != 0x7FFF) {
        a.pitchTenths = static_cast<std::int16_t>(pitch);
    }
    if (heading != 0xFFFF) {
        a.headingMagnetic = (heading & 0x8000) != 0;
        int value = heading & 0x7FFF;
        if (value & 0x4000) {
            value -= 0x8000;  // 15-bit signed
        }
        a.headingTenths = value;
    }
    a.indicatedAirspeed = big16(m, 8);
    a.trueAirspeed = big16(m, 10);
    return a;
}

}  // namespace talvorn::testing
