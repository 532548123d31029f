/*
 * Turns a recording into per-frame series and event lists by replaying its bytes once.
 * reviewFlight loads the file and, when present, its sidecar, then hands both to replayFlight,
 * which calls back into ReviewCollector as sensor frames complete. The collector parses the
 * pending NMEA, reads the instrument's values and appends to the review, with StreamClock turning
 * byte positions into seconds. Restarts are added last, because placing them needs the finished
 * list of frame ends. A false return can leave the review partly filled.
 */
#include "review/flight_review.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "common/flight_data.h"
#include "common/tick_snapshot.h"
#include "nav/nmea_parser.h"
#include "recorder/flight_recorder.h"
#include "recorder/flight_replay.h"
#include "review/stream_clock.h"

namespace talvorn {

namespace {

constexpr double radToDeg = 57.29577951308232;

class ReviewCollector final : public ReplayObserver {
  public:
    ReviewCollector(FlightReview& review, StreamClock& clock, std::uint64_t total,
                    const std::function<void(double)>& progress)
        : review_(review), clock_(clock), total_(total), progress_(progress) {}

    void onFrame(FlightData& data, std::uint64_t endPos) override {
        const double t = clock_.secondsAt(endPos);
        // The instrument parses what the ring holds once per drawn frame; here
        // once per sensor frame, which sees every sentence as well.
        parseNmea(data);
        // The instrument's outputs read each tick so; here each frame.
        const InstrumentReadings r = readInstrumentReadings(data);
        const bool calibrating = r.linkStatus == LinkStatus::Calibrating;
        // Only a change of state opens a span, so a recording that begins while calibrating opens
        // one at its first frame. The span starts as {t, t} and each further calibrating frame
        // moves its end, so it closes at the last calibrating frame, and a single such frame gives
        // zero length.
        if (calibrating != inCalibration_) {
            if (calibrating) {
                review_.calibrations.push_back({t, t});
            }
            inCalibration_ = calibrating;
        }
        if (calibrating && !review_.calibrations.empty()) {
            review_.calibrations.back().endS = t;
        }
        // The six series and frameEnds grow together, once a frame and without conditions, so one
        // index means the same frame in each of them. reviewFlight relies on this when it looks up
        // timeS with an index found in frameEnds.
        review_.timeS.push_back(t);
        frameEnds.push_back(endPos);
        review_.pitchDeg.push_back(r.pitchRad * radToDeg);
        review_.bankDeg.push_back(r.rollRad * radToDeg);
        review_.headingDeg.push_back(r.headingRad * radToDeg);
        review_.altitudeFt.push_back(r.gps.altitudeFt);
        review_.groundSpeedKt.push_back(r.gps.fixGroundSpeedKt);

        // A fix taken moves prevFixSeconds on; a sentence half parsed does not.
        if (r.gps.fixValid != 0 && r.prevFixSeconds != lastFixSeconds_) {
            lastFixSeconds_ = r.prevFixSeconds;
            // The sign flip turns the instrument's west-positive longitude into the east-positive
            // one ReviewFix promises.
            review_.fixes.push_back(
                {t, clock_.base() + t, r.gps.fixLatDeg, -r.gps.fixLonDeg, r.fixAltitudeFt});
        }
        // The step is about a hundredth of the recording, which keeps the callback rare: with
        // 1,000,000 bytes, a report at position 5,000 puts the next at 15,001 or later.
        if (progress_ && endPos >= nextProgress_) {
            nextProgress_ = endPos + total_ / 100 + 1;
            progress_(static_cast<double>(endPos) / static_cast<double>(total_ == 0 ? 1 : total_));
        }
    }

    // Where each frame ended in the recording.
    std::vector<std::uint64_t> frameEnds;

