/*
 * Turns one recording into CSV on standard output, choosing among three routes. runReplay opens
 * and checks the input, then looks for a sidecar, which can redirect a trace to the in-flight
 * replay or supply the estimator's rate. The estimator route reports each frame to a printer
 * object, while the others hand the stream or the path to a trace function. Each route ends by
 * flushing standard output, so a failed write shows in the exit status.
 */
#include "replay_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "aided/estimator_replay.h"
#include "flight_trace.h"
#include "trace/frame_trace.h"
#include "trace/nmea_trace.h"
#include "trace/trace_csv.h"

namespace talvorn {

namespace {

class EstimatedTracePrinter final : public EstimatedFrameObserver {
  public:
    explicit EstimatedTracePrinter(std::FILE* output) : output_(output) {}
    void onEstimatedFrame(const FlightData& data, std::uint64_t frame, double) override {
        // The header comes with the first frame, so input without one prints nothing.
        if (frames_ == 0) {
            printTraceHeader(output_);
        }
        // The count also tells runReplay afterwards whether the stream held a frame: zero means
        // nothing was printed and the input is refused.
        ++frames_;
        printTraceLine(output_, frame, data);
    }
    std::uint64_t frames() const { return frames_; }

  private:
    std::FILE* output_;
    std::uint64_t frames_ = 0;
};

}  // namespace

int runReplay(const ReplayOptions& options) {
    const char* path = options.path.c_str();
    const bool trace = options.mode == ReplayOptions::Mode::Trace;
    std::FILE* input = stdin;
    const bool fromStdin = options.path == "-";
    if (!fromStdin) {
        input = std::fopen(path, "rb");
        if (input == nullptr) {
            std::fprintf(stderr, "talvorn-replay: cannot read '%s': %s\n", path, std::strerror(errno));
            return 2;
        }
        // Refuse a directory before any output, rather than failing on the first read.
        struct stat info {};
        // The check works on the open handle, so it describes the very file that will be read.
        // fopen in read mode accepts a directory on Linux.
        if (fstat(fileno(input), &info) == 0 && S_ISDIR(info.st_mode)) {
            std::fclose(input);
            std::fprintf(stderr, "talvorn-replay: cannot read '%s': %s\n", path, std::strerror(EISDIR));
            return 2;
        }
    }
    // A sidecar beside the recording knows its estimator and its clock.
    bool sidecar = trace && !fromStdin && flightSidecarPresent(path);
    double rateHz = options.rateHz;
    if (sidecar && options.estimate) {
        bool exact = false;
        double sidecarRateHz = rateHz;
        std::string problem;
        if (!planEstimatorReplay(path, options.estimator, exact, sidecarRateHz, problem)) {
            std::fclose(input);
            std::fprintf(stderr, "talvorn-replay: %s\n", problem.c_str());
            return 2;
        }
        // The in-flight replay is kept only when the plan is exact and no rate was given.
        // Otherwise the bytes go through the chosen estimator. With a given rate of 443 and an
        // exact plan, sidecar turns false and rateHz stays 443.
        sidecar = exact && !options.rateGiven;
        if (!options.rateGiven) {
            rateHz = sidecarRateHz;
        }
    }
    if (options.estimate && !sidecar) {
        EstimatedTracePrinter printer(stdout);
        runEstimatorOnStream(input, options.estimator, rateHz, printer);
        // Read before fclose, since the handle may not be used afterwards.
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
        // The flight replay takes the path, so this handle is no longer needed.
        std::fclose(input);
        const int flightStatus = runFlightTrace(path, stdout);
        // The flush comes first in the condition, so it happens whatever the replay returned. A
        // flush failure gives 1 only over a status of 0; a replay that returned 2 keeps its 2.
        return std::fflush(stdout) != 0 && flightStatus == 0 ? 1 : flightStatus;
    }
    const int status =
        trace ? runFrameTrace(input, stdout) : runNmeaTrace(input, stdout, options.chunk, options.anyTalker);
    const bool readFailed = std::ferror(input) != 0;
    if (!fromStdin) {
        std::fclose(input);
    }
    // A read error is reported ahead of the status, so a stream cut short by one is not called a
    // recording without frames.
    if (readFailed) {
        std::fprintf(stderr, "talvorn-replay: error while reading '%s'\n", path);
        return 2;
    }
    if (trace && status == 2) {
        std::fprintf(stderr, "talvorn-replay: no sensor frames in '%s': not a module recording\n",
                     fromStdin ? "standard input" : path);
        return 2;
    }
    if (std::fflush(stdout) != 0) {
        return 1;
    }
    return status;
}

}  // namespace talvorn
