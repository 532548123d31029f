// A receiver on its own port, played by a pseudo-terminal: the line is set
// to the asked speed, raw; the NMEA arrives in the ring; a receiver that goes
// away and comes back is said once each way.
#include "gps/serial_receiver_source.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "gps/gps_options.h"
#include "support/deadline_wait.h"
#include "support/pseudo_terminal_pair.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

using Clock = std::chrono::steady_clock;

bool eventually(const std::function<bool()>& condition, double limitS = 20.0) {
    return ::talvorn::testing::waitUntil(condition, ::talvorn::testing::seconds(limitS),
                                         std::chrono::milliseconds(10));
}

std::string ringText(GpsRing& ring) {
    std::string out;
    std::uint8_t byte = 0;
    while (takeGpsByte(ring, byte)) {
        out += static_cast<char>(byte);
    }
    return out;
}

const std::string log =
    "$GPGGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n"
    "$GPRMC,101530.00,A,4530.600,N,00715.300,E,095.5,271.0,150602,002.5,E,A*00\r\n";

TEST(SerialReceiverSource, RunsAtEverySpeedTheOptionsTakeAndNoOther) {
    for (const std::uint32_t baud : gpsBaudRates) {
        unsigned speed = 0;
        EXPECT_TRUE(receiverSpeed(baud, speed)) << baud;
    }
    for (const std::uint32_t baud : {0u, 1200u, 2400u, 460800u}) {
        unsigned speed = 0;
        EXPECT_FALSE(receiverSpeed(baud, speed)) << baud;
    }
}

TEST(SerialReceiverSource, ReadsRawAtTheAskedSpeed) {
    for (const std::uint32_t baud : {4800u, 115200u}) {
        SCOPED_TRACE(baud);
        testing::PseudoTerminalPair pty;
        ASSERT_GE(pty.master, 0);
        auto ring = std::make_unique<GpsRing>();
        SerialReceiverSource source(*ring, pty.slaveName, baud, nullptr);
        ASSERT_TRUE(source.start());
        ASSERT_TRUE(eventually([&] { return source.connections.load() == 1; }));

        termios line{};
        ASSERT_EQ(tcgetattr(pty.slave, &line), 0);
        unsigned expected = 0;
        ASSERT_TRUE(receiverSpeed(baud, expected));
        EXPECT_EQ(cfgetispeed(&line), static_cast<speed_t>(expected));
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
        EXPECT_EQ(line.c_iflag & (ICRNL | IXON), 0u);

        ASSERT_EQ(write(pty.master, log.data(), log.size()), static_cast<ssize_t>(log.size()));
        std::string seen;
        EXPECT_TRUE(eventually([&] {
            seen += ringText(*ring);
            return seen == log;
        })) << seen;
        source.stop();
    }
}

TEST(SerialReceiverSource, LostReceiverIsSaidOnceAndRetried) {
    auto pty = std::make_unique<testing::PseudoTerminalPair>();
    ASSERT_GE(pty->master, 0);
    // The receiver is reached through a link of the test's own: once the
    // pseudo-terminal is gone its number may go to another test's, but the
    // link goes with it, as a device node does when a receiver is unplugged.
    const testing::TempFolder folder("gps");
    const std::string name = folder / "gps-receiver";
    ASSERT_EQ(symlink(pty->slaveName, name.c_str()), 0);
    std::FILE* messages = std::tmpfile();
    auto ring = std::make_unique<GpsRing>();
    SerialReceiverSource source(*ring, name, 9600, messages);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(eventually([&] { return source.connections.load() == 1; }));
    pty.reset();  // unplugged: the device is gone
    std::remove(name.c_str());
    EXPECT_TRUE(eventually([&] { return source.failures.load() >= 3; }));
    source.stop();
    std::fflush(messages);
    std::rewind(messages);
    char text[512] = {};
    const std::size_t got = std::fread(text, 1, sizeof text - 1, messages);
    std::fclose(messages);
    const std::string said(text, got);
    EXPECT_EQ(said, "talvorn: the GPS receiver '" + name + "' went away; trying again every second\n");
}

TEST(SerialReceiverSource, StopsPromptlyWhileReading) {
    testing::PseudoTerminalPair pty;
    auto ring = std::make_unique<GpsRing>();
    SerialReceiverSource source(*ring, pty.slaveName, 38400, nullptr);
    ASSERT_TRUE(source.start());
    ASSERT_TRUE(eventually([&] { return source.connections.load() == 1; }));
    const auto before = Clock::now();
    source.stop();
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(2));
}

}  // namespace
}  // namespace talvorn
