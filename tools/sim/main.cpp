// talvorn-sim: the sensor module simulator, its recorder and its replayer.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/sim_command_line.h"
#include "sim/module_stream.h"
#include "sim/pty_simulator.h"
#include "sim/serial_tap.h"
#include "sim/sim_options.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-sim --pty [--gps-pty] [OPTIONS]\n"
    "       talvorn-sim --out FILE --duration S [OPTIONS]\n"
    "       talvorn-sim --tap DEVICE --record FILE [--duration S]\n"
    "       talvorn-sim --replay FILE --pty [--rate HZ] [--duration S]\n";

// The file options: each takes one file name, given once.
struct FileOption {
    const char* name;
    const char* meaning;
    const char* type;
};

constexpr FileOption fileOptions[] = {
    {"--out", "write the stream to FILE (- for standard output) at once, without wake-up or real time",
     "FILE"},
    {"--tap", "forward between a real module on DEVICE and a pseudo-terminal, recording the module's bytes",
     "DEVICE"},
    {"--record", "the recording of --tap", "FILE"},
    {"--replay", "serve a recording on the pseudo-terminal (with --pty)", "FILE"},
};

int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-sim: %s\n", problem.c_str());
    return 2;
}

int runtimeError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-sim: %s\n", problem.c_str());
    return 1;
}

// A recording or a device named on the command line that cannot be used is
// bad input, refused with status 2 before anything is offered; what fails
// once the run has begun is the run's own (status 1).
bool recordingReadable(const char* path, std::string& problem) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        problem = std::string("cannot open recording '") + path + "': " + std::strerror(errno);
        return false;
    }
    // A folder opens as well; only a read tells.
    const bool readable = std::fgetc(file) != EOF || std::ferror(file) == 0;
    if (!readable) {
        problem = std::string("cannot read recording '") + path + "': " + std::strerror(errno);
    }
    std::fclose(file);
    return readable;
}

bool deviceIsTerminal(const char* path, std::string& problem) {
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = std::string("cannot open device '") + path + "': " + std::strerror(errno);
        return false;
    }
    const bool terminal = isatty(fd) != 0;
    if (!terminal) {
        problem = std::string("device '") + path + "' is not a terminal";
    }
    close(fd);
    return terminal;
}

// Signals are taken synchronously by the main thread, so no handler touches
// the simulator: SIGINT/SIGTERM end the run, SIGUSR1/SIGUSR2 trigger faults.
sigset_t blockRunSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

// Waits up to 20 ms; returns the signal taken, or 0.
int takeSignal(const sigset_t& set) {
    const timespec wait{0, 20000000};
    const int taken = sigtimedwait(&set, nullptr, &wait);
    return taken > 0 ? taken : 0;
}

template <typename Finished, typename OnSignal>
void waitForEnd(const sigset_t& set, Finished finished, OnSignal onSignal) {
    while (!finished()) {
        const int taken = takeSignal(set);
        if (taken == SIGINT || taken == SIGTERM || taken == SIGHUP) {
            return;
        }
        if (taken != 0) {
            onSignal(taken);
        }
    }
}

void announcePath(const std::string& path) {
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
}

