#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace talvorn {

// Apps announce themselves on UDP port 63093 every few seconds with a small
// JSON object, e.g. {"App":"ForeFlight","GDL90":{"port":4000}}.
inline constexpr std::uint16_t discoveryPort = 63093;
inline constexpr std::size_t discoveryMaxBytes = 1024;

struct DiscoveryAnnouncement {
    std::array<char, 32> app{};  // zero-terminated, cut to fit; empty when not named
    std::uint16_t port = 0;      // where the app wants GDL 90
};

// True for a well-formed object of at most discoveryMaxBytes whose "GDL90"
// member is an object with a whole "port" from 1 to 65535 ("App", when
// present, must be a string). Anything else is ignored by the caller.
// Never throws.
bool parseDiscoveryAnnouncement(const char* text, std::size_t length, DiscoveryAnnouncement& announcement);

}  // namespace talvorn
