#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "common/sensor_frame.h"
#include "posix/thread_sleeper.h"
#include "support/fake_serial_port.h"

namespace talvorn::testing {

// Records every sleep and returns at once (after giving up the processor,
// so a reader thread driven by it does not hog a core).
class FakeSleeper final : public Sleeper {
  public:
    explicit FakeSleeper(CallLog& callLog) : log(callLog) {}

    void sleepMs(std::int32_t milliseconds) override {
        log.add(LinkCall::Sleep, milliseconds);
        sleeps.fetch_add(1);
        std::this_thread::yield();
    }

    std::atomic<std::int64_t> sleeps{0};

  private:
    CallLog& log;
};

// Real 1 ms pauses for the reader loop, none for the 5 s wake-up burst.
class BurstSkippingSleeper final : public Sleeper {
  public:
    void sleepMs(std::int32_t milliseconds) override {
        if (milliseconds >= 50) {
            skipped.fetch_add(1);
            return;
        }
        real_.sleepMs(milliseconds);
    }

    std::atomic<std::int64_t> skipped{0};

  private:
    ThreadSleeper real_;
};

using Bytes = std::vector<std::uint8_t>;

// A frame of a module at rest and level: gyros at mid-scale, accelerometer
// period 2000 with both high times 1000 (a 50 % duty cycle).
inline Bytes levelFrame(std::uint8_t battery, const GpsSlots& gps) {
    const SensorFrameBytes frame = makeSensorFrame({0x8000, 0x8000, 0x8000, 2000, 1000, 1000}, battery, gps);
    return Bytes(frame.begin(), frame.end());
}

inline constexpr GpsSlots noGps = emptyGpsSlots;

inline Bytes levelFrames(std::int32_t count, std::uint8_t battery, const GpsSlots& gps = noGps) {
    Bytes stream;
    const Bytes frame = levelFrame(battery, gps);
    for (std::int32_t i = 0; i < count; ++i) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

}  // namespace talvorn::testing
