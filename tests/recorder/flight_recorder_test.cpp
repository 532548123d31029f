/*
 * Runs a FlightRecorder against real files in a temporary folder, with a fake serial port as the
 * source of bytes. Each test sets the options, calls start, reads through the port the recorder
 * hands out and calls stop; then it inspects the recording, the sidecar or the diagnostics.
 * Besides the plain case, the tests cover a folder that cannot be used, pruning to a size limit, a
 * stalled writer and a disk that fills up. In the failing cases the reader must still get through
 * its bytes, and the loss must be reported or counted.
 */
#include "recorder/flight_recorder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "recorder/flight_log.h"
#include "recorder/flight_replay.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

namespace fs = std::filesystem;
using testing::FakeSerialPort;
using testing::TempFolder;

std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(std::FILE* file) {
    // The recorder has just written through this same stream, so the position is at the end; C
    // also requires a reposition between writing and reading.
    std::rewind(file);
    std::string text;
    char buffer[512];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
    }
    return text;
}

// Every byte of `inner` read through the recorder's port, as the reader would.
void readAll(SerialPort& port, std::size_t count) {
    PortHandle handle = noPortHandle;
    // A failed ASSERT returns from this helper only, not from the test that called it.
    ASSERT_TRUE(port.open("COM1:", handle));
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t byte = 0;
        std::int32_t got = 0;
        port.readByte(handle, byte, got);
    }
    port.close(handle);
}

// Checks the condition every 5 ms and gives up after 30 seconds, so a slow machine costs time
// instead of a failure and a hang still ends.
bool waitFor(const auto& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::vector<std::uint8_t> patternBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // i * 7 alone repeats every 256 bytes in its low byte; mixing in i >> 8 makes neighbouring
        // blocks differ. Index 1 gives 7 and index 257 gives 6, so a lost or repeated block shows
        // up in a comparison.
        bytes[i] = static_cast<std::uint8_t>((i * 7u) ^ (i >> 8));
    }
    return bytes;
}

TEST(FlightRecorder, KeepsEveryByteAndASidecarThatMatchesThem) {
    const TempFolder dir("recorder");
    FlightData data;
    FakeSerialPort inner;
    inner.incoming = patternBytes(50000);
    RecorderOptions options;
    options.folder = dir / "flights";
    options.flushPeriodMs = 10;
    // The quotes in the last argument check that options survive being written to the JSON sidecar
    // and read back.
    FlightRecorder recorder(data, options, {"talvorn", "--simulate", "say \"hi\""});
    ASSERT_TRUE(recorder.start(inner, stderr));
    readAll(recorder.port(inner), inner.incoming.size());
    // Flushed while flying, not only at the end.
    ASSERT_TRUE(waitFor([&] { return readBytes(recorder.recordingPath()).size() == inner.incoming.size(); }));
    recorder.stop();

    EXPECT_EQ(readBytes(recorder.recordingPath()), inner.incoming);
    FlightLog log;
    std::string problem;
    ASSERT_TRUE(readFlightLog(recorder.sidecarPath(), log, problem)) << problem;
    EXPECT_TRUE(flightLogMatches(log, inner.incoming, problem)) << problem;
    EXPECT_EQ(log.options, (std::vector<std::string>{"talvorn", "--simulate", "say \"hi\""}));
    // The sidecar names its recording by file name alone, without the folder.
    EXPECT_EQ(log.recording, fs::path(recorder.recordingPath()).filename().string());
    EXPECT_TRUE(log.ended);
    ASSERT_FALSE(log.times.empty());
    // The last time point lies at the very end of the recording, so the checkpoints cover all of
    // its bytes.
    EXPECT_EQ(log.times.back().pos, inner.incoming.size());
    EXPECT_EQ(fs::path(recorder.recordingPath()).parent_path(), fs::path(options.folder));
}

TEST(FlightRecorder, AnUnusableFolderCostsOneLineAndTheRecording) {
    const TempFolder dir("recorder");
    std::ofstream(dir / "plain-file") << "x";
    // A plain file stands where a folder is needed, once as the parent of the flights folder and
    // once as the folder itself.
    for (const std::string& folder : {dir / "plain-file/flights", dir / "plain-file"}) {
        FlightData data;
        FakeSerialPort inner;
        RecorderOptions options;
        options.folder = folder;
        FlightRecorder recorder(data, options, {});
        std::FILE* diagnostics = std::tmpfile();
        EXPECT_FALSE(recorder.start(inner, diagnostics));
        EXPECT_EQ(&recorder.port(inner), &inner) << "the link reads the port itself";
        const std::string text = readText(diagnostics);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        EXPECT_NE(text.find("cannot record flights in '" + folder + "'"), std::string::npos) << text;
        std::fclose(diagnostics);
    }
}

