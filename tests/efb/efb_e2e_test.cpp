// The real instrument, headless with its simulated module, sending to a
// receiver on loopback; every frame decoded by the independent receiver.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "efb/gdl90_test_decoder.h"
#include "support/e2e_support.h"

namespace talvorn::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Datagram {
    double atS = 0.0;  // since the program started
    std::vector<std::uint8_t> bytes;
};

class LoopbackReceiver {
  public:
    LoopbackReceiver() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        // The port is left at 0, so the system picks a free one at bind; getsockname then reads
        // back which one it was. This lets several runs work side by side.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Asks for 4 MiB, so that bursts wait in the queue rather than being dropped while the
        // test is busy.
        const int big = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ~LoopbackReceiver() { close(fd_); }
    // The object owns the descriptor; a copy would close it a second time.
    LoopbackReceiver(const LoopbackReceiver&) = delete;
    LoopbackReceiver& operator=(const LoopbackReceiver&) = delete;

    std::uint16_t port() const { return port_; }
    int fd() const { return fd_; }

    // Everything that arrives while the child runs, bounded by limitS.
    std::vector<Datagram> collect(Child& child, SteadyClock::time_point start, double limitS) const {
        std::vector<Datagram> got;
        std::vector<std::uint8_t> buffer(65536);
        const auto end = start + std::chrono::duration<double>(limitS);
        while (SteadyClock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            // The child is looked at only when 200 ms pass without a datagram. What it sent just
            // before it ended is therefore still read before the loop stops.
            if (poll(&p, 1, 200) == 1) {
                // Does not block even if the datagram that poll announced is gone by now, so the
                // time limit holds.
                const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) {
                    got.push_back({std::chrono::duration<double>(SteadyClock::now() - start).count(),
                                   std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n)});
                }
            } else if (!child.running()) {
                break;
            }
        }
        return got;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

struct Decoded {
    double atS;
    std::vector<std::uint8_t> message;
};

// Splits datagrams into frames and gives each frame the arrival time of its datagram. Frames with
// a wrong checksum or escape are left out and added to badFrames, which is not reset here, so the
// caller starts it at 0.
std::vector<Decoded> framesOf(const std::vector<Datagram>& datagrams, int& badFrames) {
    std::vector<Decoded> frames;
    for (const Datagram& d : datagrams) {
        for (const ReceivedFrame& f : splitFrames(d.bytes.data(), d.bytes.size())) {
            if (!f.crcOk || !f.escapesOk) {
                ++badFrames;
                continue;
            }
            frames.push_back({d.atS, f.message});
        }
    }
    return frames;
}

template <typename Decoder>
int countBetween(const std::vector<Decoded>& frames, Decoder decode, double fromS, double toS) {
    int n = 0;
    for (const Decoded& f : frames) {
        // The window includes fromS but not toS, so a frame on the border of two adjoining windows
        // counts once. The decoder serves only as a yes or no: is this message of its kind?
        n += (f.atS >= fromS && f.atS < toS && decode(f.message)) ? 1 : 0;
    }
    return n;
}

// A home, config and runtime folder of the run's own, so runs side by side
// never meet in the single-instance lock.
std::vector<std::string> isolatedEnv(const TempFolder& dir) {
    mkdir((dir / "run").c_str(), 0700);
    return {"HOME=" + dir.path, "XDG_RUNTIME_DIR=" + (dir / "run"), "XDG_CONFIG_HOME=" + (dir / "config")};
}

std::string freePort() {
    // The probe closes its socket on return, which frees the port number for the program to bind.
    LoopbackReceiver probe;
    return std::to_string(probe.port());
}

