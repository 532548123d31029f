#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "recorder/flight_log.h"
#include "review/flight_review.h"

namespace talvorn {

// Byte offset to seconds since the recording began, from the sidecar's clock
// points (straight lines between them), else at `rateHz` frames a second.
class StreamClock {
  public:
    StreamClock(const FlightLog* log, double rateHz) : rateHz_(rateHz) {
        if (log != nullptr && log->times.size() >= 2) {
            points_ = log->times;
            base_ = points_.front().unixS;
        }
    }
    // The time comes from the frame rate, not from a sidecar.
    bool rateAssumed() const { return points_.size() < 2; }
    double secondsAt(std::uint64_t pos) const {
        if (points_.size() < 2) {
            return static_cast<double>(pos) / (26.0 * rateHz_);
        }
        auto after =
            std::upper_bound(points_.begin(), points_.end(), pos,
                             [](std::uint64_t p, const FlightTimePoint& point) { return p < point.pos; });
        if (after == points_.begin()) {
            ++after;
        }
        if (after == points_.end()) {
            --after;
        }
        const FlightTimePoint& a = *(after - 1);
        const FlightTimePoint& b = *after;
        if (b.pos == a.pos) {
            return b.unixS - base_;
        }
        const double share = (static_cast<double>(pos) - static_cast<double>(a.pos)) /
                             (static_cast<double>(b.pos) - static_cast<double>(a.pos));
        return a.unixS - base_ + share * (b.unixS - a.unixS);
    }
    double base() const { return base_; }

  private:
    double rateHz_;
    std::vector<FlightTimePoint> points_;
    double base_ = 0.0;
};

}  // namespace talvorn
