#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "aided/estimator_choice.h"
#include "app/command_line.h"
#include "app/sim_command_line.h"
#include "sim/sim_options.h"

namespace talvorn {

// How the instrument was asked to run. The shell itself knows none of this:
// the root only chooses the serial device, the module and the window system.
struct InstrumentOptions {
    std::string device = "/dev/ttyS0";  // what "COM1:" maps to
    bool deviceGiven = false;
    bool simulate = false;  // the built-in module on a pseudo-terminal
    SimOptions sim;
    std::int32_t scale = 2;  // whole factor of the 240 x 320 screen
    bool scaleGiven = false;
    bool scaleToFit = false;  // --scale fit: the largest fractional factor
    bool fullScreen = false;
    bool headless = false;
    double seconds = 60.0;  // headless run length
    std::string pngDir;     // headless screens; empty: none saved
    EstimatorKind estimator = EstimatorKind::Specified;
};

// talvorn's own options as CLI11 reads them, kept as text until checked.
struct InstrumentOptionTexts {
    std::string port;
    bool simulate = false;
    SimOptionTexts sim;
    std::string scale;
    bool fullScreen = false;
    bool headless = false;
    std::string seconds;
    std::string pngDir;
    std::string estimator;
};

// Describes talvorn (usage, help) and adds its options, the simulator's
// group among them. A feature adds its own group to the same app after this.
void addInstrumentOptions(CLI::App& app, InstrumentOptionTexts& texts);

// After a successful parse: checks and applies every value. False with
// `problem` holding one line (no program name, no newline).
bool readInstrumentOptions(const CLI::App& app, const InstrumentOptionTexts& texts,
                           InstrumentOptions& options, std::string& problem);

// Parse and read in one, for callers without features of their own.
CommandLineOutcome parseInstrumentCommandLine(int argc, const char* const* argv, InstrumentOptions& options,
                                              std::string& problem);

// What can be checked before anything starts, beyond the syntax: the
// folder for --png-dir (made when missing), a --port that exists and is a
// terminal, a writable --truth file. False with `problem` naming the path.
bool checkInstrumentPaths(const InstrumentOptions& options, std::string& problem);

// Whether a desktop session can be reached: SDL_VIDEODRIVER, DISPLAY or
// WAYLAND_DISPLAY set and not empty.
bool displayConfigured();

inline constexpr const char* headlessHint = "use --headless --seconds S --png-dir DIR";

}  // namespace talvorn
