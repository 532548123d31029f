// The estimators on the simulated module's flights, against the flight's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "aided/estimator_replay.h"
#include "common/angles.h"
#include "sim/module_stream.h"

namespace talvorn {
namespace {

constexpr double degree = twoPi / 360.0;

// One simulated flight, made once and read by both estimators. The order of the truths carries the
// frame number: the n-th frame sent has its truth at index n - 1.
struct SimulatedFlight {
    std::vector<std::uint8_t> bytes;
    std::vector<SimTruth> truth;  // one per frame sent
};

// Runs the module slot by slot and joins what it puts on the line into one byte stream. The slot
// count is time times rate, so 150 s at 50 Hz gives 7500 slots. The same scenario, rate and seed
// are passed for both estimators' comparison by reusing the result.
SimulatedFlight simulate(SimScenario scenario, std::int32_t rateHz, std::uint64_t seed, double seconds) {
    SimOptions options;
    options.scenario = scenario;
    options.rateHz = rateHz;
    options.seed = seed;
    SimModule module;
    EXPECT_TRUE(initSimModule(options, module));
    SimulatedFlight flight;
    SlotOutput slot;
    const auto frames = static_cast<std::int64_t>(seconds * rateHz);
    for (std::int64_t i = 0; i < frames; ++i) {
        produceSlot(module, slot);
        flight.bytes.insert(flight.bytes.end(), slot.bytes.begin(),
                            slot.bytes.begin() + static_cast<std::ptrdiff_t>(slot.count));
        // A slot without a sent frame adds no truth, though its bytes, if it has some, are already
        // in the stream. A truth added here regardless would shift every later comparison by one
        // frame.
        if (slot.truth.sent) {
            flight.truth.push_back(slot.truth);
        }
    }
    return flight;
}

// Sums over the compared frames, in radians. The means divide by count, so with no frame compared
// they are not a number; the test asserts a count above zero before it reads them.
struct Errors {
    double rollSquares = 0.0;
    double pitchSquares = 0.0;
    double headingSquares = 0.0;
    double steadyTurnBankMax = 0.0;
    std::int64_t count = 0;
    std::int64_t steadyTurnFrames = 0;
    double rollRms() const { return std::sqrt(rollSquares / static_cast<double>(count)); }
    double pitchRms() const { return std::sqrt(pitchSquares / static_cast<double>(count)); }
    double headingRms() const { return std::sqrt(headingSquares / static_cast<double>(count)); }
};

// Compares from the end of calibration and the first track on.
class ErrorCollector final : public EstimatedFrameObserver {
  public:
    // Keeps a reference to the truths, so the flight must outlive the collector.
    ErrorCollector(const std::vector<SimTruth>& truth, double startS) : truth_(truth), startS_(startS) {}

    // Frame numbers count from 1, so frame 1 is held against truth_[0]. A number past the last
    // truth has nothing to compare with and is passed over.
    void onEstimatedFrame(const FlightData& data, std::uint64_t frame, double) override {
        if (frame > truth_.size()) {
            return;
        }
        const SimTruth& t = truth_[frame - 1];
        // Frames before the start still leave their bank behind, so the first compared frame can
        // already be judged as steady or not.
        if (t.timeS < startS_) {
            previousBank_ = t.bankRad;
            return;
        }
        // The remainder takes the short way round the circle: a heading of 359 degrees against a
        // true 1 degree is an error of -2, not 358. Pitch does not wrap and is subtracted plainly.
        const double roll = std::remainder(load(data.attitude.rollRad) - t.bankRad, twoPi);
        const double pitch = load(data.attitude.pitchRad) - t.pitchRad;
        const double heading = std::remainder(load(data.attitude.headingRad) - t.headingRad, twoPi);
        errors.rollSquares += roll * roll;
        errors.pitchSquares += pitch * pitch;
        errors.headingSquares += heading * heading;
        ++errors.count;
        // Banked and holding it: a steady turn.
        if (std::fabs(t.bankRad) > 10.0 * degree && t.bankRad == previousBank_) {
            // Holding means the true bank equals the previous frame's exactly, so frames still
            // rolling in or out do not count towards this maximum.
            errors.steadyTurnBankMax = std::max(errors.steadyTurnBankMax, std::fabs(roll));
            ++errors.steadyTurnFrames;
        }
        previousBank_ = t.bankRad;
    }

    Errors errors;

  private:
    const std::vector<SimTruth>& truth_;
    double startS_;
    double previousBank_ = 0.0;
};

Errors fly(EstimatorKind kind, const SimulatedFlight& flight, std::int32_t rateHz) {
    // The memory stream wants a writable buffer, while the flight is shared by two runs and stays
    // const; the copy must live until the stream is closed.
    std::vector<std::uint8_t> bytes = flight.bytes;
    std::FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    EXPECT_NE(stream, nullptr);
    ErrorCollector collector(flight.truth, 20.0);
    runEstimatorOnStream(stream, kind, rateHz, collector);
    std::fclose(stream);
    return collector.errors;
}

// The aided estimator shows the bank of a turn, at the slowest and the
// fastest frame rate; the specified turn model does not (which shows the
// comparison has teeth).
TEST(AidedFlight, TracksTheTrueAttitude) {
    struct Case {
        SimScenario scenario;
        std::int32_t rateHz;
        std::uint64_t seed;
        double seconds;
    };
    const Case cases[] = {{SimScenario::Pattern, 50, 2, 150.0},
                          {SimScenario::Turns, 443, 3, 150.0},
                          {SimScenario::Unusual, 100, 1, 120.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << scenarioName(c.scenario) << " at " << c.rateHz << " Hz");
        const SimulatedFlight flight = simulate(c.scenario, c.rateHz, c.seed, c.seconds);
        const Errors aided = fly(EstimatorKind::Aided, flight, c.rateHz);
        // Without these two counts a run that compared nothing, or met no steady turn, would leave
        // the turn's maximum at zero and pass its limit.
        ASSERT_GT(aided.count, 0);
        ASSERT_GT(aided.steadyTurnFrames, 0);
        EXPECT_LE(aided.rollRms(), 0.5 * degree);
        EXPECT_LE(aided.steadyTurnBankMax, 1.0 * degree);
        EXPECT_LE(aided.pitchRms(), 0.5 * degree);
        EXPECT_LE(aided.headingRms(), 1.5 * degree);

        // The same bytes and truths again, so the estimator is the one thing that differs between
        // the two results.
        const Errors specified = fly(EstimatorKind::Specified, flight, c.rateHz);
        EXPECT_GT(specified.steadyTurnBankMax, 2.0 * degree);
    }
}

}  // namespace
}  // namespace talvorn