  private:
    FlightReview& review_;
    StreamClock& clock_;
    std::uint64_t total_;
    const std::function<void(double)>& progress_;
    std::uint64_t nextProgress_ = 0;
    bool inCalibration_ = false;
    double lastFixSeconds_ = 0.0;
};

}  // namespace

bool reviewFlight(const std::string& recordingPath, FlightReview& review, std::string& problem,
                  const std::function<void(double)>& progress, double rateHz) {
    review = FlightReview{};
    review.recordingPath = recordingPath;
    review.rateHz = rateHz;
    struct stat info {};
    if (stat(recordingPath.c_str(), &info) != 0) {
        problem = "cannot read '" + recordingPath + "': " + std::strerror(errno);
        return false;
    }
    // Opening a directory for reading can succeed on POSIX systems, so the type is checked before
    // the stream is made.
    if (!S_ISREG(info.st_mode)) {
        problem = "cannot read '" + recordingPath + "': not a file";
        return false;
    }
    std::ifstream in(recordingPath, std::ios::binary);
    if (!in) {
        problem = "cannot read '" + recordingPath + "': " + std::strerror(errno);
        return false;
    }
    review.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const std::vector<std::uint8_t>& bytes = review.bytes;
    if (in.bad()) {
        problem = "cannot read '" + recordingPath + "'";
        return false;
    }
    const std::string sidecar = sidecarPathFor(recordingPath);
    review.sidecarFound = stat(sidecar.c_str(), &info) == 0;
    // A missing sidecar is no error, but one that is there must both parse and match these bytes.
    // The match runs only on a log that was read, and whichever step fails has set the problem.
    if (review.sidecarFound &&
        (!readFlightLog(sidecar, review.log, problem) || !flightLogMatches(review.log, bytes, problem))) {
        return false;
    }
    const FlightLog* log = review.sidecarFound ? &review.log : nullptr;
    StreamClock clock(log, rateHz);
    review.startUnixS = clock.base();
    review.rateAssumed = clock.rateAssumed();

    const std::size_t expectedFrames = bytes.size() / 26 + 1;
    for (std::vector<double>* series : {&review.timeS, &review.pitchDeg, &review.bankDeg, &review.headingDeg,
                                        &review.altitudeFt, &review.groundSpeedKt}) {
        series->reserve(expectedFrames);
    }
    auto data = std::make_unique<FlightData>();
    ReviewCollector collector(review, clock, bytes.size(), progress);
    collector.frameEnds.reserve(expectedFrames);
    std::unique_ptr<AidedEstimator> aided;
    if (log != nullptr && flightEstimator(*log) == EstimatorKind::Aided) {
        aided = std::make_unique<AidedEstimator>();
    }
    const ReplayCounts counts = replayFlight(*data, bytes, log, collector, aided.get());
    review.uncertainFrames = counts.uncertainFrames;
    // A flight is frames end to end; a few chance sync pairs in other data are not one.
    if (counts.frames == 0 || counts.frames * 26 * 2 < bytes.size()) {
        // The test asks for frames over at least half the bytes at 26 bytes a frame: 5,200 bytes
        // need 100 frames, and 99 are refused since 99 * 52 is 5,148.
        problem = "no sensor frames in '" + recordingPath + "': not a flight recording";
        return false;
    }
    if (log != nullptr) {
        // A fault is marked where the data stopped, at the connection's last
        // frame, not where the next connection's bytes came in.
        const std::vector<std::uint64_t>& ends = collector.frameEnds;
        for (const RecorderEvent& event : log->events) {
            if (event.kind == RecorderEventKind::Disconnect && event.pos < bytes.size()) {
                // The index found is the number of frames that ended before the event. With ends
                // 25, 51 and 77 and an event at 60 it is 2, so the time comes from timeS[1]. With
                // no earlier frame, the event's own position gives the time.
                const auto after = std::lower_bound(ends.begin(), ends.end(), event.pos);
                const std::size_t before = static_cast<std::size_t>(after - ends.begin());
                const double t = before == 0 ? clock.secondsAt(event.pos) : review.timeS[before - 1];
                review.restarts.push_back({t, static_cast<RestartCause>(event.code)});
            }
        }
    }
    if (progress) {
        progress(1.0);
    }
    return true;
}

}  // namespace talvorn
