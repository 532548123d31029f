/*
 * Wraps a message in GDL 90 framing. The check value is computed over the plain bytes with a
 * compile-time table, then message and check value go through put(), which escapes and watches the
 * capacity.
 */
#include "efb/gdl90_frame.h"

#include <array>

namespace talvorn {

namespace {

constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) {
            // For i = 1 seven shifts reach 0x8000 and the eighth gives 0x1021; bits pushed above
            // the low 16 are dropped by the cast.
            crc = (crc & 0x8000u) != 0 ? (crc << 1) ^ 0x1021u : crc << 1;
        }
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> crcTable = makeCrcTable();

bool put(std::uint8_t byte, std::uint8_t* out, std::size_t capacity, std::size_t& used) {
    const bool escaped = byte == gdl90Flag || byte == gdl90Escape;
    // Room for the whole pair is checked first, so an escape is never written without its second
    // byte: 0x7E becomes 0x7D 0x5E.
    if (used + (escaped ? 2u : 1u) > capacity) {
        return false;
    }
    if (escaped) {
        out[used++] = gdl90Escape;
        out[used++] = static_cast<std::uint8_t>(byte ^ 0x20u);
    } else {
        out[used++] = byte;
    }
    return true;
}

}  // namespace

std::uint16_t gdl90Crc(const std::uint8_t* message, std::size_t length) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i) {
        // The byte enters at the low end, not through the table index as in the common CRC-16
        // form, which gives other values: the single byte 0x01 yields 0x0001 here, 0x1021 there.
        crc = static_cast<std::uint16_t>(crcTable[crc >> 8] ^ static_cast<std::uint16_t>(crc << 8) ^
                                         message[i]);
    }
    return crc;
}

std::size_t frameGdl90(const std::uint8_t* message, std::size_t length, std::uint8_t* out,
                       std::size_t capacity) {
    if (length == 0 || length > gdl90MaxMessageBytes || capacity < 2) {
        return 0;
    }
    std::size_t used = 0;
    out[used++] = gdl90Flag;
    for (std::size_t i = 0; i < length; ++i) {
        if (!put(message[i], out, capacity, used)) {
            return 0;
        }
    }
    const std::uint16_t crc = gdl90Crc(message, length);
    if (!put(static_cast<std::uint8_t>(crc & 0xFFu), out, capacity, used) ||
        !put(static_cast<std::uint8_t>(crc >> 8), out, capacity, used) || used + 1 > capacity) {
        return 0;
    }
    out[used++] = gdl90Flag;
    return used;
}

}  // namespace talvorn
