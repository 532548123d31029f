#include "display/battery_monitor.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace talvorn {
namespace {

// Feeds the bytes, one per frame, into a fresh store whose watchdog is running.
std::int32_t watchdogAfter(const std::vector<std::int32_t>& bytes) {
    FlightData data;
    store(data.shell.LinkWatchdog, 15);
    for (std::int32_t byte : bytes) {
        store(data.link.moduleBattery, byte);
        moduleBatteryMonitor(data);
    }
    return load(data.shell.LinkWatchdog);
}

std::vector<std::int32_t> window(std::int32_t byte, std::int32_t last) {
    std::vector<std::int32_t> bytes(59, byte);
    bytes.push_back(last);
    return bytes;
}

TEST(ModuleBatteryMonitor, FlatWindowDrivesWatchdogToMinusTwo) {
    struct Case {
        std::vector<std::int32_t> bytes;
        std::int32_t watchdog;
    };
    const Case cases[] = {
        {window(121, 121), -2},                  // sum 7260, level -174
        {window(122, 122), 15},                  // level -168
        {window(122, 102), -2},                  // sum 7300 exactly: level -170
        {window(122, 103), 15},                  // sum 7301
        {std::vector<std::int32_t>(59, 0), 15},  // the test waits for the 60th frame
        {window(255, 0), 15},                    // one low byte only lowers its window's sum
    };
    for (const Case& c : cases) {
        EXPECT_EQ(watchdogAfter(c.bytes), c.watchdog);
    }
}

TEST(ModuleBatteryMonitor, WindowsStartAfresh) {
    FlightData data;
    store(data.shell.LinkWatchdog, 15);
    store(data.link.moduleBattery, 0);
    for (int frame = 0; frame < 30; ++frame) {
        moduleBatteryMonitor(data);
    }
    store(data.link.moduleBattery, 200);
    for (int frame = 0; frame < 30 + 60; ++frame) {
        moduleBatteryMonitor(data);
    }
    // The first window (mean 100) fired; the second (all 200) leaves -2 alone.
    EXPECT_EQ(load(data.shell.LinkWatchdog), -2);
    EXPECT_EQ(data.display.batteryFrameCount, 0);
    EXPECT_EQ(data.display.batterySum, 0.0);
}

TEST(ModuleBatteryMonitor, CorruptCountCompletesTheWindow) {
    FlightData data;
    store(data.shell.LinkWatchdog, 15);
    data.display.batteryFrameCount = std::numeric_limits<std::int32_t>::max();
    data.display.batterySum = 0.0;
    moduleBatteryMonitor(data);
    EXPECT_EQ(data.display.batteryFrameCount, 0);
    EXPECT_EQ(load(data.shell.LinkWatchdog), -2);
}

}  // namespace
}  // namespace talvorn
