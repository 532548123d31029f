/*
 * Sends simulated flights through the simulator's encoder and then through the instrument's own
 * reader code, and compares the result with the truth that produceSlot returns beside the bytes. A
 * test sets up a SimModule with initSimModule, then for each frame calls produceSlot and feeds the
 * slot to an Instrument, whose parts work on one FlightData. The tests follow that path stage by
 * stage: rates and tilts, the averaged lateral axis, the parsed sentences and at last the
 * attitude. Time is counted in frames throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "common/flight_data.h"
#include "link/frame_decoder.h"
#include "link/sensor_conditioner.h"
#include "nav/nmea_parser.h"
#include "sim/module_stream.h"
#include "sim/nmea_writer.h"

namespace talvorn {
namespace {

// Frames left out at the start, while the conditioner calibrates. It is a count and not a time: 8
// s at 100 Hz, but about 1.8 s at 443 Hz.
constexpr std::int64_t calibrationFrames = 800;

// The instrument's reader side, fed with the simulator's bytes.
struct Instrument {
    // Members are initialised in the order they are declared, so data must stand before the
    // conditioner and the decoder, which are built from it, and the conditioner before the
    // decoder.
    FlightData data;
    SensorConditioner conditioner{data};
    SensorFrameDecoder decoder{conditioner, data};
    Instrument() { conditioner.reset(); }
    void feed(const SlotOutput& slot) {
        // The first count bytes belong to this slot. They go in one at a time, so the decoder gets
        // no hint of where a frame starts.
        for (std::size_t i = 0; i < slot.count; ++i) {
            feedByte(decoder, slot.bytes[i]);
        }
    }
};

SimOptions optionsFor(SimScenario scenario, std::int32_t rate = 100) {
    SimOptions options;
    options.scenario = scenario;
    options.rateHz = rate;
    return options;
}

// After calibration the conditioning gives back the simulated rates, within
// the noise bound and the bias tracking, which creeps towards the raw words
// by 0.002 counts a frame while the aircraft turns.
TEST(RoundTrip, ConditioningRecoversRatesAndTilts) {
    for (const SimScenario scenario : {SimScenario::Pattern, SimScenario::Turns, SimScenario::Unusual}) {
        for (const std::int32_t rate : {100, 443}) {
            SimModule module;
            ASSERT_TRUE(initSimModule(optionsFor(scenario, rate), module));
            auto instrument = std::make_unique<Instrument>();
            SlotOutput slot;
            double biggestRate = 0.0;
            double biggestLateral = 0.0;
            std::deque<SimTruth> window;  // the frames the median filters hold
            for (std::int64_t frame = 0; frame < 150LL * rate; ++frame) {
                produceSlot(module, slot);
                instrument->feed(slot);
                const LinkState& link = instrument->data.link;
                const SimTruth& t = slot.truth;
                window.push_back(t);
                if (window.size() > 11) {
                    window.pop_front();
                }
                // Until calibration ends the roll rate must read exactly zero. The window above is
                // filled during these frames too, so it is complete when the comparisons start.
                if (frame < calibrationFrames) {
                    ASSERT_EQ(link.rollRate, 0.0);
                    continue;
                }
                // The allowance grows with the frames flown: at frame 10800 it is 0.002 * 10000 =
                // 20 counts, and at the end of a 443 Hz run, frame 66449, about 131.
                const double creep = 0.002 * static_cast<double>(frame - calibrationFrames);
                const double tolerance = gyroNoiseCounts * noiseBound + 1.5 + creep;
                ASSERT_NEAR(link.rollRate, t.rollRateCounts, tolerance) << frame;
                ASSERT_NEAR(link.pitchRate, t.pitchRateCounts, tolerance) << frame;
                ASSERT_NEAR(link.yawRate, t.yawRateCounts, tolerance) << frame;
                // A running median lies within what its window saw.
                const auto [lonLow, lonHigh] = std::minmax_element(
                    window.begin(), window.end(),
                    [](const SimTruth& a, const SimTruth& b) { return a.lonPerMille < b.lonPerMille; });
                const auto [latLow, latHigh] = std::minmax_element(
                    window.begin(), window.end(),
                    [](const SimTruth& a, const SimTruth& b) { return a.latPerMille < b.latPerMille; });
                // The tilts are angles; their sine times 122 puts them on the scale of the truth's
                // per-mille values. 3 units of slack are left at either end of the window.
                const double lon = std::sin(link.pitchTilt) * 122.0;
                const double lat = std::sin(link.rollTilt) * 122.0;
                ASSERT_GE(lon, lonLow->lonPerMille - 3.0) << frame;
                ASSERT_LE(lon, lonHigh->lonPerMille + 3.0) << frame;
                ASSERT_GE(lat, latLow->latPerMille - 3.0) << frame;
                ASSERT_LE(lat, latHigh->latPerMille + 3.0) << frame;
                biggestRate = std::max({biggestRate, std::fabs(t.rollRateCounts),
                                        std::fabs(t.pitchRateCounts), std::fabs(t.yawRateCounts)});
                biggestLateral = std::max(biggestLateral, std::fabs(t.latPerMille));
            }
            // Without this the comparisons above could pass on a flight that hardly turned.
            EXPECT_GT(biggestRate, 150.0) << "the flight manoeuvred";
            if (scenario == SimScenario::Pattern) {
                EXPECT_GT(biggestLateral, 15.0) << "the slip shows on the lateral axis";
            }
            EXPECT_EQ(load(instrument->data.shell.LinkWatchdog), linkWatchdogFresh);
            EXPECT_EQ(load(instrument->data.link.moduleBattery), 200);
        }
    }
}

// A coordinated turn shows no lateral deviation on the averages the slip ball
// reads; the forward slip does.
TEST(RoundTrip, SlipShowsOnlyInTheSlip) {
    SimModule module;
    ASSERT_TRUE(initSimModule(optionsFor(SimScenario::Pattern), module));
    auto instrument = std::make_unique<Instrument>();
    SlotOutput slot;
    double inTurns = 0.0;
    double inSlip = 0.0;
    for (std::int64_t frame = 0; frame < 100 * 220; ++frame) {
        produceSlot(module, slot);
        instrument->feed(slot);
        const double average = load(instrument->data.link.lateralAccelAvg);
        const double time = slot.truth.timeS;
        // The first 1000 frames (10 s) are left out, and a bank over 0.2 rad, about 11 degrees,
        // picks out the turns. The size of the average counts, whichever side it falls on.
        if (frame > 1000 && std::fabs(slot.truth.bankRad) > 0.2) {  // standard-rate turns
            inTurns = std::max(inTurns, std::fabs(average));
        }
        if (time > 142.0 && time < 150.0) {  // the forward slip on final
            // The sign counts here: a slip that showed on the negative side would leave inSlip at
            // 0 and fail the check below.
            inSlip = std::max(inSlip, average);
        }
    }
    EXPECT_LT(inTurns, 2.0);
    EXPECT_GT(inSlip, 15.0);
}

// waypoint says whether the scenario's script has a waypoint. The test dereferences
// script.waypoint on the strength of it, so the two must agree.
struct GpsCheck {
    SimScenario scenario;
    bool waypoint;
};

// The sentences through the instrument's parser give back the simulated
// position, speed, track and waypoint values, to the digits they carry.
TEST(RoundTrip, ParserRecoversTheGpsValues) {
    for (const GpsCheck c : {GpsCheck{SimScenario::Pattern, true}, GpsCheck{SimScenario::Level, true},
                             GpsCheck{SimScenario::Turns, false}, GpsCheck{SimScenario::Unusual, false}}) {
        const std::int32_t rate = 100;
        SimModule module;
        ASSERT_TRUE(initSimModule(optionsFor(c.scenario, rate), module));
        const FlightScript& script = *module.flight.script;
        auto instrument = std::make_unique<Instrument>();
        FlightData& data = instrument->data;
        SlotOutput slot;
        SimTruth atFix;
        SimTruth atPreviousFix;
        int checked = 0;
        for (std::int64_t frame = 0; frame < 100LL * rate; ++frame) {
            produceSlot(module, slot);
            instrument->feed(slot);
            // The sentences are compared with the truth at the first frame of their second. The
            // fix before it is kept as well, for the mean speed.
            if (frame % rate == 0) {
                atPreviousFix = atFix;
                atFix = slot.truth;
            }
            if (frame % 10 == 9) {
                parseNmea(data);  // as the display does, every 100 ms
            }
            // Looks once a second at frame 90, after the parse calls at frames 9 to 89 of that
            // second. With the first two seconds skipped, the checks run at frames 290, 390 and so
            // on to 9990, which makes the 98 expected below.
            if (frame % rate != 90 || frame < 2 * rate) {
                continue;
            }
            ++checked;
            const NavState& nav = data.nav;
            const double minute = 1.0 / 60.0;
            // Rounding to 0.0001 minute can be off by 0.5e-4 minute; the bound leaves a little
            // over that.
            EXPECT_NEAR(nav.fixLatDeg, atFix.latDeg, 0.6e-4 * minute) << frame;
            EXPECT_NEAR(nav.fixLonDeg, -atFix.lonDeg, 0.6e-4 * minute) << "west positive " << frame;
            EXPECT_EQ(nav.fixValid, 1);
            EXPECT_GT(nav.gpsFixCountdown, 0);
            // Half of 0.1 m, turned into feet: about 0.16 ft.
            EXPECT_NEAR(nav.altitudeFt, atFix.altitudeFt, 0.05 * 3.28084 + 1e-6) << frame;
            EXPECT_NEAR(nav.rmcSpeedKt, atFix.groundSpeedKt, 0.05 + 1e-9) << frame;
            // remainder folds the difference into -180 to 180, so a parsed 0.0 against a true
            // 359.98 counts as 0.02 off and not as 359.98.
            const double trackError = std::remainder(nav.rmcTrackTrueDeg - atFix.trackDeg, 360.0);
            EXPECT_NEAR(trackError, 0.0, 0.05 + 1e-9) << frame;
            EXPECT_NEAR(nav.magVariationDeg, -script.magVariationEastDeg, 1e-9);
            // From two fixes a second apart: the mean speed over that second, less
            // the chord's shortfall in a steep turn, with positions to 0.0001'.
            const double meanSpeed = (atFix.groundSpeedKt + atPreviousFix.groundSpeedKt) * 0.5;
            EXPECT_NEAR(nav.fixGroundSpeedKt, meanSpeed, meanSpeed * 0.006 + 0.4) << frame;
            if (!c.waypoint) {
                EXPECT_EQ(nav.waypointCountdown, 0);
                continue;
            }
            const SimWaypoint& wp = *script.waypoint;
            // The expected waypoint values are worked out by describeWaypoint from the unrounded
            // truth at the fix, so the bounds below need to cover little more than the rounding in
            // the sentences.
            GpsReport fix;
            fix.latDeg = atFix.latDeg;
            fix.lonDeg = atFix.lonDeg;
            fix.groundSpeedKt = atFix.groundSpeedKt;
            fix.trackTrueDeg = atFix.trackDeg;
            fix.magVariationEastDeg = script.magVariationEastDeg;
            const WaypointReport leg = describeWaypoint(wp, fix);
            EXPECT_EQ(nav.waypointCountdown, 200);
            EXPECT_EQ(std::strncmp(nav.waypointName.data(), wp.destinationId, 4), 0);
            EXPECT_NEAR(nav.crossTrackNm, -leg.crossTrackNm, 0.005 + 1e-9) << "steer left is negative";
            EXPECT_NEAR(nav.waypointRangeNm, leg.rangeNm, 0.05 + 1e-9);
            EXPECT_NEAR(nav.waypointBearingTrueDeg, leg.bearingTrueDeg, 0.05 + 1e-9);
            EXPECT_NEAR(nav.bodBearingMagDeg, leg.legMagDeg, 0.05 + 1e-9);
        }
        EXPECT_EQ(checked, 98) << scenarioName(c.scenario);
    }
}

// The whole reader side, estimator included, follows the scripted flight
// closely enough to fly by: a sign or axis wrong anywhere would put it off by
// the bank itself, a radian or more in the steep turns.
TEST(RoundTrip, InstrumentFliesTheScenarios) {
    for (const SimScenario scenario :
         {SimScenario::Level, SimScenario::Pattern, SimScenario::Turns, SimScenario::Unusual}) {
        SimModule module;
        ASSERT_TRUE(initSimModule(optionsFor(scenario), module));
        auto instrument = std::make_unique<Instrument>();
        FlightData& data = instrument->data;
        SlotOutput slot;
        double pitchError = 0.0;
        double bankError = 0.0;
        double headingError = 0.0;
        for (std::int64_t frame = 0; frame < 100 * 200; ++frame) {
            produceSlot(module, slot);
            instrument->feed(slot);
            if (frame % 10 == 0) {
                // This test makes no call to parseNmea, so the true heading is put in as the
                // track, ten times a simulated second and from the first frame on.
                store(data.display.gpsTrackRad, slot.truth.headingRad);  // the shown GPS track
            }
            if (frame < calibrationFrames) {
                continue;
            }
            const SimTruth& t = slot.truth;
            // Pitch is compared directly. Bank and heading wrap, so their differences go through
            // remainder: 3.1 against -3.1 is about 0.08 rad apart, not 6.2.
            pitchError = std::max(pitchError, std::fabs(load(data.attitude.pitchRad) - t.pitchRad));
            bankError = std::max(
                bankError, std::fabs(std::remainder(load(data.attitude.rollRad) - t.bankRad, 2 * M_PI)));
            headingError =
                std::max(headingError,
                         std::fabs(std::remainder(load(data.attitude.headingRad) - t.headingRad, 2 * M_PI)));
        }
        EXPECT_LT(pitchError, 0.25) << scenarioName(scenario);
        EXPECT_LT(bankError, 0.25) << scenarioName(scenario);
        EXPECT_LT(headingError, 0.35) << scenarioName(scenario);
    }
}

}  // namespace
}  // namespace talvorn
