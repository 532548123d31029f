/*
 * The serial link runs here over a pseudo-terminal: the test plays the module at the master end,
 * while the link opens the slave end through the POSIX port and reads it on its own thread. The
 * tests wait for conditions on FlightData and on counters, since the reader's progress shows only
 * there. The rates and tilts, which are read without load, are looked at only after stopLink has
 * ended the reader.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

#include "link/serial_link.h"
#include "posix/posix_serial_port.h"
#include "serial_link_fakes.h"
#include "support/deadline_wait.h"
#include "support/forwarding_fake_port.h"
#include "support/pseudo_terminal_pair.h"

namespace talvorn {
namespace {

namespace fake = ::talvorn::testing;
using fake::Bytes;

using Pty = ::talvorn::testing::PseudoTerminalPair;

bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, so done advances by what was taken. An
        // interrupted call took nothing and is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

TEST(LinkOverPty, FramesOnTheLineCalibrateAndRefreshTheWatchdog) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    PosixSerialPort port(pty.slaveName);
    fake::BurstSkippingSleeper sleeper;
    FlightData data;
    SensorLink link{data, port, sleeper};
    ASSERT_TRUE(openPort(link));
    ASSERT_TRUE(startReader(link));

    // Ten frames more than the 800 of calibration, so LinkWatchdog gets set. Each frame brings
    // three GPS bytes that are not 0xFF, hence the wait for 2430. GPS slots come last in a frame,
    // so by then its words and battery are in as well.
    const std::int32_t frames = 810;
    const std::array<std::uint8_t, 8> gps{'$', 'G', 'P', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(writeAll(pty.master, fake::levelFrames(frames, 177, gps)));
    EXPECT_TRUE(fake::waitUntil([&] { return data.link.gpsRing.writeIndex.load() == frames * 3; }));
    EXPECT_EQ(load(data.shell.LinkWatchdog), 15);

    EXPECT_TRUE(stopLink(link));
    EXPECT_EQ(load(data.link.moduleBattery), 177);
    EXPECT_EQ(data.link.gpsRing.data[0].load(), '$');
    EXPECT_EQ(data.link.gpsRing.data[1].load(), 'G');
    EXPECT_EQ(data.link.gpsRing.data[2].load(), 'P');
    // At rest and level: calibrated rates and tilts are exactly zero.
    EXPECT_EQ(data.link.rollRate, 0.0);
    EXPECT_EQ(data.link.pitchRate, 0.0);
    EXPECT_EQ(data.link.yawRate, 0.0);
    EXPECT_EQ(data.link.pitchTilt, 0.0);
    EXPECT_EQ(data.link.rollTilt, 0.0);
}

TEST(LinkOverPty, WakeUpBurstAndKeepAliveBytesReachTheModule) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    PosixSerialPort port(pty.slaveName);
    fake::BurstSkippingSleeper sleeper;
    FlightData data;
    SensorLink link{data, port, sleeper};

    ASSERT_TRUE(openPort(link));
    // One skipped 50 ms pause for each burst byte. Reading the burst here leaves the reader's own
    // keep-alive bytes for the second readCount.
    EXPECT_EQ(sleeper.skipped.load(), 100);
    EXPECT_EQ(fake::readCount(pty.master, 100), Bytes(100, 0xAA));

    ASSERT_TRUE(startReader(link));
    EXPECT_EQ(fake::readCount(pty.master, 5), Bytes(5, 0xAA));
    EXPECT_TRUE(stopLink(link));
}

TEST(LinkOverPty, PulledCableFailsReadsAndWritesAndStopStillReturns) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    PosixSerialPort real(pty.slaveName);
    fake::ForwardingFakePort port(real);
    fake::BurstSkippingSleeper sleeper;
    FlightData data;
    SensorLink link{data, port, sleeper};
    ASSERT_TRUE(openPort(link));
    ASSERT_TRUE(startReader(link));

    ASSERT_TRUE(writeAll(pty.master, fake::levelFrames(100, 177)));
    EXPECT_TRUE(fake::waitUntil([&] { return load(data.link.moduleBattery) == 177; }));
    EXPECT_EQ(port.failedReads.load(), 0);
    pty.closeMaster();

    // The reader keeps looping when its calls fail, so both counts go on rising until stopLink
    // ends it.
    EXPECT_TRUE(fake::waitUntil([&] { return port.failedReads >= 1000 && port.failedWrites >= 100; }));
    EXPECT_TRUE(stopLink(link));
    EXPECT_FALSE(link.readerThread.joinable());
    // 100 frames are too few to finish calibration, so the watchdog stays at 0.
    EXPECT_EQ(load(data.shell.LinkWatchdog), 0);
}

}  // namespace
}  // namespace talvorn
