// talvorn-replay: offline replay of recorded module streams and NMEA text.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aided/estimator_choice.h"
#include "aided/estimator_replay.h"
#include "app/command_line.h"
#include "flight_trace.h"
#include "gps/gps_options.h"
#include "trace/frame_trace.h"
#include "trace/nmea_trace.h"
#include "trace/trace_csv.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-replay --trace FILE [--estimator NAME [--rate HZ]]\n"
    "       talvorn-replay --nmea FILE [--chunk N] [--nmea-talkers gp|any]\n";

int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-replay: %s\n", problem.c_str());
    return 2;
}

class EstimatedTracePrinter final : public EstimatedFrameObserver {
  public:
    explicit EstimatedTracePrinter(std::FILE* output) : output_(output) {}
    void onEstimatedFrame(const FlightData& data, std::uint64_t frame, double) override {
        // The header comes with the first frame, so input without one prints nothing.
        if (frames_ == 0) {
            printTraceHeader(output_);
        }
        ++frames_;
        printTraceLine(output_, frame, data);
    }
    std::uint64_t frames() const { return frames_; }

  private:
    std::FILE* output_;
    std::uint64_t frames_ = 0;
};

bool parseRate(const std::string& text, double& rateHz) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(value >= 1.0 && value <= 10000.0)) {
        return false;
    }
    rateHz = value;
    return true;
}

bool parseChunk(const std::string& text, int& chunk) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 1 || value > 1000) {
        return false;
    }
    chunk = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(
        app, usage,
        "FILE may be - for standard input. With FILE.jsonl beside FILE.bin (the flight's sidecar), "
        "--trace replays the flight as the instrument met it: restarts, trim and heading changes.");
    std::vector<std::string> traceFiles;
    std::vector<std::string> nmeaFiles;
    std::string chunkText;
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
            if (problem == std::string("missing value after ") + mode) {
                problem = std::string("missing FILE after ") + mode;
            }
        }
    }
    const int answered = answerCommandLine(app, outcome, problem, "talvorn-replay");
    if (answered >= 0) {
        return answered;
    }
    enum class Mode { None, Trace, Nmea } mode = Mode::None;
    if (traceFiles.size() + nmeaFiles.size() > 1) {
        return usageError("give one of --trace and --nmea, once");
    }
    if (!traceFiles.empty()) {
        mode = Mode::Trace;
    } else if (!nmeaFiles.empty()) {
        mode = Mode::Nmea;
    }
    int chunk = 100;
    const bool chunkGiven = given(app, "--chunk");
    if (chunkGiven && !parseChunk(chunkText, chunk)) {
        return usageError("--chunk takes a whole number from 1 to 1000");
    }
    if (mode == Mode::None) {
        return usageError("no mode given");
    }
    const char* path = mode == Mode::Trace ? traceFiles.front().c_str() : nmeaFiles.front().c_str();
    if (chunkGiven && mode != Mode::Nmea) {
        return usageError("--chunk goes with --nmea");
    }
    const bool estimatorGiven = given(app, "--estimator");
    EstimatorKind estimator = EstimatorKind::Specified;
    if (estimatorGiven) {
        if (mode != Mode::Trace) {
            return usageError("--estimator goes with --trace");
        }
        if (!parseEstimatorName(estimatorText, estimator)) {
            return usageError("--estimator takes specified or aided, not '" + estimatorText + "'");
        }
    }
    double rateHz = 100.0;
    const bool rateGiven = given(app, "--rate");
    if (rateGiven) {
        if (!estimatorGiven) {
            return usageError("--rate goes with --estimator");
        }
        if (!parseRate(rateText, rateHz)) {
            return usageError("--rate takes frames per second from 1 to 10000");
        }
    }
    bool anyTalker = false;
    if (given(app, "--nmea-talkers")) {
        if (mode != Mode::Nmea) {
            return usageError("--nmea-talkers goes with --nmea");
        }
        if (!parseNmeaTalkers(talkersText, anyTalker, problem)) {
            return usageError(problem);
        }
    }

    std::FILE* input = stdin;
    const bool fromStdin = std::strcmp(path, "-") == 0;
    if (!fromStdin) {
        input = std::fopen(path, "rb");
        if (input == nullptr) {
            std::fprintf(stderr, "talvorn-replay: cannot read '%s': %s\n", path, std::strerror(errno));
            return 2;
        }
        // Refuse a directory before any output, rather than failing on the first read.
        struct stat info {};
        if (fstat(fileno(input), &info) == 0 && S_ISDIR(info.st_mode)) {
            std::fclose(input);
            std::fprintf(stderr, "talvorn-replay: cannot read '%s': %s\n", path, std::strerror(EISDIR));
            return 2;
        }
    }
    // A sidecar beside the recording knows its estimator and its clock.
    bool sidecar = mode == Mode::Trace && !fromStdin && talvorn::flightSidecarPresent(path);
    if (sidecar && estimatorGiven) {
        bool exact = false;
        double sidecarRateHz = rateHz;
        if (!planEstimatorReplay(path, estimator, exact, sidecarRateHz, problem)) {
            std::fclose(input);
            return usageError(problem);
        }
        sidecar = exact && !rateGiven;
        if (!rateGiven) {
            rateHz = sidecarRateHz;
        }
    }
    if (estimatorGiven && !sidecar) {
        EstimatedTracePrinter printer(stdout);
        runEstimatorOnStream(input, estimator, rateHz, printer);
        const bool failed = std::ferror(input) != 0;
        if (!fromStdin) {
            std::fclose(input);
        }
        if (failed) {
            std::fprintf(stderr, "talvorn-replay: error while reading '%s'\n", path);
            return 2;
        }
        if (printer.frames() == 0) {
            std::fprintf(stderr, "talvorn-replay: no sensor frames in '%s': not a module recording\n",
                         fromStdin ? "standard input" : path);
            return 2;
        }
        return std::fflush(stdout) != 0 ? 1 : 0;
    }
    if (sidecar) {
        std::fclose(input);
        const int flightStatus = talvorn::runFlightTrace(path, stdout);
        return std::fflush(stdout) != 0 && flightStatus == 0 ? 1 : flightStatus;
    }
    const int status = mode == Mode::Trace ? talvorn::runFrameTrace(input, stdout)
                                           : talvorn::runNmeaTrace(input, stdout, chunk, anyTalker);
    const bool readFailed = std::ferror(input) != 0;
    if (!fromStdin) {
        std::fclose(input);
    }
    if (readFailed) {
        std::fprintf(stderr, "talvorn-replay: error while reading '%s'\n", path);
        return 2;
    }
    if (mode == Mode::Trace && status == 2) {
        std::fprintf(stderr, "talvorn-replay: no sensor frames in '%s': not a module recording\n",
                     fromStdin ? "standard input" : path);
        return 2;
    }
    if (std::fflush(stdout) != 0) {
        return 1;
    }
    return status;
}
