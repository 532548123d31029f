/*
 * Places the tap between a fake module and a handheld, both played by the test over
 * pseudo-terminals, and checks what passes through and what is recorded. Bytes written at one end
 * must come out unchanged at the other, while the recording holds the module's direction alone.
 * The other tests cover a device that vanishes during the run and starts that must fail with a
 * telling message.
 */
#include "sim/serial_tap.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/deadline_wait.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A short write counts as a failure. ASSERT_EQ returns from this helper alone, so the calling test
// carries on.
void writeAll(int fd, const Bytes& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A stand-in for the module's serial device: the test plays the module on
// the master side of a second pseudo-terminal.
struct FakeModule {
    int master = -1;
    // Held open so that the master side does not see a hang-up while the tap has no descriptor on
    // the device.
    int slave = -1;
    std::string path;
    FakeModule() {
        termios raw{};
        // Raw mode turns off echo, line editing, newline translation and software flow control, so
        // every byte value can cross as it is.
        cfmakeraw(&raw);
        EXPECT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
        char name[128];
        EXPECT_EQ(ptsname_r(master, name, sizeof name), 0);
        path = name;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~FakeModule() {
        closeMaster();
        if (slave >= 0) {
            close(slave);
        }
    }
    FakeModule(const FakeModule&) = delete;
    FakeModule& operator=(const FakeModule&) = delete;
    // Resetting master to -1 lets a test close it early without the destructor closing that number
    // again.
    void closeMaster() {
        if (master >= 0) {
            close(master);
            master = -1;
        }
    }
};

TEST(SerialTap, ForwardsBothWaysAndRecordsTheModule) {
    const ::talvorn::testing::TempFolder folder("sim");
    const std::string recordPath = folder / "tap_record.bin";
    FakeModule module;
    SerialTap tap;
    std::string path;
    std::string problem;
    ASSERT_TRUE(startSerialTap(module.path.c_str(), recordPath.c_str(), 0.0, tap, path, &problem)) << problem;
    const int handheld = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(handheld, 0);

    Bytes fromModule;
    for (int i = 0; i < 3000; ++i) {
        // Since 7 is odd, i * 7 modulo 256 runs through all 256 values before repeating; i = 37
        // gives 259, stored as 3.
        fromModule.push_back(static_cast<std::uint8_t>(i * 7));  // every value, 0x01 0x00 0xAA included
    }
    // 0x13 is XOFF, which a line with software flow control would swallow.
    writeAll(handheld, Bytes{0xAA, 0xAA, 0x13});
    EXPECT_EQ(testing::readAtLeast(module.master, 3), (Bytes{0xAA, 0xAA, 0x13}));
    writeAll(module.master, fromModule);
    EXPECT_EQ(testing::readAtLeast(handheld, fromModule.size()), fromModule);

    close(handheld);
    // Stopped before the recording is read back, so the file is complete. The handheld has closed
    // by then, which must not count as a lost device.
    stopSerialTap(tap);
    EXPECT_FALSE(tap.deviceLost.load());
    std::ifstream in(recordPath, std::ios::binary);
    const Bytes recorded{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(recorded, fromModule) << "only the module's bytes are recorded";
}

TEST(SerialTap, EndsWhenTheDeviceGoesAway) {
    const ::talvorn::testing::TempFolder folder("sim");
    const std::string recordPath = folder / "tap_lost.bin";
    FakeModule module;
    SerialTap tap;
    std::string path;
    ASSERT_TRUE(startSerialTap(module.path.c_str(), recordPath.c_str(), 0.0, tap, path));
    // Closing the master hangs up the device the tap has open, and the tap must finish without
    // being stopped.
    module.closeMaster();
    EXPECT_TRUE(testing::waitUntil([&tap] { return serialTapFinished(tap); }));
    EXPECT_TRUE(tap.deviceLost.load());
    stopSerialTap(tap);
}

TEST(SerialTap, RefusesWhatItCannotOpen) {
    SerialTap tap;
    std::string path;
    std::string problem;
    const ::talvorn::testing::TempFolder folder("sim");
    const std::string recordPath = folder / "tap_never.bin";
    EXPECT_FALSE(startSerialTap("/nonexistent/ttyUSB9", recordPath.c_str(), 0.0, tap, path, &problem));
    EXPECT_NE(problem.find("/nonexistent/ttyUSB9"), std::string::npos);
    // /dev/null exists and opens but is not a terminal, so the refusal must come from a later
    // check than for the missing path.
    EXPECT_FALSE(startSerialTap("/dev/null", recordPath.c_str(), 0.0, tap, path, &problem));
    EXPECT_NE(problem.find("serial"), std::string::npos) << problem;
    FakeModule module;
    // The device is valid this time, which leaves the recording path as the cause of the failure.
    EXPECT_FALSE(startSerialTap(module.path.c_str(), "/nonexistent/record.bin", 0.0, tap, path, &problem));
    EXPECT_NE(problem.find("recording"), std::string::npos);
    stopSerialTap(tap);
}

}  // namespace
}  // namespace talvorn
