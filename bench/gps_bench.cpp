// The GPS sources' work per byte and per tick: the parser with every talker
// taken over a real receiver log sent as $GN (same goal as with $GP: at
// least 100 MB/s), the line splitting that feeds the ring, and what the tick
// adds (talker hint and readout log): no allocation anywhere.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "alloc_counter.h"
#include "common/flight_data.h"
#include "common/tick_snapshot.h"
#include "gps/gps_source.h"
#include "gps/readout_log.h"
#include "gps/talker_hint.h"
#include "nav/nmea_parser.h"

namespace talvorn {
namespace {

constexpr std::int32_t bytesPerCall = 1000;

// haicom-305N.log without its comment lines, first 4096 bytes, the four
// sentences as `talker` sends them.
std::string receiverLog(const std::string& talker) {
    std::ifstream file(std::string(TALVORN_NAV_TEST_DATA) + "/haicom-305N.log", std::ios::binary);
    std::string text;
    for (std::string line;
         std::getline(file, line) && text.size() < static_cast<std::size_t>(GpsRing::size);) {
        if (!line.empty() && line[0] != '#') {
            for (const char* sentence : {"GGA", "RMC", "RMB", "BOD"}) {
                if (line.rfind(std::string("$GP") + sentence, 0) == 0) {
                    line.replace(1, 2, talker);
                }
            }
            text += line + "\n";
        }
    }
    text.resize(static_cast<std::size_t>(GpsRing::size), '\n');
    return text;
}

void setCounters(benchmark::State& state, std::int64_t bytesPerIteration, std::uint64_t allocations) {
    const auto bytes = static_cast<std::int64_t>(state.iterations()) * bytesPerIteration;
    state.SetBytesProcessed(bytes);
    state.counters["allocs_per_byte"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(bytes > 0 ? bytes : 1));
}

void BM_ParseNmeaEveryTalker(benchmark::State& state) {
    const bool gn = state.range(0) != 0;
    const std::string stream = receiverLog(gn ? "GN" : "GP");
    auto data = std::make_unique<FlightData>();
    data->nav.nmeaAnyTalker = 1;
    GpsRing& ring = data->link.gpsRing;
    for (std::size_t i = 0; i < stream.size(); ++i) {
        ring.data[i].store(static_cast<std::uint8_t>(stream[i]), std::memory_order_relaxed);
    }
    const std::uint64_t before = newCallCount();
    for (auto _ : state) {
        const std::int32_t read = ring.readIndex.load(std::memory_order_relaxed);
        ring.writeIndex.store((read + bytesPerCall) % GpsRing::size, std::memory_order_release);
        parseNmea(*data);
        benchmark::DoNotOptimize(data->nav);
    }
    setCounters(state, bytesPerCall, newCallCount() - before);
    // Even one call (the first run has one iteration) reads the log's first position.
    if (data->nav.fixLatDeg == 0.0) {
        state.SkipWithError("no position was read");
    }
}
BENCHMARK(BM_ParseNmeaEveryTalker)->Arg(0)->Arg(1)->ArgName("gn");

class BenchSource final : public GpsSource {
  public:
    explicit BenchSource(GpsRing& ring) : GpsSource(ring, nullptr) {}

  private:
    void run(std::stop_token) override {}
    const char* threadName() const override { return "bench"; }
};

// What a source's thread does with each chunk it reads: the parser's whole
// lines to the ring (every talker read, so the GN sentences go in).
void BM_GpsSourceLines(benchmark::State& state) {
    const std::string stream = receiverLog("GN");
    auto ring = std::make_unique<GpsRing>();
    BenchSource source(*ring);
    source.readTalkers(true);
    const std::uint64_t before = newCallCount();
    for (auto _ : state) {
        source.take(stream.data(), stream.size());
        ring->readIndex.store(ring->writeIndex.load());
    }
    setCounters(state, static_cast<std::int64_t>(stream.size()), newCallCount() - before);
}
BENCHMARK(BM_GpsSourceLines);

// The GPS feature's share of a tick, readouts changing every tick.
void BM_GpsTick(benchmark::State& state) {
    auto data = std::make_unique<FlightData>();
    ReadoutLog log;
    std::string problem;
    if (!log.start("/dev/null", problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    TalkerHint hint;
    auto now = std::chrono::steady_clock::now();
    const std::uint64_t before = newCallCount();
    for (auto _ : state) {
        data->nav.gpsFixCountdown = data->nav.gpsFixCountdown == 200 ? 199 : 200;
        ++data->nav.nmeaTakenTalkerCount;
        now += std::chrono::milliseconds(100);
        benchmark::DoNotOptimize(
            talkerHintDue(hint, data->nav.nmeaTakenTalkerCount, data->nav.nmeaOtherTalkerCount, now));
        log.afterTick(readInstrumentReadings(*data).gps);
    }
    const std::uint64_t allocations = newCallCount() - before;
    log.stop();
    state.counters["allocs_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations) /
                           static_cast<double>(state.iterations() > 0 ? state.iterations() : 1));
}
BENCHMARK(BM_GpsTick);

}  // namespace
}  // namespace talvorn
