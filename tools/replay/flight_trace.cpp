// --trace with a sidecar: the recording replayed as the reader met it in
// flight (connections, trim and heading-reference changes where they were
// seen), printed in the same columns as a plain trace.
#include "flight_trace.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "aided/aided_estimator.h"
#include "common/flight_data.h"
#include "recorder/flight_log.h"
#include "recorder/flight_recorder.h"
#include "recorder/flight_replay.h"
#include "trace/trace_csv.h"

namespace talvorn {

namespace {

// Prints a line per replayed frame and counts them. The count lets runFlightTrace tell a recording
// without frames from a good one.
class TracePrinter final : public ReplayObserver {
  public:
    explicit TracePrinter(std::FILE* output) : output_(output) {}

    void onFrame(FlightData& data, std::uint64_t) override {
        // The header waits for the first frame, so a recording without frames leaves the output
        // empty.
        if (frame_ == 0) {
            printTraceHeader(output_);
        }
        // Incremented before use, so the first line is numbered 1.
        printTraceLine(output_, ++frame_, data);
    }
    std::uint64_t frames() const { return frame_; }

  private:
    // Borrowed from the caller, who closes it.
    std::FILE* output_;
    std::uint64_t frame_ = 0;
};

// The recording and its sidecar, checked to belong together.
bool readFlight(const char* recordingPath, std::vector<std::uint8_t>& bytes, FlightLog& log,
                std::string& problem) {
    std::ifstream in(recordingPath, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        problem = std::string("error while reading '") + recordingPath + "'";
        return false;
    }
    // The sidecar has to be read before it can be matched against the bytes; if reading fails,
    // matching is skipped and problem keeps the reading error.
    return readFlightLog(sidecarPathFor(recordingPath), log, problem) &&
           flightLogMatches(log, bytes, problem);
}

}  // namespace

// Tests that the path exists and nothing more; its content is checked when the flight is read.
bool flightSidecarPresent(const char* recordingPath) {
    struct stat info {};
    return stat(sidecarPathFor(recordingPath).c_str(), &info) == 0;
}

bool planEstimatorReplay(const char* recordingPath, EstimatorKind kind, bool& exact, double& rateHz,
                         std::string& problem) {
    std::vector<std::uint8_t> bytes;
    FlightLog log;
    if (!readFlight(recordingPath, bytes, log, problem)) {
        return false;
    }
    // Both outputs are written after the files have been accepted, so a failure leaves them
    // unchanged.
    exact = flightEstimator(log) == kind;
    flightFrameRate(log, rateHz);
    return true;
}

int runFlightTrace(const char* recordingPath, std::FILE* output) {
    std::vector<std::uint8_t> bytes;
    FlightLog log;
    std::string problem;
    if (!readFlight(recordingPath, bytes, log, problem)) {
        std::fprintf(stderr, "talvorn-replay: %s\n", problem.c_str());
        return 2;
    }
    auto data = std::make_unique<FlightData>();
    TracePrinter printer(output);
    std::unique_ptr<AidedEstimator> aided;
    // The estimator is made when the log says the flight used it; otherwise replayFlight gets a
    // null pointer. It stays owned here and outlives the replay.
    if (flightEstimator(log) == EstimatorKind::Aided) {
        aided = std::make_unique<AidedEstimator>();
    }
    replayFlight(*data, bytes, &log, printer, aided.get());
    // Known only after the replay, since frames are found by decoding the stream.
    if (printer.frames() == 0) {
        std::fprintf(stderr, "talvorn-replay: no sensor frames in '%s': not a module recording\n",
                     recordingPath);
        return 2;
    }
    return 0;
}

}  // namespace talvorn
