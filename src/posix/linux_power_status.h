#pragma once

#include <array>
#include <cstdint>

#include "platform/power_status.h"

namespace talvorn {

// The handheld's power status from the Linux power-supply class
// (/sys/class/power_supply): a supply of type "Mains" or "USB" that is online
// means external power (ACLineStatus 1, else 0; 255 when there is no such
// supply); the first battery by name gives BatteryLifePercent from its
// "capacity" (255 when there is no battery or no reading).
//
// The supplies are found once, at construction (so a reading allocates
// nothing); each reading then reads their "online" and "capacity" files.
// The root is a parameter so tests can build a tree in a temporary folder.
class LinuxPowerStatus final : public PowerStatusSource {
  public:
    explicit LinuxPowerStatus(const char* root = "/sys/class/power_supply");

    // False when the root could not be read at construction.
    bool getSystemPowerStatusEx(PowerStatus& status, bool refresh) override;

  private:
    static constexpr std::size_t maxSupplies = 8;
    using Path = std::array<char, 512>;

    bool rootReadable_ = false;
    std::size_t mainsCount_ = 0;
    std::array<Path, maxSupplies> mainsOnline_{};
    bool hasBattery_ = false;
    Path batteryCapacity_{};
};

}  // namespace talvorn
