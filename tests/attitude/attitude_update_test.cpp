/*
 * Drives the attitude estimator one call per frame and compares its angles with worked values. A
 * test puts flight data into a known state, writes the gyro rates, the accelerometer tilts, the
 * track or the trim flag, calls updateAttitude() and reads the stored angles and the hold-off. The
 * first tests check single corrections and their spacing, a random stream then checks that the
 * state stays finite, and the closed-loop tests let a separately computed truth produce the sensor
 * readings. Angles are in radians; rates are in counts that attitudeStepFactor turns into radians
 * per frame.
 */
#include "attitude/attitude_update.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>

#include "attitude/quaternion_propagation.h"
#include "common/angles.h"

namespace talvorn {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double angleTolerance = 1e-12;  // rounding of the reseed after a correction
// The next double above 1.1. Paired with cases at exactly 1.1 it shows that the limit itself still
// leaves the gate open.
const double justBeyondGate = std::nextafter(1.1, 2.0);

// Reset, then put the estimator at the given attitude with zero rates and
// an empty derivative memory, angles exactly as given.
void startAt(FlightData& data, double pitchRad, double rollRad, double headingRad) {
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    store(data.attitude.pitchRad, pitchRad);
    store(data.attitude.rollRad, rollRad);
    store(data.attitude.headingRad, headingRad);
    // Reseed rebuilds the quaternion from the angles just stored. The round trip can change their
    // last digits, so they are stored once more afterwards; the cases at exactly 0.1 rely on that.
    propagateAttitude(data, attitudeStepFactor, PropagationMode::Reseed);
    store(data.attitude.pitchRad, pitchRad);
    store(data.attitude.rollRad, rollRad);
    store(data.attitude.headingRad, headingRad);
}

double wrapped(double angleRad) { return std::remainder(angleRad, twoPi); }

// One start state, one call and its expected result. The defaults are level flight with a yaw sum
// of 0.0, which leaves the bank to the accelerometer tilt instead of the turn model.
struct CorrectionCase {
    const char* name;
    double pitchRad = 0.0;
    double rollRad = 0.0;
    // Kept apart from the default track of 0.0, so that unwanted slaving shows as a heading of
    // 0.01.
    double headingRad = 1.0;
    double pitchTilt = 0.0;
    double rollTilt = 0.0;
    double gpsTrackRad = 0.0;
    std::int32_t holdoff = 0;
    std::int32_t trimChanged = 0;
    double yawHistorySum = 0.0;
    double meanAbsYawRate = 100.0;
    // Expected after the call; an empty angle means unchanged.
    std::optional<double> pitchAfter = {};
    std::optional<double> rollAfter = {};
    std::optional<double> headingAfter = {};
    // 10 marks a call that corrected something, 0 one that left everything alone, and 4 a running
    // hold-off of 5 counted down once.
    std::int32_t holdoffAfter = 0;
};

// All rates 0.0, so the weight is 1.0 and the gain 0.05.
// clang-format off
const CorrectionCase correctionCases[] = {
    {.name = "pitch 0.2 below its tilt moves up by 0.01", .pitchRad = 0.3, .rollRad = 0.3, .pitchTilt = 0.5,
     .rollTilt = 0.3, .pitchAfter = 0.31, .holdoffAfter = 10},
    {.name = "pitch 0.2 above its tilt moves down by 0.01", .pitchRad = 0.5, .rollRad = 0.3, .pitchTilt = 0.3,
     .rollTilt = 0.3, .pitchAfter = 0.49, .holdoffAfter = 10},
    {.name = "pitch error 0.009 is inside the dead band", .pitchRad = 0.5, .rollRad = 0.3, .pitchTilt = 0.509,
     .rollTilt = 0.3},
    {.name = "bank error 3.0 is limited to a step of 0.1", .pitchRad = 0.5, .rollRad = 2.0, .pitchTilt = 0.5,
     .rollTilt = -1.0, .rollAfter = 1.9, .holdoffAfter = 10},
    {.name = "bank error -3.0 is limited to a step of 0.1", .pitchRad = 0.5, .rollRad = -2.0, .pitchTilt = 0.5,
     .rollTilt = 1.0, .rollAfter = -1.9, .holdoffAfter = 10},
    {.name = "bank error 0.2 moves by 0.01", .pitchRad = 0.5, .rollRad = 0.5, .pitchTilt = 0.5, .rollTilt = 0.3,
     .rollAfter = 0.49, .holdoffAfter = 10},
    {.name = "bank error 0.005 is inside the dead band", .pitchRad = 0.5, .rollRad = 0.5, .pitchTilt = 0.5,
     .rollTilt = 0.505},
    {.name = "level flight slaves the heading to the track", .gpsTrackRad = 1.5, .headingAfter = 1.5,
     .holdoffAfter = 10},
    {.name = "track 0.0 gives heading 0.01", .gpsTrackRad = 0.0, .headingAfter = 0.01, .holdoffAfter = 10},
    {.name = "negative track gives heading 0.01", .gpsTrackRad = -0.3, .headingAfter = 0.01, .holdoffAfter = 10},
    {.name = "track of 2pi gives heading 0.01", .gpsTrackRad = twoPi, .headingAfter = 0.01, .holdoffAfter = 10},
    {.name = "track just below 2pi is taken", .gpsTrackRad = 6.28, .headingAfter = 6.28, .holdoffAfter = 10},
    {.name = "bank of exactly 0.1 is not level", .rollRad = 0.1, .rollTilt = 0.1, .gpsTrackRad = 1.5},
    {.name = "bank of exactly -0.1 is not level", .rollRad = -0.1, .rollTilt = -0.1, .gpsTrackRad = 1.5},
    {.name = "pitch of exactly 0.1 is not level", .pitchRad = 0.1, .pitchTilt = 0.1, .gpsTrackRad = 1.5},
    {.name = "bank just inside 0.1 is level", .rollRad = 0.0999, .rollTilt = 0.0999, .gpsTrackRad = 1.5,
     .headingAfter = 1.5, .holdoffAfter = 10},
    {.name = "bank corrected into the window is slaved in the same call", .rollRad = 0.104, .rollTilt = 0.0,
     .gpsTrackRad = 1.5, .rollAfter = 0.104 - 0.104 * 0.05, .headingAfter = 1.5, .holdoffAfter = 10},
    {.name = "pitch tilt of exactly 1.1 keeps the gate open", .pitchRad = 1.0, .rollRad = 0.3, .pitchTilt = 1.1,
     .rollTilt = 0.3, .pitchAfter = 1.005, .holdoffAfter = 10},
    {.name = "roll tilt of exactly -1.1 keeps the gate open", .pitchRad = 0.5, .rollRad = -1.1, .pitchTilt = 0.7,
     .rollTilt = -1.1, .pitchAfter = 0.51, .holdoffAfter = 10},
    {.name = "pitch tilt beyond 1.1 shuts the gate", .pitchRad = 1.0, .rollRad = 0.3, .pitchTilt = justBeyondGate,
     .rollTilt = 0.3},
    {.name = "roll tilt beyond -1.1 shuts the gate", .pitchRad = 0.5, .pitchTilt = 0.7,
     .rollTilt = -justBeyondGate},
    {.name = "NaN roll tilt shuts the gate", .pitchRad = 0.5, .pitchTilt = 0.7, .rollTilt = nan},
    {.name = "hold-off suppresses corrections and counts down", .pitchRad = 0.3, .pitchTilt = 0.5, .holdoff = 5,
     .holdoffAfter = 4},
    {.name = "trim change during the hold-off snaps pitch to the tilt", .pitchRad = 0.3, .pitchTilt = 0.5,
     .holdoff = 5, .trimChanged = 1, .pitchAfter = 0.5, .holdoffAfter = 10},
    {.name = "trim change with the gate shut snaps pitch to the tilt", .pitchRad = 0.3, .pitchTilt = 0.5,
     .rollTilt = 1.5, .trimChanged = 1, .pitchAfter = 0.5, .holdoffAfter = 10},
    {.name = "trim change with a NaN tilt leaves pitch alone", .pitchRad = 0.3, .pitchTilt = nan, .holdoff = 5,
     .trimChanged = 1, .holdoffAfter = 4},
    {.name = "trim change with an infinite tilt leaves pitch alone", .pitchRad = 0.3, .pitchTilt = -inf,
     .trimChanged = 1},
    // Turn model: a mean yaw of 10 makes any sum of 400 or more a sustained turn.
    {.name = "sum below -10000 targets -0.3", .rollRad = -0.25, .yawHistorySum = -10000.5, .meanAbsYawRate = 10.0,
     .rollAfter = -0.253, .holdoffAfter = 10},
    {.name = "sum of exactly -10000 targets -0.2", .rollRad = -0.25, .yawHistorySum = -10000.0,
     .meanAbsYawRate = 10.0, .rollAfter = -0.247, .holdoffAfter = 10},
    {.name = "sum below -5000 targets -0.2", .rollRad = -0.1, .yawHistorySum = -5000.5, .meanAbsYawRate = 10.0,
     .rollAfter = -0.103, .holdoffAfter = 10},
    {.name = "sum of exactly -5000 targets -0.05 in steps of 0.006", .rollRad = -0.1, .yawHistorySum = -5000.0,
     .meanAbsYawRate = 10.0, .rollAfter = -0.094, .holdoffAfter = 10},
    {.name = "sum below -1000 targets -0.05", .rollRad = 0.0, .yawHistorySum = -1000.5, .meanAbsYawRate = 10.0,
     .rollAfter = -0.006, .holdoffAfter = 10},
    {.name = "sum of exactly -1000 targets 0.0 in steps of 0.008", .rollRad = -0.03, .yawHistorySum = -1000.0,
     .meanAbsYawRate = 10.0, .rollAfter = -0.022, .holdoffAfter = 10},
    {.name = "sum above 10000 targets 0.3", .rollRad = 0.25, .yawHistorySum = 10000.5, .meanAbsYawRate = 10.0,
     .rollAfter = 0.253, .holdoffAfter = 10},
    {.name = "sum of exactly 10000 targets 0.2", .rollRad = 0.25, .yawHistorySum = 10000.0, .meanAbsYawRate = 10.0,
     .rollAfter = 0.247, .holdoffAfter = 10},
    {.name = "sum above 5000 targets 0.2", .rollRad = 0.1, .yawHistorySum = 5000.5, .meanAbsYawRate = 10.0,
     .rollAfter = 0.103, .holdoffAfter = 10},
    {.name = "sum of exactly 5000 targets 0.05", .rollRad = 0.1, .yawHistorySum = 5000.0, .meanAbsYawRate = 10.0,
     .rollAfter = 0.094, .holdoffAfter = 10},
    {.name = "sum above 1000 targets 0.05", .rollRad = 0.0, .yawHistorySum = 1000.5, .meanAbsYawRate = 10.0,
     .rollAfter = 0.006, .holdoffAfter = 10},
    {.name = "sum of exactly 1000 targets 0.0", .rollRad = 0.03, .yawHistorySum = 1000.0, .meanAbsYawRate = 10.0,
     .rollAfter = 0.022, .holdoffAfter = 10},
    {.name = "bank within 0.008 of the turn target is left; no slaving while manoeuvring", .rollRad = 0.005,
     .gpsTrackRad = 1.5, .yawHistorySum = 1000.0, .meanAbsYawRate = 10.0},
    {.name = "bank within 0.008 of a 0.2 target is left", .rollRad = 0.195, .yawHistorySum = 6000.0},
};
// clang-format on

TEST(AttitudeUpdate, CorrectionCycleCases) {
    // Tilt corrections are the error times 0.05: pitch 0.3 against 0.5 moves by 0.01 to 0.31. A
    // bank error of 3.0 would give 0.15 and is cut to 0.1. The turn model instead takes a fixed
    // step once the bank is more than 0.008 from its target: 0.003 toward 0.2 or 0.3, 0.006 toward
    // 0.05 and 0.008 toward 0.0, on either side, so -0.25 goes to -0.253 when the target is -0.3.
    // A trim change with a finite tilt sets the pitch to that tilt in one go.
    for (const CorrectionCase& c : correctionCases) {
        SCOPED_TRACE(c.name);
        FlightData data;
        startAt(data, c.pitchRad, c.rollRad, c.headingRad);
        data.link.pitchTilt = c.pitchTilt;
        data.link.rollTilt = c.rollTilt;
        store(data.display.gpsTrackRad, c.gpsTrackRad);
        data.attitude.correctionHoldoff = c.holdoff;
        store(data.shell.pitchTrimChanged, c.trimChanged);
        // Slot 0 takes this call's yaw rate of 0.0; slot 1 carries the sum.
        data.attitude.yawRateHistory[1] = c.yawHistorySum;
        data.attitude.meanAbsYawRate = c.meanAbsYawRate;

        updateAttitude(data);

        // An empty expectation falls back to the start value, so an angle that moves unasked fails
        // the case too.
        EXPECT_NEAR(load(data.attitude.pitchRad), c.pitchAfter.value_or(c.pitchRad), angleTolerance);
        EXPECT_NEAR(load(data.attitude.rollRad), c.rollAfter.value_or(c.rollRad), angleTolerance);
        EXPECT_NEAR(load(data.attitude.headingRad), c.headingAfter.value_or(c.headingRad), angleTolerance);
        EXPECT_EQ(data.attitude.correctionHoldoff, c.holdoffAfter);
        // The trim flag is consumed by the call, even when a non-finite tilt kept the pitch as it
        // was.
        EXPECT_EQ(load(data.shell.pitchTrimChanged), 0);
    }
}

TEST(AttitudeUpdate, TurnTargetsScaleWithTheBankScale) {
    // A pitch rate of 150 doubles the four scaled targets; each start bank lies
    // between the plain and the doubled target, so the step shows which was used.
    const struct {
        // With the plain target of -0.3 a bank of -0.5 would rise to -0.497; with the doubled -0.6
        // it falls to -0.503. Likewise 0.3 lies between 0.2 and 0.4 and must grow to 0.303.
        double yawHistorySum, rollRad, rollAfter;
    } cases[] = {
        {-10000.5, -0.5, -0.503},
        {-5000.5, -0.3, -0.303},
        {10000.5, 0.5, 0.503},
        {5000.5, 0.3, 0.303},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yawHistorySum);
        FlightData data;
        startAt(data, 0.0, c.rollRad, 1.0);
        data.attitude.yawRateHistory[1] = c.yawHistorySum;
        data.link.pitchRate = 150.0;
        updateAttitude(data);
        EXPECT_EQ(data.attitude.bankScale, 2.0);
        // The pitch rate's own half step moves the bank by well under 1e-6 here.
        EXPECT_NEAR(load(data.attitude.rollRad), c.rollAfter, 1e-6);
    }
}

