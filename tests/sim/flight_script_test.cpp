/*
 * Flies each scripted scenario without choosing a physics and compares the state with what the
 * script or a textbook formula predicts. A test loads a script with initFlight at some frame rate,
 * steps it frame by frame and checks either single frames or the extremes gathered by fly. The
 * scripts begin with a level lead-in that is flown once, after which they repeat from a later
 * segment. Times used in the tests count from the start of the flight, lead-in included.
 */
#include "sim/flight_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/nmea_writer.h"
#include "support/body_rate_attitude.h"

namespace talvorn {
namespace {

using testing::allScenarios;
using testing::angleDifference;
using testing::carryAttitude;
using testing::fromEuler;
using testing::Quaternion;

TEST(FlightScript, EveryScenarioStartsStraightAndLevelForCalibration) {
    for (const SimScenario scenario : allScenarios) {
        for (const std::int32_t rate : {10, 100, 443}) {
            FlightModel model;
            initFlight(flightScript(scenario), rate, model);
            const double startHeading = model.state.headingRad;
            // The lead-in lasts 20 s or 1000 frames, whichever is longer: 1000 frames at 10 Hz,
            // 2000 at 100 Hz and 8860 at 443 Hz.
            const auto levelFrames = static_cast<std::int32_t>(std::max(20.0 * rate, 1000.0));
            for (std::int32_t i = 0; i < levelFrames; ++i) {
                stepFlight(model);
                const FlightState& s = model.state;
                // Zero is demanded exactly, without a tolerance, from the very first step.
                ASSERT_EQ(s.bankRad, 0.0) << scenarioName(scenario) << " " << rate << " " << i;
                ASSERT_EQ(s.pitchRad, 0.0);
                ASSERT_EQ(s.rollRateRadS, 0.0);
                ASSERT_EQ(s.pitchRateRadS, 0.0);
                ASSERT_EQ(s.yawRateRadS, 0.0);
                ASSERT_EQ(s.longitudinalSine, 0.0);
                ASSERT_EQ(s.lateralSine, 0.0);
                ASSERT_EQ(s.headingRad, startHeading);
            }
        }
    }
}

// The body rates, turned into attitude the way a strapdown estimator does,
// must reproduce the scripted angles: that fixes every sign and axis.
TEST(FlightScript, BodyRatesCarryTheScriptedAttitude) {
    for (const SimScenario scenario : allScenarios) {
        FlightModel model;
        initFlight(flightScript(scenario), 100, model);
        Quaternion q = fromEuler(model.state.headingRad, model.state.pitchRad, model.state.bankRad);
        double worst = 0.0;
        for (int i = 0; i < 100 * 300; ++i) {
            stepFlight(model);
            // The worst frame is kept, not the last, so a sign error that comes back to zero after
            // an opposite turn is still caught.
            worst = std::max(worst, carryAttitude(model, q));
        }
        EXPECT_LT(worst, 2e-3) << scenarioName(scenario);
    }
}

struct Extremes {
    // These start at zero, so a minimum is never positive and a maximum never negative. A minimum
    // equal to 0.0 therefore means that the value never went below zero, not that it reached it.
    double minBank = 0.0, maxBank = 0.0, maxPitch = 0.0, minPitch = 0.0;
    double maxLateral = 0.0, minLateral = 0.0;
    // Altitude has no natural zero, so its limits start far outside the flown range and the first
    // frame replaces both.
    double minAltitude = 1e9, maxAltitude = -1e9;
};

// Frames are sampled after each step, so the initial state is not part of the extremes. A lower
// rate makes long flights cheap: an hour at 20 Hz is 72000 steps.
Extremes fly(SimScenario scenario, double seconds, std::int32_t rate = 100) {
    FlightModel model;
    initFlight(flightScript(scenario), rate, model);
    Extremes e;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(seconds * rate); ++i) {
        stepFlight(model);
        const FlightState& s = model.state;
        e.minBank = std::min(e.minBank, s.bankRad);
        e.maxBank = std::max(e.maxBank, s.bankRad);
        e.minPitch = std::min(e.minPitch, s.pitchRad);
        e.maxPitch = std::max(e.maxPitch, s.pitchRad);
        e.minLateral = std::min(e.minLateral, s.lateralSine);
        e.maxLateral = std::max(e.maxLateral, s.lateralSine);
        e.minAltitude = std::min(e.minAltitude, s.altitudeFt);
        e.maxAltitude = std::max(e.maxAltitude, s.altitudeFt);
        // Checked on every frame of every caller: heading stays in a half-open full turn, so 360
        // degrees has to wrap to 0.
        EXPECT_TRUE(s.headingRad >= 0.0 && s.headingRad < 2.0 * M_PI);
        EXPECT_TRUE(std::isfinite(s.latDeg) && std::isfinite(s.lonDeg));
    }
    return e;
}

TEST(FlightScript, ScenariosFlyWhatTheyPromise) {
    const Extremes turns = fly(SimScenario::Turns, 300.0);
    // The tight tolerance means that the bank settles at exactly 60 degrees on both sides without
    // overshooting.
    EXPECT_NEAR(turns.minBank, -60.0 * M_PI / 180.0, 1e-9);
    EXPECT_NEAR(turns.maxBank, 60.0 * M_PI / 180.0, 1e-9);

    const Extremes unusual = fly(SimScenario::Unusual, 200.0);
    EXPECT_GT(unusual.maxBank, 0.7);
    EXPECT_LT(unusual.minBank, -0.7);
    EXPECT_GT(unusual.maxPitch, 0.3);

    const Extremes level = fly(SimScenario::Level, 120.0);
    EXPECT_EQ(level.maxBank - level.minBank, 0.0);
    EXPECT_EQ(level.maxAltitude - level.minAltitude, 0.0);

    const Extremes pattern = fly(SimScenario::Pattern, 300.0);
    // In a coordinated turn tan(bank) is speed times turn rate over gravity. At 75 kt, or 38.6
    // m/s, and 3 degrees a second that is 0.206, a bank of 0.203 rad, so even the slowest turn
    // passes -0.2.
    EXPECT_LT(pattern.minBank, -0.2);  // standard-rate left turns at 75-95 kt
    EXPECT_GT(pattern.maxPitch, 0.1);  // go-around
    EXPECT_LT(pattern.minPitch, -0.03);
}

// Only the forward slip on final pushes the aircraft sideways; every turn is coordinated.
TEST(FlightScript, SideForceOnlyInTheSlip) {
    for (const SimScenario scenario :
         {SimScenario::Level, SimScenario::Turns, SimScenario::Unusual, SimScenario::Manoeuvres}) {
        const Extremes e = fly(scenario, 250.0);
        // With both extremes starting at zero, these two checks together mean that no frame had
        // any side force at all.
        EXPECT_EQ(e.minLateral, 0.0) << scenarioName(scenario);
        EXPECT_EQ(e.maxLateral, 0.0) << scenarioName(scenario);
    }
    const Extremes pattern = fly(SimScenario::Pattern, 250.0);
    // Gravity along the wing is sin(bank) times cos(pitch), here 8 and 3 degrees, about 0.139. The
    // sign of the pitch does not matter.
    EXPECT_NEAR(pattern.maxLateral, std::sin(8.0 * M_PI / 180.0) * std::cos(3.0 * M_PI / 180.0), 1e-9);
    EXPECT_EQ(pattern.minLateral, 0.0);
}

TEST(FlightScript, StandardRateTurnTurnsThreeDegreesASecond) {
    FlightModel model;
    initFlight(flightScript(SimScenario::Pattern), 100, model);
    // Base turn: 45 s of downwind, then 30 s of turning; sample its steady middle.
    while (model.state.timeS < 55.0) {
        stepFlight(model);
    }
    const double before = model.state.headingRad;
    while (model.state.timeS < 65.0) {
        stepFlight(model);
    }
    // A left turn lowers the heading, so 30 degrees in 10 s gives -3. angleDifference keeps this
    // right when the turn passes through north.
    const double rateDegS = angleDifference(model.state.headingRad, before) * 180.0 / M_PI / 10.0;
    EXPECT_NEAR(rateDegS, -3.0, 0.01);
    EXPECT_EQ(model.state.lateralSine, 0.0);
}

TEST(FlightScript, SpecificForceFollowsPitchAndAcceleration) {
    FlightModel model;
    initFlight(flightScript(SimScenario::Pattern), 100, model);
    bool sawSteadyClimb = false;
    bool sawSlowing = false;
    for (int i = 0; i < 100 * 200; ++i) {
        // Has to be read before the step, as the change over one frame is what gives the
        // acceleration.
        const double speedBefore = model.state.airspeedKt;
        stepFlight(model);
        const FlightState& s = model.state;
        // Knots per frame into metres per second squared: a gain of 0.02 kt in one frame is 1.03
        // m/s2 at 100 frames a second.
        const double accel = (s.airspeedKt - speedBefore) * 0.514444 * 100.0;
        EXPECT_NEAR(s.longitudinalSine, std::sin(s.pitchRad) + accel * std::cos(s.pitchRad) / 9.80665, 1e-12);
        // These flags prove that the formula was tried on its separate parts: pitch without
        // acceleration, and slowing down.
        sawSteadyClimb = sawSteadyClimb || (accel == 0.0 && s.pitchRad > 0.1);
        sawSlowing = sawSlowing || accel < 0.0;
    }
    EXPECT_TRUE(sawSteadyClimb);
    EXPECT_TRUE(sawSlowing);
}

TEST(FlightScript, PositionFollowsHeadingAndSpeed) {
    FlightModel model;
    initFlight(flightScript(SimScenario::Level), 100, model);
    const double lat0 = model.state.latDeg;
    const double lon0 = model.state.lonDeg;
    for (int i = 0; i < 100 * 60; ++i) {
        stepFlight(model);
    }
    // One minute at 110 kt is 1.833 nautical miles, and the tolerance is under 4 m.
    EXPECT_NEAR(distanceNm(lat0, lon0, model.state.latDeg, model.state.lonDeg), 110.0 / 60.0, 2e-3);
    EXPECT_NEAR(initialBearingDeg(lat0, lon0, model.state.latDeg, model.state.lonDeg), 45.0, 0.05);
    EXPECT_EQ(model.state.groundSpeedKt, 110.0);
}

TEST(FlightScript, ScriptsLoopWithoutRunningAway) {
    for (const SimScenario scenario : allScenarios) {
        // An hour repeats the script often enough to expose climbs and descents that do not
        // cancel. A gain of 200 ft in each 300 s loop, for example, would add up to 2400 ft.
        const Extremes e = fly(scenario, 3600.0, 20);
        const double start = flightScript(scenario).startAltitudeFt;
        EXPECT_GT(e.minAltitude, start - 1500.0) << scenarioName(scenario);
        EXPECT_LT(e.maxAltitude, start + 1500.0) << scenarioName(scenario);
    }
}

TEST(FlightScript, SegmentsRepeatFromTheLoopPoint) {
    FlightModel model;
    initFlight(flightScript(SimScenario::Turns), 100, model);
    const FlightScript& script = flightScript(SimScenario::Turns);
    // Segment ends are running totals, so the last one is the length of the first pass and entry 0
    // is the end of the lead-in.
    const double total = model.segmentEnds[static_cast<std::size_t>(script.segmentCount - 1)];
    const double loopStart = model.segmentEnds[0];
    // Addresses are compared, so it must be the very same segment and not one with equal contents.
    EXPECT_EQ(&segmentAt(model, 0.0), &script.segments[0]);
    EXPECT_EQ(&segmentAt(model, total + 0.5), &script.segments[1]);
    // Later passes leave out the lead-in and are shorter by loopStart. With a total of 100 s and a
    // lead-in of 20 s, the passes would restart at 100 s and again at 180 s.
    EXPECT_EQ(&segmentAt(model, total + (total - loopStart) + 0.5), &script.segments[1]);
    EXPECT_EQ(&segmentAt(model, total - 0.5), &script.segments[script.segmentCount - 1]);
}

TEST(FlightScript, CalibrationLeadInGrowsAtLowRates) {
    FlightModel model;
    initFlight(flightScript(SimScenario::Pattern), 10, model);
    EXPECT_EQ(model.segmentEnds[0], 100.0);  // 1000 frames at 10 Hz
    // The same model is set up again on purpose: the longer lead-in of the 10 Hz run must not
    // survive. Here 1000 frames take only 10 s, so the 20 s minimum applies.
    initFlight(flightScript(SimScenario::Pattern), 100, model);
    EXPECT_EQ(model.segmentEnds[0], 20.0);
}

}  // namespace
}  // namespace talvorn
