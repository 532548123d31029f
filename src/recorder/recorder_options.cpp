/*
 * Binds the recording options to the command line, writing straight into the caller's
 * RecorderOptions, and works out the folder to use when none is given.
 */
#include "recorder/recorder_options.h"

#include <pwd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdlib>

namespace talvorn {

void addRecorderOptions(CLI::App& app, RecorderOptions& options) {
    CLI::Option_group* group = app.add_option_group("Flight recording");
    CLI::Option* folder = group->add_option(
        "--record", options.folder,
        "folder for the flight recordings (default " + std::string("$XDG_STATE_HOME/talvorn/flights)"));
    folder->type_name("DIR");
    // The callback runs during parsing, so `options` must live until then.
    CLI::Option* off = group->add_flag_callback(
        "--no-record", [&options] { options.enabled = false; }, "record nothing");
    off->excludes(folder);
    // The size becomes bytes before the range check: 2K turns into 2048 and passes, 0 is refused.
    group
        ->add_option("--record-limit", options.limitBytes,
                     "oldest flights are removed beyond this total (default 1G)")
        ->type_name("SIZE")
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 50));
}

std::string defaultFlightFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative or empty path is passed over, as with HOME below.
    if (state != nullptr && state[0] == '/') {
        return std::string(state) + "/talvorn/flights";
    }
    const char* home = std::getenv("HOME");
    std::string base = home != nullptr && home[0] == '/' ? home : "";
    if (base.empty()) {
        // Without a usable HOME, the user database gives the home directory.
        const passwd* user = getpwuid(getuid());
        if (user != nullptr && user->pw_dir != nullptr) {
            base = user->pw_dir;
        }
    }
    return base + "/.local/state/talvorn/flights";
}

}  // namespace talvorn
