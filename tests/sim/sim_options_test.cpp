/*
 * Checks the text parsers behind the simulator's options directly, without starting the program.
 * Each parser returns whether it took the text and writes its result through a reference, so the
 * tests look at both the return value and the target. Most tests walk a table with a fresh target
 * per row, which lets a row show its own effect against the defaults. Refusals matter as much as
 * successes: the target must stay as it was, and parseSimOption must also explain itself in one
 * line.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace talvorn {
namespace {

// A fault text and the fields it must give. The form is KIND@START, optionally followed by
// +LENGTH; `forS` is -1.0 when no length is given.
struct FaultCase {
    const char* text;
    SimFaultKind kind;
    SimTrigger trigger;
    double atS;
    double forS;
};

TEST(SimOptions, FaultTextsThatParse) {
    // "drop@3+2" starts at 3 s and lasts 2 s. With a signal in place of a time, as in
    // "cable@usr2+4", the start stays 0.0 and only the length of 4 s is kept.
    const FaultCase cases[] = {
        {"cable@30", SimFaultKind::Cable, SimTrigger::Time, 30.0, -1.0},
        {"battery@0", SimFaultKind::Battery, SimTrigger::Time, 0.0, -1.0},
        {"noise@12.5", SimFaultKind::Noise, SimTrigger::Time, 12.5, -1.0},
        {"drop@3+2", SimFaultKind::Drop, SimTrigger::Time, 3.0, 2.0},
        {"cable@10+0.5", SimFaultKind::Cable, SimTrigger::Time, 10.0, 0.5},
        {"noise@usr1", SimFaultKind::Noise, SimTrigger::Usr1, 0.0, -1.0},
        {"cable@usr2+4", SimFaultKind::Cable, SimTrigger::Usr2, 0.0, 4.0},
        {"gps@60", SimFaultKind::Gps, SimTrigger::Time, 60.0, -1.0},
    };
    for (const FaultCase& c : cases) {
        SimFault fault;
        ASSERT_TRUE(parseFault(c.text, fault)) << c.text;
        EXPECT_EQ(fault.kind, c.kind) << c.text;
        EXPECT_EQ(fault.trigger, c.trigger) << c.text;
        // Exact comparison is fine here, since values such as 12.5 and 0.5 have exact binary
        // forms.
        EXPECT_EQ(fault.atS, c.atS) << c.text;
        EXPECT_EQ(fault.forS, c.forS) << c.text;
    }
}

TEST(SimOptions, MalformedFaultTextsAreRefused) {
    // A start of 0 is valid above, but a length of 0 is refused. Numbers are plain decimals:
    // signs, exponents, "nan" and "inf" fail, as do capitals, trailing spaces, a second length and
    // an overlong start.
    const char* cases[] = {
        "",         "cable",      "cable@",      "@5",          "smoke@5",           "cable@-1",  "cable@abc",
        "cable@5+", "cable@5+0",  "cable@5+-1",  "cable@1e3",   "cable@nan",         "cable@inf", "Cable@5",
        "cable@5 ", "cable@usr3", "cable@5+2+3", "noise@1.2.3", "cable@99999999999",
    };
    for (const char* text : cases) {
        SimFault fault;
        // A marker that none of the texts contains, so a parser that stored its start time before
        // finding the error would be caught.
        fault.atS = 77.0;
        EXPECT_FALSE(parseFault(text, fault)) << "'" << text << "'";
        EXPECT_EQ(fault.atS, 77.0) << "a refused text leaves the fault alone: " << text;
    }
    SimFault fault;
    EXPECT_FALSE(parseFault(nullptr, fault));
}

// A negative `forS` selects the default for the kind: no end for cable and battery, 0 s for noise,
// 1 s for drop and 10 s for gps.
TEST(SimOptions, DefaultFaultLengths) {
    EXPECT_EQ(faultDurationS({SimFaultKind::Cable, SimTrigger::Time, 1.0, -1.0}), faultForever);
    EXPECT_EQ(faultDurationS({SimFaultKind::Battery, SimTrigger::Time, 1.0, -1.0}), faultForever);
    EXPECT_EQ(faultDurationS({SimFaultKind::Noise, SimTrigger::Time, 1.0, -1.0}), 0.0);
    EXPECT_EQ(faultDurationS({SimFaultKind::Drop, SimTrigger::Time, 1.0, -1.0}), 1.0);
    EXPECT_EQ(faultDurationS({SimFaultKind::Gps, SimTrigger::Time, 1.0, -1.0}), 10.0);
    // A given length wins over the default, even for a kind that would otherwise last forever.
    EXPECT_EQ(faultDurationS({SimFaultKind::Cable, SimTrigger::Time, 1.0, 2.5}), 2.5);
}

TEST(SimOptions, ScenarioNamesRoundTrip) {
    for (const SimScenario scenario : {SimScenario::Level, SimScenario::Pattern, SimScenario::Turns,
                                       SimScenario::Unusual, SimScenario::Manoeuvres}) {
        SimScenario parsed = SimScenario::Level;
        ASSERT_TRUE(parseScenario(scenarioName(scenario), parsed));
        EXPECT_EQ(parsed, scenario);
    }
    // Starts at a value that neither refused text names, so a match that ignored case would show
    // up as Pattern.
    SimScenario parsed = SimScenario::Turns;
    EXPECT_FALSE(parseScenario("Pattern", parsed));
    EXPECT_FALSE(parseScenario("", parsed));
    EXPECT_EQ(parsed, SimScenario::Turns);
}

TEST(SimOptions, GoodValuesAreApplied) {
    // One object takes all the options in turn, as on a command line, so this also shows that a
    // later option leaves the earlier ones in place.
    SimOptions options;
    std::string problem;
    ASSERT_TRUE(parseSimOption("--scenario", "unusual", options, problem));
    ASSERT_TRUE(parseSimOption("--rate", "443", options, problem));
    // The largest unsigned 64-bit value, 2^64 - 1. It would not survive a detour through a signed
    // integer or a double.
    ASSERT_TRUE(parseSimOption("--seed", "18446744073709551615", options, problem));
    ASSERT_TRUE(parseSimOption("--duration", "0.25", options, problem));
    ASSERT_TRUE(parseSimOption("--fault", "cable@2", options, problem));
    ASSERT_TRUE(parseSimOption("--fault", "noise@usr1", options, problem));
    ASSERT_TRUE(parseSimOption("--battery", "0", options, problem));
    ASSERT_TRUE(parseSimOption("--truth", "t.csv", options, problem));
    EXPECT_EQ(options.scenario, SimScenario::Unusual);
    EXPECT_EQ(options.rateHz, 443);
    EXPECT_EQ(options.seed, 18446744073709551615ULL);
    EXPECT_EQ(options.durationS, 0.25);
    // Repeated --fault options add to the list in order and do not replace each other, so the
    // signal fault comes second.
    ASSERT_EQ(options.faults.size(), 2U);
    EXPECT_EQ(options.faults[1].trigger, SimTrigger::Usr1);
    EXPECT_EQ(options.batteryByte, 0);
    EXPECT_EQ(options.truthPath, "t.csv");
    // None of the options above asks for wind, turbulence or latency, so the default physics
    // remains.
    EXPECT_EQ(options.physics, SimPhysics::Kinematic);
}

TEST(SimOptions, WindAndTurbulenceFlyTheFullPhysics) {
    struct Case {
        const char* name;
        const char* value;
        SimPhysics physics;
        double windFromDeg;
        double windKt;
        SimTurbulence turbulence;
    };
    const Case cases[] = {
        {"--physics", "full", SimPhysics::Full, 0.0, 0.0, SimTurbulence::None},
        {"--physics", "kinematic", SimPhysics::Kinematic, 0.0, 0.0, SimTurbulence::None},
        {"--wind", "270@15", SimPhysics::Full, 270.0, 15.0, SimTurbulence::None},
        {"--wind", "360@0.5", SimPhysics::Full, 0.0, 0.5, SimTurbulence::None},
        {"--turbulence", "moderate", SimPhysics::Full, 0.0, 0.0, SimTurbulence::Moderate},
        {"--turbulence", "none", SimPhysics::Full, 0.0, 0.0, SimTurbulence::None},
        {"--gps-latency", "0.25", SimPhysics::Full, 0.0, 0.0, SimTurbulence::None},
    };
    for (const Case& c : cases) {
        SimOptions options;
        std::string problem;
        ASSERT_TRUE(parseSimOption(c.name, c.value, options, problem)) << c.name << " " << c.value;
        EXPECT_EQ(options.physics, c.physics) << c.value;
        EXPECT_EQ(options.windFromDeg, c.windFromDeg) << c.value;
        EXPECT_EQ(options.windKt, c.windKt) << c.value;
        EXPECT_EQ(options.turbulence, c.turbulence) << c.value;
        // Latency has no column in the table: the one row that sets it expects 0.25 and the others
        // the default 0.0. strcmp is needed because `name` is a plain pointer.
        EXPECT_EQ(options.gpsLatencyS, std::strcmp(c.name, "--gps-latency") == 0 ? 0.25 : 0.0) << c.value;
    }
}

struct BadOption {
    const char* name;
    const char* value;
    const char* mentioned;  // the problem line names this
};

TEST(SimOptions, BadValuesNameTheProblemAndChangeNothing) {
    // Several rows sit just past a limit: 444 where 443 is accepted, 256 for a byte, 2^64 for the
    // seed. A null value stands for an option without its argument, and "--speed" for an unknown
    // name. Scenario and fault problems must quote the bad value, the others the option.
    const BadOption cases[] = {
        {"--rate", "0", "--rate"},
        {"--rate", "444", "--rate"},
        {"--rate", "100.5", "--rate"},
        {"--rate", "-5", "--rate"},
        {"--rate", "", "--rate"},
        {"--seed", "-1", "--seed"},
        {"--seed", "18446744073709551616", "--seed"},
        {"--seed", "12x", "--seed"},
        {"--duration", "0", "--duration"},
        {"--duration", "-1", "--duration"},
        {"--duration", "nan", "--duration"},
        {"--battery", "256", "--battery"},
        {"--battery", " 1", "--battery"},
        {"--scenario", "loops", "loops"},
        {"--fault", "smoke@1", "smoke@1"},
        {"--truth", "", "--truth"},
        {"--speed", "1", "--speed"},
        {"--rate", nullptr, "--rate"},
        {"--physics", "real", "--physics"},
        {"--wind", "270", "--wind"},
        {"--wind", "361@10", "--wind"},
        {"--wind", "270@151", "--wind"},
        {"--wind", "-10@5", "--wind"},
        {"--wind", "@5", "--wind"},
        {"--turbulence", "severe", "--turbulence"},
        {"--gps-latency", "1", "--gps-latency"},
        {"--gps-latency", "-0.1", "--gps-latency"},
        {"--gps-latency", "0.2s", "--gps-latency"},
        {"--gps-latency", "", "--gps-latency"},
    };
    for (const BadOption& c : cases) {
        SimOptions options;
        std::string problem;
        EXPECT_FALSE(parseSimOption(c.name, c.value, options, problem)) << c.name;
        EXPECT_NE(problem.find(c.mentioned), std::string::npos) << problem;
        // The program's error output has to be a single line, so the problem text may not bring a
        // newline of its own.
        EXPECT_EQ(problem.find('\n'), std::string::npos);
        // These are the defaults of a fresh SimOptions. Changing one there means changing it here,
        // and the battery byte also in the command line tests.
        EXPECT_EQ(options.rateHz, 100);
        EXPECT_EQ(options.seed, 1U);
        EXPECT_EQ(options.batteryByte, 200);
        EXPECT_TRUE(options.faults.empty());
        EXPECT_EQ(options.physics, SimPhysics::Kinematic);
        EXPECT_EQ(options.windKt, 0.0);
        EXPECT_EQ(options.gpsLatencyS, 0.0);
    }
}

// Tells the options that parseSimOption handles from those that belong to the program itself, such
// as --pty and --out. A null name is simply not an option.
TEST(SimOptions, OnlyTheSharedOptionsAreSimOptions) {
    EXPECT_TRUE(isSimOption("--fault"));
    EXPECT_TRUE(isSimOption("--truth"));
    EXPECT_FALSE(isSimOption("--pty"));
    EXPECT_FALSE(isSimOption("--out"));
    EXPECT_FALSE(isSimOption(nullptr));
}

}  // namespace
}  // namespace talvorn
