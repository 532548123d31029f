#pragma once

#include <cstdint>
#include <string>

#include "gps/gps_options.h"
#include "sim/sim_options.h"

namespace talvorn {

// How the program was asked to run. The shell itself knows none of this: the
// launcher only chooses the serial device, the module and the window system.
struct LaunchOptions {
    std::string device = "/dev/ttyS0";  // what "COM1:" maps to
    bool deviceGiven = false;
    bool simulate = false;              // the built-in module on a pseudo-terminal
    SimOptions sim;
    bool simOptionGiven = false;
    std::int32_t scale = 2;             // whole factor of the 240 x 320 screen
    bool headless = false;
    double seconds = 60.0;              // headless run length
    bool secondsGiven = false;
    std::string pngDir;                 // headless screens; empty: none saved
    GpsOptions gps;                     // --gps, --nmea-talkers, --gps-log
    bool help = false;
};

extern const char* const launchUsage;

// False with `problem` holding one line (no program name, no newline).
bool parseLaunchOptions(int argc, const char* const* argv, LaunchOptions& options, std::string& problem);

// Whether a desktop session can be reached: SDL_VIDEODRIVER, DISPLAY or
// WAYLAND_DISPLAY set and not empty.
bool displayConfigured();

}  // namespace talvorn
