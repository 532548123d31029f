// talvorn-sim: the sensor module simulator, its recorder and its replayer.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "sim/module_stream.h"
#include "sim/pty_simulator.h"
#include "sim/serial_tap.h"
#include "sim/sim_options.h"

namespace {

using namespace talvorn;

constexpr const char* usageText =
    "usage: talvorn-sim --pty [--gps-pty] [OPTIONS]\n"
    "       talvorn-sim --out FILE --duration S [OPTIONS]\n"
    "       talvorn-sim --tap DEVICE --record FILE [--duration S]\n"
    "       talvorn-sim --replay FILE --pty [--rate HZ] [--duration S]\n"
    "\n"
    "  --pty              serve the module on a pseudo-terminal; its path is the\n"
    "                     first line of standard output. Frames flow once a 0xAA\n"
    "                     byte arrives and stop 500 ms after the last one.\n"
    "  --out FILE         write the stream to FILE (- for standard output) at once,\n"
    "                     without wake-up or real time\n"
    "  --tap DEVICE       forward between a real module on DEVICE and a\n"
    "                     pseudo-terminal, recording the module's bytes\n"
    "  --record FILE      the recording of --tap\n"
    "  --replay FILE      serve a recording on the pseudo-terminal (with --pty)\n"
    "  --gps-pty          the GPS receiver on a second pseudo-terminal of its own\n"
    "                     (its path is the second line), not in the frames\n"
    "\n"
    "  --scenario NAME    level, pattern (default), turns or unusual\n"
    "  --rate HZ          frames per second, 1 to 443 (default 100)\n"
    "  --seed N           fixes every random choice (default 1)\n"
    "  --duration S       stop after S seconds (default: until killed)\n"
    "  --fault KIND@WHEN[+FOR]\n"
    "                     KIND cable, battery, noise or drop; WHEN seconds from\n"
    "                     the first frame, or usr1 / usr2 for a signal; FOR how\n"
    "                     long in seconds. May be given several times.\n"
    "  --battery BYTE     battery byte, 0 to 255 (default 200)\n"
    "  --truth FILE       CSV of the true flight, one line per frame\n"
    "  --gps-talker XX    talker of the GPS sentences: GP (default), GN, GL, GA, GB, BD\n"
    "  --help             show this text\n";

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

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    const char* outPath = nullptr;
    const char* tapDevice = nullptr;
    const char* recordPath = nullptr;
    const char* replayPath = nullptr;
    bool pty = false;
    bool simOnlyGiven = false;  // options that only the simulated module takes
    bool rateGiven = false;
    std::string problem;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--pty") == 0) {
            pty = true;
            continue;
        }
        if (std::strcmp(arg, "--gps-pty") == 0) {
            options.gpsReceiver = true;
            simOnlyGiven = true;
            continue;
        }
        const bool takesFile = std::strcmp(arg, "--out") == 0 || std::strcmp(arg, "--tap") == 0 ||
                               std::strcmp(arg, "--record") == 0 || std::strcmp(arg, "--replay") == 0;
        if (!takesFile && !isSimOption(arg)) {
            return usageError(std::string("unknown option '") + arg + "'");
        }
        if (i + 1 >= argc) {
            return usageError(std::string("missing value after ") + arg);
        }
        const char* value = argv[++i];
        if (takesFile) {
            if (*value == '\0') {
                return usageError(std::string("missing file name after ") + arg);
            }
            const char** slot = std::strcmp(arg, "--out") == 0      ? &outPath
                                : std::strcmp(arg, "--tap") == 0    ? &tapDevice
                                : std::strcmp(arg, "--record") == 0 ? &recordPath
                                                                    : &replayPath;
            if (*slot != nullptr) {
                return usageError(std::string(arg) + " given twice");
            }
            *slot = value;
            continue;
        }
        if (!parseSimOption(arg, value, options, problem)) {
            return usageError(problem);
        }
        if (std::strcmp(arg, "--rate") == 0) {
            rateGiven = true;
        } else if (std::strcmp(arg, "--duration") != 0) {
            simOnlyGiven = true;
        }
    }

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
    if ((tapDevice != nullptr || replayPath != nullptr) && simOnlyGiven) {
        return usageError("--scenario, --seed, --fault, --battery and --truth need the simulated module");
    }
    if (options.gpsReceiver && !pty) {
        return usageError("--gps-pty needs --pty");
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
