#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "aided/aided_estimator.h"
#include "alloc_counter.h"
#include "common/flight_data.h"
#include "frame_inputs.h"

namespace talvorn {
namespace {

// The reader's per-frame call with a fix and ground speed; `frameStepS` 0
// measures the frames' arrival as the live instrument does.
void runAidedEstimator(benchmark::State& state, bool manoeuvring, double frameStepS) {
    constexpr std::size_t frames = 61;
    const std::array<FrameInput, frames> inputs = makeInputs<frames>(manoeuvring);
    FlightData data;
    AidedEstimator estimator(frameStepS);
    estimator.restart(data);
    data.nav.fixValid = 1;
    data.nav.fixSeconds = 1.0;
    data.nav.rmcSpeedKt = 100.0;
    data.nav.rmcTrackTrueDeg = 70.0;
    estimator.publishGps(data.nav);
    std::size_t frame = 0;
    const std::uint64_t allocationsBefore = newCallCount();
    for (auto _ : state) {
        applyInput(inputs[frame], data);
        estimator.estimate(data);
        benchmark::DoNotOptimize(estimator.attitude().q0);
        frame = frame + 1 == frames ? 0 : frame + 1;
    }
    const std::uint64_t allocations = newCallCount() - allocationsBefore;
    state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_AidedEstimatorSteady(benchmark::State& state) { runAidedEstimator(state, false, 0.0); }
BENCHMARK(BM_AidedEstimatorSteady);

void BM_AidedEstimatorManoeuvring(benchmark::State& state) { runAidedEstimator(state, true, 0.0); }
BENCHMARK(BM_AidedEstimatorManoeuvring);

void BM_AidedEstimatorManoeuvringKnownRate(benchmark::State& state) {
    runAidedEstimator(state, true, 1.0 / 443.0);
}
BENCHMARK(BM_AidedEstimatorManoeuvringKnownRate);

// A new GPS reading every 100 frames (1 Hz at 100 frames/s) in a standard
// rate turn, so that the per-reading work (the wind filter) is in the mean.
void BM_AidedEstimatorReadingEachSecond(benchmark::State& state) {
    constexpr std::size_t frames = 61;
    const std::array<FrameInput, frames> inputs = makeInputs<frames>(true);
    FlightData data;
    AidedEstimator estimator(0.01);
    estimator.restart(data);
    AidedInputs replayed;
    replayed.frameStepS = 0.01;
    replayed.gps.fix = true;
    replayed.gps.groundSpeedMps = 51.4;
    replayed.gps.trackRad = 1.2;
    replayed.gps.reading = 1;
    estimator.replayInputs(replayed);
    std::size_t frame = 0;
    std::int32_t sinceReading = 0;
    const std::uint64_t allocationsBefore = newCallCount();
    for (auto _ : state) {
        if (++sinceReading == 100) {
            sinceReading = 0;
            ++replayed.gps.reading;
            replayed.gps.trackRad = replayed.gps.trackRad >= 6.2 ? 0.0 : replayed.gps.trackRad + 0.0524;
            replayed.gps.groundSpeedMps =
                replayed.gps.groundSpeedMps > 52.0 ? 50.8 : replayed.gps.groundSpeedMps + 0.3;
            estimator.replayInputs(replayed);
        }
        applyInput(inputs[frame], data);
        estimator.estimate(data);
        benchmark::DoNotOptimize(estimator.attitude().q0);
        frame = frame + 1 == frames ? 0 : frame + 1;
    }
    const std::uint64_t allocations = newCallCount() - allocationsBefore;
    state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AidedEstimatorReadingEachSecond);

}  // namespace
}  // namespace talvorn
