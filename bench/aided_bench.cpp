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
// measures the frames' arrival as the live instrument does. With
// `readingFrames`, a new GPS reading (turning a degree) comes that often, as
// a receiver's each second at 100 frames/s: the estimator's work on a
// reading is spread over the frames, and the tick's publishing is counted in.
void runAidedEstimator(benchmark::State& state, bool manoeuvring, double frameStepS,
                       std::size_t readingFrames = 0) {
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
    std::size_t sinceReading = 0;
    const std::uint64_t allocationsBefore = newCallCount();
    for (auto _ : state) {
        if (readingFrames > 0 && ++sinceReading == readingFrames) {
            sinceReading = 0;
            data.nav.fixSeconds += 1.0;
            data.nav.rmcTrackTrueDeg =
                data.nav.rmcTrackTrueDeg >= 359.0 ? 0.0 : data.nav.rmcTrackTrueDeg + 1.0;
            estimator.publishGps(data.nav);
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

void BM_AidedEstimatorSteady(benchmark::State& state) { runAidedEstimator(state, false, 0.0); }
BENCHMARK(BM_AidedEstimatorSteady);

void BM_AidedEstimatorManoeuvring(benchmark::State& state) { runAidedEstimator(state, true, 0.0); }
BENCHMARK(BM_AidedEstimatorManoeuvring);

void BM_AidedEstimatorManoeuvringKnownRate(benchmark::State& state) {
    runAidedEstimator(state, true, 1.0 / 443.0);
}
BENCHMARK(BM_AidedEstimatorManoeuvringKnownRate);

void BM_AidedEstimatorManoeuvringReadingEachSecond(benchmark::State& state) {
    runAidedEstimator(state, true, 1.0 / 100.0, 100);
}
BENCHMARK(BM_AidedEstimatorManoeuvringReadingEachSecond);

}  // namespace
}  // namespace talvorn
