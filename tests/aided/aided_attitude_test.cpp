#include "aided/aided_attitude.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "aided/estimator_choice.h"
#include "common/angles.h"

namespace talvorn {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double gravity = 9.80665;
constexpr double radPerCountPerFrame = 2.9e-6;
constexpr double degree = twoPi / 360.0;

double wrapped(double angleRad) { return std::remainder(angleRad, twoPi); }

// A coordinated flight at constant speed and pitch zero, seen through the
// sensors as the conditioner delivers them: body rates in counts, with the
// conditioner's own slow tracking of each gyro's zero, and the tilts.
struct Flight {
    double rateHz = 100.0;
    double bankRad = 0.0;
    double headingRad = 0.0;
    double speedMps = 50.0;
    bool fix = true;
    std::array<double, 3> sensorBiasCounts{};  // added to the true rates
    std::array<double, 3> zeroDriftCounts{};   // the conditioner's, see sensor_conditioner.cpp
    double windNorthMps = 0.0;                 // the air's motion over the ground
    double windEastMps = 0.0;
    std::int64_t frame = 0;
};

AidedFrame sense(Flight& f, double rollRateRadS) {
    const double turnRate = gravity * std::tan(f.bankRad) / f.speedMps;
    const std::array<double, 3> body{rollRateRadS, turnRate * std::sin(f.bankRad),
                                     turnRate * std::cos(f.bankRad)};
    std::array<double, 3> counts{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double trueCounts = body[i] / f.rateHz / radPerCountPerFrame + f.sensorBiasCounts[i];
        const bool rawMinusBias = i == 1;
        counts[i] = rawMinusBias ? trueCounts - f.zeroDriftCounts[i] : trueCounts + f.zeroDriftCounts[i];
        const bool rawAbove = rawMinusBias ? counts[i] > 0.0 : counts[i] < 0.0;
        const bool rawBelow = rawMinusBias ? counts[i] < 0.0 : counts[i] > 0.0;
        f.zeroDriftCounts[i] += rawAbove ? 0.002 : (rawBelow ? -0.002 : 0.0);
    }
    AidedFrame frame;
    frame.rollCounts = counts[0];
    frame.pitchCounts = counts[1];
    frame.yawCounts = counts[2];
    frame.pitchTilt = 0.0;  // no speed change, pitch zero
    frame.rollTilt = 0.0;   // coordinated: no side force
    frame.frameStepS = 1.0 / f.rateHz;
    frame.gps.fix = f.fix;
    // The receiver reads once a second; its reading reaches the instrument
    // as old as its sentences take through the frames' eight GPS bytes, some
    // eighteen frames, and half a 100 ms tick.
    const double headingThen = f.headingRad - turnRate * (18.0 / f.rateHz + 0.05);
    const double groundNorth = f.speedMps * std::cos(headingThen) + f.windNorthMps;
    const double groundEast = f.speedMps * std::sin(headingThen) + f.windEastMps;
    frame.gps.groundSpeedMps = std::sqrt(groundNorth * groundNorth + groundEast * groundEast);
    frame.gps.trackRad = std::fmod(std::atan2(groundEast, groundNorth) + twoPi, twoPi);
    frame.gps.reading = static_cast<std::int32_t>(f.frame / static_cast<std::int64_t>(f.rateHz)) + 1;
    ++f.frame;
    f.bankRad += rollRateRadS / f.rateHz;
    f.headingRad = std::fmod(f.headingRad + turnRate / f.rateHz + twoPi, twoPi);
    return frame;
}

void fly(AidedAttitude& att, Flight& f, double seconds, double rollRateRadS = 0.0) {
    const int frames = static_cast<int>(seconds * f.rateHz);
    for (int i = 0; i < frames; ++i) {
        updateAidedAttitude(att, sense(f, rollRateRadS));
    }
}

// Rolls into `bankRad` in a few seconds, as a pilot would.
void rollTo(AidedAttitude& att, Flight& f, double bankRad) {
    const double rollRate = 10.0 * degree;
    fly(att, f, std::fabs(bankRad - f.bankRad) / rollRate, bankRad > f.bankRad ? rollRate : -rollRate);
}

TEST(EstimatorChoice, NamesTheTwoEstimatorsAndNothingElse) {
    EstimatorKind kind = EstimatorKind::Aided;
    EXPECT_TRUE(parseEstimatorName("specified", kind));
    EXPECT_EQ(kind, EstimatorKind::Specified);
    EXPECT_TRUE(parseEstimatorName("aided", kind));
    EXPECT_EQ(kind, EstimatorKind::Aided);
    for (const char* bad : {"", "Aided", "aided ", "spec", "mahony"}) {
        EXPECT_FALSE(parseEstimatorName(bad, kind)) << bad;
        EXPECT_EQ(kind, EstimatorKind::Aided);
    }
    EXPECT_STREQ(estimatorName(EstimatorKind::Specified), "specified");
    EXPECT_STREQ(estimatorName(EstimatorKind::Aided), "aided");
}

// The turn's centripetal acceleration cancels the side force a bank would
// show: the accelerometer reads level, and only ground speed x yaw rate
// tells the estimator the bank is real. Held for a minute, the bank stays.
TEST(AidedAttitude, SteadyTurnKeepsItsBank) {
    struct Case {
        double bankDeg;
        double rateHz;
        double speedMps;
    };
    const Case cases[] = {{15.0, 50.0, 50.0},  {15.0, 443.0, 50.0}, {30.0, 100.0, 60.0},
                          {45.0, 200.0, 50.0}, {60.0, 100.0, 55.0}, {-45.0, 443.0, 50.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bankDeg << " deg at " << c.rateHz << " Hz");
        AidedAttitude att;
        resetAidedAttitude(att);
        Flight f;
        f.rateHz = c.rateHz;
        f.speedMps = c.speedMps;
        f.headingRad = 1.0;
        fly(att, f, 20.0);
        rollTo(att, f, c.bankDeg * degree);
        fly(att, f, 60.0);
        EXPECT_NEAR(att.rollRad, f.bankRad, 0.3 * degree);
        EXPECT_NEAR(att.pitchRad, 0.0, 0.3 * degree);
        EXPECT_NEAR(wrapped(att.headingRad - f.headingRad), 0.0, 1.0 * degree);
    }
}

// A gyro bias the calibration did not see is found from the accelerometer
// (roll, pitch) and the track (yaw), and the attitude stays true meanwhile.
TEST(AidedAttitude, GyroBiasConverges) {
    struct Case {
        int axis;
        double biasCounts;
        double rateHz;
    };
    const Case cases[] = {
        {0, 20.0, 100.0}, {1, -15.0, 50.0}, {2, 10.0, 100.0}, {0, -3.0, 443.0}, {2, -4.0, 443.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "axis " << c.axis << ", " << c.biasCounts << " counts at " << c.rateHz << " Hz");
        AidedAttitude att;
        resetAidedAttitude(att);
        Flight f;
        f.rateHz = c.rateHz;
        f.headingRad = 2.0;
        f.sensorBiasCounts[static_cast<std::size_t>(c.axis)] = c.biasCounts;
        fly(att, f, 180.0);
        const double biasRadS = c.biasCounts * radPerCountPerFrame * c.rateHz;
        EXPECT_NEAR(att.gyroBiasRadS[static_cast<std::size_t>(c.axis)], biasRadS, 0.05 * std::fabs(biasRadS));
        EXPECT_NEAR(att.rollRad, 0.0, 0.1 * degree);
        EXPECT_NEAR(att.pitchRad, 0.0, 0.1 * degree);
        EXPECT_NEAR(wrapped(att.headingRad - f.headingRad), 0.0, 0.2 * degree);
    }
}

// Without a fix the speed and track are not used, whatever they hold: the
// heading is not set from the track, and a turn is flown on the gyros
// (the accelerometer's level reading would pull the bank out).
TEST(AidedAttitude, NoAidingWithoutAFix) {
    AidedAttitude att;
    resetAidedAttitude(att);
    Flight f;
    f.fix = false;
    f.headingRad = 2.0;
    fly(att, f, 20.0);
    EXPECT_NEAR(att.headingRad, 0.0, 0.01 * degree);
    EXPECT_FALSE(att.headingKnown);
    rollTo(att, f, 30.0 * degree);
    fly(att, f, 30.0);
    EXPECT_NEAR(att.rollRad, f.bankRad, 0.2 * degree);

    f.fix = true;
    fly(att, f, 5.0);
    EXPECT_TRUE(att.headingKnown);
    EXPECT_NEAR(wrapped(att.headingRad - f.headingRad), 0.0, 2.0 * degree);
    EXPECT_NEAR(att.rollRad, f.bankRad, 0.3 * degree);
}

// A 10 s outage in a turn, and the fix back: the bank stays within a degree
// throughout, and the heading comes back to the track.
TEST(AidedAttitude, RidesOutAGpsOutage) {
    AidedAttitude att;
    resetAidedAttitude(att);
    Flight f;
    f.headingRad = 0.5;
    f.sensorBiasCounts = {2.0, -2.0, 2.0};
    fly(att, f, 60.0);
    rollTo(att, f, 25.0 * degree);
    fly(att, f, 10.0);
    f.fix = false;
    for (int second = 0; second < 10; ++second) {
        fly(att, f, 1.0);
        ASSERT_NEAR(att.rollRad, f.bankRad, 1.0 * degree) << second;
    }
    f.fix = true;
    fly(att, f, 10.0);
    rollTo(att, f, 0.0);
    fly(att, f, 30.0);
    EXPECT_NEAR(att.rollRad, 0.0, 0.3 * degree);
    EXPECT_NEAR(wrapped(att.headingRad - f.headingRad), 0.0, 0.5 * degree);
}

// In a wind the track is not the heading: turning, the ground speed's change
// gives the wind away, and the heading and the turn's centripetal follow the
// air's velocity instead of the ground's.
TEST(AidedAttitude, FindsTheWindInATurn) {
    struct Case {
        double windNorthMps;
        double windEastMps;
        double rateHz;
    };
    const Case cases[] = {{0.0, 10.0, 100.0}, {-8.0, -6.0, 443.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "wind " << c.windNorthMps << " north, " << c.windEastMps << " east");
        AidedAttitude att;
        resetAidedAttitude(att);
        Flight f;
        f.rateHz = c.rateHz;
        f.windNorthMps = c.windNorthMps;
        f.windEastMps = c.windEastMps;
        f.headingRad = 0.3;
        fly(att, f, 20.0);
        rollTo(att, f, 30.0 * degree);
        fly(att, f, 60.0);
        EXPECT_NEAR(att.windNorthMps, c.windNorthMps, 1.0);
        EXPECT_NEAR(att.windEastMps, c.windEastMps, 1.0);
        EXPECT_NEAR(att.rollRad, f.bankRad, 0.5 * degree);
        rollTo(att, f, 0.0);
        fly(att, f, 20.0);
        // The crab angle a track-only heading would show is 8 to 11 degrees.
        EXPECT_NEAR(wrapped(att.headingRad - f.headingRad), 0.0, 2.5 * degree);
    }
}

// Bad readings are dropped whole: the state stays a number and the flight
// goes on as if they had not come.
TEST(AidedAttitude, NonFiniteAndSaturatedInputsDoNotSpoilTheState) {
    struct Case {
        const char* name;
        void (*spoil)(AidedFrame&);
    };
    const Case cases[] = {
        {"NaN roll rate", [](AidedFrame& a) { a.rollCounts = nan; }},
        {"infinite yaw rate", [](AidedFrame& a) { a.yawCounts = -inf; }},
        {"absurd pitch rate", [](AidedFrame& a) { a.pitchCounts = 1e12; }},
        {"NaN pitch tilt", [](AidedFrame& a) { a.pitchTilt = nan; }},
        {"infinite roll tilt", [](AidedFrame& a) { a.rollTilt = inf; }},
        {"saturated roll tilt", [](AidedFrame& a) { a.rollTilt = twoPi / 4.0; }},
        {"saturated pitch tilt", [](AidedFrame& a) { a.pitchTilt = -twoPi / 4.0; }},
        {"NaN step", [](AidedFrame& a) { a.frameStepS = nan; }},
        {"zero step", [](AidedFrame& a) { a.frameStepS = 0.0; }},
        {"NaN speed", [](AidedFrame& a) { a.gps.groundSpeedMps = nan; }},
        {"infinite speed", [](AidedFrame& a) { a.gps.groundSpeedMps = inf; }},
        {"NaN track", [](AidedFrame& a) { a.gps.trackRad = nan; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AidedAttitude att;
        resetAidedAttitude(att);
        Flight f;
        f.headingRad = 1.0;
        fly(att, f, 20.0);
        rollTo(att, f, 20.0 * degree);
        for (int i = 0; i < 500; ++i) {
            AidedFrame frame = sense(f, 0.0);
            c.spoil(frame);
            updateAidedAttitude(att, frame);
        }
        for (const double v : {att.q0, att.q1, att.q2, att.q3, att.gyroBiasRadS[0], att.gyroBiasRadS[1],
                               att.gyroBiasRadS[2], att.longitudinalAccelMps2, att.clockS}) {
            ASSERT_TRUE(std::isfinite(v));
        }
        fly(att, f, 10.0);
        EXPECT_NEAR(att.rollRad, f.bankRad, 1.0 * degree);
        EXPECT_NEAR(att.pitchRad, 0.0, 1.0 * degree);
        EXPECT_GE(att.headingRad, 0.0);
        EXPECT_LT(att.headingRad, twoPi);
    }
}

}  // namespace
}  // namespace talvorn
