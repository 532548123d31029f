/*
 * Runs the simulator behind a pseudo-terminal and checks, from the far end of the line, what
 * arrives and when. A test starts the simulator, opens the path it gets back, writes 0xAA to wake
 * it and reads until a condition or a deadline is met. Expected bytes come from writeSimStream run
 * with the same options into memory, so the live line and the plain stream must agree byte for
 * byte. The shared counter framesSent tells a test how many bytes should have come, which
 * separates a silent module from data still on its way. Failed starts and the replay of a
 * recording are tested too.
 */
#include "sim/pty_simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/deadline_wait.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Nanoseconds in a millisecond, the unit of monotonicNowNs: 20 * ms is 20,000,000.
constexpr std::int64_t ms = 1000000;

// At 443 Hz a frame leaves about every 2.26 ms, so the 100 ms timeout spans some 44 frames.
// Several figures in the tests below follow from these two values.
SimOptions fastOptions() {
    SimOptions options;
    options.rateHz = 443;
    options.keepAliveTimeoutMs = 100;
    options.scenario = SimScenario::Turns;
    return options;
}

// Takes the options by value, so the changed duration stays here and clearing truthPath keeps the
// reference run from writing over the truth file of the run under test.
Bytes referenceStream(SimOptions options, double seconds) {
    options.durationS = seconds;
    options.truthPath.clear();
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    EXPECT_TRUE(writeSimStream(options, out));
    // open_memstream sets buffer and size reliably only after a flush or close, so the close must
    // come before the copy. The buffer then belongs to the caller and is released with free.
    std::fclose(out);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The instrument's end of the line.
struct Handheld {
    int fd = -1;
    std::int64_t lastWakeNs = 0;

    explicit Handheld(const std::string& path) {
        // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_NONBLOCK lets a
        // read on a silent line return at once, so the waiting helpers can watch their deadline.
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        EXPECT_GE(fd, 0) << path;
    }
    ~Handheld() {
        if (fd >= 0) {
            close(fd);
        }
    }
    // A copy would close the same descriptor a second time.
    Handheld(const Handheld&) = delete;
    Handheld& operator=(const Handheld&) = delete;

    // The stamp paces keepAwake and is also the moment from which the silence test measures the
    // keep-alive timeout.
    void wake() {
        const std::uint8_t byte = 0xAA;
        EXPECT_EQ(write(fd, &byte, 1), 1);
        lastWakeNs = monotonicNowNs();
    }

    void keepAwake() {
        if (monotonicNowNs() - lastWakeNs >= 20 * ms) {
            wake();
        }
    }

    // At least `count` bytes, with a keep-alive every 20 ms; what came if
    // they did not come in time.
    Bytes readAwake(std::size_t count) {
        return readAwakeUntil([count](const Bytes& bytes) { return bytes.size() >= count; });
    }

    // The condition sees everything read so far, not just the newest piece. How the read ended is
    // dropped here, so callers must check the size of what they get.
    template <typename Enough>
    Bytes readAwakeUntil(Enough enough) {
        Bytes got;
        testing::readUntil(fd, got, enough, [this] { keepAwake(); });
        return got;
    }

    // Without keep-alives, until the `alreadyRead` bytes and these make up all
    // the frames the module sent and nothing more has come for `quietNs`.
    Bytes readUntilQuiet(const PtySimulator& sim, std::size_t alreadyRead, std::int64_t quietNs,
                         std::int64_t& lastByteNs, bool& wentQuiet) {
        Bytes got;
        std::size_t seen = 0;
        lastByteNs = monotonicNowNs();
        const auto quiet = [&](const Bytes& bytes) {
            const std::int64_t now = monotonicNowNs();
            // Any growth restarts the quiet period. The time is taken when the growth is noticed,
            // so it can be slightly later than the arrival.
            if (bytes.size() != seen) {
                seen = bytes.size();
                lastByteNs = now;
            }
            // Silence alone could also mean bytes still in transit, so the total must match as
            // well: 60 frames sent need 60 * 26 = 1560 bytes. The equality holds for pure frames;
            // a noise burst would break it.
            const auto sent = static_cast<std::size_t>(sim.framesSent.load()) * simFrameSize;
            return now - lastByteNs >= quietNs && alreadyRead + bytes.size() == sent;
        };
        wentQuiet = testing::readUntil(fd, got, quiet, [] {}) == testing::ReadEnd::Enough;
        return got;
    }
};

// The size check comes first because std::equal reads part.size() bytes from whole. An empty part
// matches, so tests check the length separately.
bool startsWith(const Bytes& whole, const Bytes& part) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The index of the reference frame equal to the 26 bytes at `at`, or -1.
long findFrame(const Bytes& reference, const Bytes& got, std::size_t at) {
    // Looks at whole reference frames and skips a partial tail: 60 bytes give frames 0 and 1. The
    // caller must make sure that got holds a full frame from `at`.
    for (std::size_t f = 0; (f + 1) * simFrameSize <= reference.size(); ++f) {
        if (std::equal(got.begin() + static_cast<long>(at),
                       got.begin() + static_cast<long>(at + simFrameSize),
                       reference.begin() + static_cast<long>(f * simFrameSize))) {
            return static_cast<long>(f);
        }
    }
    return -1;
}

TEST(PtySimulator, SilentUntilWokenThenTheSameFramesAsTheStream) {
    const SimOptions options = fastOptions();
    PtySimulator sim;
    std::string path;
    ASSERT_TRUE(startPtySimulator(options, sim, path));
    {
        Handheld handheld(path);
        EXPECT_TRUE(testing::readDuring(handheld.fd, std::chrono::milliseconds(80)).empty())
            << "no frames before a 0xAA";
        handheld.wake();
        const Bytes got = handheld.readAwake(100 * simFrameSize);
        ASSERT_GE(got.size(), 100U * simFrameSize);
        // Two seconds make about 886 frames, well beyond the 100 requested, so surplus bytes in
        // the last read still have something to match.
        EXPECT_TRUE(startsWith(referenceStream(options, 2.0), got));
        EXPECT_GT(sim.wakeBytesHeard.load(), 0);
    }
    stopPtySimulator(sim);
    stopPtySimulator(sim);  // twice is harmless
}

TEST(PtySimulator, FallsSilentWithoutKeepAliveAndWakesAgain) {
    const SimOptions options = fastOptions();
    PtySimulator sim;
    std::string path;
    ASSERT_TRUE(startPtySimulator(options, sim, path));
    Handheld handheld(path);
    handheld.wake();
    // Fifty frames take about 113 ms, longer than the timeout, so they arrive in full only if
    // keep-alives extend the streaming.
    Bytes got = handheld.readAwake(50 * simFrameSize);
    const std::int64_t lastWake = handheld.lastWakeNs;
    std::int64_t lastByte = 0;
    bool quiet = false;
    const Bytes tail = handheld.readUntilQuiet(sim, got.size(), 500 * ms, lastByte, quiet);
    ASSERT_TRUE(quiet) << "the module keeps streaming without keep-alive";
    // It kept sending until the timeout ran out, less one frame period.
    EXPECT_GE(lastByte - lastWake, 95 * ms);
    got.insert(got.end(), tail.begin(), tail.end());
    ASSERT_EQ(got.size() % simFrameSize, 0U);
    // Eight seconds, about 3544 frames, must cover the silent pause too, since the resumed frame
    // is looked up in the same reference.
    const Bytes reference = referenceStream(options, 8.0);
    ASSERT_TRUE(startsWith(reference, got));

    handheld.wake();
    const Bytes resumed = handheld.readAwake(10 * simFrameSize);
    ASSERT_GE(resumed.size(), 10U * simFrameSize);
    // The flight went on while nothing was sent: later frames, not the next ones.
    const long frame = findFrame(reference, resumed, 0);
    // The quiet wait alone lasts 500 ms, about 221 frame periods, so 40 leaves wide room. A frame
    // that is not found gives -1 and fails here too.
    EXPECT_GT(frame, static_cast<long>(got.size() / simFrameSize) + 40);
    stopPtySimulator(sim);
}

TEST(PtySimulator, PulledCableIgnoresWakeUpsThenFramesGoOn) {
    SimOptions options = fastOptions();
    // Starts 0.05 s into the run and lasts 0.3 s, three times the keep-alive timeout.
    options.faults = {SimFault{SimFaultKind::Cable, SimTrigger::Time, 0.05, 0.3}};
    PtySimulator sim;
    std::string path;
    ASSERT_TRUE(startPtySimulator(options, sim, path));
    Handheld handheld(path);
    handheld.wake();
    const Bytes got = handheld.readAwake(60 * simFrameSize);
    stopPtySimulator(sim);
    ASSERT_GE(got.size(), 60U * simFrameSize);
    // The reference has no fault, so a frame's index in it stands for its time in the flight.
    SimOptions plain = options;
    plain.faults.clear();
    const Bytes reference = referenceStream(plain, 4.0);
    const std::size_t before = 23;  // frames before 0.05 s at 443 Hz
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + before * simFrameSize, reference.begin()));
    // 0.3 s at 443 Hz is about 133 frames, so the first frame after the gap has index 156 or
    // later. It is a lower bound because waking again may take longer.
    EXPECT_GE(findFrame(reference, got, before * simFrameSize), 23 + 133);
}

