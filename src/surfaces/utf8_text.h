#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace talvorn {

// One UTF-16 unit of the instrument's text as UTF-8; returns the number of
// bytes (1 to 3). A lone surrogate half is not text we draw and becomes '?',
// so what comes out is always valid UTF-8.
inline std::size_t utf8ForUnit(char16_t unit, std::array<char, 3>& bytes) {
    const auto code = static_cast<std::uint32_t>(unit);
    if (code < 0x80) {
        bytes[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (code >> 6));
        bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
        bytes[0] = '?';
        return 1;
    }
    bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

}  // namespace talvorn
