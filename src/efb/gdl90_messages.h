#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "efb/efb_snapshot.h"

namespace talvorn {

// Message bodies before framing: ID byte first, multi-byte fields as each
// message defines them.
inline constexpr std::size_t heartbeatBytes = 7;
inline constexpr std::size_t ownshipBytes = 28;
inline constexpr std::size_t geoAltitudeBytes = 5;
inline constexpr std::size_t deviceIdBytes = 39;
inline constexpr std::size_t ahrsBytes = 12;

// Without a configured address the box calls itself a self-assigned (not a
// transponder) address.
inline constexpr std::uint32_t selfAssignedAddress = 0xF00000;
inline constexpr std::uint8_t addressTypeIcao = 0;
inline constexpr std::uint8_t addressTypeSelfAssigned = 1;

struct OwnshipIdentity {
    std::uint32_t address = selfAssignedAddress;
    std::uint8_t addressType = addressTypeSelfAssigned;
    std::array<char, 8> callsign{'T', 'A', 'L', 'V', 'O', 'R', 'N', ' '};  // space padded
};

std::size_t encodeHeartbeat(const EfbSnapshot& s, std::uint8_t* out);
std::size_t encodeOwnship(const EfbSnapshot& s, const OwnshipIdentity& id, std::uint8_t* out);
std::size_t encodeGeoAltitude(const EfbSnapshot& s, std::uint8_t* out);
std::size_t encodeDeviceId(std::uint8_t* out);
std::size_t encodeAhrs(const EfbSnapshot& s, std::uint8_t* out);

// Tenths of a degree as the AHRS message carries them: roll in [-1800, 1800],
// pitch in [-900, 900], heading in [0, 3599].
std::int16_t ahrsAngleTenths(double deg, double limitDeg);
std::int16_t ahrsHeadingTenths(double deg);

}  // namespace talvorn
