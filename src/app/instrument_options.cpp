/*
 * Turns command line text into a checked InstrumentOptions, then probes the paths it names. CLI11
 * first stores plain strings and flags in InstrumentOptionTexts; readInstrumentOptions converts
 * them, applies them over the defaults and refuses combinations that do not fit together.
 * checkInstrumentPaths works on the result, so it belongs after a successful read, and it can
 * touch the file system and the serial port. Failures travel back as false, or Bad from the
 * combined parse, with the reason in `problem`.
 */
#include "app/instrument_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/option_numbers.h"
#include "posix/posix_serial_port.h"

namespace talvorn {

namespace {

constexpr const char* usage =
    "usage: talvorn [--port DEVICE | --simulate [SIMULATOR OPTIONS]] [--fullscreen] [--scale N|fit]\n"
    "       talvorn --headless [--seconds S] [--png-dir DIR] [--port DEVICE | --simulate ...]\n";

constexpr const char* footer =
    "The simulator options need --simulate; --seconds and --png-dir need --headless.\n"
    "Headless, message boxes are answered at once and printed as 'MESSAGE <caption>: <text>' lines.";

// Always read as strtol reads it, so " 2" and "+2" stay accepted.
bool parseScale(const std::string& text, std::int32_t& scale) {
    std::int64_t value = 0;
    if (!parseSignedWhole(text, 1, 8, value)) {
        return false;
    }
    // The parse has held the value to 1 to 8, so the narrowing loses nothing. On a refusal `scale`
    // keeps what it had.
    scale = static_cast<std::int32_t>(value);
    return true;
}

// An existing path must be a folder, or a link to one, since stat follows links. Only the last
// component is made: with "a" missing, "a/b" fails.
bool ensureFolder(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0) {
        return S_ISDIR(info.st_mode);
    }
    // EEXIST covers another process making the folder between the stat and this call.
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

// A port or a truth file named on the command line that cannot be used is
// refused at once, rather than leaving the notice up for the whole run. A
// device that goes away later (between restarts) is the link's business:
// the shell then keeps waiting under the notice. The default port is only
// refused when another instrument has it; missing, it is the link's business
// as well.
bool portUsable(const std::string& device, bool named, std::string& problem) {
    // O_NONBLOCK keeps the open from waiting for a carrier on a serial line, and O_NOCTTY keeps
    // the device from becoming the controlling terminal of the process.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Tested ahead of the general failure because a busy port is refused even when it is the
    // default one.
    if (fd < 0 && errno == EBUSY) {
        problem = "the port '" + device + "' is in use by another program";
        return false;
    }
    if (fd < 0) {
        problem = "cannot open the port '" + device + "': " + std::strerror(errno);
        // `problem` is filled even when the answer is true: with no --port and /dev/ttyS0 missing,
        // the text is set, yet the start goes on. The caller clears it.
        return !named;
    }
    const bool terminal = isatty(fd) != 0;
    // Tried, and let go at once: the link claims the port when it opens it.
    const bool free = !terminal || claimTerminal(fd);
    // Only a claim that succeeded here is given back. A non-terminal counts as free without having
    // been claimed, so it must not be released.
    if (terminal && free) {
        releaseTerminal(fd);
    }
    close(fd);
    if (!free) {
        problem = "the port '" + device + "' is in use by another instrument";
        return false;
    }
    if (!terminal) {
        problem = "the port '" + device + "' is not a terminal";
    }
    return terminal || !named;
}

// Append mode creates a missing file but keeps the contents of an existing one, so the check can
// leave an empty file behind and never truncates an earlier record.
bool truthWritable(const std::string& path, std::string& problem) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        problem = "cannot open truth file '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

}  // namespace

// CLI11 keeps references to the fields of `texts` and writes them during the parse, so `texts`
// must live at least until the parse is done.
void addInstrumentOptions(CLI::App& app, InstrumentOptionTexts& texts) {
    describeProgram(app, usage, footer);
    app.add_option("--port", texts.port, "serial device of the sensor module (default /dev/ttyS0)")
        ->type_name("DEVICE");
    app.add_flag("--simulate", texts.simulate,
                 "run the built-in sensor module on a pseudo-terminal instead; it takes the simulator "
                 "options below, as talvorn-sim does");
    app.add_option("--scale", texts.scale,
                   "size of the window: the 240 x 320 screen times N, 1 to 8 (default 2); with --fullscreen, "
                   "the screen is enlarged by the largest whole factor that fits the display, or fills its "
                   "height where that factor would leave more than a quarter of it black; N given forces a "
                   "whole factor, at most N; 'fit' always the largest size that fits, by a fractional factor")
        ->type_name("N|fit");
    app.add_flag("--fullscreen", texts.fullScreen,
                 "fill the display: a borderless window over the desktop, or the whole screen without one "
                 "(SDL_VIDEODRIVER=kmsdrm); the screen is centred on black and answers taps as clicks");
    app.add_flag("--headless", texts.headless,
                 "run without a screen: message boxes are answered at once and printed");
    app.add_option("--seconds", texts.seconds, "length of a headless run (default 60)")->type_name("S");
    app.add_option("--png-dir", texts.pngDir, "save every changed screen of a headless run in DIR")
        ->type_name("DIR");
    app.add_option("--estimator", texts.estimator, estimatorHelp)->type_name("NAME");
    addSimOptions(app, texts.sim);
}

// Stops at the first problem, with the values before it already applied, so `options` is not to be
// used after false. Whether an option was given is asked of the parser, not judged from its text;
// that is how an empty --port is refused while an absent one keeps the default device.
bool readInstrumentOptions(const CLI::App& app, const InstrumentOptionTexts& texts,
                           InstrumentOptions& options, std::string& problem) {
    options.simulate = texts.simulate;
    options.headless = texts.headless;
    if (given(app, "--port")) {
        if (texts.port.empty()) {
            problem = "missing device after --port";
            return false;
        }
        options.device = texts.port;
        options.deviceGiven = true;
    }
    options.fullScreen = texts.fullScreen;
    if (given(app, "--estimator") && !parseEstimatorName(texts.estimator, options.estimator)) {
        problem = "--estimator takes specified or aided, not '" + texts.estimator + "'";
        return false;
    }
    if (given(app, "--scale")) {
        // "fit" sets scaleToFit and leaves the factor at its default of 2; "3" sets the factor to
        // 3; "9" is refused.
        options.scaleToFit = texts.scale == "fit";
        if (!options.scaleToFit && !parseScale(texts.scale, options.scale)) {
            problem = "--scale needs a whole number from 1 to 8, not '" + texts.scale + "'";
            return false;
        }
        options.scaleGiven = true;
    }
    // A headless run accepts "fit" without --fullscreen; only a window is refused it.
    if (options.scaleToFit && !options.fullScreen && !options.headless) {
        problem = "--scale fit needs --fullscreen";
        return false;
    }
    const bool secondsGiven = given(app, "--seconds");
    // The number is checked before the need for --headless, so a malformed value is reported as
    // such even in a run with a window.
    if (secondsGiven && !parseSeconds(texts.seconds, SecondsRange{0.0, 86400.0, false}, options.seconds)) {
        problem = "--seconds needs a number of seconds above 0, not '" + texts.seconds + "'";
        return false;
    }
    if (given(app, "--png-dir")) {
        if (texts.pngDir.empty()) {
            problem = "missing folder after --png-dir";
            return false;
        }
        options.pngDir = texts.pngDir;
    }
    // Simulator values are read before the check that --simulate is there, so a bad value is named
    // ahead of the missing switch.
    if (!readSimOptions(app, texts.sim, options.sim, problem)) {
        return false;
    }
    if (options.simulate && options.deviceGiven) {
        problem = "--port and --simulate do not go together";
        return false;
    }
    if (simOptionGiven(app) && !options.simulate) {
        problem = "the simulator options need --simulate";
        return false;
    }
    // options.seconds holds 60 by default and cannot show whether it was asked for, hence
    // secondsGiven. For the folder the text is enough, as an empty one was refused above.
    if (!options.headless && (secondsGiven || !options.pngDir.empty())) {
        problem = "--seconds and --png-dir need --headless";
        return false;
    }
    return true;
}

// The values are read only when the parse says Run; any other outcome passes through with
// `options` untouched.
CommandLineOutcome parseInstrumentCommandLine(int argc, const char* const* argv, InstrumentOptions& options,
                                              std::string& problem) {
    CLI::App app;
    InstrumentOptionTexts texts;
    addInstrumentOptions(app, texts);
    const CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    if (outcome == CommandLineOutcome::Run && !readInstrumentOptions(app, texts, options, problem)) {
        return CommandLineOutcome::Bad;
    }
    return outcome;
}

bool checkInstrumentPaths(const InstrumentOptions& options, std::string& problem) {
    if (!options.pngDir.empty() && !ensureFolder(options.pngDir)) {
        problem = "cannot make the folder '" + options.pngDir + "' for --png-dir";
        return false;
    }
    // With --simulate the serial device is not probed at all, so a busy or missing one does not
    // stop a simulated run.
    if (!options.simulate && !portUsable(options.device, options.deviceGiven, problem)) {
        return false;
    }
    // Drops the text portUsable may have left for a default port it let pass; otherwise a
    // successful check would return with a message.
    problem.clear();
    // False only when the simulator is on, a truth path is set and that file cannot be opened for
    // appending.
    return !(options.simulate && !options.sim.truthPath.empty() &&
             !truthWritable(options.sim.truthPath, problem));
}

bool displayConfigured() {
    // One variable with text in it is enough. No connection is tried, so a DISPLAY naming a server
    // that is gone still counts.
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace talvorn
