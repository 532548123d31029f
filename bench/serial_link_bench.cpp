// The reader loop's own cost per iteration (one poll, the counting, the
// keep-alive) over a port that streams frames, and its allocations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <vector>

#include "alloc_counter.h"
#include "common/flight_data.h"
#include "common/sensor_frame.h"
#include "link/serial_link.h"
#include "platform/serial_port.h"
#include "platform/sleeper.h"
#include "support/fake_serial_port.h"

namespace {

using namespace talvorn;

// Delivers a level frame over and over; ends the reader after `readsLeft`.
class StreamingPort final : public testing::FakeSerialPort {
  public:
    // Builds the frame once, so that readByte costs little more than an index step and the timing
    // stays with the reader.
    StreamingPort() {
        GpsSlots gps = emptyGpsSlots;
        gps[0] = '$';
        const SensorFrameBytes frame = makeSensorFrame({0x8000, 0x8000, 0x8000, 2000, 1000, 1000}, 200, gps);
        frame_.assign(frame.begin(), frame.end());
    }

    // Must be set again before each run, as readByte counts it down.
    std::int64_t readsLeft = 0;
    // Has to point at the flag before the count runs out, since readByte writes through it
    // unchecked.
    std::atomic<std::uint8_t>* running = nullptr;  // the link's flag, cleared at the end of a run

    // Kept to the bare minimum: this read is inside what is measured.
    bool readByte(PortHandle, std::uint8_t& byte, std::int32_t& bytesRead) override {
        if (--readsLeft <= 0) {
            running->store(0, std::memory_order_relaxed);
        }
        byte = frame_[position_];
        position_ = position_ + 1 == frame_.size() ? 0 : position_ + 1;
        bytesRead = 1;
        return true;
    }

  private:
    std::vector<std::uint8_t> frame_;
    std::size_t position_ = 0;
};

class NoSleep final : public Sleeper {
  public:
    void sleepMs(std::int32_t) override {}
};

// One benchmark iteration is one reader connection of 100 frames.
void BM_ReaderLoop(benchmark::State& state) {
    constexpr std::int64_t readsPerRun = 26 * 100;
    auto data = std::make_unique<FlightData>();
    StreamingPort port;
    NoSleep sleeper;
    SensorLink link(*data, port, sleeper);
    port.running = &link.linkRunning;
    openPort(link);

    std::uint64_t allocations = 0;
    for (auto _ : state) {
        port.readsLeft = readsPerRun;
        store(link.linkRunning, 1);
        const std::uint64_t before = newCallCount();
        readerMain(link, std::stop_token{});
        allocations += newCallCount() - before;
    }
    const double reads = static_cast<double>(state.iterations() * readsPerRun);
    state.SetItemsProcessed(state.iterations() * readsPerRun);
    state.counters["allocs/iteration"] = static_cast<double>(allocations) / reads;
    state.counters["ns/iteration"] =
        benchmark::Counter(reads, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReaderLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