TEST(AttitudeUpdate, OneRateAtItsMeanSteersBankToLevelAndCorrectsPitchAtFullGain) {
    FlightData data;
    startAt(data, 0.3, 0.5, 1.0);
    data.link.pitchTilt = 0.5;
    data.link.rollTilt = 0.5;
    data.link.rollRate = 100.0;
    updateAttitude(data);
    EXPECT_NEAR(load(data.attitude.pitchRad), 0.31, angleTolerance);
    // Stepped by 0.008 toward 0.0, then rolled on by the first half step of the roll rate.
    EXPECT_NEAR(load(data.attitude.rollRad), 0.492 + 100.0 * attitudeStepFactor * 0.5, 1e-9);
    EXPECT_NEAR(load(data.attitude.headingRad), 1.0, angleTolerance);
}

// The target is 0.2 and the model stops within 0.008 of it, at 0.192. Steps of 0.003 need 64 of
// them, or 65 when rounding leaves the bank at the edge. One step every 11 frames gives 100
// chances in 1100 frames, so the climb ends inside the loop.
TEST(AttitudeUpdate, TurnBankClimbsByOneStepEveryEleventhFrameUntilNearTheTarget) {
    FlightData data;
    startAt(data, 0.0, 0.0, 1.0);
    double previous = load(data.attitude.rollRad);
    int steps = 0;
    for (int frame = 0; frame < 1100; ++frame) {
        // Refilled every frame because each call overwrites one of the 64 slots; 63 times 100 is
        // 6300, which lies between 5000 and 10000 and keeps the target at 0.2.
        data.attitude.yawRateHistory.fill(100.0);  // the call's zero yaw rate leaves a sum of 6300
        // Read before the call, which sets the hold-off to 10 again when it corrects.
        const bool ready = data.attitude.correctionHoldoff == 0;
        updateAttitude(data);
        const double roll = load(data.attitude.rollRad);
        if (ready && previous <= 0.2 - 0.008) {
            EXPECT_NEAR(roll - previous, 0.003, 1e-12) << "frame " << frame;
            EXPECT_EQ(frame % 11, 0) << "frame " << frame;
            ++steps;
        } else {
            EXPECT_NEAR(roll, previous, 1e-12) << "frame " << frame;
        }
        previous = roll;
    }
    EXPECT_GE(steps, 64);
    EXPECT_LE(steps, 65);
    EXPECT_GT(previous, 0.2 - 0.008 - 1e-12);
    EXPECT_LT(previous, 0.2 - 0.008 + 0.003 + 1e-12);
}

