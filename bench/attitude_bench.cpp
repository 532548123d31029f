/*
 * Times one attitude update of the estimator per iteration and, as a yardstick, one update of a
 * Madgwick filter. Both runners build their input frames before the timed loop and replay them in
 * a ring, while the attitude carries over from one iteration to the next. The estimator's runs
 * also report allocations per iteration; the filter's report time only.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "alloc_counter.h"
#include "attitude/attitude_update.h"
#include "attitude/quaternion_propagation.h"
#include "common/flight_data.h"
#include "frame_inputs.h"

namespace talvorn {
namespace {

// The inputs' wobble repeats every 7 frames. With 64 frames the last and the first both have
// wobble -3; with 61 it steps from 1 back to -3 at the wrap.
template <std::size_t Frames = 64>
void runUpdateAttitude(benchmark::State& state, bool manoeuvring) {
    const std::array<FrameInput, Frames> inputs = makeInputs<Frames>(manoeuvring);
    FlightData data;
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    store(data.display.gpsTrackRad, 1.2);
    std::size_t frame = 0;
    const std::uint64_t allocationsBefore = newCallCount();
    for (auto _ : state) {
        applyInput(inputs[frame], data);
        updateAttitude(data);
        benchmark::DoNotOptimize(data.attitude.attQ0);
        frame = frame + 1 == Frames ? 0 : frame + 1;
    }
    // Read before the counters map is touched, since adding an entry there can itself allocate.
    const std::uint64_t allocations = newCallCount() - allocationsBefore;
    state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_UpdateAttitudeSteady(benchmark::State& state) { runUpdateAttitude(state, false); }
BENCHMARK(BM_UpdateAttitudeSteady);

void BM_UpdateAttitudeManoeuvring(benchmark::State& state) { runUpdateAttitude(state, true); }
BENCHMARK(BM_UpdateAttitudeManoeuvring);

void BM_UpdateAttitudeSteadyChangingHistory(benchmark::State& state) { runUpdateAttitude<61>(state, false); }
BENCHMARK(BM_UpdateAttitudeSteadyChangingHistory);

void BM_UpdateAttitudeManoeuvringChangingHistory(benchmark::State& state) {
    runUpdateAttitude<61>(state, true);
}
BENCHMARK(BM_UpdateAttitudeManoeuvringChangingHistory);

// Reference: Madgwick's gradient-descent IMU filter (gyro and accelerometer,
// as published), in double, with the Euler angles taken out each update like
// the estimator publishes its own.
struct MadgwickFilter {
    double q0 = 1.0, q1 = 0.0, q2 = 0.0, q3 = 0.0;
    double beta = 0.1;
    double samplePeriodS = 1.0 / 443.0;
    double rollRad = 0.0, pitchRad = 0.0, yawRad = 0.0;
};

// Turns the body rates into a quaternion rate, bends it towards the measured gravity direction,
// integrates over one sample period, renormalises and only then takes out the angles. The
// acceleration's length does not matter, as only its direction is used.
void updateMadgwick(MadgwickFilter& f, double gx, double gy, double gz, double ax, double ay, double az) {
    double q0 = f.q0, q1 = f.q1, q2 = f.q2, q3 = f.q3;
    double qDot1 = 0.5 * (-q1 * gx - q2 * gy - q3 * gz);
    double qDot2 = 0.5 * (q0 * gx + q2 * gz - q3 * gy);
    double qDot3 = 0.5 * (q0 * gy - q1 * gz + q3 * gx);
    double qDot4 = 0.5 * (q0 * gz + q1 * gy - q2 * gx);
    // A zero vector has no direction and would divide by zero below, so such a sample is
    // integrated from the rates alone.
    if (!(ax == 0.0 && ay == 0.0 && az == 0.0)) {
        double recipNorm = 1.0 / std::sqrt(ax * ax + ay * ay + az * az);
        ax *= recipNorm;
        ay *= recipNorm;
        az *= recipNorm;
        const double _2q0 = 2.0 * q0, _2q1 = 2.0 * q1, _2q2 = 2.0 * q2, _2q3 = 2.0 * q3;
        const double _4q0 = 4.0 * q0, _4q1 = 4.0 * q1, _4q2 = 4.0 * q2;
        const double _8q1 = 8.0 * q1, _8q2 = 8.0 * q2;
        const double q0q0 = q0 * q0, q1q1 = q1 * q1, q2q2 = q2 * q2, q3q3 = q3 * q3;
        double s0 = _4q0 * q2q2 + _2q2 * ax + _4q0 * q1q1 - _2q1 * ay;
        double s1 = _4q1 * q3q3 - _2q3 * ax + 4.0 * q0q0 * q1 - _2q0 * ay - _4q1 + _8q1 * q1q1 + _8q1 * q2q2 +
                    _4q1 * az;
        double s2 = 4.0 * q0q0 * q2 + _2q0 * ax + _4q2 * q3q3 - _2q3 * ay - _4q2 + _8q2 * q1q1 + _8q2 * q2q2 +
                    _4q2 * az;
        double s3 = 4.0 * q1q1 * q3 - _2q1 * ax + 4.0 * q2q2 * q3 - _2q2 * ay;
        // At unit length only the gradient's direction remains, so beta alone sets how strong the
        // correction is.
        recipNorm = 1.0 / std::sqrt(s0 * s0 + s1 * s1 + s2 * s2 + s3 * s3);
        s0 *= recipNorm;
        s1 *= recipNorm;
        s2 *= recipNorm;
        s3 *= recipNorm;
        qDot1 -= f.beta * s0;
        qDot2 -= f.beta * s1;
        qDot3 -= f.beta * s2;
        qDot4 -= f.beta * s3;
    }
    q0 += qDot1 * f.samplePeriodS;
    q1 += qDot2 * f.samplePeriodS;
    q2 += qDot3 * f.samplePeriodS;
    q3 += qDot4 * f.samplePeriodS;
    // The straight-line step above changes the quaternion's length; the angle formulas below hold
    // only for length 1, and asin needs its argument within -1 to 1.
    const double recipNorm = 1.0 / std::sqrt(q0 * q0 + q1 * q1 + q2 * q2 + q3 * q3);
    f.q0 = q0 * recipNorm;
    f.q1 = q1 * recipNorm;
    f.q2 = q2 * recipNorm;
    f.q3 = q3 * recipNorm;
    q0 = f.q0;
    q1 = f.q1;
    q2 = f.q2;
    q3 = f.q3;
    // Both arguments are half the usual ones, which leaves the ratio the same. For a pure roll r,
    // q0 = cos(r/2) and q1 = sin(r/2) give sin(r)/2 and cos(r)/2, so atan2 returns r.
    f.rollRad = std::atan2(q0 * q1 + q2 * q3, 0.5 - q1 * q1 - q2 * q2);
    f.pitchRad = std::asin(-2.0 * (q1 * q3 - q0 * q2));
    f.yawRad = std::atan2(q1 * q2 + q0 * q3, 0.5 - q2 * q2 - q3 * q3);
}

// The same frames as the estimator sees, as rad/s and a gravity vector tilted
// by the accelerometer's angles, converted before the timing.
struct ImuSample {
    double gx, gy, gz, ax, ay, az;
};

// Uses 61 frames, as the ChangingHistory runs do, so those are the estimator figures to compare
// with.
void runMadgwick(benchmark::State& state, bool manoeuvring) {
    constexpr std::size_t frames = 61;
    const std::array<FrameInput, frames> inputs = makeInputs<frames>(manoeuvring);
    // A yaw rate of 150 becomes 150 * 2.9e-6 * 443, about 0.193 rad/s.
    constexpr double radPerCountPerS = 2.9e-6 * 443.0;
    std::array<ImuSample, frames> samples{};
    for (std::size_t i = 0; i < frames; ++i) {
        const FrameInput& in = inputs[i];
        samples[i] = {in.rollRate * radPerCountPerS, in.pitchRate * radPerCountPerS,
                      in.yawRate * radPerCountPerS,  std::sin(in.pitchTilt),
                      -std::sin(in.rollTilt),        1.0};
    }
    MadgwickFilter filter;
    std::size_t frame = 0;
    for (auto _ : state) {
        const ImuSample& in = samples[frame];
        updateMadgwick(filter, in.gx, in.gy, in.gz, in.ax, in.ay, in.az);
        // Covers the whole struct, so the angle calculations cannot be dropped as unused.
        benchmark::DoNotOptimize(filter);
        frame = frame + 1 == frames ? 0 : frame + 1;
    }
}

void BM_MadgwickEulerSteady(benchmark::State& state) { runMadgwick(state, false); }
BENCHMARK(BM_MadgwickEulerSteady);

void BM_MadgwickEulerManoeuvring(benchmark::State& state) { runMadgwick(state, true); }
BENCHMARK(BM_MadgwickEulerManoeuvring);

}  // namespace
}  // namespace talvorn
