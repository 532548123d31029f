#include "aided/aided_estimator.h"

#include <bit>
#include <cmath>

#include "common/angles.h"

namespace talvorn {

namespace {

constexpr double windowS = 0.5;
// A longer silence is a stalled line, not a slow module.
constexpr double stallS = 2.0;
constexpr double defaultFrameStepS = 0.01;
constexpr double knotToMps = 0.514444;
constexpr double degToRad = twoPi / 360.0;
// A fix not renewed within this many ticks (of 100 ms) is stale.
constexpr std::int32_t freshFixTicks = 25;
// Ticks from the first fix after an outage to the first one used: two
// seconds, by which the receiver's speed and track have come too.
constexpr std::int32_t settleAfterOutageTicks = 20;
// A reading unchanged for this long is counted again with the next fix.
constexpr std::int32_t readingTicks = 15;

}  // namespace

double frameArrived(FrameClock& clock, std::chrono::steady_clock::time_point now, std::int32_t frames,
                    double fallbackS) {
    if (clock.windowFrames < 0) {
        clock.windowStart = now;
        clock.windowFrames = 0;
    } else {
        clock.windowFrames += frames;
        const double elapsed = std::chrono::duration<double>(now - clock.windowStart).count();
        if (elapsed > stallS || elapsed < 0.0) {
            clock.windowStart = now;
            clock.windowFrames = 0;
        } else if (elapsed >= windowS) {
            const double measured = elapsed / static_cast<double>(clock.windowFrames);
            clock.frameStepS = clock.frameStepS > 0.0 ? clock.frameStepS * 0.75 + measured * 0.25 : measured;
            clock.windowStart = now;
            clock.windowFrames = 0;
        }
    }
    return clock.frameStepS > 0.0 ? clock.frameStepS : fallbackS;
}

AidedEstimator::AidedEstimator(double frameStepS) : fixedStepS_(frameStepS) { resetAidedAttitude(att_); }

void AidedEstimator::restart(FlightData& data) {
    resetAidedAttitude(att_);
    store(data.attitude.pitchRad, att_.pitchRad);
    store(data.attitude.rollRad, att_.rollRad);
    store(data.attitude.headingRad, att_.headingRad);
}

void AidedEstimator::estimate(FlightData& data) {
    // The trim is in the pitch tilt already, which the filter follows; the
    // flag only asks the specified estimator to jump to it.
    if (load(data.shell.pitchTrimChanged) != 0) {
        data.shell.pitchTrimChanged.exchange(0);
    }
    const LinkState& link = data.link;
    const AidedInputs inputs = takeInputs();
    AidedFrame frame;
    frame.rollCounts = link.rollRate;
    frame.pitchCounts = link.pitchRate;
    frame.yawCounts = link.yawRate;
    frame.pitchTilt = link.pitchTilt;
    frame.rollTilt = link.rollTilt;
    frame.frameStepS = inputs.frameStepS;
    frame.gps = inputs.gps;
    updateAidedAttitude(att_, frame);
    store(data.attitude.pitchRad, att_.pitchRad);
    store(data.attitude.rollRad, att_.rollRad);
    store(data.attitude.headingRad, att_.headingRad);
}

AidedInputs AidedEstimator::takeInputs() {
    if (replaying_) {
        return replayed_;
    }
    AidedInputs inputs;
    inputs.frameStepS = fixedStepS_ > 0.0 ? fixedStepS_ : frameStep(clock_, defaultFrameStepS, [] {
        return std::chrono::steady_clock::now();
    });
    inputs.gps.reading = load(fix_);
    inputs.gps.fix = inputs.gps.reading != 0;
    inputs.gps.groundSpeedMps = load(speedMps_);
    inputs.gps.trackRad = load(trackRad_);
    if (observer_ != nullptr) {
        // Compared by their bits, so that a NaN reading is told once, not every frame.
        const bool changed = !told_ ||
                             std::bit_cast<std::uint64_t>(inputs.frameStepS) !=
                                 std::bit_cast<std::uint64_t>(lastTold_.frameStepS) ||
                             inputs.gps.reading != lastTold_.gps.reading ||
                             std::bit_cast<std::uint64_t>(inputs.gps.groundSpeedMps) !=
                                 std::bit_cast<std::uint64_t>(lastTold_.gps.groundSpeedMps) ||
                             std::bit_cast<std::uint64_t>(inputs.gps.trackRad) !=
                                 std::bit_cast<std::uint64_t>(lastTold_.gps.trackRad);
        if (changed) {
            observer_->onAidedInputs(inputs);
            lastTold_ = inputs;
            told_ = true;
        }
    }
    return inputs;
}

void AidedEstimator::publishGps(const NavState& nav) {
    const bool renewed =
        nav.fixSeconds != lastFixSeconds_ || nav.fixLatDeg != lastLatDeg_ || nav.fixLonDeg != lastLonDeg_;
    lastFixSeconds_ = nav.fixSeconds;
    lastLatDeg_ = nav.fixLatDeg;
    lastLonDeg_ = nav.fixLonDeg;
    ticksSinceNewFix_ = renewed ? 0 : (ticksSinceNewFix_ < 1000 ? ticksSinceNewFix_ + 1 : 1000);
    // After an outage the first fix may come before the speed and track
    // that go with it: the old ones would be taken for new.
    if (ticksSinceNewFix_ > freshFixTicks) {
        ticksSinceOutage_ = 0;
    } else if (ticksSinceOutage_ < 1000) {
        ++ticksSinceOutage_;
    }

    // The receiver's own speed and track when it sends them; else those
    // worked out between fixes.
    const bool rmc = nav.rmcSpeedKt > 0.0 || nav.rmcTrackTrueDeg > 0.0;
    const double speedKt = rmc ? nav.rmcSpeedKt : nav.fixGroundSpeedKt;
    const double trackDeg = rmc ? nav.rmcTrackTrueDeg : nav.fixTrackDeg;
    const bool fix = nav.fixValid != 0 && ticksSinceNewFix_ <= freshFixTicks &&
                     ticksSinceOutage_ > settleAfterOutageTicks && std::isfinite(speedKt) &&
                     std::isfinite(trackDeg);
    // A new reading: the speed or track changed, or a second's fix came
    // with them as they were.
    const bool moved = std::bit_cast<std::uint64_t>(speedKt) != std::bit_cast<std::uint64_t>(lastSpeedKt_) ||
                       std::bit_cast<std::uint64_t>(trackDeg) != std::bit_cast<std::uint64_t>(lastTrackDeg_);
    lastSpeedKt_ = speedKt;
    lastTrackDeg_ = trackDeg;
    ++ticksSinceReading_;
    if (moved || (renewed && ticksSinceReading_ >= readingTicks)) {
        reading_ = reading_ < 0x7FFFFFFF ? reading_ + 1 : 1;
        ticksSinceReading_ = 0;
    }
    if (fix) {
        store(speedMps_, speedKt * knotToMps);
        store(trackRad_, trackDeg * degToRad);
    }
    store(fix_, fix ? reading_ : 0);
}

}  // namespace talvorn
