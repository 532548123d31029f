#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "accuracy_figures.h"
#include "accuracy_run.h"
#include "sim/module_stream.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

SimOptions flight(SimScenario scenario, std::int32_t rate, std::uint64_t seed, double seconds = 300.0) {
    SimOptions options;
    options.scenario = scenario;
    options.rateHz = rate;
    options.seed = seed;
    options.durationS = seconds;
    options.physics = SimPhysics::Full;
    return options;
}

AccuracyFigures measure(const SimOptions& options, EstimatorKind kind) {
    std::vector<AccuracySample> samples;
    std::string problem;
    EXPECT_TRUE(measureSimulated(options, kind, samples, problem)) << problem;
    AccuracyTotals totals;
    addRun(samples, totals);
    return figuresOf(totals);
}

std::vector<AccuracySample> banked(const std::vector<double>& bankDeg, double errorDeg) {
    std::vector<AccuracySample> samples;
    for (std::size_t i = 0; i < bankDeg.size(); ++i) {
        AccuracySample s;
        s.timeS = static_cast<double>(i) * 0.01;
        s.trueBankDeg = bankDeg[i];
        s.shownBankDeg = bankDeg[i] + errorDeg;
        s.calibrated = true;
        samples.push_back(s);
    }
    classifyFlight(samples);
    return samples;
}

// Level, a 3 s roll into 30 deg, 20 s held, a roll out: only the held turn
// past its first 3 s is steady, only the wings-level stretches straight.
TEST(Accuracy, FlightIsClassifiedFromTheTruth) {
    std::vector<double> bank;
    for (int i = 0; i < 1000; ++i) bank.push_back(0.0);
    for (int i = 0; i < 300; ++i) bank.push_back(0.1 * i);
    for (int i = 0; i < 2000; ++i) bank.push_back(30.0);
    for (int i = 0; i < 300; ++i) bank.push_back(30.0 - 0.1 * i);
    for (int i = 0; i < 1000; ++i) bank.push_back(0.0);
    const std::vector<AccuracySample> samples = banked(bank, 0.0);
    struct Case {
        double timeS;
        bool steady;
        bool straight;
    };
    for (const Case c :
         {Case{5.0, false, true}, Case{11.5, false, false}, Case{14.0, false, false}, Case{18.0, true, false},
          Case{32.0, true, false}, Case{34.5, false, false}, Case{40.0, false, true}}) {
        const AccuracySample& s = samples[static_cast<std::size_t>(c.timeS * 100.0)];
        EXPECT_EQ(s.steadyTurn, c.steady) << c.timeS;
        EXPECT_EQ(s.straight, c.straight) << c.timeS;
    }
}

TEST(Accuracy, FiguresOfAKnownError) {
    std::vector<double> bank(1000, 0.0);
    bank.resize(4000, -20.0);
    AccuracyTotals totals;
    addRun(banked(bank, 1.5), totals);
    const AccuracyFigures f = figuresOf(totals);
    EXPECT_EQ(f.frames, 4000);
    EXPECT_NEAR(f.rollRms, 1.5, 1e-9);
    EXPECT_NEAR(f.turnRollMax, 1.5, 1e-9);
    EXPECT_NEAR(f.turnMeanError, 1.5, 1e-9);
    EXPECT_NEAR(f.turnTrueBank, -20.0, 1e-9);
    EXPECT_NEAR(f.turnShownBank, -18.5, 1e-9);
    EXPECT_GT(f.straightFrames, 0);
    EXPECT_EQ(f.headingFrames, 0);
    EXPECT_NE(missedGoals(f, AccuracyGoals{}).find("roll RMS 1.50 > 0.50"), std::string::npos);
    EXPECT_NE(missedGoals(f, AccuracyGoals{}).find("steady-turn bank error"), std::string::npos);
}

