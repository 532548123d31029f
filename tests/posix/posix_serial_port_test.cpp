/*
 * Plays the sensor module on the master side of a pseudo-terminal while PosixSerialPort opens the
 * slave side as "COM1:", so bytes, settings and hang-ups can be tried without hardware. Many tests
 * open a line through openComOne, act on the port and close it again. The port's handle is also a
 * file descriptor, which lets them inspect the terminal directly with fcntl and tcgetattr. Others
 * count descriptors, share one terminal between two ports or run in a child process.
 */
#include "posix/posix_serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/deadline_wait.h"
#include "support/pseudo_terminal_pair.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

using Pty = ::talvorn::testing::PseudoTerminalPair;

// The settings the link asks for: 115200 8N1, binary, DTR and RTS raised.
SerialLineSettings sensorLine() {
    return SerialLineSettings{115200, 0x1091, 8, serialParityNone, serialStopBitsOne};
}

// "COM1:" opened on a fresh pseudo-terminal, the test playing the module on
// its master.
struct OpenPort {
    // The order of the members matters. port is built from pty.slaveName, so pty has to come
    // first, and the tests unpack the three by position with structured bindings.
    Pty pty;
    PosixSerialPort port{pty.slaveName};
    PortHandle handle = noPortHandle;
};

// Opens `line.port`, with the sensor line's settings when `sensorSettings`.
void openComOne(OpenPort& line, bool sensorSettings) {
    // A failed ASSERT returns from this function only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_GE(line.pty.master, 0);
    ASSERT_TRUE(line.port.open("COM1:", line.handle));
    if (sensorSettings) {
        ASSERT_TRUE(line.port.setLineSettings(line.handle, sensorLine()));
    }
}

// Counts the entries of /proc/self/fd, among them "." and ".." and the descriptor opendir itself
// uses. The total is too high by that fixed amount, so only the difference between two calls means
// anything.
int openDescriptors() {
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr) {
        ++count;
    }
    if (dir != nullptr) {
        closedir(dir);
    }
    return count;
}

// Reads one byte through the port, waiting a bounded while for it to arrive.
bool receiveByte(PosixSerialPort& port, PortHandle handle, std::uint8_t& byte) {
    bool failed = false;
    const bool arrived = testing::waitUntil([&] {
        std::int32_t bytesRead = 0;
        failed = !port.readByte(handle, byte, bytesRead);
        // A failed read ends the wait too, so a dead line is not polled until the deadline. A
        // successful read with bytesRead 0 means nothing has arrived yet, and the polling goes on.
        return failed || bytesRead == 1;
    });
    return arrived && !failed;
}

