/*
 * Produces the samples that compare what the instrument showed with the true attitude, frame by
 * frame. The truth comes from a CSV file or from the simulator, which also makes the byte stream
 * in memory; both ways end in measureStream. There the estimator runs over the stream and a
 * collector pairs each estimated frame with the next truth row marked as sent. Once all samples
 * are in, classifyFlight marks steady turns and straight flight, which needs the whole flight.
 */
#include "accuracy_run.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "aided/estimator_replay.h"
#include "common/angles.h"
#include "common/flight_data.h"
#include "common/link_status.h"
#include "sim/module_stream.h"

namespace talvorn {

namespace {

constexpr double radToDeg = 180.0 / 3.141592653589793;

double wrapDeg(double deg) { return std::remainder(deg, 360.0); }

// fmod keeps the sign of its input, so -10 stays -10 and needs the 360 added to become 350.
double heading360(double deg) {
    double wrapped = std::fmod(deg, 360.0);
    return wrapped < 0.0 ? wrapped + 360.0 : wrapped;
}

// Quotes have no special meaning, and an empty field after a final comma is not returned: "1,2,"
// gives two fields.
std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) {
        fields.push_back(field);
    }
    return fields;
}

// The whole field must be a number: "1.5x" fails because strtod stops early, "1e999" through
// errno, and "nan" or "inf" through isfinite. value may be overwritten even when the result is
// false.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

// Matches frames to truth by order alone, not by time. It holds references, so the truth and the
// samples must outlive it.
class SampleCollector final : public EstimatedFrameObserver {
  public:
    SampleCollector(const std::vector<TruthRow>& truth, std::vector<AccuracySample>& samples)
        : truth_(truth), samples_(samples) {}

    void onEstimatedFrame(const FlightData& data, std::uint64_t, double) override {
        // Rows not sent have no frame in the stream. With sent flags 1, 0, 1 the second frame
        // belongs to the third row.
        while (next_ < truth_.size() && !truth_[next_].sent) {
            ++next_;
        }
        // Without a row left there is nothing to compare with; the flag lets measureStream reject
        // the whole run.
        if (next_ >= truth_.size()) {
            overrun = true;
            return;
        }
        const TruthRow& t = truth_[next_++];
        AccuracySample s;
        s.timeS = t.timeS;
        s.trueBankDeg = t.bankRad * radToDeg;
        s.truePitchDeg = t.pitchRad * radToDeg;
        s.trueHeadingDeg = heading360(t.headingRad * radToDeg);
        s.shownBankDeg = load(data.attitude.rollRad) * radToDeg;
        s.shownPitchDeg = load(data.attitude.pitchRad) * radToDeg;
        s.shownHeadingDeg = heading360(load(data.attitude.headingRad) * radToDeg);
        s.calibrated = linkStatusOf(load(data.shell.LinkWatchdog)) != LinkStatus::Calibrating;
        // A track of exactly 0 is taken as not known yet. Once another value has been seen the
        // flag stays set, so a later track of due north does not clear it.
        trackSeen_ = trackSeen_ || load(data.display.gpsTrackRad) != 0.0;
        s.trackKnown = trackSeen_;
        samples_.push_back(s);
    }

    bool overrun = false;

  private:
    const std::vector<TruthRow>& truth_;
    std::vector<AccuracySample>& samples_;
    std::size_t next_ = 0;
    bool trackSeen_ = false;
};

}  // namespace

