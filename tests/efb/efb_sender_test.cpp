/*
 * Drives EfbSender against real UDP sockets on the loopback interface while the test supplies the
 * time. Most tests fill a FlightData store, pass its readings and a made-up time to tick, then
 * read what reached a LoopbackApp and count or decode the frames. Sending rates and expiry
 * therefore follow the fake clock, while waits for the kernel to deliver are bounded by real time.
 * start must succeed before the first tick. The Discovery fixture has no fixed target, so its
 * datagrams can go only to apps that announce themselves; the last test checks the announcement
 * parser alone.
 */
#include "efb/efb_sender.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "efb/gdl90_test_decoder.h"

namespace talvorn {
namespace {

using Clock = EfbSender::Clock;
using namespace std::chrono_literals;

constexpr auto deadline = 10s;

// A socket on 127.0.0.1 with a port of the kernel's choosing: a fake app.
class LoopbackApp {
  public:
    // The zeroed address leaves the port at 0, which makes bind choose a free one; getsockname
    // then reads back which. Tests can so run side by side without agreeing on port numbers.
    LoopbackApp() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackApp() { close(fd_); }
    LoopbackApp(const LoopbackApp&) = delete;
    LoopbackApp& operator=(const LoopbackApp&) = delete;

    std::uint16_t port() const { return port_; }

    void sendTo(std::uint16_t port, const std::string& text) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // Every datagram already waiting, without waiting for more.
    std::vector<std::vector<std::uint8_t>> drain() const {
        std::vector<std::vector<std::uint8_t>> got;
        std::vector<std::uint8_t> buffer(65536);
        for (;;) {
            const ssize_t n = recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            // With nothing queued recv returns -1, which ends the loop. An empty datagram returns
            // 0 and is kept as an empty entry.
            if (n < 0) {
                return got;
            }
            got.emplace_back(buffer.begin(), buffer.begin() + n);
        }
    }