TEST(FlightRecorder, OldestFlightsGoFirstWhenTheFolderPassesItsLimit) {
    const TempFolder dir("recorder");
    fs::create_directories(dir / "flights");
    const char* stems[] = {"flight-20260101T000000Z", "flight-20260102T000000Z", "flight-20260103T000000Z"};
    for (const char* stem : stems) {
        // Each stream is a temporary that closes at the end of its statement, so the files have
        // their full size before start looks at the folder.
        std::ofstream(dir / "flights/" + stem + ".bin") << std::string(4000, 'b');
        std::ofstream(dir / "flights/" + stem + ".jsonl") << std::string(1000, 'j');
    }
    std::ofstream(dir / "flights/notes.txt") << std::string(9000, 'n');  // not a flight: kept, not counted
    FlightData data;
    FakeSerialPort inner;
    RecorderOptions options;
    options.folder = dir / "flights";
    // The three old flights take 5000 bytes each, 15000 together. Removing the oldest leaves
    // 10000, which is under the limit, so the second must stay. Counting the 9000 bytes of
    // notes.txt would push the total over again and cost another flight.
    options.limitBytes = 11000;
    FlightRecorder recorder(data, options, {});
    ASSERT_TRUE(recorder.start(inner, stderr));
    recorder.stop();
    EXPECT_FALSE(fs::exists(dir / "flights/" + stems[0] + ".bin"));
    EXPECT_FALSE(fs::exists(dir / "flights/" + stems[0] + ".jsonl"));
    EXPECT_TRUE(fs::exists(dir / "flights/" + stems[1] + ".bin"));
    EXPECT_TRUE(fs::exists(dir / "flights/" + stems[2] + ".jsonl"));
    EXPECT_TRUE(fs::exists(dir / "flights/notes.txt"));
    EXPECT_TRUE(fs::exists(recorder.recordingPath()));
}

// Another instrument recording into the same folder holds its flight open;
// pruning passes over it and takes the next oldest instead.
TEST(FlightRecorder, PruningLeavesAFlightAnotherInstrumentIsStillWriting) {
    const TempFolder dir("recorder");
    fs::create_directories(dir / "flights");
    const char* stems[] = {"flight-20260101T000000Z", "flight-20260102T000000Z", "flight-20260103T000000Z"};
    for (const char* stem : stems) {
        std::ofstream(dir / "flights/" + stem + ".bin") << std::string(4000, 'b');
        std::ofstream(dir / "flights/" + stem + ".jsonl") << std::string(1000, 'j');
    }
    // A flock lock belongs to the open file and not to the process, so this descriptor conflicts
    // with the recorder's own opens and can play the other instrument within one process. It stays
    // open until the recorder is gone.
    const int held = ::open((dir / "flights/" + stems[0] + ".bin").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    FlightData data;
    FakeSerialPort inner;
    RecorderOptions options;
    options.folder = dir / "flights";
    // Of 15000 bytes, 5000 have to go. The oldest flight is locked, so the second is removed with
    // its sidecar, and the 10000 left fit without touching the third.
    options.limitBytes = 11000;
    {
        FlightRecorder recorder(data, options, {});
        ASSERT_TRUE(recorder.start(inner, stderr));
        // While it records, its own flight is as safe from another pruning.
        const int other = ::open(recorder.recordingPath().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        // Even a shared lock is refused, because the recorder holds its recording exclusively
        // until it stops.
        EXPECT_NE(::flock(other, LOCK_SH | LOCK_NB), 0);
        ::close(other);
        recorder.stop();
    }
    ::close(held);
    EXPECT_TRUE(fs::exists(dir / "flights/" + stems[0] + ".bin"));
    EXPECT_TRUE(fs::exists(dir / "flights/" + stems[0] + ".jsonl"));
    EXPECT_FALSE(fs::exists(dir / "flights/" + stems[1] + ".bin"));
    EXPECT_FALSE(fs::exists(dir / "flights/" + stems[1] + ".jsonl"));
    EXPECT_TRUE(fs::exists(dir / "flights/" + stems[2] + ".bin"));
}

TEST(FlightRecorder, AStalledWriterLosesCountedBytesAndNeverHoldsTheReader) {
    const TempFolder dir("recorder");
    FlightData data;
    FakeSerialPort inner;
    inner.incoming = patternBytes(20000);
    RecorderOptions options;
    options.folder = dir / "flights";
    options.ringBytes = 4096;
    FlightRecorder recorder(data, options, {});
    ASSERT_TRUE(recorder.start(inner, stderr));
    // Held before the first read, so nothing drains the ring while the 20000 bytes pass through.
    recorder.holdWriter(true);
    const auto begin = std::chrono::steady_clock::now();
    readAll(recorder.port(inner), inner.incoming.size());
    // The bound is generous; it is there to catch a reader that waits for room in the ring.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    // Released before stop, so that what the ring holds can still reach the file.
    recorder.holdWriter(false);
    recorder.stop();

    const std::vector<std::uint8_t> kept = readBytes(recorder.recordingPath());
    // Exactly one ring's worth is kept, and it is the first 4096 bytes: a full ring turns new
    // bytes away and does not overwrite old ones. The other 15904 appear in the sidecar as
    // dropped.
    EXPECT_EQ(kept.size(), 4096u);
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), inner.incoming.begin()));
    FlightLog log;
    std::string problem;
    ASSERT_TRUE(readFlightLog(recorder.sidecarPath(), log, problem)) << problem;
    EXPECT_EQ(log.droppedBytes, 20000u - 4096u);
}

