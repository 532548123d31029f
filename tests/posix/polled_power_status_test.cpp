/*
 * Checks a wrapper that reads a slow power source in the background and answers frames from the
 * last reading. A counting source stands underneath, its members atomic because the polling thread
 * reads them while the test changes them. The period is one hour where no second poll may happen,
 * and one millisecond where new readings must come through.
 */
#include "posix/polled_power_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/deadline_wait.h"

namespace talvorn {
namespace {

using namespace std::chrono_literals;

class CountingSource final : public PowerStatusSource {
  public:
    std::atomic<int> calls{0};
    std::atomic<int> percent{57};
    std::atomic<bool> available{true};
    bool getSystemPowerStatusEx(PowerStatus& status, bool) override {
        ++calls;
        status.ACLineStatus = 0;
        status.BatteryLifePercent = static_cast<std::uint8_t>(percent.load());
        return available.load();
    }
};

TEST(PolledPowerStatus, FirstReadingIsThereAtOnceAndFramesDoNotAskTheSource) {
    CountingSource source;
    PolledPowerStatus polled(source, 1h);
    // With a period of an hour, this one call must have been made during construction.
    EXPECT_EQ(source.calls.load(), 1);
    PowerStatus status;
    for (int frame = 0; frame < 100; ++frame) {
        ASSERT_TRUE(polled.getSystemPowerStatusEx(status, true));
    }
    EXPECT_EQ(status.ACLineStatus, 0);
    EXPECT_EQ(status.BatteryLifePercent, 57);
    EXPECT_EQ(source.calls.load(), 1);
}

TEST(PolledPowerStatus, LaterReadingsArePublished) {
    CountingSource source;
    PolledPowerStatus polled(source, 1ms);
    source.percent.store(12);
    source.available.store(false);
    PowerStatus status;
    // Seeing the failure first proves that a poll ran after 12 was stored. The next successful
    // reading is therefore a later poll and can't be the old 57.
    EXPECT_TRUE(testing::waitUntil([&] { return !polled.getSystemPowerStatusEx(status, true); }));
    source.available.store(true);
    ASSERT_TRUE(testing::waitUntil([&] { return polled.getSystemPowerStatusEx(status, true); }));
    EXPECT_EQ(status.BatteryLifePercent, 12);
}

TEST(PolledPowerStatus, StopsPromptlyWithALongPeriod) {
    CountingSource source;
    const auto start = std::chrono::steady_clock::now();
    { PolledPowerStatus polled(source, 1h); }
    // The closing brace above has run the destructor, which must wake the poller and not sit out
    // the hour.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace talvorn
