#pragma once

#include <string>

#include "sim/sim_options.h"

namespace talvorn {

// What talvorn-sim does with its module.
enum class SimRunMode {
    Out,     // the whole stream to a file at once
    Pty,     // the simulated module on a pseudo-terminal
    Tap,     // a real module forwarded and recorded
    Replay,  // a recording on a pseudo-terminal
};

// The command line, checked: one mode and the files it needs.
struct SimRunOptions {
    SimRunMode mode = SimRunMode::Pty;
    SimOptions module;
    std::string outPath;     // Out; "-" for standard output
    std::string tapDevice;   // Tap
    std::string recordPath;  // Tap
    std::string replayPath;  // Replay
};

// A recording or a device named on the command line that cannot be used is
// bad input, refused before anything is offered; false with one line in
// `problem`.
bool recordingReadable(const std::string& path, std::string& problem);
bool deviceIsTerminal(const std::string& path, std::string& problem);

// Runs the mode until it ends or a signal ends it (SIGINT, SIGTERM, SIGHUP;
// SIGUSR1 and SIGUSR2 trigger the module's signal faults). 0, or 1 with one
// line on standard error when the run fails.
int runSim(const SimRunOptions& options);

}  // namespace talvorn