TEST(PtySimulator, SignalStartsItsFault) {
    SimOptions options = fastOptions();
    options.faults = {SimFault{SimFaultKind::Noise, SimTrigger::Usr1, 0.0, -1.0}};
    PtySimulator sim;
    std::string path;
    ASSERT_TRUE(startPtySimulator(options, sim, path));
    Handheld handheld(path);
    handheld.wake();
    // A frame may come in two reads; stop between frames.
    Bytes got = handheld.readAwakeUntil([](const Bytes& bytes) {
        return bytes.size() >= 30 * simFrameSize && bytes.size() % simFrameSize == 0;
    });
    // A 64-byte burst is two frames and 12 bytes, so an early one would leave a remainder and the
    // condition above would not be met.
    EXPECT_EQ(got.size() % simFrameSize, 0U) << "no burst before the signal";
    requestSimSignal(sim, SimTrigger::Usr1);
    const Bytes more = handheld.readAwake(30 * simFrameSize + 64);
    got.insert(got.end(), more.begin(), more.end());
    // Without keep-alives the module soon falls silent, and once all it sent
    // has come the bytes are its frames and one burst. Read before stopping
    // it: closing its side of the line discards what is still on the way.
    const auto allCame = [&sim](const Bytes& bytes) {
        // got already holds both earlier reads, so the total covers the whole run: 70 frames would
        // need 70 * 26 + 64 = 1884 bytes.
        return bytes.size() == static_cast<std::size_t>(sim.framesSent.load()) * simFrameSize + 64;
    };
    EXPECT_EQ(testing::readUntil(handheld.fd, got, allCame, [] {}), testing::ReadEnd::Enough)
        << got.size() << " bytes for " << sim.framesSent.load() << " frames";
    stopPtySimulator(sim);
}