// The file named by a file option: null when not given; false with
// `problem` when it is empty or given twice.
bool fileOption(const std::vector<std::string>& values, const char* name, const char*& path,
                std::string& problem) {
    path = nullptr;
    if (values.empty()) {
        return true;
    }
    if (values.size() > 1) {
        problem = std::string(name) + " given twice";
        return false;
    }
    if (values.front().empty()) {
        problem = std::string("missing file name after ") + name;
        return false;
    }
    path = values.front().c_str();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(app, usage);
    bool pty = false;
    app.add_flag(
        "--pty", pty,
        "serve the module on a pseudo-terminal; its path is the first line of standard output. Frames "
        "flow once a 0xAA byte arrives and stop 500 ms after the last one.");
    bool gpsPty = false;
    app.add_flag(
        "--gps-pty", gpsPty,
        "with --pty: the GPS receiver on a second pseudo-terminal of its own (its path is the second "
        "line of standard output) instead of the frames' GPS slots");
    std::vector<std::string> fileTexts[std::size(fileOptions)];
    for (std::size_t i = 0; i < std::size(fileOptions); ++i) {
        app.add_option(fileOptions[i].name, fileTexts[i], fileOptions[i].meaning)
            ->type_name(fileOptions[i].type)
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    SimOptionTexts simTexts;
    addSimOptions(app, simTexts);

    SimOptions options;
    std::string problem;
    const char* paths[std::size(fileOptions)] = {};
    CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    if (outcome == CommandLineOutcome::Run) {
        for (std::size_t i = 0; i < std::size(fileOptions) && outcome == CommandLineOutcome::Run; ++i) {
            if (!fileOption(fileTexts[i], fileOptions[i].name, paths[i], problem)) {
                outcome = CommandLineOutcome::Bad;
            }
        }
    }
    if (outcome == CommandLineOutcome::Run && !readSimOptions(app, simTexts, options, problem)) {
        outcome = CommandLineOutcome::Bad;
    }
    const int answered = answerCommandLine(app, outcome, problem, "talvorn-sim");
    if (answered >= 0) {
        return answered;
    }
    const char* outPath = paths[0];
    const char* tapDevice = paths[1];
    const char* recordPath = paths[2];
    const char* replayPath = paths[3];
    const bool rateGiven = given(app, "--rate");
    // Options that only the simulated module takes.
    const bool simOnlyGiven =
        simOptionGiven(app) && (given(app, "--scenario") || given(app, "--seed") || given(app, "--fault") ||
                                given(app, "--battery") || given(app, "--truth"));

    const int modes = (outPath != nullptr) + (tapDevice != nullptr) + (replayPath != nullptr) +
                      (pty && replayPath == nullptr);
    if (modes != 1) {
        return usageError("give exactly one of --pty, --out FILE, --tap DEVICE, --replay FILE --pty");
    }
    if ((tapDevice != nullptr) != (recordPath != nullptr)) {
        return usageError("--tap DEVICE and --record FILE go together");
    }
    if (replayPath != nullptr && !pty) {
        return usageError("--replay FILE needs --pty");
    }
    if (gpsPty && (!pty || replayPath != nullptr)) {
        return usageError("--gps-pty needs --pty and the simulated module");
    }
    options.gpsReceiver = gpsPty;
    if ((tapDevice != nullptr || replayPath != nullptr) && simOnlyGiven) {
        return usageError("--scenario, --seed, --fault, --battery and --truth need the simulated module");
    }
    if (tapDevice != nullptr && rateGiven) {
        return usageError("--tap forwards the module's own rate; leave out --rate");
    }
    if (replayPath != nullptr && !recordingReadable(replayPath, problem)) {
        return usageError(problem);
    }
    if (tapDevice != nullptr && !deviceIsTerminal(tapDevice, problem)) {
        return usageError(problem);
    }

    if (outPath != nullptr) {
        if (!(options.durationS > 0.0)) {
            return usageError("--out needs --duration");
        }
        const bool toStdout = std::strcmp(outPath, "-") == 0;
        std::FILE* out = toStdout ? stdout : std::fopen(outPath, "wb");
        if (out == nullptr) {
            return runtimeError(std::string("cannot open '") + outPath + "' for writing");
        }
        const bool ok = writeSimStream(options, out, &problem);
        if (!toStdout && std::fclose(out) != 0) {
            return runtimeError(std::string("cannot write '") + outPath + "'");
        }
        return ok ? 0 : runtimeError(problem);
    }

    const sigset_t signals = blockRunSignals();
    std::signal(SIGPIPE, SIG_IGN);
    std::string slavePath;

    if (tapDevice != nullptr) {
        SerialTap tap;
        if (!startSerialTap(tapDevice, recordPath, options.durationS, tap, slavePath, &problem)) {
            return runtimeError(problem);
        }
        announcePath(slavePath);
        waitForEnd(
            signals, [&tap] { return serialTapFinished(tap); }, [](int) {});
        const bool lost = tap.deviceLost.load();
        stopSerialTap(tap);
        return lost ? runtimeError(std::string("device '") + tapDevice + "' went away") : 0;
    }

    PtySimulator sim;
    const bool started = replayPath != nullptr ? startPtyReplay(replayPath, options, sim, slavePath, &problem)
                                               : startPtySimulator(options, sim, slavePath, &problem);
    if (!started) {
        return runtimeError(problem);
    }
    announcePath(slavePath);
    if (options.gpsReceiver) {
        announcePath(sim.gpsPty.slavePath);
    }
    waitForEnd(
        signals, [&sim] { return ptySimulatorFinished(sim); },
        [&sim](int taken) { requestSimSignal(sim, taken == SIGUSR1 ? SimTrigger::Usr1 : SimTrigger::Usr2); });
    stopPtySimulator(sim);
    return 0;
}