TEST(AttitudeUpdate, HoldOffOfTenFramesThenCorrectionsResume) {
    FlightData data;
    startAt(data, 0.0, 0.0, 1.0);
    store(data.display.gpsTrackRad, 0.5);
    updateAttitude(data);
    EXPECT_EQ(data.attitude.correctionHoldoff, 10);
    EXPECT_NEAR(load(data.attitude.headingRad), 0.5, angleTolerance);

    store(data.display.gpsTrackRad, 1.0);
    // These ten calls count 10 down to 0 and ignore the new track. The call that reaches 0 still
    // corrects nothing; only the next one, which finds 0 on entry, slaves the heading to 1.0.
    for (int expected = 9; expected >= 0; --expected) {
        updateAttitude(data);
        EXPECT_EQ(data.attitude.correctionHoldoff, expected);
        EXPECT_NEAR(load(data.attitude.headingRad), 0.5, angleTolerance);
    }
    updateAttitude(data);
    EXPECT_EQ(data.attitude.correctionHoldoff, 10);
    EXPECT_NEAR(load(data.attitude.headingRad), 1.0, angleTolerance);
}

TEST(AttitudeUpdate, ShutGateRunsOnTheGyrosAloneWithOnePropagationPerCall) {
    FlightData data;
    startAt(data, 0.05, 0.0, 1.0);
    data.link.pitchTilt = 0.3;
    data.link.rollTilt = 1.5;
    data.link.yawRate = 50.0;
    // This first call is left out of the comparison: the derivative memory is empty, so it
    // advances the heading by only half a step.
    updateAttitude(data);
    double previous = load(data.attitude.headingRad);
    for (int frame = 0; frame < 50; ++frame) {
        updateAttitude(data);
        const double heading = load(data.attitude.headingRad);
        // Body yaw seen through a pitch of 0.05.
        EXPECT_NEAR(heading - previous, 50.0 * attitudeStepFactor / std::cos(0.05), 1e-9);
        previous = heading;
    }
    EXPECT_EQ(data.attitude.correctionHoldoff, 0);
    // Integration rounding only; a correction toward 0.3 would have moved it by 0.0125.
    EXPECT_NEAR(load(data.attitude.pitchRad), 0.05, 1e-5);
}