    // Waits (bounded) for at least one datagram.
    bool waitForDatagram() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, static_cast<int>(std::chrono::milliseconds(deadline).count())) == 1;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

EfbEndpoint loopback(std::uint16_t port, EfbFormat format = EfbFormat::Gdl90) {
    EfbEndpoint e;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::memcpy(&e.address, &a, sizeof a);
    e.length = sizeof a;
    e.format = format;
    return e;
}

// A store in flight with a live link and a GPS fix. Longitude is west positive here, so -7.25 is
// 7.25 degrees east; 0.2 rad of roll is 11.46 degrees. Heading and display track are left for the
// tests that need them to set.
std::unique_ptr<FlightData> flyingStore() {
    auto data = std::make_unique<FlightData>();
    store(data->shell.LinkWatchdog, 13);
    store(data->attitude.rollRad, 0.2);
    data->nav.gpsFixCountdown = 200;
    data->nav.fixValid = 1;
    data->nav.lastLatDeg = 45.5;
    data->nav.lastLonDeg = -7.25;
    data->nav.altitudeFt = 1250.0;
    data->nav.fixGroundSpeedKt = 110.0;
    data->nav.fixTrackDeg = 45.0;
    return data;
}

struct Tally {
    int heartbeat = 0, ownship = 0, geo = 0, device = 0, ahrs = 0, badFrames = 0;
};

// One datagram may carry several frames. A frame that fails its check value or its escapes counts
// only as bad, so the message totals hold intact frames alone.
void count(const std::vector<std::vector<std::uint8_t>>& datagrams, Tally& t) {
    for (const auto& d : datagrams) {
        for (const auto& f : testing::splitFrames(d.data(), d.size())) {
            if (!f.crcOk || !f.escapesOk) {
                ++t.badFrames;
                continue;
            }
            t.heartbeat += testing::decodeHeartbeat(f.message) ? 1 : 0;
            t.ownship += testing::decodeOwnship(f.message) ? 1 : 0;
            t.geo += testing::decodeGeoAltitudeFt(f.message) ? 1 : 0;
            t.device += testing::decodeDeviceId(f.message) ? 1 : 0;
            t.ahrs += testing::decodeAhrs(f.message) ? 1 : 0;
        }
    }
}

// Ticks that are late or early by up to 40 ms, as a loaded machine delivers them.
TEST(EfbSender, KeepsItsRatesOnJitteryTicks) {
    LoopbackApp app;
    EfbConfig config;
    config.targets.push_back(loopback(app.port()));
    EfbSender sender(config);
    std::string problem;
    ASSERT_TRUE(sender.start(problem)) << problem;
    auto data = flyingStore();

    // The fixed seed repeats the same jitter on each run. With ticks 100 ms apart and at most 40
    // ms of shift, neighbours stay at least 20 ms apart and time never runs backwards.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitterMs(-40, 40);
    const Clock::time_point start{};
    Tally t;
    for (int tick = 0; tick < 200; ++tick) {
        sender.tick(readInstrumentReadings(*data),
                    start + std::chrono::milliseconds(100 * tick + jitterMs(random)));
        count(app.drain(), t);
    }
    count(app.drain(), t);
    EXPECT_EQ(t.badFrames, 0);
    // 200 ticks span about 20 s: once a second gives 20 messages, and once every 200 ms gives 100
    // AHRS messages. The bounds allow ten percent either way.
    for (const int slow : {t.heartbeat, t.ownship, t.geo, t.device}) {
        EXPECT_GE(slow, 18);
        EXPECT_LE(slow, 22);
    }
    EXPECT_GE(t.ahrs, 90);
    EXPECT_LE(t.ahrs, 110);
    EXPECT_EQ(sender.counts().datagramsLost, 0u);
}

TEST(EfbSender, SendsNoPositionWithoutAFixAndTextLinesToTextTargets) {
    LoopbackApp gdl90;
    LoopbackApp text;
    EfbConfig config;
    config.targets.push_back(loopback(gdl90.port()));
    config.targets.push_back(loopback(text.port(), EfbFormat::XPlane));
    EfbSender sender(config);
    std::string problem;
    ASSERT_TRUE(sender.start(problem)) << problem;
    auto data = flyingStore();
    // A run-out countdown alone removes the fix, although fixValid is still 1. The ownship message
    // still goes out, but the geo altitude is held back.
    data->nav.gpsFixCountdown = 0;
    sender.tick(readInstrumentReadings(*data), Clock::time_point{});
    ASSERT_TRUE(gdl90.waitForDatagram());
    Tally t;
    count(gdl90.drain(), t);
    EXPECT_EQ(t.heartbeat, 1);
    EXPECT_EQ(t.ownship, 1);  // position and integrity zero
    EXPECT_EQ(t.geo, 0);
    EXPECT_EQ(t.ahrs, 1);

    ASSERT_TRUE(text.waitForDatagram());
    auto lines = text.drain();
    ASSERT_EQ(lines.size(), 1u);  // no fix: attitude only
    EXPECT_EQ(std::string(lines[0].begin(), lines[0].end()), "XATTTalvorn,0.0,0.0,11.5");

    data->nav.gpsFixCountdown = 100;
    sender.tick(readInstrumentReadings(*data), Clock::time_point{} + 1s);
    ASSERT_TRUE(text.waitForDatagram());
    lines = text.drain();
    ASSERT_EQ(lines.size(), 2u);
    // The GPS line comes before the attitude line. Longitude, east positive, comes before
    // latitude; 1250 ft becomes 381.0 m and 110 kt becomes 56.6 m/s.
    EXPECT_EQ(std::string(lines[0].begin(), lines[0].end()), "XGPSTalvorn,7.2500,45.5000,381.0,45.00,56.6");

    // A magnetic heading goes out true: 10 degrees of westerly variation taken off.
    store(data->attitude.headingRad, 0.05);
    // A running waypoint countdown marks the heading as magnetic. 0.05 rad is 2.86 degrees; less
    // 10 it is -7.14, which wraps to 352.86 and prints as 352.9.
    data->nav.waypointCountdown = 100;
    data->nav.magVariationDeg = 10.0;
    data->nav.rmcSpeedKt = 100.0;
    sender.tick(readInstrumentReadings(*data), Clock::time_point{} + 2s);
    ASSERT_TRUE(text.waitForDatagram());
    lines = text.drain();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::string(lines[1].begin(), lines[1].end()), "XATTTalvorn,352.9,0.0,11.5");
}

// Right after calibration the AHRS message has an attitude but no heading;
// the heading comes once the estimator has taken the GPS track.
TEST(EfbSender, HeadingIsInvalidUntilItFollowsTheTrack) {
    LoopbackApp app;
    EfbConfig config;
    config.targets.push_back(loopback(app.port()));
    EfbSender sender(config);
    std::string problem;
    ASSERT_TRUE(sender.start(problem)) << problem;
    auto data = flyingStore();
    store(data->attitude.headingRad, 0.01);
    store(data->display.gpsTrackRad, 1.5 * std::numbers::pi);
    const auto ahrsAt = [&](Clock::time_point at) {
        sender.tick(readInstrumentReadings(*data), at);
        EXPECT_TRUE(app.waitForDatagram());
        std::optional<testing::Ahrs> found;
        for (const auto& d : app.drain()) {
            for (const auto& f : testing::splitFrames(d.data(), d.size())) {
                if (const auto a = testing::decodeAhrs(f.message)) {
                    found = a;
                }
            }
        }
        return found.value_or(testing::Ahrs{});
    };
    auto a = ahrsAt(Clock::time_point{});
    EXPECT_TRUE(a.rollTenths.has_value());
    EXPECT_FALSE(a.headingTenths.has_value());
    store(data->attitude.headingRad, 1.5 * std::numbers::pi);
    // The next AHRS message is due 200 ms after the first; an earlier time would leave nothing to
    // wait for.
    a = ahrsAt(Clock::time_point{} + 200ms);
    EXPECT_EQ(a.headingTenths, 2700);
}

// A peer that never reads, and one where nothing listens: every tick still
// returns and every datagram is either sent or counted lost.
TEST(EfbSender, AFullOrUnreachableTargetLosesDatagramsOnly) {
    const int sink = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int small = 1;
    setsockopt(sink, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(sink, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(sink, reinterpret_cast<sockaddr*>(&address), &length);
    std::uint16_t unusedPort = 0;
    {
        // Opened only to learn a port number: once the scope closes the socket, nothing listens
        // there, and on loopback that may come back as an error on a later send.
        LoopbackApp closed;
        unusedPort = closed.port();
    }
    EfbConfig config;
    config.targets.push_back(loopback(ntohs(address.sin_port)));
    config.targets.push_back(loopback(unusedPort));
    EfbSender sender(config);
    std::string problem;
    ASSERT_TRUE(sender.start(problem)) << problem;
    auto data = flyingStore();
    // Exact 100 ms steps without jitter make the totals exact: 2000 ticks are 200 s, which hold
    // 1000 AHRS datagrams for each of the two targets. The once-a-second messages must share those
    // datagrams, or the sum would be higher.
    for (int tick = 0; tick < 2000; ++tick) {
        sender.tick(readInstrumentReadings(*data),
                    Clock::time_point{} + std::chrono::milliseconds(100 * tick));
    }
    // Each 200 ms one AHRS datagram per target; nothing else changes the count.
    EXPECT_EQ(sender.counts().datagramsSent + sender.counts().datagramsLost, 2u * 1000u);
    close(sink);
}

std::string announcement(std::uint16_t port) {
    return R"({"App":"FakeFlight","GDL90":{"port":)" + std::to_string(port) + "}}";
}

// A sender with discovery on and no fixed targets. The time in now_ only moves forward, and both
// the tests and tickUntil advance it.
class Discovery : public ::testing::Test {
  protected:
    void SetUp() override {
        config_.discovery = true;
        sockaddr_in any{};
        any.sin_family = AF_INET;
        // Loopback limits the listener to this machine, and port 0 lets the kernel pick the port,
        // which the tests ask for through discoveryListenPort.
        any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::memcpy(&config_.discoveryBind.address, &any, sizeof any);
        config_.discoveryBind.length = sizeof any;
        sender_ = std::make_unique<EfbSender>(config_);
        std::string problem;
        ASSERT_TRUE(sender_->start(problem)) << problem;
        ASSERT_NE(sender_->discoveryListenPort(), 0);
    }

    // Ticks 100 ms of fake time apart until the condition holds, for at most
    // the real-time deadline.
    template <typename Condition>
    bool tickUntil(Condition condition) {
        const auto stop = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < stop) {
            // An announcement arrives in real time, so ticks repeat with a 1 ms pause until it is
            // seen. Each pass moves fake time by 100 ms, so a long wait can add up to many fake
            // seconds and outlast a target's silence limit. On return now_ lies one step past the
            // last tick.
            sender_->tick(readInstrumentReadings(*data_), now_);
            now_ += 100ms;
            if (condition()) {
                return true;
            }
            usleep(1000);
        }
        return false;
    }

    EfbConfig config_;
    std::unique_ptr<EfbSender> sender_;
    std::unique_ptr<FlightData> data_ = flyingStore();
    Clock::time_point now_{};
};

TEST_F(Discovery, AnAnnouncingAppGetsDatagramsUntilItFallsSilent) {
    LoopbackApp app;
    app.sendTo(sender_->discoveryListenPort(), announcement(app.port()));
    ASSERT_TRUE(tickUntil([&] { return sender_->discoveredTargets() == 1; }));
    sender_->tick(readInstrumentReadings(*data_), now_ += 1s);
    ASSERT_TRUE(app.waitForDatagram());
    Tally t;
    count(app.drain(), t);
    EXPECT_GE(t.heartbeat, 1);
    EXPECT_GE(t.ahrs, 1);
    EXPECT_EQ(t.badFrames, 0);

    // Announcing again keeps it; a repeat is one target, not two.
    for (int i = 0; i < 5; ++i) {
        // Five rounds add 100 s, well over the silence limit, so the target stays only because
        // announcements renew it.
        now_ += 20s;
        app.sendTo(sender_->discoveryListenPort(), announcement(app.port()));
        const auto taken = sender_->counts().announcementsTaken;
        // The target already exists, so waiting for discoveredTargets would succeed at once
        // without the repeat having been read. The count of taken announcements shows that it was.
        ASSERT_TRUE(tickUntil([&] { return sender_->counts().announcementsTaken > taken; }));
        EXPECT_EQ(sender_->discoveredTargets(), 1u);
    }

    // 31 s without an announcement is past the limit. A targetsDropped of 1 also shows that no
    // target was dropped and added again during the repeats above.
    now_ += 31s;
    sender_->tick(readInstrumentReadings(*data_), now_);
    EXPECT_EQ(sender_->discoveredTargets(), 0u);
    EXPECT_EQ(sender_->counts().targetsDropped, 1u);
    app.drain();
    const auto sent = sender_->counts().datagramsSent;
    for (int i = 0; i < 20; ++i) {
        sender_->tick(readInstrumentReadings(*data_), now_ += 100ms);
    }
    EXPECT_EQ(sender_->counts().datagramsSent, sent);
}

TEST_F(Discovery, MalformedAndOversizedAnnouncementsAreIgnored) {
    LoopbackApp app;
    const std::string port = std::to_string(app.port());
    // Several entries carry the app's real port, so accepting one would add a live target. They
    // break the format in separate ways: wrong types, ports outside 1 to 65535 or fractional, an
    // array around the object, text after it, and excess length or nesting.
    const std::vector<std::string> bad = {
        "",
        "not json",
        "{",
        R"({"App":"X"})",
        R"({"App":"X","GDL90":4000})",
        R"({"App":"X","GDL90":{"port":"4000"}})",
        R"({"App":"X","GDL90":{"port":0}})",
        R"({"App":"X","GDL90":{"port":65536}})",
        R"({"App":"X","GDL90":{"port":4000.5}})",
        R"({"App":7,"GDL90":{"port":)" + port + "}}",
        R"([{"GDL90":{"port":)" + port + "}}]",
        R"({"GDL90":{"port":)" + port + "}} trailing",
        R"({"App":"X","GDL90":{"port":)" + port + R"(},"pad":")" + std::string(1100, 'x') + "\"}",
        std::string(2000, '['),
    };
    for (const std::string& text : bad) {
        app.sendTo(sender_->discoveryListenPort(), text);
    }
    // Each datagram must count exactly once, the empty one included.
    ASSERT_TRUE(tickUntil([&] { return sender_->counts().announcementsIgnored == bad.size(); }));
    EXPECT_EQ(sender_->discoveredTargets(), 0u);
    EXPECT_EQ(sender_->counts().announcementsTaken, 0u);

    // The listener still works afterwards.
    app.sendTo(sender_->discoveryListenPort(), R"({"GDL90":{"port":)" + port + "}}");
    ASSERT_TRUE(tickUntil([&] { return sender_->discoveredTargets() == 1; }));
}

// Members that are not needed are skipped, and a missing App leaves the name empty. A control
// character turns into a question mark, a long name is cut to 31 characters, and a name that is
// not valid UTF-8 refuses the whole announcement.
TEST(DiscoveryParser, ReadsPortAndApp) {
    struct Case {
        const char* text;
        bool ok;
        std::uint16_t port;
        const char* app;
    } cases[] = {
        {R"({"App":"ForeFlight","GDL90":{"port":4000}})", true, 4000, "ForeFlight"},
        {R"( { "GDL90" : { "port" : 4001 , "extra":[1,2] }, "other":null } )", true, 4001, ""},
        {R"({"App":"Tab\u0001le","GDL90":{"port":1}})", true, 1, "Tab?le"},
        {R"({"App":"A very long application name that goes on","GDL90":{"port":65535}})", true, 65535,
         "A very long application name th"},
        {R"({"App":"X","GDL90":{"port":-1}})", false, 0, ""},
        {R"({"App":"X","GDL90":{}})", false, 0, ""},
        {"{\"App\":\"\xff\xfe\",\"GDL90\":{\"port\":4000}}", false, 0, ""},
    };
    for (const Case& c : cases) {
        DiscoveryAnnouncement a;
        EXPECT_EQ(parseDiscoveryAnnouncement(c.text, std::strlen(c.text), a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a.port, c.port) << c.text;
            EXPECT_STREQ(a.app.data(), c.app) << c.text;
        }
    }
    // The whole datagram is the object: white space may follow, nothing else,
    // not even after a NUL.
    const std::string object = R"({"GDL90":{"port":4000}})";
    // The lengths passed to std::string keep the NUL bytes, at which a plain C string would end.
    // In the last entry the NUL stands inside the object.
    const struct {
        std::string text;
        bool ok;
    } endings[] = {
        {object + " \r\n\t", true},
        {object + std::string("\0junk", 5), false},
        {object + std::string(1, '\0'), false},
        {std::string("{\0", 2) + object.substr(1), false},
    };
    for (const auto& e : endings) {
        DiscoveryAnnouncement a;
        EXPECT_EQ(parseDiscoveryAnnouncement(e.text.data(), e.text.size(), a), e.ok) << e.text.size();
    }
    // The length bounds the text: what follows is not read.
    const std::string padded = R"({"GDL90":{"port":4000}})" + std::string("garbage");
    DiscoveryAnnouncement a;
    // The trailing word has 7 letters, so size minus 7 ends exactly at the closing brace.
    EXPECT_TRUE(parseDiscoveryAnnouncement(padded.data(), padded.size() - 7, a));
}

}  // namespace
}  // namespace talvorn
