#pragma once

#include <cstdint>
#include <string>

namespace CLI {
class App;
}

namespace talvorn {

// The speeds a receiver of its own may run at.
inline constexpr std::uint32_t gpsBaudRates[] = {4800, 9600, 19200, 38400, 57600, 115200, 230400};

// Where the instrument takes its NMEA from, and how it reads it.
struct GpsOptions {
    enum class Source { Module, Gpsd, Device };
    Source source = Source::Module;  // the module's GPS pass-through
    std::string host = "localhost";  // gpsd
    std::string port = "2947";
    std::string device;  // a receiver on its own serial or USB port
    std::uint32_t baud = 9600;
    bool anyTalker = false;  // also GN, GL, GA, GB and BD sentences
    std::string logPath;     // GPS readouts as CSV; empty: none
};

// --gps, --nmea-talkers and --gps-log, each followed by a value.
bool isGpsOption(const char* name);

// Applies one option. On a bad value returns false with `problem` holding one
// line that names it (no program name, no newline).
bool parseGpsOption(const char* name, const char* value, GpsOptions& options, std::string& problem);

// gpsd[:HOST[:PORT]] or DEVICE[@BAUD] (DEVICE a path).
bool parseGpsSource(const std::string& text, GpsOptions& options, std::string& problem);

// "gp" or "any".
bool parseNmeaTalkers(const std::string& text, bool& anyTalker, std::string& problem);

// Refuses what cannot work before anything starts: a receiver device that
// does not open or is not a terminal, a log file that cannot be written.
// A gpsd that cannot be reached is not refused: it may come later.
bool checkGpsOptions(const GpsOptions& options, std::string& problem);

// --gps SOURCE, --nmea-talkers gp|any, --gps-log FILE in the "GPS" group of
// `app`. A bad value fails the parse with the same one line as parseGpsOption.
void addGpsOptions(CLI::App& app, GpsOptions& options);

}  // namespace talvorn