TEST(PosixSerialPort, OpensComOneAsARawNonBlockingTerminal) {
    OpenPort line;
    ASSERT_NO_FATAL_FAILURE(openComOne(line, false));
    // These names refer to the members of line and are not copies, so handle is the one openComOne
    // filled in.
    auto& [pty, port, handle] = line;
    ASSERT_GE(handle, 0);
    EXPECT_EQ(isatty(handle), 1);
    const int status = fcntl(handle, F_GETFL);
    EXPECT_EQ(status & O_ACCMODE, O_RDWR);
    EXPECT_NE(status & O_NONBLOCK, 0);
    // Close-on-exec keeps a program started from this process from inheriting the line and holding
    // it open.
    EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);

    ASSERT_TRUE(port.setLineSettings(handle, sensorLine()));
    ASSERT_TRUE(port.setTimeouts(handle, SerialTimeouts{serialIntervalMax, 0, 0, 0, 0}));
    termios t{};
    ASSERT_EQ(tcgetattr(handle, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CREAD turns the receiver on, and CLOCAL makes the terminal ignore the modem status lines.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    // Flags such as these change or swallow binary data: ICRNL turns 0x0D into 0x0A, IXON takes
    // 0x11 and 0x13 as flow control, and ISTRIP clears the top bit.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | PARMRK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // With VMIN 1 a non-blocking read of an empty line fails with EAGAIN, while a hung-up line
    // reads as 0 bytes. With VMIN 0 an empty line could read as 0 bytes as well, and the two would
    // look alike.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_TRUE(port.close(handle));
}

TEST(PosixSerialPort, LineSettingsRoundTripThroughTheTerminal) {
    struct Case {
        SerialLineSettings written;
        // False where setLineSettings has to report failure; the two flag fields below are then
        // not looked at.
        bool taken;
        tcflag_t cflagSet;
        tcflag_t iflagSet;
    };
    const std::uint32_t ctsFlow = serialFlagBinary | serialFlagCtsOutFlow;
    const std::uint32_t xonXoff = serialFlagBinary | serialFlagXonXoffIn | serialFlagXonXoffOut;
    const std::uint32_t parityChecked = serialFlagBinary | serialFlagParityCheck;
    const Case cases[] = {
        {sensorLine(), true, CS8, 0},
        {{9600, ctsFlow, 8, serialParityNone, serialStopBitsTwo}, true, CS8 | CSTOPB | CRTSCTS, 0},
        {{57600, xonXoff, 8, serialParityNone, serialStopBitsOne}, true, CS8, IXON | IXOFF},
        {{19200, parityChecked, 8, serialParityNone, serialStopBitsOne}, true, CS8, INPCK},
        // A pseudo-terminal keeps 8 bits without parity whatever it is told:
        // the port reports that rather than claiming 7E1.
        {{9600, serialFlagBinary, 7, serialParityEven, serialStopBitsOne}, false, 0, 0},
    };
    OpenPort line;
    ASSERT_NO_FATAL_FAILURE(openComOne(line, false));
    auto& [pty, port, handle] = line;
    // The cases share one open line, so each write must also clear what an earlier one set: CSTOPB
    // and CRTSCTS from the 9600 case have to be gone again at 57600.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written.baudRate);
        ASSERT_EQ(port.setLineSettings(handle, c.written), c.taken);
        if (!c.taken) {
            continue;
        }
        termios t{};
        ASSERT_EQ(tcgetattr(handle, &t), 0);
        // The mask leaves out CREAD, CLOCAL and the speed bits, which may be set without failing
        // the case. For two stop bits with CTS flow control exactly CS8, CSTOPB and CRTSCTS must
        // remain.
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS), c.cflagSet);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | INPCK), c.iflagSet);

        SerialLineSettings read{};
        ASSERT_TRUE(port.getLineSettings(handle, read));
        EXPECT_EQ(read.baudRate, c.written.baudRate);
        EXPECT_EQ(read.dataBits, c.written.dataBits);
        EXPECT_EQ(read.parity, c.written.parity);
        EXPECT_EQ(read.stopBits, c.written.stopBits);
        // Flags outside this set are not compared, so the test makes no demand on how they come
        // back.
        const std::uint32_t compared = serialFlagBinary | serialFlagParityCheck | serialFlagCtsOutFlow |
                                       serialFlagXonXoffIn | serialFlagXonXoffOut;
        EXPECT_EQ(read.flags & compared, c.written.flags & compared);
    }
    EXPECT_TRUE(port.close(handle));
}

TEST(PosixSerialPort, UnsupportedLineSettingsAreRefused) {
    OpenPort line;
    ASSERT_NO_FATAL_FAILURE(openComOne(line, false));
    auto& [pty, port, handle] = line;
    // Each copy departs from the accepted sensor line in a single field, so a refusal points to
    // that field.
    SerialLineSettings oddBaud = sensorLine();
    oddBaud.baudRate = 12345;
    SerialLineSettings nineBits = sensorLine();
    nineBits.dataBits = 9;
    SerialLineSettings markParity = sensorLine();
    markParity.parity = 3;
    SerialLineSettings oneAndHalf = sensorLine();
    oneAndHalf.stopBits = 1;
    for (const SerialLineSettings& s : {oddBaud, nineBits, markParity, oneAndHalf}) {
        EXPECT_FALSE(port.setLineSettings(handle, s));
    }
    EXPECT_FALSE(port.setLineSettings(noPortHandle, sensorLine()));
    EXPECT_TRUE(port.close(handle));
}