// The disk fills: a file-size limit in a child process, so the limit and the
// ignored signal stay there.
TEST(FlightRecorder, AFullDiskCostsOneLineAndTheReaderFliesOn) {
    const TempFolder dir("recorder");
    const std::string diagnosticsPath = dir / "diagnostics";
    // The recorder is created after the fork, so whatever it starts lives in the child alone.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        limit.rlim_cur = 64 * 1024;
        limit.rlim_max = 64 * 1024;
        // A write that would take a file past 64 KiB raises SIGXFSZ, which by default kills the
        // process, and fails with EFBIG when the signal is ignored. The child installs no handler
        // here, so surviving is up to the recorder.
        setrlimit(RLIMIT_FSIZE, &limit);
        std::FILE* diagnostics = std::fopen(diagnosticsPath.c_str(), "w");
        FlightData data;
        FakeSerialPort inner;
        inner.incoming = patternBytes(300000);
        RecorderOptions options;
        options.folder = dir / "flights";
        options.flushPeriodMs = 5;
        FlightRecorder recorder(data, options, {});
        if (diagnostics == nullptr || !recorder.start(inner, diagnostics)) {
            // Exit codes tell the parent what went wrong: 3 for a failed start, 4 for wrong
            // counts, 0 for success. _exit runs no destructors, so the child leaves the objects it
            // shares by copy with the parent, such as dir, alone.
            _exit(3);
        }
        PortHandle handle = noPortHandle;
        SerialPort& port = recorder.port(inner);
        port.open("COM1:", handle);
        // The reader's pace: the writer meets the limit while bytes still come.
        for (std::size_t i = 0; i < inner.incoming.size(); ++i) {
            std::uint8_t byte = 0;
            std::int32_t got = 0;
            port.readByte(handle, byte, got);
            // 300000 bytes make 60 pauses of at least 1 ms each, against a flush period of 5 ms.
            if (i % 5000 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        port.close(handle);
        recorder.stop();
        // _exit does not flush stdio, so text still in the buffer would be lost without this.
        std::fclose(diagnostics);
        // Read after stop, when the counts are final: each of the 300000 bytes must be either
        // written or counted as lost.
        const bool counted = recorder.failed() && recorder.bytesLost() > 0 &&
                             recorder.bytesWritten() + recorder.bytesLost() == inner.incoming.size();
        _exit(counted ? 0 : 4);
    }
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With WNOHANG the call returns 0 while the child still runs, which lets the loop keep a
    // deadline of its own.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            // The second wait blocks, but only until the kill takes effect, and leaves no zombie
            // behind.
            waitpid(child, &status, 0);
            FAIL() << "the recorder hung on a full disk";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // False when a signal ended the child, as an unhandled SIGXFSZ would.
    ASSERT_TRUE(WIFEXITED(status)) << "the recorder died on a full disk";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::ifstream in(diagnosticsPath);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Bytes keep coming after the first failed write, yet the failure is reported once.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("flight recording stopped"), std::string::npos) << text;
}

}  // namespace
}  // namespace talvorn
