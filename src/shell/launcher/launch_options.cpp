/*
 * Turns the command line into a LaunchOptions, or into a one-line problem text at the first
 * argument that cannot be used. Arguments are read left to right and each value is checked as it
 * is read, while combinations are checked only after the loop, so the order of the options does
 * not matter there. A repeated --port, --scale, --seconds or --png-dir keeps its last value.
 * displayConfigured is separate from the parse and looks only at the environment.
 */
#include "shell/launcher/launch_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace talvorn {

const char* const launchUsage =
    "usage: talvorn [--port DEVICE | --simulate [SIMULATOR OPTIONS]] [--scale N]\n"
    "       talvorn --headless [--seconds S] [--png-dir DIR] [--port DEVICE | --simulate ...]\n"
    "\n"
    "  --port DEVICE     serial device of the sensor module (default /dev/ttyS0)\n"
    "  --simulate        run the built-in sensor module on a pseudo-terminal instead;\n"
    "                    it takes the options of talvorn-sim: --scenario NAME,\n"
    "                    --fault KIND@WHEN[+FOR], --rate HZ, --seed N, --duration S,\n"
    "                    --battery BYTE, --truth FILE\n"
    "  --scale N         size of the window: the 240 x 320 screen times N, 1 to 8\n"
    "                    (default 2)\n"
    "  --headless        run without a screen: message boxes are answered at once\n"
    "                    and printed as 'MESSAGE <caption>: <text>' lines\n"
    "  --seconds S       length of a headless run (default 60)\n"
    "  --png-dir DIR     save every changed screen of a headless run in DIR\n"
    "  --help            show this text\n";

namespace {

// errno is cleared first because strtol reports an overflow through it; end == text catches input
// without digits and *end catches a tail. "3" gives 3, while "3x", "" and "9" are refused and
// leave scale as it was.
bool parseScale(const char* text, std::int32_t& scale) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 8) {
        return false;
    }
    scale = static_cast<std::int32_t>(value);
    return true;
}

// strtod also accepts "inf" and "nan", hence the isfinite test. The longest run is 86400 seconds,
// one day: "0.5" passes, "0" and "1e9" do not. seconds is written only on success.
bool parseSeconds(const char* text, double& seconds) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0 || value > 86400.0) {
        return false;
    }
    seconds = value;
    return true;
}

bool is(const char* arg, const char* name) { return std::strcmp(arg, name) == 0; }

}  // namespace

bool parseLaunchOptions(int argc, const char* const* argv, LaunchOptions& options, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Ends the parse at once with success: later arguments are not looked at and the
        // combination checks are skipped, so the caller must test help before it uses the other
        // options.
        if (is(arg, "--help")) {
            options.help = true;
            return true;
        }
        if (is(arg, "--simulate")) {
            options.simulate = true;
            continue;
        }
        if (is(arg, "--headless")) {
            options.headless = true;
            continue;
        }
        // Each option that gets this far takes a value. The name is tested first, so that an
        // unknown last argument is reported as unknown and not as lacking a value.
        const bool known = is(arg, "--port") || is(arg, "--scale") || is(arg, "--seconds") ||
                           is(arg, "--png-dir") || isSimOption(arg) || isGpsOption(arg);
        if (!known) {
            problem = std::string("unknown option '") + arg + "'";
            return false;
        }
        if (i + 1 >= argc) {
            problem = std::string("missing value after ") + arg;
            return false;
        }
        // Moves i onto the value, so that the loop's own ++i goes on behind it: in "--scale 3
        // --headless" i goes from 1 to 2 here and then to 3.
        const char* value = argv[++i];
        if (is(arg, "--port")) {
            if (value[0] == '\0') {
                problem = "missing device after --port";
                return false;
            }
            options.device = value;
            options.deviceGiven = true;
        } else if (is(arg, "--scale")) {
            if (!parseScale(value, options.scale)) {
                problem = std::string("--scale needs a whole number from 1 to 8, not '") + value + "'";
                return false;
            }
        } else if (is(arg, "--seconds")) {
            if (!parseSeconds(value, options.seconds)) {
                problem = std::string("--seconds needs a number of seconds above 0, not '") + value + "'";
                return false;
            }
            options.secondsGiven = true;
        } else if (is(arg, "--png-dir")) {
            if (value[0] == '\0') {
                problem = "missing folder after --png-dir";
                return false;
            }
            options.pngDir = value;
        } else if (isGpsOption(arg)) {
            if (!parseGpsOption(arg, value, options.gps, problem)) {
                return false;
            }
        } else {
            if (!parseSimOption(arg, value, options.sim, problem)) {
                return false;
            }
            options.simOptionGiven = true;
        }
    }
    if (options.simulate && options.deviceGiven) {
        problem = "--port and --simulate do not go together";
        return false;
    }
    // Waits until the whole line is read, because --simulate may stand after the simulator options
    // it allows.
    if (options.simOptionGiven && !options.simulate) {
        problem = "the simulator options need --simulate";
        return false;
    }
    if (!options.headless && (options.secondsGiven || !options.pngDir.empty())) {
        problem = "--seconds and --png-dir need --headless";
        return false;
    }
    return true;
}

bool displayConfigured() {
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return true;
        }
    }
    return false;
}

}  // namespace talvorn