// The heading counts after the first turn once the true heading has turned a
// quarter circle, however many turns that takes; only then is it judged when
// the goals ask for it.
TEST(Accuracy, HeadingAfterTheFirstTurn) {
    std::vector<AccuracySample> samples;
    const auto add = [&samples](double trueHeadingDeg, double errorDeg) {
        AccuracySample s;
        s.timeS = static_cast<double>(samples.size()) * 0.01;
        s.trueHeadingDeg = trueHeadingDeg;
        s.shownHeadingDeg = trueHeadingDeg + errorDeg;
        s.calibrated = true;
        s.trackKnown = true;
        samples.push_back(s);
    };
    for (int i = 0; i < 100; ++i) add(350.0, 6.0);                  // a crosswind's crab, straight
    for (int i = 0; i < 50; ++i) add(350.0 + i, 3.0);               // 49 deg right, past north
    for (int i = 0; i < 50; ++i) add(39.0 - 40.0 * i / 49.0, 2.0);  // 40 back: 89 turned
    for (int i = 0; i < 100; ++i) add(1.0, 0.5);                    // 2 more, then straight
    AccuracyTotals totals;
    addRun(samples, totals);
    const AccuracyFigures f = figuresOf(totals);
    EXPECT_EQ(f.headingFrames, 300);
    EXPECT_EQ(f.turnedHeadingFrames, 100);
    EXPECT_NEAR(f.turnedHeadingRms, 0.5, 1e-9);
    EXPECT_NEAR(f.turnedHeadingMax, 0.5, 1e-9);
    AccuracyGoals goals;
    EXPECT_NE(missedGoals(f, goals).find("heading RMS"), std::string::npos);
    goals.headingAfterFirstTurn = true;
    EXPECT_EQ(missedGoals(f, goals), "");
}

