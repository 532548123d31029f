/*
 * Polls a slower power source on a background thread and hands the latest reading to callers
 * through one atomic word. The thread writes the word in poll and getSystemPowerStatusEx unpacks
 * it, so readers never wait for the source. The source is held by reference and must outlive this
 * object.
 */
#include "posix/polled_power_status.h"

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace talvorn {

namespace {

constexpr std::uint32_t availableBit = 1u << 16;

// Availability is bit 16, line status bits 8-15, battery bits 0-7: available, 1 and 87 give
// 0x10157.
std::uint32_t pack(bool available, const PowerStatus& status) {
    return (available ? availableBit : 0u) | (static_cast<std::uint32_t>(status.ACLineStatus) << 8) |
           status.BatteryLifePercent;
}

}  // namespace

PolledPowerStatus::PolledPowerStatus(PowerStatusSource& source, std::chrono::milliseconds period)
    : source_(source) {
    poll();
    poller_ = std::jthread([this, period](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            // The predicate is always false, so only the period running out or a stop request ends
            // the wait.
            wake.wait_for(lock, stop, period, [] { return false; });
            if (stop.stop_requested()) {
                break;
            }
            poll();
        }
    });
}

PolledPowerStatus::~PolledPowerStatus() {
    // The stop request interrupts the wait, so joining takes at most a poll already under way, not
    // a whole period.
    poller_.request_stop();
    if (poller_.joinable()) {
        poller_.join();
    }
}

void PolledPowerStatus::poll() {
    PowerStatus status;
    const bool available = source_.getSystemPowerStatusEx(status, true);
    packed_.store(pack(available, status), std::memory_order_relaxed);
}

bool PolledPowerStatus::getSystemPowerStatusEx(PowerStatus& status, bool) {
    const std::uint32_t word = packed_.load(std::memory_order_relaxed);
    if ((word & availableBit) == 0) {
        return false;
    }
    status.ACLineStatus = static_cast<std::uint8_t>(word >> 8);
    status.BatteryLifePercent = static_cast<std::uint8_t>(word);
    return true;
}

}  // namespace talvorn
