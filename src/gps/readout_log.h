#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <stop_token>
#include <string>
#include <thread>

#include "common/gps_readouts.h"

namespace talvorn {

// The GPS readouts of one tick, as talvorn-replay --nmea prints them.
struct TickReadouts {
    std::int64_t tick = 0;
    GpsReadouts readouts{};
};

// Same values, bit for bit.
bool sameReadouts(const GpsReadouts& a, const GpsReadouts& b);

extern const char* const readoutLogHeader;
// One CSV line with its newline into `out`; its length (0 if it does not fit).
std::size_t formatReadouts(const TickReadouts& line, char* out, std::size_t capacity);

// --gps-log: the readouts of every tick that changed them, written by a
// thread of its own. The tick only copies the values into a preallocated
// single-producer, single-consumer ring (no allocation, no lock, no wait); a
// writer that falls 256 ticks behind loses those lines and counts them.
class ReadoutLog {
  public:
    ReadoutLog() = default;
    ~ReadoutLog();
    ReadoutLog(const ReadoutLog&) = delete;
    ReadoutLog& operator=(const ReadoutLog&) = delete;

    // Opens (truncates) the file and starts the writer. False with `problem`.
    bool start(const std::string& path, std::string& problem);
    // User-interface thread, once a tick: the tick's readouts.
    void afterTick(const GpsReadouts& now);
    // Writes what is left, closes the file; safe twice.
    void stop();

    std::atomic<std::uint64_t> linesLost{0};

  private:
    void drain();
    void run(std::stop_token stop);

    static constexpr std::uint32_t capacity = 256;
    std::array<TickReadouts, capacity> slots_{};
    std::atomic<std::uint32_t> head_{0};  // written by the tick only
    std::atomic<std::uint32_t> tail_{0};  // written by the writer only
    // User-interface thread only.
    std::int64_t tick_ = 0;
    GpsReadouts last_{};
    bool any_ = false;
    std::FILE* file_ = nullptr;
    std::jthread writer_;
};

}  // namespace talvorn
