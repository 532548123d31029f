// The instrument with the aided estimator, headless against its simulated
// module in a steep turn: the EFB output and the web view show its bank.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "efb/gdl90_test_decoder.h"
#include "support/e2e_support.h"

namespace talvorn::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

double sinceS(SteadyClock::time_point start) {
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

struct Sample {
    double atS;
    double bankDeg;
};

int loopbackSocket(int type, std::uint16_t& port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// The bank in /state.json, or NaN when the view does not answer in time.
double webBankDeg(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        const std::string request =
            "GET /state.json HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char buffer[4096];
            const auto end = SteadyClock::now() + std::chrono::seconds(5);
            while (SteadyClock::now() < end) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 200) != 1) {
                    continue;
                }
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    break;
                }
                reply.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    close(fd);
    const std::string key = "\"rollRad\":";
    const std::size_t at = reply.find(key);
    if (at == std::string::npos) {
        return std::nan("");
    }
    return std::strtod(reply.c_str() + at + key.size(), nullptr) * 57.29577951308232;
}

// The turns flight banks 45 degrees at 34 s of its clock and holds it for
// half a minute; the module's clock starts some 5 s into the run, after the
// wake-up. The specified turn model shows about 51 degrees there.
TEST(AidedEndToEnd, EfbAndWebViewShowTheAidedBankInASteadyTurn) {
    TempFolder dir;
    mkdir((dir / "run").c_str(), 0700);
    std::uint16_t efbPort = 0;
    const int efb = loopbackSocket(SOCK_DGRAM, efbPort);
    std::uint16_t webPort = 0;
    close(loopbackSocket(SOCK_STREAM, webPort));
    Child child;
    const auto start = SteadyClock::now();
    const double runS = 50.0;
    ASSERT_TRUE(child.start(
        {TALVORN_PROGRAM, "--headless", "--simulate", "--scenario", "turns", "--seconds",
         std::to_string(runS), "--estimator", "aided", "--efb", "127.0.0.1:" + std::to_string(efbPort),
         "--serve", "127.0.0.1:" + std::to_string(webPort)},
        {"HOME=" + dir.path, "XDG_RUNTIME_DIR=" + (dir / "run"), "XDG_CONFIG_HOME=" + (dir / "config")},
        dir / "out.txt", dir / "err.txt"));

    std::vector<Sample> web;
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done.load()) {
            if (sinceS(start) > runS - 12.0) {
                const double bank = webBankDeg(webPort);
                web.push_back({sinceS(start), bank});
            }
            pollfd none{-1, 0, 0};
            poll(&none, 0, 250);  // paces the requests; nothing is waited for
        }
    });

    std::vector<Sample> ahrs;
    std::vector<std::uint8_t> buffer(65536);
    while (child.running() && sinceS(start) < 120.0) {
        pollfd p{efb, POLLIN, 0};
        if (poll(&p, 1, 200) != 1) {
            continue;
        }
        const ssize_t n = recv(efb, buffer.data(), buffer.size(), MSG_DONTWAIT);
        for (const ReceivedFrame& f : splitFrames(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0)) {
            if (const auto a = decodeAhrs(f.message); a && a->rollTenths) {
                ahrs.push_back({sinceS(start), *a->rollTenths / 10.0});
            }
        }
    }
    done = true;
    poller.join();
    close(efb);
    EXPECT_EQ(child.wait(60.0), 0) << readFile(dir / "err.txt");

    // The last 6 s of the run lie well inside the steady turn.
    for (const auto* samples : {&ahrs, &web}) {
        int inTurn = 0;
        for (const Sample& s : *samples) {
            if (s.atS >= runS - 6.0 && s.atS < runS && std::isfinite(s.bankDeg)) {
                ++inTurn;
                EXPECT_NEAR(std::fabs(s.bankDeg), 45.0, 1.0) << "at " << s.atS << " s";
            }
        }
        EXPECT_GE(inTurn, 5);
    }
}

}  // namespace
}  // namespace talvorn::testing
