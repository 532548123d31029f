/*
 * Runs a table of speeds through baudCodeFor and takes the known ones back through baudRateFor, so
 * the two directions are held to agree.
 */
#include "posix/baud_codes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace talvorn {
namespace {

TEST(BaudCodes, NamesEachSpeedBothWays) {
    struct Case {
        std::uint32_t baudRate;
        bool known;
        speed_t code;
    };
    const Case cases[] = {
        {50, true, B50},         {1200, true, B1200},     {4800, true, B4800}, {9600, true, B9600},
        {115200, true, B115200}, {230400, true, B230400}, {0, false, 0},       {1, false, 0},
        {14400, false, 0},       {460800, false, 0},
    };
    for (const Case& c : cases) {
        speed_t code = B0;
        EXPECT_EQ(baudCodeFor(c.baudRate, code), c.known) << c.baudRate;
        // A refused speed such as 14400 must leave code reading B0, the value it held before the
        // call.
        EXPECT_EQ(code, c.known ? c.code : B0) << c.baudRate;
        if (c.known) {
            EXPECT_EQ(baudRateFor(c.code), c.baudRate);
        }
    }
    EXPECT_EQ(baudRateFor(B0), 0u);
}

}  // namespace
}  // namespace talvorn
