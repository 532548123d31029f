// Simulator cost per frame slot: the flight step, the sensor words, the GPS
// sentences once a second and the faults; it must stay far below 1/443 s and
// allocate nothing, since the pseudo-terminal thread produces every slot.
#include <benchmark/benchmark.h>

#include <memory>

#include "alloc_counter.h"
#include "sim/module_stream.h"

namespace {

using talvorn::SimModule;
using talvorn::SimOptions;
using talvorn::SimScenario;
using talvorn::SlotOutput;

void runSlots(benchmark::State& state, SimScenario scenario, bool faults) {
    SimOptions options;
    options.scenario = scenario;
    if (faults) {
        talvorn::SimFault drop;
        talvorn::parseFault("drop@0+100000", drop);
        talvorn::SimFault battery;
        talvorn::parseFault("battery@0", battery);
        options.faults = {drop, battery};
    }
    auto module = std::make_unique<SimModule>();
    talvorn::initSimModule(options, *module);
    SlotOutput slot;
    const std::uint64_t allocationsBefore = talvorn::newCallCount();
    for (auto _ : state) {
        talvorn::produceSlot(*module, slot);
        benchmark::DoNotOptimize(slot.bytes.data());
    }
    state.counters["allocs_per_slot"] = benchmark::Counter(
        static_cast<double>(talvorn::newCallCount() - allocationsBefore), benchmark::Counter::kAvgIterations);
}

void BM_SimSlotPattern(benchmark::State& state) { runSlots(state, SimScenario::Pattern, false); }
BENCHMARK(BM_SimSlotPattern);

void BM_SimSlotTurnsWithFaults(benchmark::State& state) { runSlots(state, SimScenario::Turns, true); }
BENCHMARK(BM_SimSlotTurnsWithFaults);

}  // namespace
