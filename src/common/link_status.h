#pragma once

#include <cstdint>

namespace talvorn {

// What the status counter (see link_watchdog.h) says about the link.
enum class LinkStatus : std::uint8_t {
    Calibrating,  // 0: the link is up and the estimator waits for still frames
    Valid,        // 1..15: frames arriving, the attitude can be shown
    CommError,    // -1: no frame within the watchdog's reach
    LowBattery,   // -2 or less: the module's battery is flat
};

constexpr LinkStatus linkStatusOf(std::int32_t counter) {
    if (counter == -1) {
        return LinkStatus::CommError;
    }
    if (counter <= -2) {
        return LinkStatus::LowBattery;
    }
    return counter == 0 ? LinkStatus::Calibrating : LinkStatus::Valid;
}

}  // namespace talvorn
