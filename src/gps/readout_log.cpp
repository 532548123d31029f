/*
 * Logs GPS readouts as CSV lines, with the file writing kept off the ticking thread. afterTick
 * numbers the ticks, drops readouts equal to the last ones and puts the rest into a ring; the
 * thread started by start empties that ring into the file about every 100 ms. Until start has
 * succeeded file_ is null and ticks are neither logged nor counted. stop joins the thread before
 * it drains the remainder itself, so the ring has one consumer at a time.
 */
#include "gps/readout_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

namespace talvorn {

const char* const readoutLogHeader =
    "tick,gpsFixCountdown,waypointCountdown,waypointName,altitudeFt,fixGroundSpeedKt,fixTrackDeg,"
    "rmcSpeedKt,rmcTrackTrueDeg,magVariationDeg,waypointBearingTrueDeg,waypointRangeNm,crossTrackNm,"
    "bodBearingMagDeg,fixValid,fixLatDeg,fixLonDeg,legDistanceSm,legCourseDeg\n";

bool sameReadouts(const GpsReadouts& a, const GpsReadouts& b) {
    // Bit patterns, so that a NaN that stays a NaN is no change.
    const auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    // 0.0 and -0.0 differ in their bits, so a zero that changes sign counts as a change.
    return a.gpsFixCountdown == b.gpsFixCountdown && a.waypointCountdown == b.waypointCountdown &&
           a.waypointName == b.waypointName && same(a.altitudeFt, b.altitudeFt) &&
           same(a.fixGroundSpeedKt, b.fixGroundSpeedKt) && same(a.fixTrackDeg, b.fixTrackDeg) &&
           same(a.rmcSpeedKt, b.rmcSpeedKt) && same(a.rmcTrackTrueDeg, b.rmcTrackTrueDeg) &&
           same(a.magVariationDeg, b.magVariationDeg) &&
           same(a.waypointBearingTrueDeg, b.waypointBearingTrueDeg) &&
           same(a.waypointRangeNm, b.waypointRangeNm) && same(a.crossTrackNm, b.crossTrackNm) &&
           same(a.bodBearingMagDeg, b.bodBearingMagDeg) && a.fixValid == b.fixValid &&
           same(a.fixLatDeg, b.fixLatDeg) && same(a.fixLonDeg, b.fixLonDeg) &&
           same(a.legDistanceSm, b.legDistanceSm) && same(a.legCourseDeg, b.legCourseDeg);
}

std::size_t formatReadouts(const TickReadouts& line, char* out, std::size_t capacity) {
    const GpsReadouts& r = line.readouts;
    // The name up to its zero byte; anything but printable ASCII (and the comma) shows as '?'.
    char name[6] = {};
    std::size_t length = 0;
    for (const char c : r.waypointName) {
        if (c == '\0') {
            break;
        }
        // The array starts zeroed and nothing writes a terminator, so the name may have at most
        // five characters before its zero byte.
        name[length++] = c >= ' ' && c <= '~' && c != ',' ? c : '?';
    }
    // The order of the 19 values must match readoutLogHeader. Seventeen significant digits are
    // enough to read each double back exactly.
    const int written = std::snprintf(out, capacity,
                                      "%lld,%d,%u,%s,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%."
                                      "17g,%d,%.17g,%.17g,%.17g,%.17g\n",
                                      static_cast<long long>(line.tick), static_cast<int>(r.gpsFixCountdown),
                                      static_cast<unsigned>(r.waypointCountdown), name, r.altitudeFt,
                                      r.fixGroundSpeedKt, r.fixTrackDeg, r.rmcSpeedKt, r.rmcTrackTrueDeg,
                                      r.magVariationDeg, r.waypointBearingTrueDeg, r.waypointRangeNm,
                                      r.crossTrackNm, r.bodBearingMagDeg, static_cast<int>(r.fixValid),
                                      r.fixLatDeg, r.fixLonDeg, r.legDistanceSm, r.legCourseDeg);
    // snprintf returns the length the whole line needs, without the zero byte. With a capacity of
    // 512, 511 still fits, while 512 means the last character was cut and gives 0.
    return written > 0 && static_cast<std::size_t>(written) < capacity ? static_cast<std::size_t>(written)
                                                                       : 0;
}

ReadoutLog::~ReadoutLog() { stop(); }

bool ReadoutLog::start(const std::string& path, std::string& problem) {
    if (file_ != nullptr) {
        problem = "the GPS log is already open";
        return false;
    }
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        problem = "cannot open GPS log '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::fputs(readoutLogHeader, file_);
    std::fflush(file_);
    // std::jthread reports a failed creation only by throwing.
    try {
        writer_ = std::jthread([this](std::stop_token stop) { run(stop); });
    } catch (const std::exception&) {
        // Back to the closed state, so afterTick stays idle and start can be tried again.
        std::fclose(file_);
        file_ = nullptr;
        problem = "cannot start the GPS log's writer";
        return false;
    }
    return true;
}

void ReadoutLog::afterTick(const GpsReadouts& now) {
    if (file_ == nullptr) {
        return;
    }
    // Counted before the comparison, so the tick column also advances over unchanged ticks; the
    // first tick is 1.
    ++tick_;
    if (any_ && sameReadouts(now, last_)) {
        return;
    }
    // Remembered even if the ring turns out to be full: a lost line is not tried again on the next
    // tick, only a further change makes a new one.
    any_ = true;
    last_ = now;
    const std::uint32_t head = head_.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right when the counters wrap: head 5 and tail 4294967295 give 6
    // waiting lines. The capacity divides 2^32, so the slot index runs on without a jump too.
    if (head - tail_.load(std::memory_order_acquire) >= capacity) {
        linesLost.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    slots_[head % capacity] = TickReadouts{tick_, now};
    // The release store comes after the slot is filled; the acquire load in drain then sees the
    // complete slot.
    head_.store(head + 1, std::memory_order_release);
}

void ReadoutLog::drain() {
    std::uint32_t tail = tail_.load(std::memory_order_relaxed);
    const std::uint32_t head = head_.load(std::memory_order_acquire);
    if (tail == head) {
        return;
    }
    char line[512];
    while (tail != head) {
        const std::size_t length = formatReadouts(slots_[tail % capacity], line, sizeof line);
        ++tail;
        // The slot is already formatted into `line`, so it goes back to the tick before the file
        // write, which may be slow.
        tail_.store(tail, std::memory_order_release);
        std::fwrite(line, 1, length, file_);
    }
    // One flush for the batch; an empty ring returned earlier and touches no file.
    std::fflush(file_);
}

void ReadoutLog::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        drain();
        // A stop request is noticed only after this sleep, so stop may wait about 100 ms. Lines
        // added meanwhile are left for the drain in stop.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void ReadoutLog::stop() {
    if (writer_.joinable()) {
        writer_.request_stop();
        writer_.join();
    }
    if (file_ != nullptr) {
        // Runs on the caller's thread, which is allowed only because the writer has been joined.
        drain();
        std::fclose(file_);
        file_ = nullptr;
    }
}

}  // namespace talvorn
