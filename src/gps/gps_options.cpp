/*
 * Turns the text of the GPS options into a GpsOptions and tests that what they name can be opened.
 * The work is done by plain parsers that return false with a one-line problem; parseGpsOption()
 * reaches them by option name, and addGpsOptions() wraps them as CLI11 callbacks that throw the
 * same text. Parsing touches no device or file: checkGpsOptions() does that, as a separate call on
 * the finished options.
 */
#include "gps/gps_options.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/option_numbers.h"

namespace talvorn {

namespace {

bool is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

bool parseBaud(const std::string& text, std::uint32_t& baud) {
    for (const std::uint32_t rate : gpsBaudRates) {
        // The text must match exactly: "9600" passes, "09600" does not. `baud` is left alone when
        // nothing matches.
        if (text == std::to_string(rate)) {
            baud = rate;
            return true;
        }
    }
    return false;
}

}  // namespace

bool isGpsOption(const char* name) {
    return name != nullptr && (is(name, "--gps") || is(name, "--nmea-talkers") || is(name, "--gps-log"));
}

// The forms are told apart by their start: gpsd or gpsd: first, then a leading slash for a device
// path; anything else is refused. `options` is written once the whole text has passed, so a
// refused value leaves the earlier settings in place.
bool parseGpsSource(const std::string& text, GpsOptions& options, std::string& problem) {
    if (text == "gpsd" || text.rfind("gpsd:", 0) == 0) {
        std::string host = "localhost";
        std::string port = "2947";
        if (text != "gpsd") {
            // Skips the five characters of "gpsd:". Nothing after them gives an empty host, which
            // is refused below rather than replaced by localhost.
            const std::string rest = text.substr(5);
            // A bracketed IPv6 address keeps its colons.
            std::size_t colon = std::string::npos;
            if (!rest.empty() && rest[0] == '[') {
                const std::size_t close = rest.find(']');
                if (close == std::string::npos || close == 1) {
                    problem = "--gps gpsd:HOST[:PORT] has a bad host in '" + text + "'";
                    return false;
                }
                host = rest.substr(1, close - 1);
                if (close + 1 < rest.size()) {
                    if (rest[close + 1] != ':') {
                        problem = "--gps gpsd:HOST[:PORT] has a bad host in '" + text + "'";
                        return false;
                    }
                    // For "[::1]:2948" `close` is 4 and this is 5, so the host is "::1" and the
                    // port "2948".
                    colon = close + 1;
                }
            } else {
                // Without brackets the first colon ends the host, so "::1" comes out with an empty
                // host and is refused; with no colon, substr takes the whole rest.
                colon = rest.find(':');
                host = rest.substr(0, colon);
            }
            if (colon != std::string::npos) {
                port = rest.substr(colon + 1);
            }
            if (host.empty()) {
                problem = "--gps gpsd:HOST[:PORT] needs a host in '" + text + "'";
                return false;
            }
            // The number serves the range check alone; the port is stored as text.
            std::uint16_t portNumber = 0;
            if (!parsePort(port, portNumber)) {
                problem = "--gps gpsd: the port must be a number from 1 to 65535, not '" + port + "'";
                return false;
            }
        }
        options.source = GpsOptions::Source::Gpsd;
        options.host = host;
        options.port = port;
        return true;
    }
    if (!text.empty() && text[0] == '/') {
        // The last @ splits path from rate, so "/dev/a@b@4800" gives the device "/dev/a@b". A path
        // that contains an @ must therefore be followed by a rate. Without an @, `at` is npos and
        // substr keeps the whole text.
        const std::size_t at = text.rfind('@');
        std::string device = text.substr(0, at);
        std::uint32_t baud = 9600;
        if (at != std::string::npos && !parseBaud(text.substr(at + 1), baud)) {
            problem =
                "--gps DEVICE@BAUD: the baud rate must be 4800, 9600, 19200, 38400, 57600, 115200 or "
                "230400, not '" +
                text.substr(at + 1) + "'";
            return false;
        }
        options.source = GpsOptions::Source::Device;
        options.device = device;
        options.baud = baud;
        return true;
    }
    problem = "unknown GPS source '" + text + "' (gpsd[:HOST[:PORT]] or DEVICE[@BAUD])";
    return false;
}

bool parseNmeaTalkers(const std::string& text, bool& anyTalker, std::string& problem) {
    if (text == "gp" || text == "any") {
        anyTalker = text == "any";
        return true;
    }
    problem = "--nmea-talkers takes gp or any, not '" + text + "'";
    return false;
}

bool parseGpsOption(const char* name, const char* value, GpsOptions& options, std::string& problem) {
    // A null name is refused here too, which is why the message guards against it.
    if (!isGpsOption(name)) {
        problem = std::string("unknown option '") + (name == nullptr ? "" : name) + "'";
        return false;
    }
    if (value == nullptr) {
        problem = std::string("missing value after ") + name;
        return false;
    }
    if (is(name, "--gps")) {
        return parseGpsSource(value, options, problem);
    }
    if (is(name, "--nmea-talkers")) {
        return parseNmeaTalkers(value, options.anyTalker, problem);
    }
    // An empty logPath means no log, so an empty name would switch the log off without a word.
    if (value[0] == '\0') {
        problem = "missing file name after --gps-log";
        return false;
    }
    options.logPath = value;
    return true;
}

bool checkGpsOptions(const GpsOptions& options, std::string& problem) {
    if (options.source == GpsOptions::Source::Device) {
        // O_NONBLOCK keeps the open from waiting for a modem's carrier signal, and O_NOCTTY keeps
        // the device from becoming the program's controlling terminal.
        const int fd = open(options.device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            problem = "cannot open the GPS receiver '" + options.device + "': " + std::strerror(errno);
            return false;
        }
        const bool terminal = isatty(fd) != 0;
        close(fd);
        if (!terminal) {
            problem = "the GPS receiver '" + options.device + "' is not a terminal";
            return false;
        }
    }
    if (!options.logPath.empty()) {
        // Append mode creates a missing file but leaves the contents of an existing one as they
        // are.
        std::FILE* file = std::fopen(options.logPath.c_str(), "a");
        if (file == nullptr) {
            problem = "cannot open GPS log '" + options.logPath + "': " + std::strerror(errno);
            return false;
        }
        std::fclose(file);
    }
    return true;
}

namespace {

// CLI11 reports a failed check by exception; the problem text is the one the
// hand parser gives, so every program says the same.
void checked(bool ok, const std::string& problem) {
    if (!ok) {
        throw CLI::ValidationError(problem);
    }
}

}  // namespace

// The callbacks run during the parse and hold `options` by reference, so it must still exist when
// the App parses.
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
    app.add_option_function<std::string>(
           "--nmea-talkers",
           [&options](const std::string& value) {
               std::string problem;
               checked(parseNmeaTalkers(value, options.anyTalker, problem), problem);
           },
           "gp (default): only $GP sentences; any: also GN, GL, GA, GB and BD")
        ->type_name("gp|any")
        ->group(group);
    app.add_option_function<std::string>(
           "--gps-log",
           [&options](const std::string& value) {
               std::string problem;
               // Goes through parseGpsOption() for its test of an empty file name.
               checked(parseGpsOption("--gps-log", value.c_str(), options, problem), problem);
           },
           "write the GPS readouts as CSV, one line per tick that changed them")
        ->type_name("FILE")
        ->group(group);
}

}  // namespace talvorn
