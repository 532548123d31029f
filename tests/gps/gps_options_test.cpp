/*
 * Checks the GPS options at three levels: single texts given to the parsing functions, a filled
 * record given to the check that tries the device, and whole command lines given to a CLI11 app. A
 * failure comes back as text at each level, and the tests compare it whole or by a telling part.
 * Device names such as /dev/ttyUSB0 have to parse whether or not the machine has them; whether a
 * device can be used is left to the later check.
 */
#include "gps/gps_options.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "support/pseudo_terminal_pair.h"

namespace talvorn {
namespace {

using Source = GpsOptions::Source;

TEST(GpsOptions, SourcesAreReadOrRefusedWithOneLine) {
    // One source text and what must come of it. For a refused text the loop reads only the
    // problem, so source, hostOrDevice, port and baud are mere fillers in those rows.
    struct Case {
        const char* text;
        bool ok;
        Source source;
        const char* hostOrDevice;
        const char* port;
        std::uint32_t baud;
        const char* problem;  // part of the line when refused
    };
    // Brackets keep the colons of an IPv6 address apart from the one before the port:
    // "gpsd:[::1]:3001" gives host "::1", without brackets, and port "3001". Plain "gpsd" falls
    // back to localhost and 2947, but a colon with no host after it is refused rather than given
    // the default. The port is tried on both sides of its range, with 0 and 65536.
    const Case cases[] = {
        {"gpsd", true, Source::Gpsd, "localhost", "2947", 9600, ""},
        {"gpsd:127.0.0.1", true, Source::Gpsd, "127.0.0.1", "2947", 9600, ""},
        {"gpsd:127.0.0.1:3001", true, Source::Gpsd, "127.0.0.1", "3001", 9600, ""},
        {"gpsd:[::1]:3001", true, Source::Gpsd, "::1", "3001", 9600, ""},
        {"gpsd:[::1]", true, Source::Gpsd, "::1", "2947", 9600, ""},
        {"/dev/ttyUSB0", true, Source::Device, "/dev/ttyUSB0", "", 9600, ""},
        {"/dev/ttyUSB0@4800", true, Source::Device, "/dev/ttyUSB0", "", 4800, ""},
        {"/dev/ttyACM0@115200", true, Source::Device, "/dev/ttyACM0", "", 115200, ""},
        {"gpsd:", false, Source::Module, "", "", 0, "needs a host"},
        {"gpsd::2947", false, Source::Module, "", "", 0, "needs a host"},
        {"gpsd:host:0", false, Source::Module, "", "", 0, "port must be a number from 1 to 65535, not '0'"},
        {"gpsd:host:65536", false, Source::Module, "", "", 0, "not '65536'"},
        {"gpsd:host:http", false, Source::Module, "", "", 0, "not 'http'"},
        {"gpsd:[::1", false, Source::Module, "", "", 0, "bad host"},
        {"/dev/ttyUSB0@1200", false, Source::Module, "", "", 0, "baud rate must be 4800, 9600"},
        {"/dev/ttyUSB0@fast", false, Source::Module, "", "", 0, "not 'fast'"},
        {"/dev/ttyUSB0@", false, Source::Module, "", "", 0, "not ''"},
        {"ttyUSB0", false, Source::Module, "", "", 0, "unknown GPS source 'ttyUSB0'"},
        {"gpsdx", false, Source::Module, "", "", 0, "unknown GPS source"},
        {"", false, Source::Module, "", "", 0, "unknown GPS source ''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GpsOptions options;
        std::string problem;
        // A wrong verdict ends the whole test here, as the checks below only make sense once ok is
        // as expected.
        ASSERT_EQ(parseGpsSource(c.text, options, problem), c.ok) << problem;
        if (!c.ok) {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
            EXPECT_EQ(problem.find('\n'), std::string::npos);
            // The source must still be Module even when the text began well, as "gpsd:host:0" does
            // before its port turns out bad.
            EXPECT_EQ(options.source, Source::Module);
            continue;
        }
        EXPECT_EQ(options.source, c.source);
        if (c.source == Source::Gpsd) {
            EXPECT_EQ(options.host, c.hostOrDevice);
            EXPECT_EQ(options.port, c.port);
        } else {
            EXPECT_EQ(options.device, c.hostOrDevice);
            EXPECT_EQ(options.baud, c.baud);
        }
    }
}

TEST(GpsOptions, TalkersAndLog) {
    GpsOptions options;
    std::string problem;
    EXPECT_TRUE(parseGpsOption("--nmea-talkers", "any", options, problem));
    EXPECT_TRUE(options.anyTalker);
    // The same record is used again on purpose: gp has to set anyTalker back to false, not just
    // leave it alone.
    EXPECT_TRUE(parseGpsOption("--nmea-talkers", "gp", options, problem));
    EXPECT_FALSE(options.anyTalker);
    EXPECT_FALSE(parseGpsOption("--nmea-talkers", "GN", options, problem));
    EXPECT_EQ(problem, "--nmea-talkers takes gp or any, not 'GN'");
    EXPECT_FALSE(parseGpsOption("--gps-log", "", options, problem));
    EXPECT_EQ(problem, "missing file name after --gps-log");
    // A null value stands for an option with nothing after it, which is reported differently from
    // the empty file name above.
    EXPECT_FALSE(parseGpsOption("--gps", nullptr, options, problem));
    EXPECT_EQ(problem, "missing value after --gps");
    EXPECT_FALSE(isGpsOption("--port"));
}

TEST(GpsOptions, DeviceMustOpenAndBeATerminal) {
    testing::PseudoTerminalPair pty;
    ASSERT_GE(pty.master, 0);
    struct Case {
        std::string device;
        bool ok;
        const char* problem;
    };
    // The three rows take the check through its outcomes: a pseudo-terminal opens and is a
    // terminal, a missing path fails to open and brings the system's reason, and /dev/null opens
    // but is no terminal. The pair stays in scope through the loop because its slave can be opened
    // only while the master is.
    const Case cases[] = {
        {pty.slaveName, true, ""},
        {"/nonexistent/ttyUSB9", false, "cannot open the GPS receiver '/nonexistent/ttyUSB9': No such file"},
        {"/dev/null", false, "the GPS receiver '/dev/null' is not a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        GpsOptions options;
        options.source = Source::Device;
        options.device = c.device;
        std::string problem;
        EXPECT_EQ(checkGpsOptions(options, problem), c.ok);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
    // For a gpsd source the check must pass without a server answering, so an instrument can start
    // before its gpsd does.
    GpsOptions unreachable;
    unreachable.source = Source::Gpsd;
    unreachable.port = "1";
    std::string problem;
    EXPECT_TRUE(checkGpsOptions(unreachable, problem)) << "a gpsd may come later";
}

// Parses `args` with the GPS option group; the failure's text, or "" on success.
std::string parse(std::vector<std::string> args, GpsOptions& options) {
    CLI::App app("talvorn");
    addGpsOptions(app, options);
    // CLI11 takes the first argv entry as the program's name, so without this the first option
    // would be swallowed. It comes before the pointers are gathered because inserting can move the
    // strings.
    args.insert(args.begin(), "talvorn");
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        return error.what();
    }
    return "";
}

TEST(GpsOptions, OptionGroupFillsTheRecordOrFailsWithTheSameLine) {
    GpsOptions options;
    EXPECT_EQ(
        parse({"--gps", "gpsd:127.0.0.1:3000", "--nmea-talkers", "any", "--gps-log", "gps.csv"}, options),
        "");
    EXPECT_EQ(options.source, GpsOptions::Source::Gpsd);
    EXPECT_EQ(options.port, "3000");
    EXPECT_TRUE(options.anyTalker);
    EXPECT_EQ(options.logPath, "gps.csv");

    const struct {
        std::vector<std::string> args;
        const char* problem;
    } bad[] = {
        {{"--gps", "bluetooth"}, "unknown GPS source 'bluetooth' (gpsd[:HOST[:PORT]] or DEVICE[@BAUD])"},
        {{"--gps", "/dev/ttyUSB0@300"}, "not '300'"},
        {{"--nmea-talkers", "GN"}, "--nmea-talkers takes gp or any, not 'GN'"},
        {{"--gps-log", ""}, "missing file name after --gps-log"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.args[0]);
        GpsOptions other;
        // The parser's line has to survive the trip through CLI11's exception; a search is used,
        // so text around it does no harm.
        const std::string problem = parse(c.args, other);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

}  // namespace
}  // namespace talvorn
