#pragma once

#include <cstddef>
#include <cstdint>

namespace talvorn {

inline constexpr std::uint8_t gdl90Flag = 0x7E;
inline constexpr std::uint8_t gdl90Escape = 0x7D;

// The largest message we send (device identification) is 39 bytes; with its
// check value every byte may be escaped, plus the two flags.
inline constexpr std::size_t gdl90MaxMessageBytes = 48;
inline constexpr std::size_t gdl90MaxFrameBytes = 2 * (gdl90MaxMessageBytes + 2) + 2;

// CRC-16 (polynomial 0x1021, initial value 0, no final XOR) over a message
// from its ID byte to its last data byte.
std::uint16_t gdl90Crc(const std::uint8_t* message, std::size_t length);

// Writes flag, message, check value (low byte first), flag, escaping every
// 0x7D and 0x7E in between. Returns the number of bytes written, or 0 when the
// message is longer than gdl90MaxMessageBytes or out cannot hold the frame.
std::size_t frameGdl90(const std::uint8_t* message, std::size_t length, std::uint8_t* out,
                       std::size_t capacity);

}  // namespace talvorn
