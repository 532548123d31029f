#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/power_status.h"

namespace talvorn {

// Keeps the frame procedure free of file I/O: a background thread asks the
// wrapped source every `period` and publishes the reading; a frame only loads
// the latest one. The first reading is taken in the constructor, so the very
// first frame already has one.
class PolledPowerStatus final : public PowerStatusSource {
  public:
    PolledPowerStatus(PowerStatusSource& source, std::chrono::milliseconds period);
    ~PolledPowerStatus() override;

    PolledPowerStatus(const PolledPowerStatus&) = delete;
    PolledPowerStatus& operator=(const PolledPowerStatus&) = delete;

    bool getSystemPowerStatusEx(PowerStatus& status, bool refresh) override;

  private:
    void poll();

    PowerStatusSource& source_;
    // available flag, ACLineStatus and BatteryLifePercent packed in one word
    // so a frame never sees half of an old and half of a new reading.
    std::atomic<std::uint32_t> packed_{0};
    std::jthread poller_;
};

}  // namespace talvorn