// One run covers the rates, the framing, and the attitude's validity through
// calibration, a cable pulled for 5 s and the recalibration after it.
TEST(EfbEndToEnd, RatesFramingAndAttitudeValidityThroughACablePull) {
    TempFolder dir;
    LoopbackReceiver receiver;
    Child child;
    const auto start = SteadyClock::now();
    ASSERT_TRUE(child.start({TALVORN_PROGRAM, "--headless", "--simulate", "--seconds", "50", "--fault",
                             "cable@25+5", "--efb", "127.0.0.1:" + std::to_string(receiver.port())},
                            isolatedEnv(dir), dir / "out.txt", dir / "err.txt"));
    const std::vector<Datagram> datagrams = receiver.collect(child, start, 120.0);
    EXPECT_EQ(child.wait(60.0), 0) << readFile(dir / "err.txt");
    ASSERT_FALSE(datagrams.empty());

    int bad = 0;
    const std::vector<Decoded> frames = framesOf(datagrams, bad);
    EXPECT_EQ(bad, 0);
    for (const Decoded& f : frames) {
        const bool known = decodeHeartbeat(f.message) || decodeOwnship(f.message) ||
                           decodeGeoAltitudeFt(f.message) || decodeDeviceId(f.message) ||
                           decodeAhrs(f.message);
        EXPECT_TRUE(known) << "message ID " << int(f.message.at(0)) << " of " << f.message.size() << " bytes";
    }

    // 20 s from the first datagram: 1 Hz and 5 Hz within 10 %.
    const double from = datagrams.front().atS + 1.0;
    const double to = from + 20.0;
    const int heartbeats = countBetween(frames, decodeHeartbeat, from, to);
    const int devices = countBetween(frames, decodeDeviceId, from, to);
    const int ahrs = countBetween(frames, decodeAhrs, from, to);
    EXPECT_GE(heartbeats, 18);
    EXPECT_LE(heartbeats, 22);
    EXPECT_GE(devices, 18);
    EXPECT_LE(devices, 22);
    EXPECT_GE(ahrs, 90);
    EXPECT_LE(ahrs, 110);

    // Ownship once a second throughout, with or without a fix; geometric
    // altitude once a second once the fix shows.
    const int ownships = countBetween(frames, decodeOwnship, from, to);
    EXPECT_GE(ownships, 18);
    EXPECT_LE(ownships, 22);
    double firstFix = -1.0;
    int fixes = 0;
    for (const Decoded& f : frames) {
        if (const auto o = decodeOwnship(f.message)) {
            EXPECT_EQ(o->callsign, "TALVORN ");
            EXPECT_EQ(o->latDeg == 0.0, o->nic == 0);
            if (firstFix < 0.0 && o->nic != 0) {
                firstFix = f.atS;
            }
            fixes += o->nic != 0 && f.atS < firstFix + 10.0 ? 1 : 0;
        }
    }
    ASSERT_GE(firstFix, 0.0) << "no ownship report with a fix";
    const int altitudes = countBetween(frames, decodeGeoAltitudeFt, firstFix, firstFix + 10.0);
    EXPECT_GE(altitudes, 9);
    EXPECT_LE(altitudes, 11);
    EXPECT_EQ(altitudes, fixes);

    // Validity as a sequence of runs: invalid while calibrating, valid,
    // invalid after the pull, valid again after recalibrating.
    std::vector<bool> runs;
    int headings = 0;
    for (const Decoded& f : frames) {
        if (const auto a = decodeAhrs(f.message)) {
            const bool valid = a->rollTenths.has_value();
            EXPECT_EQ(valid, a->pitchTenths.has_value());
            // The heading comes a little after the attitude, once it follows the GPS track.
            EXPECT_TRUE(valid || !a->headingTenths.has_value());
            if (valid) {
                EXPECT_LE(std::abs(*a->rollTenths), 1800);
                EXPECT_LE(std::abs(*a->pitchTenths), 900);
            }
            if (a->headingTenths) {
                EXPECT_GE(*a->headingTenths, 0);
                EXPECT_LT(*a->headingTenths, 3600);
                ++headings;
            }
            EXPECT_EQ(a->indicatedAirspeed, 0xFFFF);
            if (runs.empty() || runs.back() != valid) {
                runs.push_back(valid);
            }
        }
    }
    EXPECT_EQ(runs, (std::vector<bool>{false, true, false, true}));
    EXPECT_GT(headings, 0);

    // The heartbeat says whether a fix is shown; it is at some point.
    bool positionValid = false;
    for (const Decoded& f : frames) {
        if (const auto h = decodeHeartbeat(f.message)) {
            EXPECT_TRUE(h->uatInitialised);
            positionValid = positionValid || h->gpsPositionValid;
        }
    }
    EXPECT_TRUE(positionValid);
    EXPECT_NE(readFile(dir / "out.txt").find("MESSAGE"), std::string::npos)
        << "the pulled cable was not reported";
}

// A fake app announcing itself to the program's discovery port gets GDL 90.
TEST(EfbEndToEnd, AnAnnouncingAppIsFound) {
    TempFolder dir;
    LoopbackReceiver app;
    const std::string discovery = freePort();
    Child child;
    const auto start = SteadyClock::now();
    ASSERT_TRUE(child.start({TALVORN_PROGRAM, "--headless", "--simulate", "--seconds", "8", "--efb", "auto",
                             "--efb-discovery", "127.0.0.1:" + discovery},
                            isolatedEnv(dir), dir / "out.txt", dir / "err.txt"));
    const std::string text = R"({"App":"FakeFlight","GDL90":{"port":)" + std::to_string(app.port()) + "}}";
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(discovery)));
    // Announce every 500 ms (the program may not be listening yet) until a datagram comes back.
    bool heard = false;
    while (!heard && child.running() && SteadyClock::now() - start < std::chrono::seconds(30)) {
        sendto(app.fd(), text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd p{app.fd(), POLLIN, 0};
        heard = poll(&p, 1, 500) == 1;
    }
    ASSERT_TRUE(heard) << readFile(dir / "err.txt");
    std::vector<std::uint8_t> buffer(65536);
    const ssize_t n = recv(app.fd(), buffer.data(), buffer.size(), 0);
    ASSERT_GT(n, 0);
    int bad = 0;
    const auto frames = framesOf({{0.0, std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n)}}, bad);
    EXPECT_EQ(bad, 0);
    EXPECT_FALSE(frames.empty());
    EXPECT_EQ(child.wait(60.0), 0) << readFile(dir / "err.txt");
}

}  // namespace
}  // namespace talvorn::testing
