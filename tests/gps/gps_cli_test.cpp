/*
 * Puts whole command lines through a CLI11 app that carries the GPS options and checks both
 * outcomes: the record a good line fills and the text a bad one fails with. The parse error is
 * turned into its text, so success and failure are both compared as strings.
 */
#include "gps/gps_cli.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

namespace talvorn {
namespace {

// Parses `args` with the GPS group; the failure's text, or "" on success.
std::string parse(std::vector<std::string> args, GpsOptions& options) {
    CLI::App app("talvorn");
    addGpsOptions(app, options);
    args.insert(args.begin(), "talvorn");
    // These pointers borrow from the strings in args, so the program name has to go in first: an
    // insert afterwards could move the strings and leave the pointers dangling.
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

TEST(GpsCli, OptionsFillTheRecordOrFailWithTheSameLine) {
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
        // A new record for each bad line, so nothing an earlier one set can carry over.
        GpsOptions other;
        const std::string problem = parse(c.args, other);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

}  // namespace
}  // namespace talvorn
