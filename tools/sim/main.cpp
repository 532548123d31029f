// talvorn-sim: the sensor module simulator, its recorder and its replayer.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/sim_command_line.h"
#include "sim/sim_options.h"
#include "sim_run.h"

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

// The order is part of the contract: main reads the parsed paths by index, 0 for --out, 1 for
// --tap, 2 for --record and 3 for --replay. A new entry belongs at the end, or those indexes must
// change with it.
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

// The file named by a file option: null when not given; false with
// `problem` when it is empty or given twice.
bool fileOption(const std::vector<std::string>& values, const char* name, const char*& path,
                std::string& problem) {
    // Cleared first, so a null path with a true result means the option was not given. The pointer
    // set below refers into values, which must outlive it and stay unchanged; main keeps the
    // vectors until it returns.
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
    // Each option collects into a vector so that repeats survive parsing: "--out a --out b" leaves
    // two values, which fileOption reports as given twice. Refusing extra arguments keeps "--out a
    // b" from taking b as a second file name.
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
        // The checks run only while the outcome is still Run, and the loop stops at the first bad
        // option, so problem keeps the first complaint.
        for (std::size_t i = 0; i < std::size(fileOptions) && outcome == CommandLineOutcome::Run; ++i) {
            if (!fileOption(fileTexts[i], fileOptions[i].name, paths[i], problem)) {
                outcome = CommandLineOutcome::Bad;
            }
        }
    }
    if (outcome == CommandLineOutcome::Run && !readSimOptions(app, simTexts, options, problem)) {
        outcome = CommandLineOutcome::Bad;
    }
    // Zero or more is an exit status to end with; a negative value means the command line was
    // accepted and the run goes on.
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

    // Counts the chosen modes. --pty counts by itself only without --replay, so "--replay F --pty"
    // gives 1, "--pty --out F" gives 2 and no option gives 0. "--replay F" alone also gives 1 and
    // is caught by a later check.
    const int modes = (outPath != nullptr) + (tapDevice != nullptr) + (replayPath != nullptr) +
                      (pty && replayPath == nullptr);
    if (modes != 1) {
        return usageError("give exactly one of --pty, --out FILE, --tap DEVICE, --replay FILE --pty");
    }
    // The two sides differ when just one of the pair was given.
    if ((tapDevice != nullptr) != (recordPath != nullptr)) {
        return usageError("--tap DEVICE and --record FILE go together");
    }
    if (replayPath != nullptr && !pty) {
        return usageError("--replay FILE needs --pty");
    }
    // The mode count has already ruled out --pty together with --out or --tap, so only a missing
    // --pty or a replay is left to refuse.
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
    // The recording and the device are tried here so that a bad one exits with 2 as a usage error;
    // the same trouble found inside runSim would exit with 1.
    if (replayPath != nullptr && !recordingReadable(replayPath, problem)) {
        return usageError(problem);
    }
    if (tapDevice != nullptr && !deviceIsTerminal(tapDevice, problem)) {
        return usageError(problem);
    }

    // The mode starts as Pty, so plain --pty needs no branch below.
    SimRunOptions run;
    if (outPath != nullptr) {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // durations. Out mode has no other end to its stream.
        if (!(options.durationS > 0.0)) {
            return usageError("--out needs --duration");
        }
        run.mode = SimRunMode::Out;
        run.outPath = outPath;
    } else if (tapDevice != nullptr) {
        run.mode = SimRunMode::Tap;
        run.tapDevice = tapDevice;
        run.recordPath = recordPath;
    } else if (replayPath != nullptr) {
        run.mode = SimRunMode::Replay;
        run.replayPath = replayPath;
    }
    run.module = options;
    return runSim(run);
}
