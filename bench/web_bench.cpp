// The web view's cost on the user-interface thread: a frame drawn through the
// tee and handed over, with a server streaming to ten clients meanwhile,
// against the same frame drawn without the web view.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "common/flight_data.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "support/null_surface.h"
#include "web/frame_publisher.h"
#include "web/web_server.h"

namespace {

using namespace talvorn;

constexpr Handle window = 1;

// Puts the store in the state of a live link with a GPS fix and a waypoint, so that the frames
// have flight values to draw. The countdowns start at 200, the value nmea_fuzz.cpp expects beside
// 0 after a parse, and the watchdog at 15, the value the reader refreshes it to.
void flying(FlightData& d) {
    store(d.attitude.rollRad, -0.2);
    store(d.attitude.pitchRad, 0.05);
    store(d.link.moduleBattery, 200);
    std::snprintf(d.nav.waypointName.data(), d.nav.waypointName.size(), "HOME");
    d.nav.gpsFixCountdown = 200;
    d.nav.waypointCountdown = 200;
    d.nav.rmcSpeedKt = 95.5;
    d.nav.waypointRangeNm = 12.5;
    d.shell.LinkWatchdog.store(15);
}

// Ten clients reading the event stream as browsers do.
class StreamReaders {
  public:
    StreamReaders(std::uint16_t port, int count) {
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([this, port] { read(port); });
        }
    }
    // Sets the flag before joining, or the join would wait on readers that still loop. A reader
    // with no data sees the flag when its 50 ms poll runs out.
    ~StreamReaders() {
        stop_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

  private:
    // Runs on a thread of its own. A failed connect goes straight to close, so that client never
    // adds a stream and the benchmark's wait runs to its deadline.
    void read(std::uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the whole benchmark process.
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buffer[65536];
            while (!stop_) {
                pollfd p{fd, POLLIN, 0};
                // recv runs only after poll reports something, so it cannot block past a stop
                // request. A timeout skips it and checks stop_ again; 0 (server closed) or a
                // negative result (error) ends the loop.
                if (poll(&p, 1, 50) > 0 && recv(fd, buffer, sizeof buffer, 0) <= 0) {
                    break;
                }
            }
        }
        close(fd);
    }

    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

void BM_WebDrawFrameWithoutWebView(benchmark::State& state) {
    auto data = std::make_unique<FlightData>();
    testing::NullSurface surface;
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};
    createDrawingObjects(*data, surface, window);
    flying(*data);
    // Taken after the setup, so that creating the objects does not count towards the frames.
    const std::uint64_t before = newCallCount();
    for (auto _ : state) {
        drawFrame(*data, platform, window);
        // drawFrame can leave the watchdog at -2, so each iteration puts it back to 15 and the
        // next frame starts from a running link.
        data->shell.LinkWatchdog.store(15);
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(newCallCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WebDrawFrameWithoutWebView);

void BM_WebPublishTickTenClients(benchmark::State& state) {
    auto data = std::make_unique<FlightData>();
    testing::NullSurface surface;
    FramePublisher publisher(surface);
    WebOptions options;
    WebServer server(publisher, options);
    std::string problem;
    if (!server.start(problem)) {
        state.SkipWithError(problem.c_str());
        return;
    }
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    // Drawing goes through the publisher's surface, and the drawing objects are created on that
    // same surface, not on the null surface behind it.
    DisplayPlatform platform{publisher.surface(), power, sound};
    createDrawingObjects(*data, publisher.surface(), window);
    publisher.afterTick(tickSnapshotOf(*data, std::chrono::steady_clock::now()), data->drawing);
    flying(*data);
    StreamReaders readers(server.port(), 10);
    // Every stream open before the timing starts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ticks go on while the clients connect, about 10 ms apart, so at most some 1000 before the
    // deadline. Timing starts even if fewer than ten streams opened; the streams counter shows how
    // many there were.
    while (server.counters().streams.load() < 10 && std::chrono::steady_clock::now() < deadline) {
        drawFrame(*data, platform, window);
        publisher.afterTick(tickSnapshotOf(*data, std::chrono::steady_clock::now()), data->drawing);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::uint64_t before = newCallCount();
    for (auto _ : state) {
        drawFrame(*data, platform, window);
        publisher.afterTick(tickSnapshotOf(*data, std::chrono::steady_clock::now()), data->drawing);
        data->shell.LinkWatchdog.store(15);
    }
    // Read before stop(), which keeps the shutdown's allocations out of the figure.
    const std::uint64_t allocations = newCallCount() - before;
    state.counters["streams"] = server.counters().streams.load();
    server.stop();
    // The server thread allocates for its own messages; this counts the whole
    // process, so it is an upper bound of the tick's own.
    state.counters["allocs_per_tick_all_threads"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
// Wall-clock time sets the iteration count and the reported rate, so time this thread spends
// waiting counts too, not just its CPU time.
BENCHMARK(BM_WebPublishTickTenClients)->UseRealTime();

}  // namespace
