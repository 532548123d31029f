#pragma once

#include <termios.h>

#include <array>
#include <cstdint>

namespace talvorn {

// The line speeds termios names, with the code each is set by.
struct BaudCode {
    std::uint32_t baudRate;
    speed_t code;
};

inline constexpr std::array<BaudCode, 18> baudCodes{{
    {50, B50},
    {75, B75},
    {110, B110},
    {134, B134},
    {150, B150},
    {200, B200},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {1800, B1800},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
}};

inline bool baudCodeFor(std::uint32_t baudRate, speed_t& code) {
    for (const BaudCode& entry : baudCodes) {
        if (entry.baudRate == baudRate) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

// 0 for a code not in the table.
inline std::uint32_t baudRateFor(speed_t code) {
    for (const BaudCode& entry : baudCodes) {
        if (entry.code == code) {
            return entry.baudRate;
        }
    }
    return 0;
}

}  // namespace talvorn
