#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "alloc_counter.h"
#include "attitude/attitude_update.h"
#include "attitude/quaternion_propagation.h"
#include "common/flight_data.h"

namespace talvorn {
namespace {

struct FrameInput {
    double rollRate, pitchRate, yawRate, pitchTilt, rollTilt;
};

// 64 frames of inputs, replayed in a loop so the estimator sees varying data.
std::array<FrameInput, 64> makeInputs(bool manoeuvring) {
    std::array<FrameInput, 64> inputs{};
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const double wobble = static_cast<double>(static_cast<int>(i % 7) - 3);
        if (manoeuvring) {
            inputs[i] = {20.0 + wobble, 30.0 - wobble, 150.0 + wobble, 0.02, 0.0};
        } else {
            inputs[i] = {wobble, -wobble, 0.5 * wobble, 0.01 + 0.001 * wobble, -0.002 * wobble};
        }
    }
    return inputs;
}

void runUpdateAttitude(benchmark::State& state, bool manoeuvring) {
    const std::array<FrameInput, 64> inputs = makeInputs(manoeuvring);
    FlightData data;
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    store(data.display.gpsTrackRad, 1.2);
    std::size_t frame = 0;
    const std::uint64_t allocationsBefore = newCallCount();
    for (auto _ : state) {
        const FrameInput& in = inputs[frame & 63u];
        data.link.rollRate = in.rollRate;
        data.link.pitchRate = in.pitchRate;
        data.link.yawRate = in.yawRate;
        data.link.pitchTilt = in.pitchTilt;
        data.link.rollTilt = in.rollTilt;
        updateAttitude(data);
        benchmark::DoNotOptimize(data.attitude.attQ0);
        ++frame;
    }
    const std::uint64_t allocations = newCallCount() - allocationsBefore;
    state.counters["allocs_per_iter"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}

void BM_UpdateAttitudeSteady(benchmark::State& state) { runUpdateAttitude(state, false); }
BENCHMARK(BM_UpdateAttitudeSteady);

void BM_UpdateAttitudeManoeuvring(benchmark::State& state) { runUpdateAttitude(state, true); }
BENCHMARK(BM_UpdateAttitudeManoeuvring);

}  // namespace
}  // namespace talvorn
