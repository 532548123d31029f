/*
 * Runs the simulator program as a real child process and checks its exit status, its output and
 * the terminal line it serves. spawnSim starts the child and hands back its pid with the read ends
 * of two pipes, which finish drains before it reaps the child. Tests whose child ends by itself
 * use run, which joins the two steps. The pseudo-terminal tests work between them: they read the
 * slave path from standard output, open it and collect frames while sending keep-alives.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/pseudo_terminal.h"
#include "sim/module_stream.h"
#include "support/deadline_wait.h"
#include "support/temp_folder.h"

// POSIX leaves this declaration to the program. spawnSim passes it on, so the child gets the
// test's own environment.
extern char** environ;

namespace talvorn {
namespace {

using Bytes = std::vector<std::uint8_t>;
// Nanoseconds in a millisecond, so 20 * ms is 20,000,000 ns, the unit of monotonicNowNs.
constexpr std::int64_t ms = 1000000;

// A started simulator and the read ends of its output pipes. finish closes both descriptors and
// reaps the process, so it must be called once per child.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

Child spawnSim(const std::vector<std::string>& args) {
    int outPipe[2];
    int errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, the pipes' write ends become descriptors 1 and 2. Its copies of the read ends
    // are closed, which leaves the test as the only reader.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, outPipe[0]);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::vector<char*> argv;
    std::string program = TALVORN_SIM_PROGRAM;
    argv.push_back(program.data());
    // posix_spawn wants mutable, null-terminated strings. The pointers go into these copies, so
    // the vector must not grow or die before the spawn; the loop takes references because pointers
    // into loop-local strings would dangle.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    Child child;
    EXPECT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write ends. While one stays open, read never reports end of file
    // and drain would wait forever even after the child has gone.
    close(outPipe[1]);
    close(errPipe[1]);
    child.out = outPipe[0];
    child.err = errPipe[0];
    return child;
}

std::string drain(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // Blocks until end of file (0) or an error (-1), so it returns only once the writing side is
    // closed.
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// A status of -1 means the child did not exit normally, for example because a signal killed it.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

Result finish(Child& child) {
    Result result;
    // Output is read before waitpid because a child blocked on a full pipe never exits, and
    // waiting first would hang both processes.
    result.out = drain(child.out);
    result.err = drain(child.err);
    int status = 0;
    waitpid(child.pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Result run(const std::vector<std::string>& args) {
    Child child = spawnSim(args);
    return finish(child);
}

// A file that cannot be opened gives an empty result, not an error.
Bytes fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SimCli, HelpPrintsUsage) {
    const Result result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(result.out.rfind("usage: talvorn-sim", 0), 0U);
    EXPECT_TRUE(result.err.empty());
}

TEST(SimCli, BadInputIsOneLineAndStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        const char* named;
    };
    // `named` must appear in the error line. It is the offending option, the bad value ("loops")
    // or an option that is missing: "--out x.bin" alone must mention "--duration".
    const Case cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"--pty", "--rate", "abc"}, "--rate"},
        {{"--pty", "--rate", "500"}, "--rate"},
        {{"--pty", "--seed", "x"}, "--seed"},
        {{"--pty", "--duration", "-2"}, "--duration"},
        {{"--pty", "--scenario", "loops"}, "loops"},
        {{"--pty", "--fault", "cable"}, "cable"},
        {{"--pty", "--fault", "cable@soon"}, "cable@soon"},
        {{"--pty", "--battery", "300"}, "--battery"},
        {{"--pty", "--rate"}, "--rate"},
        {{}, "--pty"},
        {{"--out", "x.bin"}, "--duration"},
        {{"--pty", "--out", "x.bin", "--duration", "1"}, "--pty"},
        {{"--replay", "x.bin"}, "--pty"},
        {{"--tap", "/dev/ttyUSB0"}, "--record"},
        {{"--tap", "/dev/ttyUSB0", "--record", "r.bin", "--scenario", "level"}, "--scenario"},
        {{"--replay", "x.bin", "--pty", "--fault", "noise@1"}, "--fault"},
        {{"--tap", "/dev/ttyUSB0", "--record", "r.bin", "--rate", "100"}, "--rate"},
        {{"--tap", "/dev/ttyUSB0", "--record", "r.bin", "--pty"}, "--pty"},
        {{"--out", "a.bin", "--out", "b.bin", "--duration", "1"}, "--out"},
    };
    for (const Case& c : cases) {
        const Result result = run(c.args);
        EXPECT_EQ(result.status, 2) << c.named;
        // The single newline is the one that ends the message, so a usage text or a second
        // complaint would fail here.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(result.err.rfind("talvorn-sim: ", 0), 0U) << result.err;
        EXPECT_NE(result.err.find(c.named), std::string::npos) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

TEST(SimCli, OutWritesTheLibraryStream) {
    const ::talvorn::testing::TempFolder folder("sim");
    const std::string path = folder / "cli_out.bin";
    const Result result = run({"--out", path, "--duration", "3", "--scenario", "turns", "--seed", "7",
                               "--rate", "50", "--fault", "noise@1", "--fault", "battery@2"});
    ASSERT_EQ(result.status, 0) << result.err;
    SimOptions options;
    options.durationS = 3.0;
    options.scenario = SimScenario::Turns;
    options.seed = 7;
    options.rateHz = 50;
    // The same faults as on the command line: "noise@1" is a timed fault at 1.0 s, and -1.0 stands
    // for a length that was not given.
    options.faults = {SimFault{SimFaultKind::Noise, SimTrigger::Time, 1.0, -1.0},
                      SimFault{SimFaultKind::Battery, SimTrigger::Time, 2.0, -1.0}};
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* memory = open_memstream(&buffer, &size);
    ASSERT_TRUE(writeSimStream(options, memory));
    // The stream must be closed before `buffer` and `size` are used, since open_memstream only
    // settles them on a flush or close. The memory then belongs to the caller, hence the free
    // after copying.
    std::fclose(memory);
    const Bytes expected(buffer, buffer + size);
    std::free(buffer);
    EXPECT_EQ(fileBytes(path), expected);

    const Result toStdout = run({"--out", "-", "--duration", "3", "--scenario", "turns", "--seed", "7",
                                 "--rate", "50", "--fault", "noise@1", "--fault", "battery@2"});
    EXPECT_EQ(Bytes(toStdout.out.begin(), toStdout.out.end()), expected);
}

// A failure while running gives status 1, apart from the 2 of a bad command line.
TEST(SimCli, OutReportsAnUnwritableFile) {
    const Result result = run({"--out", "/nonexistent/dir/x.bin", "--duration", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("/nonexistent/dir/x.bin"), std::string::npos);
}

// Reads the first line of the child's standard output: the slave path.
std::string firstLine(int fd) {
    Bytes got;
    // Inside this namespace `testing` finds talvorn::testing, not GoogleTest's. Whatever arrives
    // in the same read after the newline is dropped, and a timeout returns the text so far.
    testing::readUntil(
        fd, got,
        [](const Bytes& bytes) { return std::find(bytes.begin(), bytes.end(), '\n') != bytes.end(); }, [] {});
    return std::string(got.begin(), std::find(got.begin(), got.end(), '\n'));
}

// Reads from the module's line, with a keep-alive every 20 ms, until `enough`.
template <typename Enough>
Bytes readFramesUntil(int fd, Enough enough) {
    Bytes got;
    // Captured by reference because readUntil takes its callables by value; the time of the last
    // wake has to outlive each call. readUntil runs this before each poll of at most 5 ms.
    std::int64_t lastWake = 0;
    const auto keepAwake = [fd, &lastWake] {
        if (monotonicNowNs() - lastWake > 20 * ms) {
            const std::uint8_t wake = 0xAA;
            EXPECT_EQ(write(fd, &wake, 1), 1);
            lastWake = monotonicNowNs();
        }
    };
    testing::readUntil(fd, got, enough, keepAwake);
    return got;
}

// `count` is in bytes, not frames. More may come back, or fewer if the line closes or the deadline
// passes, so callers check the size before indexing.
Bytes readFrames(int fd, std::size_t count) {
    return readFramesUntil(fd, [count](const Bytes& bytes) { return bytes.size() >= count; });
}

TEST(SimCli, PtyPrintsItsPathServesAndEndsWithItsDuration) {
    Child child = spawnSim({"--pty", "--rate", "443", "--duration", "0.6", "--scenario", "level"});
    const std::string path = firstLine(child.out);
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0U) << path;
    // O_NOCTTY keeps the line from becoming the test's controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // Twenty frames at 443 a second take about 45 ms, well inside the 0.6 s the child lives.
    const Bytes got = readFrames(fd, 20 * simFrameSize);
    ASSERT_GE(got.size(), 20U * simFrameSize);
    EXPECT_EQ(got[0], 0x01);
    EXPECT_EQ(got[1], 0x00);
    // Byte 16 of a frame is the battery byte, 200 unless an option or a fault changes it.
    EXPECT_EQ(got[16], 200);
    close(fd);
    const Result result = finish(child);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.err.empty());
}

TEST(SimCli, SignalsTriggerFaultsAndTerminationEndsCleanly) {
    Child child = spawnSim({"--pty", "--rate", "443", "--fault", "battery@usr1"});
    const std::string path = firstLine(child.out);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    Bytes got = readFrames(fd, 10 * simFrameSize);
    ASSERT_GE(got.size(), 10U * simFrameSize);
    EXPECT_EQ(got[16], 200);
    // Frames have arrived by now, so the child is serving and its normal battery byte has been
    // seen. SIGUSR1 would by default end a process that does not handle it.
    kill(child.pid, SIGUSR1);
    bool low = false;
    std::size_t at = 0;
    readFramesUntil(fd, [&low, &at](const Bytes& bytes) {
        // Tries each offset for a frame start, once a whole frame's bytes are there. `at` lives
        // outside the lambda so that later calls go on where the last one stopped, and the two
        // zero bytes make a chance match inside other data less likely.
        for (; at + simFrameSize <= bytes.size() && !low; ++at) {
            low = bytes[at] == 0x01 && bytes[at + 1] == 0x00 && bytes[at + 16] == 100 &&
                  bytes[at + 14] == 0 && bytes[at + 15] == 0;
        }
        return low;
    });
    EXPECT_TRUE(low) << "SIGUSR1 should drop the battery byte to 100";
    // No duration was given, so this signal is what ends the child. Status 0 shows that it handled
    // SIGTERM and exited itself, as finish reports -1 for a process killed by a signal.
    kill(child.pid, SIGTERM);
    close(fd);
    const Result result = finish(child);
    EXPECT_EQ(result.status, 0);
}

}  // namespace
}  // namespace talvorn
