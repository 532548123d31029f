#pragma once

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace talvorn {

// Numbers as the command lines take them. Each returns false and leaves the
// result alone when the text is not one; the caller says what was wanted.

// A network port: 1 to 65535 in decimal digits, no sign, no spaces.
inline bool parsePort(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

// A whole number from lowest to highest in decimal digits, no sign, no spaces.
inline bool parseWhole(std::string_view text, std::uint64_t lowest, std::uint64_t highest,
                       std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    std::uint64_t parsed = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (parsed > (UINT64_MAX - digit) / 10) {
            return false;
        }
        parsed = parsed * 10 + digit;
    }
    if (parsed < lowest || parsed > highest) {
        return false;
    }
    value = parsed;
    return true;
}

// A whole number from lowest to highest in the whole text as strtoll reads
// it: leading spaces and a sign allowed. For the options that always took
// that form.
inline bool parseSignedWhole(std::string_view text, std::int64_t lowest, std::int64_t highest,
                             std::int64_t& value) {
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const long long parsed = std::strtoll(copy.c_str(), &end, 10);
    if (errno != 0 || end == copy.c_str() || end != copy.c_str() + copy.size() || parsed < lowest ||
        parsed > highest) {
        return false;
    }
    value = parsed;
    return true;
}

// A number in the whole text as strtod reads it: leading spaces, a sign, an
// exponent, hexadecimal, inf and nan; false when out of the double's range.
inline bool parseNumber(std::string_view text, double& value) {
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(copy.c_str(), &end);
    if (errno != 0 || end == copy.c_str() || end != copy.c_str() + copy.size()) {
        return false;
    }
    value = parsed;
    return true;
}

// Where a length of time may lie; the low end itself may be excluded.
struct SecondsRange {
    double lowS = 0.0;
    double highS = 0.0;
    bool lowIncluded = true;
};

// A finite number of seconds, as parseNumber reads it, within the range.
inline bool parseSeconds(std::string_view text, SecondsRange range, double& seconds) {
    double value = 0.0;
    if (!parseNumber(text, value) || !std::isfinite(value)) {
        return false;
    }
    if (value < range.lowS || (value == range.lowS && !range.lowIncluded) || value > range.highS) {
        return false;
    }
    seconds = value;
    return true;
}

}  // namespace talvorn
