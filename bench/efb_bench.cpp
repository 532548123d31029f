// One instrument tick's EFB output at its busiest (the once-a-second
// messages and an AHRS message) to four loopback targets, against the
// 20 us goal; allocations counted over the timed loop.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>

#include "alloc_counter.h"
#include "common/flight_data.h"
#include "efb/efb_sender.h"

namespace talvorn {
namespace {

constexpr int targetCount = 4;

void BM_EfbTickFourTargets(benchmark::State& state) {
    // Four bound receivers that never read: their queues fill and the kernel
    // drops at the far end, which costs the sender the same as delivery.
    std::array<int, targetCount> receivers{};
    EfbConfig config;
    for (int& fd : receivers) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        EfbEndpoint endpoint;
        std::memcpy(&endpoint.address, &address, sizeof address);
        endpoint.length = sizeof address;
        config.targets.push_back(endpoint);
    }
    EfbSender sender(config);
    std::string problem;
    if (!sender.start(problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    auto data = std::make_unique<FlightData>();
    store(data->shell.LinkWatchdog, 13);
    store(data->attitude.rollRad, 0.3);
    store(data->attitude.pitchRad, 0.05);
    store(data->attitude.headingRad, 1.2);
    data->nav.gpsFixCountdown = 200;
    data->nav.fixValid = 1;
    data->nav.lastLatDeg = 45.5;
    data->nav.lastLonDeg = -7.25;
    data->nav.altitudeFt = 1250.0;
    data->nav.fixGroundSpeedKt = 110.0;
    data->nav.fixTrackDeg = 45.0;

    // A second apart: every tick is due for every message.
    EfbSender::Clock::time_point now{};
    const std::uint64_t sentBefore = sender.counts().datagramsSent + sender.counts().datagramsLost;
    const std::uint64_t allocationsBefore = newCallCount();
    for (auto _ : state) {
        now += std::chrono::seconds(1);
        sender.tick(readInstrumentReadings(*data), now);
    }
    const std::uint64_t allocations = newCallCount() - allocationsBefore;
    const std::uint64_t datagrams =
        sender.counts().datagramsSent + sender.counts().datagramsLost - sentBefore;
    const auto ticks = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
    state.counters["allocs_per_tick"] = benchmark::Counter(static_cast<double>(allocations) / ticks);
    state.counters["datagrams_per_tick"] = benchmark::Counter(static_cast<double>(datagrams) / ticks);
    sender.stop();
    for (const int fd : receivers) {
        close(fd);
    }
}
BENCHMARK(BM_EfbTickFourTargets)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvorn
