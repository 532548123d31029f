#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "aided/aided_attitude.h"
#include "common/flight_data.h"
#include "link/attitude_estimator.h"

namespace talvorn {

// The time between frames as they arrive: the reader gets bytes in bursts,
// so single frames say little; the mean over half a second or more says it.
struct FrameClock {
    std::chrono::steady_clock::time_point windowStart{};
    std::int64_t windowFrames = -1;  // -1: no window open
    double frameStepS = 0.0;         // 0 until measured
};

// Seconds per frame, from the arrival of this frame; `fallbackS` until measured.
double frameArrived(FrameClock& clock, std::chrono::steady_clock::time_point now, double fallbackS);

// The aided estimator in the reader's place of updateAttitude. The GPS comes
// from the user-interface thread through publishGps.
class AidedEstimator final : public AttitudeEstimator {
public:
    // frameStepS above 0: every frame lasts that long (a replay at a known
    // rate); otherwise it is measured from the frames' arrival.
    explicit AidedEstimator(double frameStepS = 0.0);

    void restart(FlightData& data) override;
    void estimate(FlightData& data) override;

    // User-interface thread, after each tick's parse of the NMEA.
    void publishGps(const NavState& nav);

    // Reader thread (or while no reader runs).
    const AidedAttitude& attitude() const { return att_; }

private:
    AidedAttitude att_;
    double fixedStepS_;
    FrameClock clock_;

    // From the user-interface thread to the reader: each is a whole value,
    // and a frame that sees one tick's speed with the next tick's track sees
    // two readings a tenth of a second apart, which the filter cannot tell.
    std::atomic<double> speedMps_{0.0};
    std::atomic<double> trackRad_{0.0};
    std::atomic<std::int32_t> fix_{0};

    // User-interface thread only: the last readings, to tell a fresh fix.
    double lastFixSeconds_ = -1.0;
    double lastLatDeg_ = 0.0;
    double lastLonDeg_ = 0.0;
    std::int32_t ticksSinceNewFix_ = 1000;
};

}  // namespace talvorn