TEST(AttitudeUpdate, NonFiniteTrackGivesTheSubstituteHeading) {
    for (const double track : {nan, inf, -inf}) {
        SCOPED_TRACE(track);
        FlightData data;
        startAt(data, 0.0, 0.0, 1.0);
        store(data.display.gpsTrackRad, track);
        updateAttitude(data);
        EXPECT_NEAR(load(data.attitude.headingRad), 0.01, angleTolerance);
        // A finite heading is not enough: the next propagation starts from the quaternion, and a
        // NaN in it would carry into later frames.
        EXPECT_TRUE(std::isfinite(data.attitude.attQ0));
    }
}

// ASSERT returns from this helper only, so a caller that loops has to look for a fatal failure
// itself. The range checks are written so that NaN fails them.
void expectSoundState(const FlightData& data) {
    const AttitudeState& att = data.attitude;
    const double n = std::sqrt(att.attQ0 * att.attQ0 + att.attQ1 * att.attQ1 + att.attQ2 * att.attQ2 +
                               att.attQ3 * att.attQ3);
    ASSERT_NEAR(n, 1.0, 1e-12);
    const double pitch = load(att.pitchRad);
    const double roll = load(att.rollRad);
    const double heading = load(att.headingRad);
    ASSERT_TRUE(pitch >= -pi / 2 && pitch <= pi / 2) << pitch;
    ASSERT_TRUE(roll >= -pi && roll <= pi) << roll;
    ASSERT_TRUE(heading >= 0.0 && heading < twoPi) << heading;
    // One NaN or infinity makes the whole sum non-finite, so one check covers the four terms.
    ASSERT_TRUE(std::isfinite(att.attQ0DotPrev + att.attQ1DotPrev + att.attQ2DotPrev + att.attQ3DotPrev));
    ASSERT_TRUE(std::isfinite(att.meanAbsRollRate + att.meanAbsPitchRate + att.meanAbsYawRate));
    ASSERT_TRUE(std::isfinite(att.bankScale));
}

