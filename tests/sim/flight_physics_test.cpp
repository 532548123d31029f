/*
 * Checks the full flight physics by working out the same quantities by another route: body rates
 * are integrated back to an attitude, positions are differenced twice into an acceleration, and
 * wind is added to the air's path as a vector. Runs load a script with initFlight, choose the
 * physics with setFlightPhysics and only then step, since the wind, gusts and seed come from those
 * options. The last test flies one model without that second call and compares the two frame by
 * frame.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "sim/flight_script.h"
#include "support/body_rate_attitude.h"

namespace talvorn {
namespace {

using testing::allScenarios;
using testing::angleDifference;
using testing::carryAttitude;
using testing::fromEuler;
using testing::Quaternion;

constexpr double degToRad = M_PI / 180.0;
constexpr double gravity = 9.80665;
constexpr double earthRadiusM = 6371000.0;

// The defaults give calm air and a fixed seed, so a caller names only the disturbance it is about
// and the run can be repeated.
SimOptions fullOptions(SimScenario scenario, double windFromDeg = 0.0, double windKt = 0.0,
                       SimTurbulence turbulence = SimTurbulence::None, std::uint64_t seed = 1) {
    SimOptions options;
    options.scenario = scenario;
    options.physics = SimPhysics::Full;
    options.windFromDeg = windFromDeg;
    options.windKt = windKt;
    options.turbulence = turbulence;
    options.seed = seed;
    return options;
}

void start(const SimOptions& options, std::int32_t rate, FlightModel& model) {
    initFlight(flightScript(options.scenario), rate, model);
    setFlightPhysics(options, model);
}

// Integrating the body rates must give back the true attitude, gusts and all.
TEST(FlightPhysics, BodyRatesCarryTheAttitude) {
    for (const SimScenario scenario : allScenarios) {
        // A slow and a fast frame rate, because the integration error depends on the length of the
        // step.
        for (const std::int32_t rate : {50, 443}) {
            FlightModel model;
            start(fullOptions(scenario, 250.0, 25.0, SimTurbulence::Moderate), rate, model);
            // Taken from the model before its first step, so the comparison starts without error
            // and shows only what the rates add.
            Quaternion q = fromEuler(model.state.headingRad, model.state.pitchRad, model.state.bankRad);
            double worst = 0.0;
            for (int i = 0; i < rate * 200; ++i) {
                stepFlight(model);
                // The largest value over the run is kept, so an error that cancels out again
                // before the end still fails.
                worst = std::max(worst, carryAttitude(model, q));
            }
            EXPECT_LT(worst, 3e-3) << scenarioName(scenario) << " " << rate;
        }
    }
}

// The accelerometer's specific force is the path's acceleration, worked out
// here from the positions alone, less gravity, along the body's axes: gusts
// and wind included.
TEST(FlightPhysics, AccelerometerSeesThePathsAcceleration) {
    for (const SimScenario scenario :
         {SimScenario::Pattern, SimScenario::Turns, SimScenario::Unusual, SimScenario::Manoeuvres}) {
        constexpr std::int32_t rate = 100;
        FlightModel model;
        start(fullOptions(scenario, 300.0, 20.0, SimTurbulence::Light), rate, model);
        std::vector<std::array<double, 3>> position;  // north, east, down, metres
        std::vector<FlightState> states;
        const double lat0 = model.state.latDeg;
        const double lon0 = model.state.lonDeg;
        for (int i = 0; i < rate * 300; ++i) {
            stepFlight(model);
            const FlightState& s = model.state;
            // Degrees become metres on a sphere, about 111195 m per degree of latitude, with
            // longitude shrunk by the cosine of the latitude. The third axis points down, so
            // altitude is negated.
            position.push_back({(s.latDeg - lat0) * degToRad * earthRadiusM,
                                (s.lonDeg - lon0) * degToRad * earthRadiusM * std::cos(s.latDeg * degToRad),
                                -s.altitudeFt * 0.3048});
            states.push_back(s);
        }
        // Ten frames at 100 Hz, or 0.1 s. The fixed divisor 0.01 below is the square of that, so
        // it holds only while the rate is a multiple of 10.
        constexpr int h = rate / 10;
        double sumSquares = 0.0;
        int count = 0;
        double biggestSeen = 0.0;
        // Starts h frames in and stops h frames before the end, so that both outer positions of
        // the difference exist.
        for (std::size_t i = h; i + h < position.size(); i += 10) {
            std::array<double, 3> force{};
            for (std::size_t k = 0; k < 3; ++k) {
                force[k] = (position[i + h][k] - 2.0 * position[i][k] + position[i - h][k]) /
                           (0.01);  // (h / rate)^2, seconds squared
            }
            // An accelerometer does not feel gravity itself, so it is taken off the down axis. In
            // steady flight this leaves one g pointing up, which along a nose raised by p gives
            // sin(p).
            force[2] -= gravity;
            // The second difference weighs the acceleration over the span by a
            // triangle: the accelerometer is weighed the same.
            double lon = 0.0;
            double lat = 0.0;
            double weights = 0.0;
            // Nineteen frames carry weight, from 0.1 at the ends to 1.0 in the middle, summing to
            // 10. The frames exactly h away would weigh nothing and are left out.
            for (std::size_t j = i - h + 1; j < i + h; ++j) {
                // The indices are unsigned, so subtracting them before the cast would wrap for
                // frames earlier than i.
                const double w = 1.0 - std::fabs(static_cast<double>(j) - static_cast<double>(i)) / h;
                lon += w * states[j].longitudinalSine;
                lat += w * states[j].lateralSine;
                weights += w;
            }
            const FlightState& s = states[i];
            const double sp = std::sin(s.pitchRad), cp = std::cos(s.pitchRad);
            const double sb = std::sin(s.bankRad), cb = std::cos(s.bankRad);
            const double sh = std::sin(s.headingRad), ch = std::cos(s.headingRad);
            // The nose and right-wing axes written in north, east, down, for heading, then pitch,
            // then bank. Heading north and level they are (1, 0, 0) and (0, 1, 0); a right bank
            // tips the wing axis downwards.
            const std::array<double, 3> bodyX{cp * ch, cp * sh, -sp};
            const std::array<double, 3> bodyY{sb * sp * ch - cb * sh, sb * sp * sh + cb * ch, sb * cp};
            const double x = (force[0] * bodyX[0] + force[1] * bodyX[1] + force[2] * bodyX[2]) / gravity;
            // The lateral signal has the opposite sign to the force along the right wing.
            // Unaccelerated at 30 degrees of right bank, the force is one g up and the result is
            // +0.5.
            const double y = -(force[0] * bodyY[0] + force[1] * bodyY[1] + force[2] * bodyY[2]) / gravity;
            const double lonError = lon / weights - x;
            const double latError = lat / weights - y;
            sumSquares += lonError * lonError + latError * latError;
            ++count;
            // Measures how far the signal departs from pitch alone. Without it the test could pass
            // on a flight that hardly accelerates.
            biggestSeen = std::max(biggestSeen, std::fabs(lon / weights - std::sin(s.pitchRad)));
        }
        // A root mean square, so a few frames around an abrupt change may exceed the limit as long
        // as the run as a whole agrees.
        EXPECT_LT(std::sqrt(sumSquares / count), 0.002) << scenarioName(scenario);
        EXPECT_GT(biggestSeen, 0.01) << scenarioName(scenario) << ": the path's acceleration is sensed";
    }
}

// Pitching up turns the path: the aircraft climbs, and levelling off stops it.
TEST(FlightPhysics, PitchTurnsTheFlightPath) {
    FlightModel model;
    start(fullOptions(SimScenario::Unusual), 100, model);
    double climbAtNoseHigh = 0.0;
    for (int i = 0; i < 100 * 72; ++i) {
        stepFlight(model);
        // Only frames with the nose above 0.3 rad, about 17 degrees, count. If the flight never
        // pitches that high, the climb stays 0 and the check below fails.
        if (model.state.pitchRad > 0.3) {
            climbAtNoseHigh = std::max(climbAtNoseHigh, model.state.verticalSpeedFpm);
        }
    }
    EXPECT_GT(climbAtNoseHigh, 2000.0);
}

// Wind moves the aircraft over the ground: the track and the ground speed are
// the sum of the air's path and the wind; calm air leaves the track on the heading.
TEST(FlightPhysics, WindSetsTrackApartFromHeading) {
    struct Case {
        double fromDeg;
        double kt;
    };
    for (const Case c : {Case{0.0, 0.0}, Case{270.0, 20.0}, Case{45.0, 35.0}}) {
        FlightModel model;
        start(fullOptions(SimScenario::Level, c.fromDeg, c.kt), 100, model);
        for (int i = 0; i < 100 * 30; ++i) {
            stepFlight(model);
            const FlightState& s = model.state;
            // Wind is named by where it comes from, so half a turn is added: 270 degrees becomes
            // 90, blowing east. At heading 45 and 110 kt, a 20 kt wind from there gives 77.8 north
            // and 97.8 east: track 51.5 degrees, ground speed 124.9 kt.
            const double towards = c.fromDeg * degToRad + M_PI;
            const double north = s.airspeedKt * std::cos(s.headingRad) + c.kt * std::cos(towards);
            const double east = s.airspeedKt * std::sin(s.headingRad) + c.kt * std::sin(towards);
            // atan2 answers between minus and plus pi, so the same direction may differ by a full
            // turn from the model's track; angleDifference takes that out.
            ASSERT_NEAR(angleDifference(s.trackRad, std::atan2(east, north)), 0.0, 1e-6)
                << c.fromDeg << " " << i;
            ASSERT_NEAR(s.groundSpeedKt, std::hypot(north, east), 1e-6);
        }
    }
}

struct GustFigures {
    double bankSpread = 0.0;  // standard deviation of bank in level flight, rad
    double lateralSpread = 0.0;
    // Serves as a fingerprint of the run: it is compared exactly between runs to show whether the
    // same gusts were flown.
    double lastBank = 0.0;
    double calibrationBank = 0.0;  // the largest in the first segment
};

GustFigures gusts(SimTurbulence turbulence, std::uint64_t seed, std::int32_t rate) {
    FlightModel model;
    start(fullOptions(SimScenario::Level, 0.0, 0.0, turbulence, seed), rate, model);
    double bankSquares = 0.0;
    double lateralSquares = 0.0;
    const int frames = rate * 600;
    double calibrationBank = 0.0;
    for (int i = 0; i < frames; ++i) {
        stepFlight(model);
        // The limit is the 20 s of level lead-in, during which no gust may tilt the aircraft.
        if (model.state.timeS < 20.0) {
            calibrationBank = std::max(calibrationBank, std::fabs(model.state.bankRad));
        }
        bankSquares += model.state.bankRad * model.state.bankRad;
        lateralSquares += model.state.lateralSine * model.state.lateralSine;
    }
    // Both spreads are root mean squares about zero, taken over the whole run with the calm
    // lead-in included.
    return {std::sqrt(bankSquares / frames), std::sqrt(lateralSquares / frames), model.state.bankRad,
            calibrationBank};
}

TEST(FlightPhysics, TurbulenceIsSizedAndRepeatable) {
    struct Case {
        SimTurbulence turbulence;
        double bankDeg;  // the level's bank spread
    };
    for (const Case c : {Case{SimTurbulence::None, 0.0}, Case{SimTurbulence::Light, 1.5},
                         Case{SimTurbulence::Moderate, 4.0}}) {
        for (const std::int32_t rate : {50, 443}) {
            const GustFigures a = gusts(c.turbulence, 1, rate);
            // The tolerance is 40 percent of the target, so light turbulence may spread from 0.9
            // to 2.1 degrees. With no turbulence it is zero and the bank must be exactly level.
            EXPECT_NEAR(a.bankSpread / degToRad, c.bankDeg, c.bankDeg * 0.4) << rate;
            EXPECT_EQ(a.lastBank, gusts(c.turbulence, 1, rate).lastBank);
            EXPECT_EQ(a.calibrationBank, 0.0) << "calm while the instrument calibrates";
            if (c.turbulence != SimTurbulence::None) {
                EXPECT_NE(a.lastBank, gusts(c.turbulence, 2, rate).lastBank);
                EXPECT_GT(a.lateralSpread, 0.002);
            } else {
                EXPECT_EQ(a.lateralSpread, 0.0);
            }
        }
    }
}

// The kinematic physics is what the model flies without setFlightPhysics.
TEST(FlightPhysics, KinematicPhysicsLeavesTheFlightAsItWas) {
    SimOptions options;
    options.scenario = SimScenario::Pattern;
    FlightModel plain;
    initFlight(flightScript(options.scenario), 100, plain);
    FlightModel set;
    start(options, 100, set);
    for (int i = 0; i < 100 * 300; ++i) {
        stepFlight(plain);
        stepFlight(set);
        // Exact equality, since both models should do the same arithmetic. The fatal form stops at
        // the first differing frame and so avoids thousands of follow-on failures.
        ASSERT_EQ(plain.state.bankRad, set.state.bankRad);
        ASSERT_EQ(plain.state.longitudinalSine, set.state.longitudinalSine);
        ASSERT_EQ(plain.state.latDeg, set.state.latDeg);
        ASSERT_EQ(plain.state.trackRad, plain.state.headingRad);
    }
}

}  // namespace
}  // namespace talvorn
