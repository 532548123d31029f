/*
 * Checks how command line words become InstrumentOptions, and which words are refused with what
 * message. Most tests go through two small helpers that put the program's name in front and call
 * the real parser, then look at the options or at the problem text. One test skips the parser and
 * fills the options by hand, to check the device path against a pseudo terminal that another port
 * object holds open.
 */
#include "app/instrument_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "posix/posix_serial_port.h"
#include "support/pseudo_terminal_pair.h"

namespace talvorn {
namespace {

// Puts the program's name in front, since the parser takes its arguments as main does, with the
// first entry not an option. The full outcome is returned for tests that must tell Help from Bad.
CommandLineOutcome outcome(std::vector<const char*> args, InstrumentOptions& options, std::string& problem) {
    args.insert(args.begin(), "talvorn");
    return parseInstrumentCommandLine(static_cast<int>(args.size()), args.data(), options, problem);
}

// True for Run alone: Help and Bad both come out as false.
bool parse(std::vector<const char*> args, InstrumentOptions& options, std::string& problem) {
    return outcome(std::move(args), options, problem) == CommandLineOutcome::Run;
}

// With no arguments at all the parse succeeds, so each value seen here is a default.
TEST(InstrumentOptions, DefaultsAreTheFirstSerialPortInATwiceSizedWindow) {
    InstrumentOptions options;
    std::string problem;
    ASSERT_TRUE(parse({}, options, problem));
    EXPECT_EQ(options.device, "/dev/ttyS0");
    EXPECT_FALSE(options.simulate);
    EXPECT_EQ(options.scale, 2);
    EXPECT_FALSE(options.headless);
    EXPECT_TRUE(options.pngDir.empty());
}

TEST(InstrumentOptions, EveryOptionTakesItsValue) {
    InstrumentOptions options;
    std::string problem;
    // One command line carries all the options that go together. The fault option is given twice
    // to show that each use adds a fault, and the two show both ways to start one: cable@30+5 at
    // 30 s, battery@usr1 on a trigger.
    ASSERT_TRUE(
        parse({"--simulate", "--scenario", "turns", "--fault", "cable@30+5", "--fault", "battery@usr1",
               "--rate", "400", "--scale", "3", "--headless", "--seconds", "12.5", "--png-dir", "out"},
              options, problem))
        << problem;
    EXPECT_TRUE(options.simulate);
    EXPECT_EQ(options.sim.scenario, SimScenario::Turns);
    ASSERT_EQ(options.sim.faults.size(), 2u);
    EXPECT_EQ(options.sim.faults[0].kind, SimFaultKind::Cable);
    EXPECT_EQ(options.sim.faults[0].atS, 30.0);
    EXPECT_EQ(options.sim.faults[1].trigger, SimTrigger::Usr1);
    EXPECT_EQ(options.sim.rateHz, 400);
    EXPECT_EQ(options.scale, 3);
    EXPECT_TRUE(options.headless);
    EXPECT_EQ(options.seconds, 12.5);
    EXPECT_EQ(options.pngDir, "out");

    // The port needs a parse of its own, because it is refused together with --simulate.
    InstrumentOptions port;
    ASSERT_TRUE(parse({"--port", "/dev/ttyUSB0"}, port, problem));
    EXPECT_EQ(port.device, "/dev/ttyUSB0");
}

TEST(InstrumentOptions, HelpStopsTheParse) {
    InstrumentOptions options;
    std::string problem;
    // The unknown option behind --help would be Bad on its own; Help shows that it no longer
    // matters once help is asked for.
    EXPECT_EQ(outcome({"--help", "--bogus"}, options, problem), CommandLineOutcome::Help);
}

TEST(InstrumentOptions, BadInputIsNamedInOneLine) {
    // Each line breaks one rule: an unknown word, a missing or empty value, a number out of range
    // or of the wrong form, or options that do not fit together. Scale 9 is one past the largest
    // factor, 8, and --rate 400 is a good value that fails only for want of --simulate.
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"--port"},
        {"--port", ""},
        {"--scale", "9"},
        {"--scale", "1.5"},
        {"--scale", ""},
        {"--headless", "--seconds", "0"},
        {"--headless", "--seconds", "inf"},
        {"--headless", "--seconds", "86401"},
        {"--headless", "--png-dir", ""},
        {"--png-dir", "out"},
        {"--simulate", "--port", "/dev/ttyS0"},
        {"--rate", "400"},
        {"--simulate", "--rate", "444"},
        {"--simulate", "--fault", "smoke@3"},
        {"positional"},
    };
    for (const std::vector<const char*>& args : cases) {
        // Fresh options and text for each case, so a message left by one cannot satisfy the next.
        InstrumentOptions options;
        std::string problem;
        EXPECT_FALSE(parse(args, options, problem)) << args[0];
        EXPECT_FALSE(problem.empty()) << args[0];
        EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    }
}