TEST(AttitudeUpdate, StreamOfExtremeRatesAndTiltsKeepsTheStateFiniteAndUnitLength) {
    const double rates[] = {0.0, 1.0, -1.0, 32767.0, -32768.0, 65535.0, -65535.0, 12345.6, nan, inf, -inf};
    const double tilts[] = {0.0, 0.5, -0.5, 1.1, -1.1, 1.5707963267948966, -1.5707963267948966,
                            nan, inf, -inf};
    const double tracks[] = {0.0, 1.0, 6.3, -1.0, nan, inf};
    // The fixed seed and the standard's fixed generator repeat the same stream on each run. The
    // draws below share it, so adding or moving one changes the frames that follow.
    std::mt19937 random(20240611u);
    // Plain modulo, since the library distributions may give different numbers in another standard
    // library.
    const auto pick = [&](const auto& table) { return table[random() % (sizeof(table) / sizeof(table[0]))]; };
    FlightData data;
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    for (int frame = 0; frame < 40000; ++frame) {
        // Mostly finite extremes, the non-finite ones now and then.
        const bool wild = random() % 8 == 0;
        data.link.rollRate = wild ? pick(rates) : pick(rates) * 0.5;
        data.link.pitchRate = pick(rates);
        data.link.yawRate = pick(rates);
        data.link.pitchTilt = pick(tilts);
        data.link.rollTilt = pick(tilts);
        if (random() % 16 == 0) {
            store(data.shell.pitchTrimChanged, 1);
        }
        if (random() % 64 == 0) {
            store(data.display.gpsTrackRad, pick(tracks));
        }
        // About eight resets in the 40000 frames, so the state is also checked right after one.
        if (random() % 5000 == 0) {
            data.link.attitudeResetPending = 1;
        }
        updateAttitude(data);
        SCOPED_TRACE(frame);
        expectSoundState(data);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Closed loop: the aircraft flies a known attitude; its gyros read the body
// rates of that motion (rad per frame over the step factor) and its
// accelerometer the tilts it would show.
struct Truth {
    double pitchRad = 0.0;
    double rollRad = 0.0;
    double headingRad = 0.0;
};

// Advances the truth by the given Euler-angle changes and feeds the matching
// body rates, taken at mid-frame, to the estimator.
void fly(FlightData& data, Truth& truth, double pitchStep, double rollStep, double headingStep) {
    const double theta = truth.pitchRad + pitchStep * 0.5;
    const double phi = truth.rollRad + rollStep * 0.5;
    // The usual Euler-angle kinematics. With wings level at zero pitch a heading step appears on
    // the yaw gyro alone; banked, its sine share moves to the pitch gyro, which the
    // coordinated-turn test depends on.
    const double p = rollStep - headingStep * std::sin(theta);
    const double q = pitchStep * std::cos(phi) + headingStep * std::sin(phi) * std::cos(theta);
    const double r = -pitchStep * std::sin(phi) + headingStep * std::cos(phi) * std::cos(theta);
    data.link.rollRate = p / attitudeStepFactor;
    data.link.pitchRate = q / attitudeStepFactor;
    data.link.yawRate = r / attitudeStepFactor;
    truth.pitchRad += pitchStep;
    truth.rollRad += rollStep;
    // fmod keeps the sign of its argument, so a full turn is added first: 0.05 less a step of 0.1
    // becomes about 6.233 instead of -0.05.
    truth.headingRad = std::fmod(truth.headingRad + headingStep + twoPi, twoPi);
}

struct Tolerance {
    double pitchRad, rollRad, headingRad;
};

void expectFollows(const FlightData& data, const Truth& truth, const Tolerance& tolerance, int frame) {
    ASSERT_NEAR(load(data.attitude.pitchRad), truth.pitchRad, tolerance.pitchRad) << "frame " << frame;
    ASSERT_NEAR(load(data.attitude.rollRad), truth.rollRad, tolerance.rollRad) << "frame " << frame;
    // Only the heading is wrapped; pitch and bank stay far from pi in these flights.
    ASSERT_NEAR(wrapped(load(data.attitude.headingRad) - truth.headingRad), 0.0, tolerance.headingRad)
        << "frame " << frame;
}

// Dead bands of 0.01 (pitch) and 0.006 (bank), plus the drift of ten
// uncorrected frames; the heading is slaved every eleventh frame.
constexpr Tolerance steadyTolerance{0.012, 0.008, 0.001};

TEST(AttitudeClosedLoop, LevelFlightWithResidualGyroBiasIsHeldToTheAccelerometerAndTrack) {
    FlightData data;
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    Truth truth{0.02, -0.03, 1.2};
    data.link.pitchTilt = truth.pitchRad;
    data.link.rollTilt = truth.rollRad;
    store(data.display.gpsTrackRad, truth.headingRad);
    for (int frame = 0; frame < 6000; ++frame) {
        fly(data, truth, 0.0, 0.0, 0.0);
        // fly() sets all three rates anew each frame, so the bias is added once per frame and does
        // not pile up.
        data.link.rollRate += 3.0;
        data.link.pitchRate -= 2.0;
        data.link.yawRate += 4.0;
        updateAttitude(data);
        if (frame >= 1000) {  // from level at reset, a bank error of 0.03 takes some 300 frames
            expectFollows(data, truth, steadyTolerance, frame);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

TEST(AttitudeClosedLoop, PitchUpIntoASteadyClimbIsFollowed) {
    FlightData data;
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    Truth truth{0.0, 0.0, 2.0};
    store(data.display.gpsTrackRad, truth.headingRad);
    for (int frame = 0; frame < 4000; ++frame) {
        // 400 steps of 0.0002 give 0.08, below the 0.1 limit for level flight, so the heading goes
        // on being slaved during the climb.
        const bool pitchingUp = frame >= 500 && frame < 900;  // 0.0002 rad a frame, to 0.08
        fly(data, truth, pitchingUp ? 0.0002 : 0.0, 0.0, 0.0);
        data.link.pitchTilt = truth.pitchRad;
        data.link.rollTilt = truth.rollRad;
        updateAttitude(data);
        if (frame > 0) {
            expectFollows(data, truth, steadyTolerance, frame);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    EXPECT_NEAR(truth.pitchRad, 0.08, 1e-12);
}

TEST(AttitudeClosedLoop, CoordinatedTurnIsFollowedThroughTheTurnModel) {
    // In the turn the pitch gyro reads 22.5 counts (turn rate times the sine of
    // the bank), a bank scale of 1.15, so the model's target bank is 0.23, the
    // bank flown. The accelerometer sees no bank in a coordinated turn.
    const double bankRad = 0.23;
    // Solved from turn rate times sin(bank) = 22.5 counts on the pitch gyro. The bank scale 1.15
    // times the plain target 0.2 gives 0.23.
    const double turnRateRad = 22.5 * attitudeStepFactor / std::sin(bankRad);
    // The yaw gyro reads 22.5 / tan(0.23), about 96 counts, and 64 slots of that sum to about
    // 6150. Outside 5000 to 10000 the model would pick another target and the flown bank would no
    // longer match it.
    ASSERT_GT(turnRateRad * std::cos(bankRad) / attitudeStepFactor * 64, 5000.0);
    ASSERT_LT(turnRateRad * std::cos(bankRad) / attitudeStepFactor * 64, 10000.0);

    FlightData data;
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    Truth truth{0.0, 0.0, 0.5};
    store(data.display.gpsTrackRad, truth.headingRad);
    const int rollInFrames = 200;
    for (int frame = 0; frame < 9000; ++frame) {
        double rollStep = 0.0;
        if (frame >= 500 && frame < 500 + rollInFrames) {
            rollStep = bankRad / rollInFrames;
        }
        const double nextRoll = truth.rollRad + rollStep * 0.5;
        // In a coordinated turn the rate follows the tangent of the bank, so it grows from 0 to
        // turnRateRad during the roll-in. The mid-frame bank is the one fly() uses as well.
        const double headingStep = turnRateRad * std::tan(nextRoll) / std::tan(bankRad);
        fly(data, truth, 0.0, rollStep, headingStep);
        data.link.pitchTilt = truth.pitchRad;
        // An estimator that followed this tilt would pull the bank toward 0 and fail the check
        // below.
        data.link.rollTilt = 0.0;
        store(data.display.gpsTrackRad, truth.headingRad);
        updateAttitude(data);
        // Frames 500 to 2499 go unchecked while the bank rolls in and settles. Even a climb from
        // level, (0.23 - 0.008) / 0.003 = 74 steps 11 frames apart, would take only about 814
        // frames.
        if (frame > 0 && frame < 500) {
            expectFollows(data, truth, steadyTolerance, frame);
        } else if (frame >= 2500) {
            // Dead band 0.008 plus one step of 0.003 on the bank; the heading
            // keeps what it lost while the bank caught up with the turn.
            expectFollows(data, truth, Tolerance{0.012, 0.0111, 0.002}, frame);
        }
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(std::fabs(wrapped(truth.headingRad - 0.5)), 1.0);  // the turn went on for over a radian
}

}  // namespace
}  // namespace talvorn
