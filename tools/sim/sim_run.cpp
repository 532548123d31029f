/*
 * Carries out one checked run of the simulator: a stream written straight to a file, or a
 * pseudo-terminal served until it finishes or a signal ends it. The two check functions are meant
 * to be called before runSim, which does not repeat them. In the pseudo-terminal modes, signals
 * are blocked first, then the tap or simulator starts, its path is announced, and the main thread
 * alternates between polling for the end and taking signals. Stopping comes last, after that wait.
 */
#include "sim_run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sim/module_stream.h"
#include "sim/pty_simulator.h"
#include "sim/serial_tap.h"

namespace talvorn {

namespace {

int runtimeError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-sim: %s\n", problem.c_str());
    return 1;
}

}  // namespace

bool recordingReadable(const std::string& path, std::string& problem) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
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

bool deviceIsTerminal(const std::string& path, std::string& problem) {
    // O_NOCTTY keeps the device from becoming this process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a modem's carrier.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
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

namespace {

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
    // Must run before anything that starts a thread, because a new thread inherits the mask. A
    // thread without it could receive SIGTERM and end the process with no orderly stop.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return set;
}

// Waits up to 20 ms; returns the signal taken, or 0.
int takeSignal(const sigset_t& set) {
    const timespec wait{0, 20000000};
    const int taken = sigtimedwait(&set, nullptr, &wait);
    // A timeout and an interrupted wait both return -1, which becomes 0 and sends the caller round
    // its loop again.
    return taken > 0 ? taken : 0;
}

// finished is polled between waits, so an end is noticed after about 20 ms at the latest, when no
// signal arrives. The three ending signals return without reaching onSignal.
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
    // Standard output is fully buffered into a pipe, so without the flush a program waiting for
    // the path would not see it while the run lasts.
    std::fflush(stdout);
}

}  // namespace

int runSim(const SimRunOptions& options) {
    std::string problem;
    const SimOptions& module = options.module;
    // This mode returns before signals are blocked, so an interrupt keeps its usual effect and
    // ends the write at once.
    if (options.mode == SimRunMode::Out) {
        const char* outPath = options.outPath.c_str();
        const bool toStdout = options.outPath == "-";
        std::FILE* out = toStdout ? stdout : std::fopen(outPath, "wb");
        if (out == nullptr) {
            return runtimeError(std::string("cannot open '") + outPath + "' for writing");
        }
        const bool ok = writeSimStream(module, out, &problem);
        // Closing writes out what is still buffered, so a full disk may show only here. This
        // failure is reported ahead of one from writeSimStream.
        if (!toStdout && std::fclose(out) != 0) {
            return runtimeError(std::string("cannot write '") + outPath + "'");
        }
        return ok ? 0 : runtimeError(problem);
    }

    const sigset_t signals = blockRunSignals();
    // A write to a closed pipe then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::string slavePath;

    if (options.mode == SimRunMode::Tap) {
        SerialTap tap;
        if (!startSerialTap(options.tapDevice.c_str(), options.recordPath.c_str(), module.durationS, tap,
                            slavePath, &problem)) {
            return runtimeError(problem);
        }
        announcePath(slavePath);
        waitForEnd(
            signals, [&tap] { return serialTapFinished(tap); }, [](int) {});
        // Read before the stop, so it tells how the run ended: a lost device gives 1, a signal or
        // a normal finish gives 0.
        const bool lost = tap.deviceLost.load();
        stopSerialTap(tap);
        return lost ? runtimeError("device '" + options.tapDevice + "' went away") : 0;
    }

    PtySimulator sim;
    // Both starts fill the same simulator object, so replay and simulation share the wait and the
    // stop below.
    const bool started = options.mode == SimRunMode::Replay
                             ? startPtyReplay(options.replayPath.c_str(), module, sim, slavePath, &problem)
                             : startPtySimulator(module, sim, slavePath, &problem);
    if (!started) {
        return runtimeError(problem);
    }
    announcePath(slavePath);
    if (module.gpsReceiver) {
        announcePath(sim.gpsPty.slavePath);
    }
    waitForEnd(
        signals, [&sim] { return ptySimulatorFinished(sim); },
        [&sim](int taken) { requestSimSignal(sim, taken == SIGUSR1 ? SimTrigger::Usr1 : SimTrigger::Usr2); });
    stopPtySimulator(sim);
    return 0;
}

}  // namespace talvorn