// The texts are compared whole, so a change of wording in the parser fails here even when the
// refusal itself is right.
TEST(InstrumentOptions, ProblemsReadAsTheProgramAlwaysWordedThem) {
    struct Case {
        std::vector<const char*> args;
        const char* problem;
    };
    // Some cases fix more than words: --fault takes a single value, so the word after cable@1 is
    // an unknown option, and fit is matched by case, so Fit is read as a bad number.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"positional"}, "unknown option 'positional'"},
        {{"--scale"}, "missing value after --scale"},
        {{"--simulate", "--fault"}, "missing value after --fault"},
        {{"--simulate", "--fault", "cable@1", "stray"}, "unknown option 'stray'"},
        {{"--port", ""}, "missing device after --port"},
        {{"--scale", "two"}, "--scale needs a whole number from 1 to 8, not 'two'"},
        {{"--seconds", "5"}, "--seconds and --png-dir need --headless"},
        {{"--headless", "--scenario", "level"}, "the simulator options need --simulate"},
        {{"--scale", "fit"}, "--scale fit needs --fullscreen"},
        {{"--fullscreen", "--scale", "Fit"}, "--scale needs a whole number from 1 to 8, not 'Fit'"},
    };
    for (const Case& c : cases) {
        InstrumentOptions options;
        std::string problem;
        EXPECT_EQ(outcome(c.args, options, problem), CommandLineOutcome::Bad) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(InstrumentOptions, FullScreenTakesAFactorOrFit) {
    struct Case {
        std::vector<const char*> args;
        bool fullScreen;
        bool scaleGiven;
        bool scaleToFit;
        std::int32_t scale;
    };
    // The order of --fullscreen and --scale does not matter, and fit leaves the factor at its
    // default of 2. In the fifth case the later 1 replaces fit altogether: scaleToFit is false
    // again and the factor is 1.
    const Case cases[] = {
        {{}, false, false, false, 2},
        {{"--fullscreen"}, true, false, false, 2},
        {{"--fullscreen", "--scale", "3"}, true, true, false, 3},
        {{"--scale", "fit", "--fullscreen"}, true, true, true, 2},
        {{"--fullscreen", "--scale", "fit", "--scale", "1"}, true, true, false, 1},
        {{"--headless", "--fullscreen", "--scale", "fit"}, true, true, true, 2},
    };
    for (const Case& c : cases) {
        InstrumentOptions options;
        std::string problem;
        ASSERT_TRUE(parse(c.args, options, problem)) << problem;
        EXPECT_EQ(options.fullScreen, c.fullScreen) << c.args.size();
        EXPECT_EQ(options.scaleGiven, c.scaleGiven) << c.args.size();
        EXPECT_EQ(options.scaleToFit, c.scaleToFit) << c.args.size();
        EXPECT_EQ(options.scale, c.scale) << c.args.size();
    }
}

// A port another instrument holds is refused before the run, named or the
// default; a default port that is missing is left to the link, as always.
TEST(InstrumentOptions, APortAnotherInstrumentHoldsIsRefused) {
    testing::PseudoTerminalPair line;
    ASSERT_GE(line.master, 0);
    PosixSerialPort holder(line.slaveName);
    PortHandle handle = noPortHandle;
    // The holder must keep the line open through the loop below; its hold is what the checks are
    // to find.
    ASSERT_TRUE(holder.open("COM1:", handle));
    for (const bool named : {true, false}) {
        InstrumentOptions options;
        options.device = line.slaveName;
        options.deviceGiven = named;
        std::string problem;
        EXPECT_FALSE(checkInstrumentPaths(options, problem)) << named;
        EXPECT_EQ(problem, std::string("the port '") + line.slaveName + "' is in use by another instrument");
        // Traced: in the named round simulate stays false and the second check refuses again; in
        // the default round it becomes true and the held port no longer matters.
        options.simulate = !named;  // the simulator brings a line of its own
        EXPECT_EQ(checkInstrumentPaths(options, problem), !named) << problem;
    }
    // From here the line is free, so the same path passes as a default and as a named device.
    ASSERT_TRUE(holder.close(handle));

    InstrumentOptions options;
    options.device = line.slaveName;
    std::string problem;
    EXPECT_TRUE(checkInstrumentPaths(options, problem)) << problem;
    options.deviceGiven = true;
    EXPECT_TRUE(checkInstrumentPaths(options, problem)) << problem;
    // A path that does not exist is refused only when it was named. The text is reused after that
    // refusal, so the last line also shows that a passing check leaves it empty.
    options.device = "/nonexistent/ttyS0";
    EXPECT_FALSE(checkInstrumentPaths(options, problem));
    options.deviceGiven = false;
    EXPECT_TRUE(checkInstrumentPaths(options, problem)) << problem;
    EXPECT_EQ(problem, "");
}

TEST(InstrumentOptions, ARepeatedOptionTakesItsLastValueAndFaultsKeepTheirOrder) {
    InstrumentOptions options;
    std::string problem;
    // The later fault has the earlier time, so the order checked below is that of the command line
    // and not one sorted by time.
    ASSERT_TRUE(
        parse({"--scale", "3", "--scale", "4", "--simulate", "--fault", "drop@2", "--fault", "cable@1"},
              options, problem))
        << problem;
    EXPECT_EQ(options.scale, 4);
    ASSERT_EQ(options.sim.faults.size(), 2u);
    EXPECT_EQ(options.sim.faults[0].kind, SimFaultKind::Drop);
    EXPECT_EQ(options.sim.faults[1].kind, SimFaultKind::Cable);
}

}  // namespace
}  // namespace talvorn
