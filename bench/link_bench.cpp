// Reader-side cost per frame (decoder, conditioner, estimator) and the median
// filter against a plain selection over a copy of its window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "alloc_counter.h"
#include "common/flight_data.h"
#include "link/frame_decoder.h"
#include "link/median_filter.h"
#include "link/sensor_conditioner.h"

namespace {

using talvorn::FlightData;
using talvorn::MedianFilter;
using talvorn::SensorConditioner;
using talvorn::SensorFrameDecoder;

// A linear congruential generator that relies on unsigned wrap-around at 64 bits. The upper 31
// bits are returned, because the low bits of such a generator repeat after short periods. The
// callers seed it with constants, so every run sees the same data.
std::uint32_t nextRandom(std::uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33);
}

// 64 frames of a gently turning aircraft with sensor noise and GPS bytes.
std::vector<std::array<std::uint8_t, 26>> makeFrames() {
    std::vector<std::array<std::uint8_t, 26>> frames(64);
    std::uint64_t state = 1;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        auto& b = frames[f];
        const auto noise = [&state](int spread) {
            // A spread of 40 takes the remainder by 81, 0 to 80, and shifts it to -40 to 40.
            return static_cast<int>(nextRandom(state) % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
        };
        const int words[6] = {32000 + noise(40), 32000 + noise(40), 31800 + noise(40),
                              2000 + noise(2),   1010 + noise(3),   995 + noise(3)};
        b[0] = 0x01;
        b[1] = 0x00;
        for (int i = 0; i < 6; ++i) {
            // Low byte first: 32000 is 0x7D00 and is stored as 0x00, 0x7D.
            b[static_cast<std::size_t>(2 + 2 * i)] = static_cast<std::uint8_t>(words[i] & 0xFF);
            b[static_cast<std::size_t>(3 + 2 * i)] = static_cast<std::uint8_t>(words[i] >> 8);
        }
        b[14] = 0;
        b[15] = 0;
        b[16] = 190;
        b[17] = 0;
        for (std::size_t i = 18; i < 26; ++i) {
            // Two or three of the eight slots carry a character and the rest 0xFF: frame 0 fills
            // slots 18, 21 and 24, frame 1 only 20 and 23. The characters run from 54 to 61, so
            // none can be mistaken for 0xFF.
            b[i] = (f + i) % 3 == 0 ? static_cast<std::uint8_t>('$' + i) : std::uint8_t{0xFF};
        }
    }
    return frames;
}

void ReaderPipelinePerFrame(benchmark::State& state) {
    auto data = std::make_unique<FlightData>();
    SensorConditioner conditioner(*data);
    conditioner.reset();
    SensorFrameDecoder decoder{conditioner, *data};
    const auto frames = makeFrames();
    // Calibrate first: the steady state is the running phase.
    for (int i = 0; i < 1000; ++i) {
        // A thousand frames go through the 64 prepared ones 15 times and 40 frames further; the
        // timed loop then starts again at frame 0.
        for (std::uint8_t byte : frames[static_cast<std::size_t>(i) % frames.size()]) {
            talvorn::feedByte(decoder, byte);
        }
    }
    std::size_t next = 0;
    const std::uint64_t allocationsBefore = talvorn::newCallCount();
    for (auto _ : state) {
        // One iteration feeds the 26 bytes of one frame, so the reported time and the item count
        // are per frame.
        for (std::uint8_t byte : frames[next]) {
            talvorn::feedByte(decoder, byte);
        }
        next = (next + 1) % frames.size();
        benchmark::DoNotOptimize(data->attitude.attQ0);
    }
    const std::uint64_t allocations = talvorn::newCallCount() - allocationsBefore;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["LinkWatchdog"] = static_cast<double>(talvorn::load(data->shell.LinkWatchdog));
}
BENCHMARK(ReaderPipelinePerFrame);

std::vector<std::uint32_t> makeSamples() {
    // The size must stay a power of two, because the loops wrap with a mask: 4095 + 1 masked with
    // 4095 is 0.
    std::vector<std::uint32_t> samples(4096);
    std::uint64_t state = 3;
    for (std::uint32_t& s : samples) {
        // Values from 1000 to 1049, close enough together that equal samples within one window are
        // common.
        s = 1000 + nextRandom(state) % 50;
    }
    return samples;
}

void MedianFilterUpdate(benchmark::State& state) {
    MedianFilter filter;
    const auto samples = makeSamples();
    std::size_t next = 0;
    const std::uint64_t allocationsBefore = talvorn::newCallCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(talvorn::update(filter, samples[next]));
        next = (next + 1) & (samples.size() - 1);
    }
    const std::uint64_t allocations = talvorn::newCallCount() - allocationsBefore;
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/call"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(MedianFilterUpdate);

// Reference: the window as a ring, copied and partially sorted per call.
void NthElementMedianOfCopy(benchmark::State& state) {
    std::array<std::uint32_t, 11> window{};
    // Until the ring has been filled, the ones take part in the selection: the result stays 1 for
    // the first five samples, and the sixth yields the smallest sample so far.
    window.fill(1);
    std::size_t oldest = 0;
    const auto samples = makeSamples();
    std::size_t next = 0;
    for (auto _ : state) {
        window[oldest] = samples[next];
        oldest = (oldest + 1) % window.size();
        std::array<std::uint32_t, 11> copy = window;
        // Index 5 of 11 is the median, with five values on either side. The selection reorders its
        // input, so it works on a copy; the ring has to keep the order of arrival to know which
        // sample to replace next.
        std::nth_element(copy.begin(), copy.begin() + 5, copy.end());
        benchmark::DoNotOptimize(copy[5]);
        next = (next + 1) & (samples.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(NthElementMedianOfCopy);

}  // namespace
