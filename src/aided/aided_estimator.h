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
    // Frames since the clock was last read, when, and the frames' pace
    // then: at a high rate it is read every few frames only, since reading
    // it costs a fifth of the filter's frame.
    std::int32_t framesUnread = 0;
    std::chrono::steady_clock::time_point lastRead{};
    double recentStepS = 0.0;  // 0 until two reads
};

// Seconds per frame, `frames` frames after the clock was last read, at
// `now`; `fallbackS` until measured.
double frameArrived(FrameClock& clock, std::chrono::steady_clock::time_point now, std::int32_t frames,
                    double fallbackS);

// Frames faster than this are timed in groups of framesPerClockRead.
inline constexpr double quickFrameS = 0.05;
inline constexpr std::int32_t framesPerClockRead = 8;

// Seconds per frame as of this frame's arrival, asking `now()` for the time
// when it is due: every frame while frames are slow or their pace unknown,
// so that a group of frames never spans a stall.
template <typename Now>
double frameStep(FrameClock& clock, double fallbackS, Now now) {
    ++clock.framesUnread;
    const bool quick = clock.recentStepS > 0.0 && clock.recentStepS < quickFrameS;
    if (quick && clock.framesUnread < framesPerClockRead) {
        return clock.frameStepS > 0.0 ? clock.frameStepS : fallbackS;
    }
    const std::chrono::steady_clock::time_point time = now();
    const std::int32_t frames = clock.framesUnread;
    if (clock.windowFrames >= 0) {
        clock.recentStepS = std::chrono::duration<double>(time - clock.lastRead).count() / frames;
    }
    clock.lastRead = time;
    clock.framesUnread = 0;
    return frameArrived(clock, time, frames, fallbackS);
}

// What the estimator takes in besides the stream: how long the frames last,
// and the GPS. A recording that keeps them where the reader took them in
// replays exactly.
struct AidedInputs {
    double frameStepS = 0.0;
    GpsAiding gps;
};

// Told on the reader thread, inside the frame's processing, whenever the
// estimator takes in inputs that differ from the last it took in (and at its
// first frame). It must not allocate, lock or wait.
class AidedInputObserver {
  public:
    virtual void onAidedInputs(const AidedInputs& inputs) = 0;

  protected:
    ~AidedInputObserver() = default;
};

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

    // Set while no reader runs; null: nobody is told.
    void observeInputs(AidedInputObserver* observer) { observer_ = observer; }

    // A replay: from now on the estimator takes these in, not its clock's
    // step nor the GPS published.
    void replayInputs(const AidedInputs& inputs) {
        replaying_ = true;
        replayed_ = inputs;
    }

    // Reader thread (or while no reader runs).
    const AidedAttitude& attitude() const { return att_; }

    // Everything a frame changes, so that a replay can process it again.
    struct Snapshot {
        AidedAttitude att;
        AidedInputs replayed;
    };
    Snapshot snapshot() const { return {att_, replayed_}; }
    void restore(const Snapshot& snapshot) {
        att_ = snapshot.att;
        replayed_ = snapshot.replayed;
    }

  private:
    AidedInputs takeInputs();

    AidedAttitude att_;
    double fixedStepS_;
    FrameClock clock_;
    AidedInputObserver* observer_ = nullptr;
    bool replaying_ = false;
    AidedInputs replayed_;
    AidedInputs lastTold_;
    bool told_ = false;

    // From the user-interface thread to the reader: each is a whole value,
    // and a frame that sees one tick's speed with the next tick's track sees
    // two readings a tenth of a second apart, which the filter cannot tell.
    std::atomic<double> speedMps_{0.0};
    std::atomic<double> trackRad_{0.0};
    std::atomic<std::int32_t> fix_{0};  // the reading's number; 0: no fix

    // User-interface thread only: the last readings, to tell a fresh fix.
    double lastFixSeconds_ = -1.0;
    double lastLatDeg_ = 0.0;
    double lastLonDeg_ = 0.0;
    std::int32_t ticksSinceNewFix_ = 1000;
    std::int32_t ticksSinceOutage_ = 1000;
    double lastSpeedKt_ = -1.0;
    double lastTrackDeg_ = -1.0;
    std::int32_t ticksSinceReading_ = 0;
    std::int32_t reading_ = 1;
};

}  // namespace talvorn