TEST(PosixSerialPort, OnlyTimeoutsForImmediateReadsAreAccepted) {
    OpenPort line;
    ASSERT_NO_FATAL_FAILURE(openComOne(line, false));
    auto& [pty, port, handle] = line;
    EXPECT_TRUE(port.setTimeouts(handle, {serialIntervalMax, 0, 0, 0, 0}));
    EXPECT_TRUE(port.setTimeouts(handle, {serialIntervalMax, 0, 0, 10, 100}));  // writes never wait
    EXPECT_FALSE(port.setTimeouts(handle, {0, 0, 0, 0, 0}));                    // would block
    EXPECT_FALSE(port.setTimeouts(handle, {serialIntervalMax, 0, 500, 0, 0}));
    // Read after the two refusals, so a stored copy of the zero interval or of the 500 would show
    // here.
    SerialTimeouts read{};
    ASSERT_TRUE(port.getTimeouts(handle, read));
    EXPECT_EQ(read.readIntervalMs, serialIntervalMax);
    EXPECT_EQ(read.readTotalMultiplierMs, 0u);
    EXPECT_EQ(read.readTotalConstantMs, 0u);
    EXPECT_TRUE(port.close(handle));
}

TEST(PosixSerialPort, EveryByteValuePassesUnchangedBothWays) {
    OpenPort line;
    ASSERT_NO_FATAL_FAILURE(openComOne(line, true));
    auto& [pty, port, handle] = line;

    std::uint8_t byte = 0;
    // Starts at -1 so that a 0 afterwards shows readByte wrote the count.
    std::int32_t bytesRead = -1;
    EXPECT_TRUE(port.readByte(handle, byte, bytesRead));  // nothing yet is not a failure
    EXPECT_EQ(bytesRead, 0);

    // Every value is sent because a terminal that is not raw alters only some of them; with ISIG
    // on, for example, 0x03 would become an interrupt instead of data.
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_EQ(::write(pty.master, all.data(), all.size()), 256);
    Bytes received;
    // receiveByte gives up at its deadline, so a lost byte ends the loop and shows in the
    // comparison instead of hanging the test.
    while (received.size() < all.size() && receiveByte(port, handle, byte)) {
        received.push_back(byte);
    }
    EXPECT_EQ(received, all);

    for (const std::uint8_t b : all) {
        ASSERT_TRUE(port.writeByte(handle, b));
    }
    EXPECT_TRUE(port.flush(handle));
    // With output processing on, 0x0A could arrive as 0x0D 0x0A, and the comparison would fail.
    EXPECT_EQ(testing::readAtLeast(pty.master, all.size()), all);
    EXPECT_TRUE(port.close(handle));
}

TEST(PosixSerialPort, BurstsOfEverySizeArriveWholeAndInOrder) {
    // Around the size the port takes from the line in one read.
    const std::size_t sizes[] = {1, 26, 255, 256, 257, 1000};
    OpenPort line;
    ASSERT_NO_FATAL_FAILURE(openComOne(line, true));
    auto& [pty, port, handle] = line;
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        Bytes burst(size);
        for (std::size_t i = 0; i < size; ++i) {
            // The pattern depends on both position and size, so lost or swapped bytes show. Size
            // 26 starts 26, 33, 40; size 255 starts 255, 6, 13 after wrapping at 256.
            burst[i] = static_cast<std::uint8_t>(i * 7 + size);
        }
        ASSERT_EQ(::write(pty.master, burst.data(), burst.size()), static_cast<ssize_t>(size));
        Bytes received;
        std::uint8_t byte = 0;
        while (received.size() < size && receiveByte(port, handle, byte)) {
            received.push_back(byte);
        }
        EXPECT_EQ(received, burst);
        // One more read has to find nothing, which rules out bytes delivered twice.
        std::int32_t bytesRead = -1;
        EXPECT_TRUE(port.readByte(handle, byte, bytesRead));
        EXPECT_EQ(bytesRead, 0);
    }
    EXPECT_TRUE(port.close(handle));
}

