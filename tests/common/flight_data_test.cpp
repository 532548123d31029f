/*
 * Checks the starting values of FlightData and the rules of its shared counters. The link watchdog
 * is raised by refreshes, lowered by ticks and holds negative values as faults, which one test
 * exercises from two threads; the pitch trim flag is consumed by an atomic exchange.
 */
#include "common/flight_data.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace talvorn {
namespace {

TEST(FlightData, StartsWithTheInitialValues) {
    auto data = std::make_unique<FlightData>();
    EXPECT_EQ(data->shell.timerPeriodTenths, 1);
    EXPECT_EQ(load(data->shell.LinkWatchdog), 0);
    EXPECT_EQ(load(data->shell.pitchTrim), 0.0);
    EXPECT_EQ(data->attitude.meanAbsRollRate, 100.0);
    EXPECT_EQ(data->attitude.meanAbsPitchRate, 100.0);
    EXPECT_EQ(data->attitude.meanAbsYawRate, 100.0);
    EXPECT_EQ(data->attitude.bankScale, 1.0);
    EXPECT_EQ(load(data->attitude.pitchRad), 0.0);
    EXPECT_EQ(load(data->link.rollRateAvg), 0.0);
    EXPECT_EQ(load(data->link.moduleBattery), 0);
    EXPECT_EQ(data->link.gpsRing.writeIndex.load(), 0);
    EXPECT_EQ(data->link.gpsRing.readIndex.load(), 0);
    EXPECT_EQ(data->nav.gpsFixCountdown, 0);
    EXPECT_EQ(data->nav.waypointName[0], '\0');
    for (const MedianFilter* filter :
         {&data->link.periodFilter, &data->link.longitudinalFilter, &data->link.lateralFilter}) {
        EXPECT_EQ(filter->cursor, 0);
        // An empty filter is a linked list whose head points straight at the stopper, which ends
        // the list. Node 0 is not linked in yet.
        EXPECT_EQ(filter->nodes[MedianFilter::headIndex].link, MedianFilter::stopperIndex);
        EXPECT_EQ(filter->nodes[MedianFilter::stopperIndex].link, MedianFilter::none);
        EXPECT_EQ(filter->nodes[0].link, MedianFilter::none);
    }
}

struct RefreshCase {
    std::int32_t before;
    std::int32_t after;
};

TEST(LinkWatchdog, RefreshSetsFifteenOnlyFromZeroOrMore) {
    // Negative values must come through a refresh unchanged, -1 included, since that is where
    // counting down ends.
    const RefreshCase cases[] = {{0, 15}, {3, 15}, {15, 15}, {-1, -1}, {-2, -2}, {-4, -4}};
    for (const RefreshCase& c : cases) {
        LinkWatchdogCounter watchdog{c.before};
        refreshLinkWatchdog(watchdog);
        EXPECT_EQ(watchdog.load(), c.after) << "from " << c.before;
    }
}

TEST(LinkWatchdog, TicksCountFifteenDownToMinusOne) {
    LinkWatchdogCounter watchdog{15};
    // Each tick takes off 2, so the odd start value skips zero: after 1 comes -1, on the eighth
    // tick.
    for (std::int32_t expected : {13, 11, 9, 7, 5, 3, 1, -1}) {
        tickLinkWatchdog(watchdog);
        EXPECT_EQ(watchdog.load(), expected);
    }
}

// A fault written by the user-interface thread while the reader refreshes
// as fast as it can must stay negative.
TEST(LinkWatchdog, FaultSurvivesConcurrentRefreshes) {
    LinkWatchdogCounter watchdog{15};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            refreshLinkWatchdog(watchdog);
        }
    });
    for (int i = 0; i < 1000; ++i) {
        tickLinkWatchdog(watchdog);
    }
    watchdog.store(-2);
    // Gives the reader time to run after the store. A refresh that read an old value and then
    // wrote 15 without checking again would replace the -2 in this period.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    stop.store(true);
    // The join comes before the check so that no refresh is still under way.
    reader.join();
    EXPECT_EQ(watchdog.load(), -2);
}

TEST(PitchTrimChanged, ExchangeConsumesExactlyOnce) {
    FlightData data;
    data.shell.pitchTrimChanged.store(1);
    // The exchange returns the old value and clears the flag in one step, so a second consumer
    // gets 0.
    EXPECT_EQ(data.shell.pitchTrimChanged.exchange(0), 1);
    EXPECT_EQ(data.shell.pitchTrimChanged.exchange(0), 0);
}

}  // namespace
}  // namespace talvorn