// A stream written to files and read back measures as the one made in memory.
TEST(Accuracy, StreamAndTruthFilesMeasureAsTheSimulation) {
    const ::talvorn::testing::TempFolder folder("accuracy");
    const std::string streamPath = folder / "accuracy_stream.bin";
    const std::string truthPath = folder / "accuracy_truth.csv";
    SimOptions options = flight(SimScenario::Turns, 100, 2, 120.0);
    options.truthPath = truthPath;
    std::FILE* out = std::fopen(streamPath.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(writeSimStream(options, out));
    std::fclose(out);
    std::vector<TruthRow> truth;
    std::string problem;
    ASSERT_TRUE(readTruthCsv(truthPath, truth, problem)) << problem;
    ASSERT_EQ(truth.size(), 12000U);
    std::FILE* in = std::fopen(streamPath.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    std::vector<AccuracySample> fromFiles;
    ASSERT_TRUE(measureStream(in, truth, EstimatorKind::Specified, 100.0, fromFiles, problem)) << problem;
    std::fclose(in);
    std::vector<AccuracySample> inMemory;
    ASSERT_TRUE(measureSimulated(options, EstimatorKind::Specified, inMemory, problem));
    ASSERT_EQ(fromFiles.size(), inMemory.size());
    for (std::size_t i = 0; i < inMemory.size(); i += 97) {
        ASSERT_EQ(fromFiles[i].shownBankDeg, inMemory[i].shownBankDeg) << i;
        ASSERT_NEAR(fromFiles[i].trueBankDeg, inMemory[i].trueBankDeg, 1e-6) << i;
    }
}

TEST(Accuracy, BadTruthFilesAreRefused) {
    const ::talvorn::testing::TempFolder folder("accuracy");
    const std::string path = folder / "accuracy_bad_truth.csv";
    struct Case {
        const char* text;
        const char* mentioned;
    };
    for (const Case c :
         {Case{"", "empty"}, Case{"frame,time_s,sent\n0,0,1\n", "no column pitch_rad"},
          Case{"time_s,sent,pitch_rad,bank_rad,heading_rad,ground_speed_kt,track_deg\n0,1,0,x,0,0,0\n",
               "line 2: bad bank_rad"},
          Case{"time_s,sent,pitch_rad,bank_rad,heading_rad,ground_speed_kt,track_deg\n0,1,0,nan,0,0,0\n",
               "bad bank_rad"},
          Case{"time_s,sent,pitch_rad,bank_rad,heading_rad,ground_speed_kt,track_deg\n0,1,0\n",
               "bad bank_rad"}}) {
        std::ofstream(path) << c.text;
        std::vector<TruthRow> rows;
        std::string problem;
        EXPECT_FALSE(readTruthCsv(path, rows, problem)) << c.text;
        EXPECT_NE(problem.find(c.mentioned), std::string::npos) << problem;
    }
    std::vector<TruthRow> rows;
    std::string problem;
    EXPECT_FALSE(readTruthCsv("/nonexistent/truth.csv", rows, problem));
}

// Another writer's truth: columns in its own order, extra ones, no sent column.
TEST(Accuracy, TruthColumnsAreFoundByName) {
    const ::talvorn::testing::TempFolder folder("accuracy");
    const std::string path = folder / "accuracy_other_truth.csv";
    std::ofstream(path) << "bank_rad,airspeed_kt,heading_rad,pitch_rad,time_s\n0.5,100,1.25,-0.125,0.01\n";
    std::vector<TruthRow> rows;
    std::string problem;
    ASSERT_TRUE(readTruthCsv(path, rows, problem)) << problem;
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_TRUE(rows[0].sent);
    EXPECT_EQ(rows[0].bankRad, 0.5);
    EXPECT_EQ(rows[0].headingRad, 1.25);
    EXPECT_EQ(rows[0].pitchRad, -0.125);
    EXPECT_EQ(rows[0].timeS, 0.01);
}

// The specified estimator as it is: level flight within a few tenths, its
// heading the GPS track with the receiver's magnetic variation added (2.5
// deg east on that flight), and the turn model's well-known misreading of a
// standard-rate turn. A change here means the measurement, or the default
// estimator, changed.
TEST(Accuracy, SpecifiedEstimatorMeasuresAsDesigned) {
    const AccuracyFigures level = measure(flight(SimScenario::Level, 100, 1), EstimatorKind::Specified);
    EXPECT_LT(level.rollRms, 0.2);
    EXPECT_LT(level.pitchRms, 0.4);
    EXPECT_NEAR(level.headingRms, 2.5, 0.05);
    const AccuracyFigures pattern = measure(flight(SimScenario::Pattern, 100, 1), EstimatorKind::Specified);
    EXPECT_NEAR(pattern.rollRms, 5.1, 0.5);
    EXPECT_NEAR(pattern.turnTrueBank, -11.7, 0.5);
    EXPECT_NEAR(pattern.turnShownBank, -20.4, 1.0);
}

// The aided estimator's goals, on a few of the flights and frame rates.
TEST(Accuracy, AidedEstimatorMeetsTheGoals) {
    struct Case {
        SimScenario scenario;
        std::int32_t rate;
    };
    for (const Case c : {Case{SimScenario::Pattern, 100}, Case{SimScenario::Turns, 50},
                         Case{SimScenario::Turns, 443}, Case{SimScenario::Unusual, 200},
                         Case{SimScenario::Level, 443}, Case{SimScenario::Manoeuvres, 100}}) {
        AccuracyTotals totals;
        for (const std::uint64_t seed : {1ULL, 2ULL, 3ULL}) {
            std::vector<AccuracySample> samples;
            std::string problem;
            ASSERT_TRUE(
                measureSimulated(flight(c.scenario, c.rate, seed), EstimatorKind::Aided, samples, problem));
            addRun(samples, totals);
        }
        EXPECT_EQ(missedGoals(figuresOf(totals), AccuracyGoals{}), "")
            << scenarioName(c.scenario) << " at " << c.rate << " frames/s";
    }
}

// In a wind the heading is the track until a turn shows the crab, so it is
// judged after the first turn; everything else as in calm air. A receiver
// that sends its fix late: the estimator learns how late in the turns.
TEST(Accuracy, AidedEstimatorMeetsTheGoalsInWindAndWithALateReceiver) {
    struct Case {
        SimScenario scenario;
        std::int32_t rate;
        double windFromDeg;
        double windKt;
        double latencyS;
    };
    for (const Case c :
         {Case{SimScenario::Pattern, 100, 270.0, 20.0, 0.0}, Case{SimScenario::Turns, 443, 45.0, 15.0, 0.0},
          Case{SimScenario::Manoeuvres, 200, 270.0, 30.0, 0.0}, Case{SimScenario::Turns, 443, 0.0, 0.0, 0.5},
          Case{SimScenario::Manoeuvres, 50, 0.0, 0.0, 0.5},
          Case{SimScenario::Pattern, 100, 270.0, 20.0, 0.2}}) {
        SimOptions options = flight(c.scenario, c.rate, 1, 200.0);
        options.windFromDeg = c.windFromDeg;
        options.windKt = c.windKt;
        options.gpsLatencyS = c.latencyS;
        AccuracyTotals totals;
        std::vector<AccuracySample> samples;
        std::string problem;
        ASSERT_TRUE(measureSimulated(options, EstimatorKind::Aided, samples, problem)) << problem;
        addRun(samples, totals);
        AccuracyGoals goals;
        goals.headingAfterFirstTurn = true;
        EXPECT_EQ(missedGoals(figuresOf(totals), goals), "")
            << scenarioName(c.scenario) << " at " << c.rate << " frames/s, wind " << c.windFromDeg << "@"
            << c.windKt << ", " << c.latencyS << " s late";
    }
}

}  // namespace
}  // namespace talvorn
