#pragma once

#include <cstdint>

namespace talvorn {

// The handheld's own power state, as far as the battery readout uses it.
struct PowerStatus {
    std::uint8_t ACLineStatus = 255;        // 1: running on external power; 0: not; 255: unknown
    std::uint8_t BatteryLifePercent = 255;  // 0 to 100; 255: no reading
};

class PowerStatusSource {
  public:
    virtual ~PowerStatusSource() = default;
    // Fills status; false when no power status can be had at all.
    virtual bool getSystemPowerStatusEx(PowerStatus& status, bool refresh) = 0;
};

// A power status that is whatever it was set to: headless runs, the render
// tool and benchmarks, where the host's battery has nothing to say.
class FixedPowerStatus final : public PowerStatusSource {
  public:
    bool available = false;
    PowerStatus status{};

    bool getSystemPowerStatusEx(PowerStatus& out, bool) override {
        if (available) {
            out = status;
        }
        return available;
    }
};

}  // namespace talvorn