TEST(PosixSerialPort, BytesHeldAtCloseAreNotHandedToTheNextConnection) {
    OpenPort line;
    ASSERT_NO_FATAL_FAILURE(openComOne(line, true));
    auto& [pty, port, handle] = line;
    const Bytes old{1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(::write(pty.master, old.data(), old.size()), 8);
    std::uint8_t byte = 0;
    // Only one byte is asked for, but the port may have taken all eight from the line at once. The
    // other seven are what close has to drop.
    ASSERT_TRUE(receiveByte(port, handle, byte));
    EXPECT_EQ(byte, 1);
    ASSERT_TRUE(port.close(handle));

    ASSERT_TRUE(port.open("COM1:", handle));
    ASSERT_TRUE(port.setLineSettings(handle, sensorLine()));
    // Whatever the line still holds is not what is being shown here.
    ASSERT_EQ(tcflush(handle, TCIFLUSH), 0);
    // Differs from all the old bytes 1 to 8, so a leftover cannot pass for it.
    const std::uint8_t fresh = 0x5A;
    ASSERT_EQ(::write(pty.master, &fresh, 1), 1);
    ASSERT_TRUE(receiveByte(port, handle, byte));
    EXPECT_EQ(byte, fresh);
    EXPECT_TRUE(port.close(handle));
}

TEST(PosixSerialPort, NamesThatMapToNothingAndNonTerminalsFailCleanly) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    const testing::TempFolder folder("serial-port");
    ASSERT_FALSE(folder.path.empty());
    const std::string& dir = folder.path;
    const std::string regular = folder / "file";
    const std::string fifo = folder / "fifo";
    const int made = ::open(regular.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(made, 0);
    ::close(made);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* portName;
        std::string device;
    };
    // The first three cases fail on the name though the device is good. The rest use the right
    // name with a device that is empty, absent or not a terminal.
    const Case cases[] = {
        {"COM2:", pty.slaveName},
        {"COM1", pty.slaveName},
        {"", pty.slaveName},
        {"COM1:", ""},
        {"COM1:", "/nonexistent/ttyX"},
        {"COM1:", "/dev/null"},
        {"COM1:", regular},
        {"COM1:", fifo},
        {"COM1:", dir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.portName) + " -> " + c.device);
        const int before = openDescriptors();
        PosixSerialPort port(c.device);
        // Starts as something other than noPortHandle, so that the reset on failure can be seen.
        PortHandle handle = 5;
        EXPECT_FALSE(port.open(c.portName, handle));
        EXPECT_EQ(handle, noPortHandle);
        // A device that opens but proves not to be a terminal, such as /dev/null, must be closed
        // again before open returns.
        EXPECT_EQ(openDescriptors(), before);
    }
    PosixSerialPort port(pty.slaveName);
    PortHandle handle = noPortHandle;
    EXPECT_FALSE(port.open(nullptr, handle));
}

TEST(PosixSerialPort, ComOneDefaultsToTheFirstSerialDevice) {
    // Only the mapping of names is asked for, so the machine running the test needs no such
    // device.
    const PosixSerialPort port;
    ASSERT_NE(port.devicePath("COM1:"), nullptr);
    EXPECT_STREQ(port.devicePath("COM1:"), "/dev/ttyS0");
    EXPECT_EQ(port.devicePath("COM2:"), nullptr);
}

TEST(PosixSerialPort, OnePortAtATime) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    PosixSerialPort port(pty.slaveName);
    PortHandle first = noPortHandle;
    PortHandle second = noPortHandle;
    ASSERT_TRUE(port.open("COM1:", first));
    EXPECT_FALSE(port.open("COM1:", second));
    EXPECT_EQ(second, noPortHandle);
    // The refused second open must leave the first handle valid; closing that one is what frees
    // the port for the next open.
    EXPECT_TRUE(port.close(first));
    EXPECT_TRUE(port.open("COM1:", second));
    EXPECT_TRUE(port.close(second));
}

