// What recording costs the reader per byte (the recording port against the
// bare port), what the whole recorder costs per second of flight at 443
// frames/s, and the debrief of a one-hour recording.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "common/flight_data.h"
#include "platform/serial_port.h"
#include "recorder/flight_recorder.h"
#include "recorder/recording_port.h"
#include "review/flight_review.h"
#include "review/gpx_track.h"
#include "review/review_chart.h"
#include "sim/module_stream.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace {

using namespace talvorn;

constexpr std::int64_t bytesPerSecond443 = 443 * 26;

// Hands out the same bytes for ever, at the least cost a read can have.
class EndlessPort final : public testing::FakeSerialPort {
  public:
    bool readByte(PortHandle, std::uint8_t& byte, std::int32_t& bytesRead) override {
        byte = static_cast<std::uint8_t>(++counter_);
        bytesRead = 1;
        return true;
    }

  private:
    std::uint32_t counter_ = 0;
};

void readBytes(benchmark::State& state, SerialPort& port, RecordingChannel* drain) {
    PortHandle handle = noPortHandle;
    port.open("COM1:", handle);
    std::vector<std::uint8_t> sink(65536);
    std::uint64_t allocations = 0;
    std::int64_t reads = 0;
    for (auto _ : state) {
        const std::uint64_t before = newCallCount();
        std::uint8_t byte = 0;
        std::int32_t got = 0;
        port.readByte(handle, byte, got);
        benchmark::DoNotOptimize(byte);
        allocations += newCallCount() - before;
        // The writer's share, so the ring never fills.
        if (drain != nullptr && (++reads & 0xFFFF) == 0) {
            drain->bytes.popMany(sink.data(), sink.size());
            drain->events.popMany(nullptr, 0);
        }
    }
    state.counters["allocs/byte"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_BarePortReadByte(benchmark::State& state) {
    EndlessPort port;
    readBytes(state, port, nullptr);
}
BENCHMARK(BM_BarePortReadByte);

void BM_RecordingPortReadByte(benchmark::State& state) {
    auto data = std::make_unique<FlightData>();
    EndlessPort inner;
    RecordingChannel channel(1u << 20);
    RecordingPort port(inner, *data, channel);
    readBytes(state, port, &channel);
}
BENCHMARK(BM_RecordingPortReadByte);

double processCpuS() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One iteration: a second of flight at 443 frames/s read through the
// recorder's port and written by its thread to the files (the files flushed
// once per iteration, as once per second in flight). The counter is the
// processor time of both sides per second of flight.
void BM_RecorderSecondAt443(benchmark::State& state) {
    const testing::TempFolder folder("bench-recorder");
    const std::string& dir = folder.path;
    auto data = std::make_unique<FlightData>();
    EndlessPort inner;
    RecorderOptions options;
    options.folder = dir;
    options.flushPeriodMs = 0;
    FlightRecorder recorder(*data, options, {});
    recorder.start(inner, stderr);
    SerialPort& port = recorder.port(inner);
    PortHandle handle = noPortHandle;
    port.open("COM1:", handle);
    double cpu = 0.0;
    std::uint64_t target = 0;
    for (auto _ : state) {
        const double before = processCpuS();
        for (std::int64_t i = 0; i < bytesPerSecond443; ++i) {
            std::uint8_t byte = 0;
            std::int32_t got = 0;
            port.readByte(handle, byte, got);
        }
        target += static_cast<std::uint64_t>(bytesPerSecond443);
        while (recorder.bytesWritten() < target) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        cpu += processCpuS() - before;
    }
    recorder.stop();
    state.counters["cpu_ms_per_flight_s"] = cpu * 1000.0 / static_cast<double>(state.iterations());
    state.counters["share_of_a_core_pct"] = cpu * 100.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RecorderSecondAt443)->Unit(benchmark::kMillisecond)->UseRealTime();

// One hour at 443 frames/s (1.6 million frames), timed at that rate, replayed
// into the summary, the chart (PNG and SVG) and the GPX track.
void BM_ReviewOneHourChartAndGpx(benchmark::State& state) {
    const testing::TempFolder folder("bench-review");
    const std::string& dir = folder.path;
    SimOptions options;
    options.rateHz = 443;
    options.durationS = 3600.0;
    const std::string recording = dir + "/hour.bin";
    std::FILE* out = std::fopen(recording.c_str(), "wb");
    writeSimStream(options, out);
    std::fclose(out);
    for (auto _ : state) {
        FlightReview review;
        std::string problem;
        const ChartLayout layout;
        const bool done = reviewFlight(recording, review, problem, {}, options.rateHz) &&
                          writeChart(review, layout, "pngcairo", dir + "/chart.png", problem) &&
                          writeChart(review, layout, "svgcairo", dir + "/chart.svg", problem) &&
                          writeGpxTrack(review, dir + "/track.gpx", problem);
        if (!done) {
            state.SkipWithError(problem.c_str());
        }
        state.counters["frames"] = static_cast<double>(review.timeS.size());
    }
}
BENCHMARK(BM_ReviewOneHourChartAndGpx)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
