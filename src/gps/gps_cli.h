#pragma once

#include <CLI/App.hpp>

#include "gps/gps_options.h"

namespace talvorn {

// --gps SOURCE, --nmea-talkers gp|any, --gps-log FILE as an option group of
// `app`. A bad value fails the parse with the same one line as parseGpsOption.
void addGpsOptions(CLI::App& app, GpsOptions& options);

// --nmea-talkers alone, for programs that only parse (talvorn-replay).
void addNmeaTalkersOption(CLI::App& app, bool& anyTalker);

}  // namespace talvorn