// Columns may come in any order and unknown ones are ignored. On a bad line rows keeps the lines
// read before it, so use it only when the result is true.
bool readTruthCsv(const std::string& path, std::vector<TruthRow>& rows, std::string& problem) {
    std::ifstream in(path);
    if (!in) {
        problem = "cannot open truth file '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::string line;
    if (!std::getline(in, line)) {
        problem = "truth file '" + path + "' is empty";
        return false;
    }
    const std::vector<std::string> header = splitCsv(line);
    // Columns a truth file must have, then those it may leave out (every
    // frame sent; no ground speed or track).
    const char* names[] = {"time_s", "pitch_rad",       "bank_rad", "heading_rad",
                           "sent",   "ground_speed_kt", "track_deg"};
    constexpr std::size_t required = 4;
    constexpr std::size_t absent = static_cast<std::size_t>(-1);
    std::size_t column[7] = {};
    for (std::size_t i = 0; i < 7; ++i) {
        const auto found = std::find(header.begin(), header.end(), names[i]);
        if (found == header.end() && i < required) {
            problem = "truth file '" + path + "' has no column " + names[i];
            return false;
        }
        // Maps each name to its place in the header, so that the lines below can be read by the
        // order of names.
        column[i] = found == header.end() ? absent : static_cast<std::size_t>(found - header.begin());
    }
    rows.clear();
    std::size_t lineNumber = 1;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::vector<std::string> fields = splitCsv(line);
        // The defaults stand for columns the file leaves out; the 1.0 is "sent".
        double values[7] = {0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
        for (std::size_t i = 0; i < 7; ++i) {
            if (column[i] == absent) {
                continue;
            }
            // A short line fails here as well as an unreadable field. A blank line has no fields
            // and is reported as a bad time_s.
            if (column[i] >= fields.size() || !parseNumber(fields[column[i]], values[i])) {
                problem =
                    "truth file '" + path + "' line " + std::to_string(lineNumber) + ": bad " + names[i];
                return false;
            }
        }
        // TruthRow takes the sent flag second, unlike the order of names, hence values[4] ahead of
        // values[1].
        rows.push_back({values[0], values[4] != 0.0, values[1], values[2], values[3], values[5], values[6]});
    }
    return true;
}

bool measureStream(std::FILE* stream, const std::vector<TruthRow>& truth, EstimatorKind kind, double rateHz,
                   std::vector<AccuracySample>& samples, std::string& problem) {
    samples.clear();
    // The negated form also rejects a NaN rate.
    if (!(rateHz >= 1.0 && rateHz <= maxSimRateHz)) {
        problem = "rate out of range 1 to 443";
        return false;
    }
    SampleCollector collector(truth, samples);
    runEstimatorOnStream(stream, kind, rateHz, collector);
    if (collector.overrun) {
        problem = "the stream has more frames than the truth file sent";
        return false;
    }
    // Runs only after the stream has ended, because a frame's class depends on the bank up to a
    // second later.
    classifyFlight(samples);
    return true;
}

// Simulates the whole flight first and then measures it as if it had been recorded, so both ways
// share the same pairing and checks.
bool measureSimulated(const SimOptions& options, EstimatorKind kind, std::vector<AccuracySample>& samples,
                      std::string& problem) {
    SimModule module;
    if (!(options.durationS > 0.0) || !initSimModule(options, module)) {
        problem = "cannot simulate: a duration and a rate from 1 to 443 are needed";
        return false;
    }
    // Rounds to whole frames: 60 s at 50 frames/s is 3000, while 0.001 s at 100 rounds to 0 and is
    // refused below.
    const auto frames = static_cast<std::int64_t>(std::llround(options.durationS * options.rateHz));
    if (frames < 1) {
        problem = "cannot simulate: the duration is shorter than a frame";
        return false;
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(frames) * simFrameSize);
    std::vector<TruthRow> truth;
    truth.reserve(static_cast<std::size_t>(frames));
    SlotOutput slot;
    for (std::int64_t i = 0; i < frames; ++i) {
        produceSlot(module, slot);
        // Only the first count bytes of the slot belong to the stream. The truth row is kept for
        // every slot, sent or not, and the collector skips by its flag.
        bytes.insert(bytes.end(), slot.bytes.begin(),
                     slot.bytes.begin() + static_cast<std::ptrdiff_t>(slot.count));
        const SimTruth& t = slot.truth;
        truth.push_back({t.timeS, t.sent, t.pitchRad, t.bankRad, t.headingRad, t.groundSpeedKt, t.trackDeg});
    }
    // The stream reads bytes in place, so the vector must not change or go away before fclose.
    std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    if (stream == nullptr) {
        problem = std::string("cannot read the simulated stream: ") + std::strerror(errno);
        return false;
    }
    const bool ok = measureStream(stream, truth, kind, options.rateHz, samples, problem);
    std::fclose(stream);
    return ok;
}

// Uses the true bank only, so the classes do not depend on how well the estimator did. Samples
// must be in time order: the last one sets the number of bins, and a later time elsewhere would
// index past the end.
void classifyFlight(std::vector<AccuracySample>& samples) {
    if (samples.empty()) {
        return;
    }
    // Tenths of a second: the bank's mean in each, then over a second.
    constexpr double binS = 0.1;
    const double start = samples.front().timeS;
    const auto binOf = [&](double t) { return static_cast<std::size_t>(std::max(0.0, (t - start) / binS)); };
    const std::size_t bins = binOf(samples.back().timeS) + 1;
    std::vector<double> sum(bins, 0.0);
    std::vector<double> count(bins, 0.0);
    for (const AccuracySample& s : samples) {
        sum[binOf(s.timeS)] += s.trueBankDeg;
        count[binOf(s.timeS)] += 1.0;
    }
    std::vector<double> bank(bins, 0.0);
    for (std::size_t b = 0; b < bins; ++b) {
        // A bin without samples repeats the bank before it, as happens at rates below ten frames a
        // second.
        bank[b] = count[b] > 0.0 ? sum[b] / count[b] : (b > 0 ? bank[b - 1] : 0.0);
    }
    std::vector<double> smooth(bins, 0.0);
    for (std::size_t b = 0; b < bins; ++b) {
        // Five bins to each side, fewer at the ends; dividing by the real number keeps the mean
        // right. Bin 0 averages bins 0 to 5, six in all.
        const std::size_t from = b >= 5 ? b - 5 : 0;
        const std::size_t to = std::min(bins - 1, b + 5);
        double total = 0.0;
        for (std::size_t j = from; j <= to; ++j) {
            total += bank[j];
        }
        smooth[b] = total / static_cast<double>(to - from + 1);
    }
    std::vector<std::uint8_t> steady(bins, 0);
    std::vector<std::uint8_t> straight(bins, 0);
    // Looks from 3 s before to 1 s after, and only where that window is complete, so the start and
    // end of a flight get neither class. Writing b + 10 < bins avoids the unsigned wrap of bins -
    // 10 in a short flight.
    for (std::size_t b = 30; b + 10 < bins; ++b) {
        double low = smooth[b];
        double high = smooth[b];
        for (std::size_t j = b - 30; j <= b + 10; ++j) {
            low = std::min(low, smooth[j]);
            high = std::max(high, smooth[j]);
        }
        // A turn needs 10 degrees of bank that varies by at most 2 over the window: 19.5 to 21 is
        // steady, while rolling at 1 degree per second covers 4 and is not.
        steady[b] = std::fabs(smooth[b]) >= 10.0 && high - low <= 2.0 ? 1 : 0;
        straight[b] = low >= -2.0 && high <= 2.0 ? 1 : 0;
    }
    for (AccuracySample& s : samples) {
        s.steadyTurn = steady[binOf(s.timeS)] != 0;
        s.straight = straight[binOf(s.timeS)] != 0;
    }
}

// Positive when the shown heading lies clockwise of the true one: shown 2 for true 359 gives -357,
// wrapped to 3.
double headingErrorDeg(const AccuracySample& s) { return wrapDeg(s.shownHeadingDeg - s.trueHeadingDeg); }

}  // namespace talvorn
