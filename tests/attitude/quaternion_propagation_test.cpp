/*
 * Checks how propagateAttitude moves a quaternion from call to call and publishes pitch, bank and
 * heading from it. A test writes body rates into data.link, calls the function, and reads the
 * angles back from data.attitude. Each step averages the new quaternion derivative with the one
 * remembered from the previous call, so a result depends on call history as well as on the present
 * rates. For that reason the seeding helpers reset first, which clears both the rates and that
 * memory.
 */
#include "attitude/quaternion_propagation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "attitude/attitude_update.h"

namespace talvorn {
namespace {

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
constexpr double angleTolerance = 1e-12;  // rounding of one seed/extract round trip

// Length of the quaternion. It has to stay at 1 for the extracted angles to mean anything, so the
// tests hold it to 1e-15, a few roundings.
double norm(const AttitudeState& att) {
    return std::sqrt(att.attQ0 * att.attQ0 + att.attQ1 * att.attQ1 + att.attQ2 * att.attQ2 +
                     att.attQ3 * att.attQ3);
}

// The quaternion with its derivative memory.
struct QuaternionState {
    double q0, q1, q2, q3, d0, d1, d2, d3;
    // Member-wise double comparison: a NaN in any component makes two states unequal, even to
    // themselves, so an equality check also proves that no NaN got in.
    bool operator==(const QuaternionState&) const = default;
};

QuaternionState quaternionState(const AttitudeState& att) {
    return {att.attQ0,        att.attQ1,        att.attQ2,        att.attQ3,
            att.attQ0DotPrev, att.attQ1DotPrev, att.attQ2DotPrev, att.attQ3DotPrev};
}

// Reset zeroes the rates and the derivative memory, so the step that Reseed takes afterwards moves
// nothing and the published angles are the seeded ones after one trip through the quaternion.
// Reset has to come before the stores, because it zeroes the angles too.
void seedAngles(FlightData& data, double pitchRad, double rollRad, double headingRad) {
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    store(data.attitude.pitchRad, pitchRad);
    store(data.attitude.rollRad, rollRad);
    store(data.attitude.headingRad, headingRad);
    propagateAttitude(data, attitudeStepFactor, PropagationMode::Reseed);
}

// Puts a quaternion in place and extracts its angles without moving it.
void extractFrom(FlightData& data, double q0, double q1, double q2, double q3) {
    // Resetting first marks the attitude as initialised. Without it the Propagate call below would
    // itself reset and overwrite the quaternion put in place here.
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    data.attitude.attQ0 = q0;
    data.attitude.attQ1 = q1;
    data.attitude.attQ2 = q2;
    data.attitude.attQ3 = q3;
    // With a step factor of 0.0 the derivative adds nothing, so this call just extracts the
    // angles.
    propagateAttitude(data, 0.0, PropagationMode::Propagate);
}

// Gives each field that a reset must clear a nonzero value, so that a forgotten one shows up.
// attInitialised is left alone because the callers differ in what they need it to be.
void fillWithNoise(FlightData& data) {
    AttitudeState& att = data.attitude;
    store(att.pitchRad, 0.4);
    store(att.rollRad, -1.2);
    store(att.headingRad, 3.0);
    att.attQ0 = 0.1;
    att.attQ1 = 0.2;
    att.attQ2 = 0.3;
    att.attQ3 = 0.4;
    att.attQ0DotPrev = 1.0;
    att.attQ1DotPrev = 2.0;
    att.attQ2DotPrev = 3.0;
    att.attQ3DotPrev = 4.0;
    data.link.rollRate = 50.0;
    data.link.pitchRate = -70.0;
    data.link.yawRate = 900.0;
}

// The comparisons are exact since a reset assigns constants and computes nothing. For
// attInitialised any nonzero value passes, not just 1.
void expectResetState(const FlightData& data) {
    const AttitudeState& att = data.attitude;
    EXPECT_EQ(att.attQ0, 1.0);
    EXPECT_EQ(att.attQ1, 0.0);
    EXPECT_EQ(att.attQ2, 0.0);
    EXPECT_EQ(att.attQ3, 0.0);
    EXPECT_EQ(load(att.pitchRad), 0.0);
    EXPECT_EQ(load(att.rollRad), 0.0);
    EXPECT_EQ(load(att.headingRad), 0.0);
    EXPECT_EQ(data.link.rollRate, 0.0);
    EXPECT_EQ(data.link.pitchRate, 0.0);
    EXPECT_EQ(data.link.yawRate, 0.0);
    EXPECT_EQ(att.attQ0DotPrev, 0.0);
    EXPECT_EQ(att.attQ1DotPrev, 0.0);
    EXPECT_EQ(att.attQ2DotPrev, 0.0);
    EXPECT_EQ(att.attQ3DotPrev, 0.0);
    EXPECT_NE(att.attInitialised, 0);
}

TEST(QuaternionPropagation, ResetAndUnknownModesLeaveLevelIdentityWhateverTheStepFactor) {
    const struct {
        PropagationMode mode;
        double stepFactor;
    } cases[] = {
        {PropagationMode::Reset, 4.6},
        {PropagationMode::Reset, 1.0e6},
        {static_cast<PropagationMode>(3), attitudeStepFactor},
        {static_cast<PropagationMode>(-1), attitudeStepFactor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        FlightData data;
        // Already initialised, so the reset seen below comes from the mode and not from a first
        // call.
        data.attitude.attInitialised = -1;
        fillWithNoise(data);
        propagateAttitude(data, c.stepFactor, c.mode);
        expectResetState(data);
    }
}

TEST(QuaternionPropagation, PropagateOnUninitialisedResetsButNeverAgainAfterwards) {
    FlightData data;
    fillWithNoise(data);
    propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
    expectResetState(data);

    // A second reset would put this rate back to zero, so finding it unchanged after the call
    // shows that the attitude was propagated instead.
    data.link.rollRate = 1000.0;
    propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
    EXPECT_EQ(data.link.rollRate, 1000.0);
    EXPECT_GT(load(data.attitude.rollRad), 0.0);
}

// After a reset the remembered derivative is zero, so the first trapezoidal step averages 0 with
// the new derivative and covers half the distance: about 1.45e-3 rad instead of 2.9e-3. From the
// second call on both derivatives belong to the same yaw rate and each call covers a full step.
// The heading ends near 0.29 rad, far from the wrap, so plain differences are valid.
TEST(QuaternionPropagation, ConstantYawRateTurnsHeadingByRateTimesFactorHalfOnFirstCall) {
    FlightData data;
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    const double yawRate = 1000.0;
    const double fullStep = yawRate * attitudeStepFactor;
    data.link.yawRate = yawRate;

    propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
    EXPECT_NEAR(load(data.attitude.headingRad), fullStep * 0.5, 1e-9);

    double previous = load(data.attitude.headingRad);
    for (int call = 0; call < 100; ++call) {
        propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
        const double heading = load(data.attitude.headingRad);
        // The trapezoidal step is exact to second order in the 2.9e-3 rad step.
        EXPECT_NEAR(heading - previous, fullStep, 1e-8);
        previous = heading;
    }
    // Exact zeros are expected: from level, a pure yaw feeds only attQ0 and attQ3, and the
    // products behind pitch and bank stay zero.
    EXPECT_EQ(load(data.attitude.pitchRad), 0.0);
    EXPECT_EQ(load(data.attitude.rollRad), 0.0);
    EXPECT_NEAR(norm(data.attitude), 1.0, 1e-15);
}

// The seed lies 0.001 rad below the wrap. The negative call takes half a step back, to about
// 0.00245 below it. The first positive call averages two opposite derivatives and hardly moves;
// the next one crosses two pi. Nine full steps of 0.0029 rad end near 0.024, well under the final
// bound of 0.1.
TEST(QuaternionPropagation, ContinuousTurnWrapsHeadingBelowTwoPi) {
    FlightData data;
    seedAngles(data, 0.0, 0.0, twoPi - 0.001);
    data.link.yawRate = -1000.0;  // leave the memory with a negative derivative first
    propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
    data.link.yawRate = 1000.0;
    for (int call = 0; call < 10; ++call) {
        propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
        const double heading = load(data.attitude.headingRad);
        EXPECT_GE(heading, 0.0);
        EXPECT_LT(heading, twoPi);
    }
    EXPECT_LT(load(data.attitude.headingRad), 0.1);
}

// A thousand calls must add no drift beyond the error of a single round trip, so repeated
// normalising and extracting may not accumulate rounding.
TEST(QuaternionPropagation, ZeroRatesHoldTheAttitude) {
    FlightData data;
    seedAngles(data, 0.3, -0.4, 2.0);
    for (int call = 0; call < 1000; ++call) {
        propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
    }
    EXPECT_NEAR(load(data.attitude.pitchRad), 0.3, angleTolerance);
    EXPECT_NEAR(load(data.attitude.rollRad), -0.4, angleTolerance);
    EXPECT_NEAR(load(data.attitude.headingRad), 2.0, angleTolerance);
}

// Doubles near 5.78 are about 8.9e-16 apart, so the tolerance allows only a few roundings in
// adding two pi.
TEST(QuaternionPropagation, NegativeHeadingIsPublishedPlusTwoPi) {
    FlightData data;
    seedAngles(data, 0.0, 0.0, -0.5);
    EXPECT_NEAR(load(data.attitude.headingRad), 5.783185307179586, 4e-15);
}

// Adding two pi to -1e-17 rounds to two pi itself, which lies outside the half-open range [0, two
// pi). The heading has to become 0 in that case.
TEST(QuaternionPropagation, HeadingLandingOnTwoPiIsPublishedAsZero) {
    FlightData data;
    seedAngles(data, 0.0, 0.0, -1e-17);
    EXPECT_EQ(load(data.attitude.headingRad), 0.0);
}

TEST(QuaternionPropagation, ExactZeroMatrixTermsGiveZeroAngles) {
    // Both nonzero components must be the same double, so that their squares cancel to an exact
    // zero and not to a tiny remainder.
    const double r = std::sqrt(0.5);
    FlightData data;
    // Yawed by 90 degrees: the heading terms are (1, 0), so atan2 would say pi/2.
    extractFrom(data, r, 0.0, 0.0, r);
    EXPECT_EQ(load(data.attitude.headingRad), 0.0);
    // Banked by 90 degrees: the bank terms are (1, 0).
    extractFrom(data, r, r, 0.0, 0.0);
    EXPECT_EQ(load(data.attitude.rollRad), 0.0);
}

TEST(QuaternionPropagation, RoundingBeyondNinetyDegreesPitchIsClamped) {
    const double r = 0.7071067811865476;
    // Guards the premise: 2 * r * r rounds to just above 1, where an unclamped std::asin would
    // return NaN. If r were changed to a slightly smaller value, the test would pass without
    // reaching the clamp.
    ASSERT_GT(2.0 * r * r, 1.0);  // the arcsine argument really leaves [-1, 1]
    for (const double sign : {1.0, -1.0}) {
        FlightData data;
        extractFrom(data, r, 0.0, sign * r, 0.0);
        EXPECT_EQ(load(data.attitude.pitchRad), sign * std::asin(1.0));
    }
}

TEST(QuaternionPropagation, ReseedBeyondNinetyDegreesPitchComesBackInsideWithHeadingAndBankTurned) {
    const struct {
        double pitchRad, rollRad, headingRad;
        double expectedPitchRad, expectedRollRad, expectedHeadingRad;
    } cases[] = {
        {2.0, 0.3, 1.0, pi - 2.0, 0.3 - pi, 1.0 + pi},
        {-2.0, -0.3, 4.0, -(pi - 2.0), pi - 0.3, 4.0 - pi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitchRad);
        FlightData data;
        seedAngles(data, c.pitchRad, c.rollRad, c.headingRad);
        EXPECT_NEAR(load(data.attitude.pitchRad), c.expectedPitchRad, angleTolerance);
        EXPECT_NEAR(load(data.attitude.rollRad), c.expectedRollRad, angleTolerance);
        EXPECT_NEAR(load(data.attitude.headingRad), c.expectedHeadingRad, angleTolerance);
    }
}

TEST(QuaternionPropagation, InvertedBankIsRepresented) {
    for (const double rollRad : {2.5, -2.5, 3.1}) {
        SCOPED_TRACE(rollRad);
        FlightData data;
        seedAngles(data, 0.2, rollRad, 5.0);
        EXPECT_NEAR(load(data.attitude.pitchRad), 0.2, angleTolerance);
        EXPECT_NEAR(load(data.attitude.rollRad), rollRad, angleTolerance);
        EXPECT_NEAR(load(data.attitude.headingRad), 5.0, angleTolerance);
    }

    // Rolling on through inverted crosses from +pi to -pi.
    FlightData data;
    seedAngles(data, 0.0, 3.1, 1.0);
    // About 0.029 rad a call. Five calls, the first a half step, add 0.13 rad: 3.1 becomes 3.23,
    // which is published as about -3.05.
    data.link.rollRate = 10000.0;
    for (int call = 0; call < 5; ++call) {
        propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
    }
    EXPECT_LT(load(data.attitude.rollRad), -3.0);
    EXPECT_NEAR(load(data.attitude.headingRad), 1.0, angleTolerance);
}

TEST(QuaternionPropagation, ReseedKeepsTheDerivativeMemory) {
    FlightData data;
    propagateAttitude(data, 4.6, PropagationMode::Reset);
    data.link.yawRate = 1000.0;
    propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
    const double heading = load(data.attitude.headingRad);

    // With no rate left, the new derivative is zero. Had Reseed cleared the memory as Reset does,
    // the heading would stay where the first call left it.
    data.link.yawRate = 0.0;
    propagateAttitude(data, attitudeStepFactor, PropagationMode::Reseed);
    // Only the remembered derivative moves it, by half a step (to second order).
    EXPECT_NEAR(load(data.attitude.headingRad) - heading, 1000.0 * attitudeStepFactor * 0.5, 1e-8);
}

TEST(QuaternionPropagation, NonFiniteOrAbsurdRatesLeaveTheAttitudeWhereItWas) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 1e300 is finite, so a check for NaN and infinity alone would accept it, yet squaring the
    // stepped quaternion to normalise it overflows.
    for (const double bad : {nan, inf, -inf, 1e300}) {
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(testing::Message() << bad << " on axis " << axis);
            FlightData data;
            seedAngles(data, 0.1, 0.2, 0.3);
            // Gives the derivative memory a nonzero value, so that the comparison below would
            // notice a rejected call that clears or overwrites it.
            data.link.rollRate = 10.0;
            propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
            const QuaternionState before = quaternionState(data.attitude);
            const double pitch = load(data.attitude.pitchRad);

            double* rates[] = {&data.link.rollRate, &data.link.pitchRate, &data.link.yawRate};
            *rates[axis] = bad;
            propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
            EXPECT_EQ(quaternionState(data.attitude), before);
            EXPECT_EQ(load(data.attitude.pitchRad), pitch);

            *rates[axis] = 0.0;
            // The next valid call has to work normally. A NaN left in the quaternion or in the
            // memory would spread into the heading and the norm here.
            propagateAttitude(data, attitudeStepFactor, PropagationMode::Propagate);
            EXPECT_TRUE(std::isfinite(load(data.attitude.headingRad)));
            EXPECT_NEAR(norm(data.attitude), 1.0, 1e-15);
        }
    }
}

}  // namespace
}  // namespace talvorn
