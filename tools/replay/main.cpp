// talvorn-replay: offline replay of recorded module streams and NMEA text.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "aided/estimator_choice.h"
#include "app/command_line.h"
#include "common/option_numbers.h"
#include "gps/gps_options.h"
#include "replay_run.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-replay --trace FILE [--estimator NAME [--rate HZ]]\n"
    "       talvorn-replay --nmea FILE [--chunk N] [--nmea-talkers gp|any]\n";

// Gives 2 for main to return on a command line that parsed but makes no sense.
int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-replay: %s\n", problem.c_str());
    return 2;
}

}  // namespace

// Collects the options as text, then checks them in a fixed order and fills ReplayOptions. When
// several things are wrong, the first check that fails decides the one message printed.
int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(
        app, usage,
        "FILE may be - for standard input. With FILE.jsonl beside FILE.bin (the flight's sidecar), "
        "--trace replays the flight as the instrument met it: restarts, trim and heading changes.");
    // Lists rather than single strings, so that a mode given twice can be counted and refused
    // instead of the last one winning.
    std::vector<std::string> traceFiles;
    std::vector<std::string> nmeaFiles;
    std::string chunkText;
    // Both mode options get the same settings: exactly one FILE per occurrence, with repeats
    // collected.
    for (auto* option :
         {app.add_option("--trace", traceFiles,
                         "decode a recorded module-to-handheld byte stream and print one CSV "
                         "line per completed frame"),
          app.add_option("--nmea", nmeaFiles,
                         "parse NMEA text N bytes at a time and print one CSV line per parse")}) {
        option->type_name("FILE")->expected(1)->allow_extra_args(false)->multi_option_policy(
            CLI::MultiOptionPolicy::TakeAll);
    }
    app.add_option("--chunk", chunkText, "bytes per parse with --nmea, 1 to 1000 (default 100)")
        ->type_name("N");
    std::string estimatorText;
    app.add_option("--estimator", estimatorText,
                   std::string("with --trace: ") + estimatorHelp +
                       "; the stream's NMEA is parsed every 100 ms of stream time and passed on as the "
                       "instrument would")
        ->type_name("NAME");
    std::string rateText;
    app.add_option(
           "--rate", rateText,
           "with --estimator: the stream's frames per second (default: by the sidecar's clock beside the "
           "recording, else 100)")
        ->type_name("HZ");
    std::string talkersText;
    app.add_option("--nmea-talkers", talkersText,
                   "with --nmea: gp (default) reads only $GP sentences, any also GN, GL, GA, GB and BD")
        ->type_name("gp|any");

    std::string problem;
    const CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    if (outcome == CommandLineOutcome::Bad) {
        for (const char* mode : {"--trace", "--nmea"}) {
            // Rewords the general message to name what is missing, so "missing value after
            // --trace" becomes "missing FILE after --trace". Other problems pass through
            // unchanged.
            if (problem == std::string("missing value after ") + mode) {
                problem = std::string("missing FILE after ") + mode;
            }
        }
    }
    const int answered = answerCommandLine(app, outcome, problem, "talvorn-replay");
    // Zero or more is a finished run's exit code; a negative value means carry on.
    if (answered >= 0) {
        return answered;
    }
    ReplayOptions options;
    const bool modeGiven = !traceFiles.empty() || !nmeaFiles.empty();
    // Counts both lists together, so --trace a --trace b is refused just like --trace a --nmea b.
    if (traceFiles.size() + nmeaFiles.size() > 1) {
        return usageError("give one of --trace and --nmea, once");
    }
    // Trace is not set here: --trace relies on ReplayOptions starting out in that mode.
    if (!nmeaFiles.empty()) {
        options.mode = ReplayOptions::Mode::Nmea;
    }
    const bool chunkGiven = given(app, "--chunk");
    std::int64_t chunk = 0;
    // The range is checked before the mode, so --trace FILE --chunk 0 complains about the number
    // and not about the combination.
    if (chunkGiven && !parseSignedWhole(chunkText, 1, 1000, chunk)) {
        return usageError("--chunk takes a whole number from 1 to 1000");
    }
    // Must come before the path is taken below, because front() on an empty list is undefined.
    // From here on exactly one list holds exactly one name.
    if (!modeGiven) {
        return usageError("no mode given");
    }
    const bool trace = options.mode == ReplayOptions::Mode::Trace;
    options.path = trace ? traceFiles.front() : nmeaFiles.front();
    if (chunkGiven) {
        // Without --chunk the default in ReplayOptions stands; the cast is exact for 1 to 1000.
        options.chunk = static_cast<int>(chunk);
    }
    if (chunkGiven && trace) {
        return usageError("--chunk goes with --nmea");
    }
    // Asks whether the option was given, not whether its text is empty, so an empty name still
    // reaches the parser below and is judged there.
    options.estimate = given(app, "--estimator");
    if (options.estimate) {
        if (!trace) {
            return usageError("--estimator goes with --trace");
        }
        if (!parseEstimatorName(estimatorText, options.estimator)) {
            return usageError("--estimator takes specified or aided, not '" + estimatorText + "'");
        }
    }
    // Kept beside the number so that runReplay can tell a chosen rate from the default one.
    options.rateGiven = given(app, "--rate");
    if (options.rateGiven) {
        if (!options.estimate) {
            return usageError("--rate goes with --estimator");
        }
        // NaN fails the range as well.
        double rateHz = 0.0;
        // Both ends are allowed: 1 and 10000 pass, 0.5 does not.
        if (!parseNumber(rateText, rateHz) || !(rateHz >= 1.0 && rateHz <= 10000.0)) {
            return usageError("--rate takes frames per second from 1 to 10000");
        }
        options.rateHz = rateHz;
    }
    // The mode is checked before the text, so with --trace the message is about the combination
    // even if the talker name is wrong too.
    if (given(app, "--nmea-talkers")) {
        if (trace) {
            return usageError("--nmea-talkers goes with --nmea");
        }
        if (!parseNmeaTalkers(talkersText, options.anyTalker, problem)) {
            return usageError(problem);
        }
    }
    return runReplay(options);
}