TEST(PtySimulator, DurationEndsTheRun) {
    SimOptions options = fastOptions();
    options.durationS = 0.1;
    PtySimulator sim;
    std::string path;
    ASSERT_TRUE(startPtySimulator(options, sim, path));
    // No handheld opens the line here, so the run must end by its duration even if the module is
    // never woken.
    EXPECT_TRUE(testing::waitUntil([&sim] { return ptySimulatorFinished(sim); }));
    stopPtySimulator(sim);
}

TEST(PtySimulator, TruthMarksTheFramesThatWentOut) {
    const ::talvorn::testing::TempFolder folder("sim");
    const std::string truthPath = folder / "pty_truth.csv";
    SimOptions options = fastOptions();
    options.truthPath = truthPath;
    PtySimulator sim;
    std::string path;
    ASSERT_TRUE(startPtySimulator(options, sim, path));
    {
        Handheld handheld(path);
        handheld.wake();
        handheld.readAwake(40 * simFrameSize);
    }
    // The row count and framesSent can be compared only once neither changes, so the simulator is
    // stopped first.
    stopPtySimulator(sim);
    std::ifstream in(truthPath);
    std::string line;
    std::getline(in, line);
    // With start position 0, rfind can match only at the beginning of the line, which makes this a
    // prefix test.
    EXPECT_EQ(line.rfind("frame,time_s,sent,", 0), 0U);
    long sent = 0;
    while (std::getline(in, line)) {
        sent += line.find(",1,") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(sent, sim.framesSent.load());
}

TEST(PtySimulator, ReplayServesTheRecordingAfterWakeUp) {
    const ::talvorn::testing::TempFolder folder("sim");
    const std::string recording = folder / "pty_replay.bin";
    Bytes bytes;
    // 1047 bytes are 40 frames and 7 bytes over, so the replay must also deliver a tail shorter
    // than a frame.
    for (int i = 0; i < 26 * 40 + 7; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    }
    {
        // The inner scope closes the file, so all bytes are written out before the replay opens
        // it.
        std::ofstream out(recording, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    SimOptions options = fastOptions();
    PtySimulator sim;
    std::string path;
    ASSERT_TRUE(startPtyReplay(recording.c_str(), options, sim, path));
    Handheld handheld(path);
    EXPECT_TRUE(testing::readDuring(handheld.fd, std::chrono::milliseconds(50)).empty());
    handheld.wake();
    const Bytes got = handheld.readAwake(bytes.size());
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(testing::waitUntil([&sim] { return ptySimulatorFinished(sim); }))
        << "without a duration the replay ends with the file";
    stopPtySimulator(sim);
}

TEST(PtySimulator, StartRefusesWhatItCannotServe) {
    PtySimulator sim;
    std::string path;
    std::string problem;
    SimOptions options = fastOptions();
    options.rateHz = 0;
    EXPECT_FALSE(startPtySimulator(options, sim, path, &problem));
    EXPECT_FALSE(problem.empty());
    options = fastOptions();
    EXPECT_FALSE(startPtyReplay("/nonexistent/recording.bin", options, sim, path, &problem));
    EXPECT_NE(problem.find("recording"), std::string::npos);
    const ::talvorn::testing::TempFolder folder("sim");
    // On Linux a folder can be opened for reading but not read like a file, so this reaches a
    // different failure than the missing path above.
    EXPECT_FALSE(startPtyReplay(folder.path.c_str(), options, sim, path, &problem));  // a folder
    EXPECT_NE(problem.find("cannot read recording"), std::string::npos) << problem;
    options.truthPath = "/nonexistent/truth.csv";
    EXPECT_FALSE(startPtySimulator(options, sim, path, &problem));
    EXPECT_NE(problem.find("truth"), std::string::npos);
    stopPtySimulator(sim);  // never started: nothing to do
}

}  // namespace
}  // namespace talvorn
