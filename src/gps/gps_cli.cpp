/*
 * Registers the GPS command-line options on a CLI11 app and passes their values to the shared text
 * parsers. The callbacks run when the app parses, after these functions have returned, and write
 * through captured references, so the captured variables must live until parsing is over.
 */
#include "gps/gps_cli.h"

#include <CLI/CLI.hpp>

namespace talvorn {

namespace {

// CLI11 reports a failed check by exception; the problem text is the one the
// hand parser gives, so every program says the same.
void checked(bool ok, const std::string& problem) {
    if (!ok) {
        throw CLI::ValidationError(problem);
    }
}

}  // namespace

void addNmeaTalkersOption(CLI::App& app, bool& anyTalker) {
    app.add_option_function<std::string>(
           "--nmea-talkers",
           [&anyTalker](const std::string& value) {
               std::string problem;
               // checked() takes problem by reference, so it sees the text the parser wrote,
               // whichever argument is evaluated first.
               checked(parseNmeaTalkers(value, anyTalker, problem), problem);
           },
           "gp (default): only $GP sentences; any: also GN, GL, GA, GB and BD")
        ->type_name("gp|any");
}

void addGpsOptions(CLI::App& app, GpsOptions& options) {
    const std::string group = "GPS";
    app.add_option_function<std::string>(
           "--gps",
           [&options](const std::string& value) {
               std::string problem;
               checked(parseGpsSource(value, options, problem), problem);
           },
           "NMEA from gpsd[:HOST[:PORT]] (default localhost:2947) or a receiver DEVICE[@BAUD] (default 9600) "
           "instead of the module's GPS pass-through")
        ->type_name("SOURCE")
        ->group(group);
    addNmeaTalkersOption(app, options.anyTalker);
    // The shared helper sets no group, so the option is looked up by name to join the others.
    // get_option throws for an unknown name, so it has to follow the registration and use the same
    // spelling.
    app.get_option("--nmea-talkers")->group(group);
    app.add_option_function<std::string>(
           "--gps-log",
           [&options](const std::string& value) {
               std::string problem;
               checked(parseGpsOption("--gps-log", value.c_str(), options, problem), problem);
           },
           "write the GPS readouts as CSV, one line per tick that changed them")
        ->type_name("FILE")
        ->group(group);
}

}  // namespace talvorn