// Two instruments on one line would each get half the bytes.
TEST(PosixSerialPort, ALineOpenInOnePortDoesNotOpenInAnotherUntilClosed) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    PosixSerialPort first(pty.slaveName);
    PosixSerialPort second(pty.slaveName);
    PortHandle firstHandle = noPortHandle;
    PortHandle secondHandle = noPortHandle;
    ASSERT_TRUE(first.open("COM1:", firstHandle));
    const int descriptors = openDescriptors();
    EXPECT_FALSE(second.open("COM1:", secondHandle));
    EXPECT_EQ(secondHandle, noPortHandle);
    EXPECT_EQ(openDescriptors(), descriptors);  // the refused open left nothing open

    // Nor a program that only locks the device (as the launcher's check does).
    const int other = ::open(pty.slaveName, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other >= 0) {  // without privileges the exclusive line refuses even the open
        // An flock lock belongs to the open file description, so this separate open competes with
        // the port's lock even within one process.
        EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
        ::close(other);
    }

    // The line is exclusive while open, and no longer once closed, though
    // another descriptor (here the test's) keeps the terminal open.
    // (An emulator that does not pass the query on leaves the mark unseen.)
    int exclusive = -1;
    const bool markSeen = ioctl(pty.slave, TIOCGEXCL, &exclusive) == 0;
    if (markSeen) {
        EXPECT_EQ(exclusive, 1);
    }
    // Exclusive mode belongs to the terminal, and the kernel drops it unasked only at the last
    // close. pty.slave is still open here, so the port's close has to clear the mark itself.
    EXPECT_TRUE(first.close(firstHandle));
    if (markSeen) {
        ASSERT_EQ(ioctl(pty.slave, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
    }
    ASSERT_TRUE(second.open("COM1:", secondHandle));
    EXPECT_TRUE(second.close(secondHandle));

    // A claim tried and given up leaves the line as it was.
    ASSERT_TRUE(claimTerminal(pty.slave));
    releaseTerminal(pty.slave);
    if (markSeen) {
        ASSERT_EQ(ioctl(pty.slave, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 0);
    }
    // pty.slave stays open after releaseTerminal, so a lock left on it would make this open fail.
    ASSERT_TRUE(first.open("COM1:", firstHandle));
    EXPECT_TRUE(first.close(firstHandle));
}

TEST(PosixSerialPort, ClosingAgainNeverTouchesADescriptorThatReusedTheNumber) {
    OpenPort line;
    ASSERT_NO_FATAL_FAILURE(openComOne(line, false));
    auto& [pty, port, handle] = line;
    ASSERT_TRUE(port.close(handle));

    const int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);  // takes the lowest free number
    ASSERT_EQ(reused, handle);
    // The number is valid again but belongs to /dev/null now. Closing by number alone would shut a
    // descriptor the port does not own.
    EXPECT_FALSE(port.close(handle));
    EXPECT_FALSE(port.close(handle));
    // F_GETFD gives -1 on a closed descriptor, so this shows that reused survived both attempts.
    EXPECT_NE(fcntl(reused, F_GETFD), -1);
    ::close(reused);
    EXPECT_FALSE(port.close(noPortHandle));
}

TEST(PosixSerialPort, HungUpLineFailsReadsWritesAndFlushButStillCloses) {
    OpenPort line;
    ASSERT_NO_FATAL_FAILURE(openComOne(line, true));
    auto& [pty, port, handle] = line;
    // Closing the master hangs up the slave side, which the port still holds open.
    pty.closeMaster();

    std::uint8_t byte = 0;
    std::int32_t bytesRead = -1;
    // A hang-up is a failure with a count of 0, whereas a quiet line is a success with a count of
    // 0.
    EXPECT_FALSE(port.readByte(handle, byte, bytesRead));
    EXPECT_EQ(bytesRead, 0);
    EXPECT_FALSE(port.writeByte(handle, 0xAA));
    EXPECT_FALSE(port.flush(handle));
    EXPECT_TRUE(port.clearError(handle));
    // Closing has to work on a dead line as well, or the caller could not let go of it and open
    // again.
    EXPECT_TRUE(port.close(handle));
}

TEST(PosixSerialPort, NeverBecomesTheControllingTerminal) {
    Pty pty;
    ASSERT_GE(pty.master, 0);
    const std::string device = pty.slaveName;
    // A new session has no controlling terminal; opening the port must not
    // give it one, or a pulled cable would hang the session up.
    EXPECT_EXIT(
        {
            setsid();
            PosixSerialPort port(device);
            PortHandle handle = noPortHandle;
            if (!port.open("COM1:", handle)) {
                // Status 2 marks a failed open, apart from status 1, which means /dev/tty could be
                // opened and the session has therefore gained a controlling terminal. Only 0
                // passes.
                std::_Exit(2);
            }
            std::_Exit(::open("/dev/tty", O_RDWR | O_NOCTTY) < 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace talvorn
