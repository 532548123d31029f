#pragma once

#include <atomic>
#include <cstdint>

namespace talvorn {

// The status counter shared by the reader thread and the refresh tick:
// 0 waiting for calibration, 1..15 frames arriving, -1 link lost,
// -2 or less module battery flat.
using LinkWatchdogCounter = std::atomic<std::int32_t>;

inline constexpr std::int32_t linkWatchdogFresh = 15;

// Reader side: set 15 only while the value is 0 or more, in one step, so a
// fault written by the user-interface thread is never overwritten.
inline void refreshLinkWatchdog(LinkWatchdogCounter& watchdog) {
    std::int32_t seen = watchdog.load(std::memory_order_relaxed);
    while (seen >= 0 && !watchdog.compare_exchange_weak(seen, linkWatchdogFresh, std::memory_order_acq_rel,
                                                        std::memory_order_relaxed)) {
    }
}

// Tick side: one atomic subtraction of 2 per drawn frame.
inline void tickLinkWatchdog(LinkWatchdogCounter& watchdog) {
    watchdog.fetch_sub(2, std::memory_order_acq_rel);
}

}  // namespace talvorn
