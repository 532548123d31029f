// talvorn-render: one frame of the instrument from values given on the
// command line, as a PNG picture or as the list of drawing operations.
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "common/option_numbers.h"
#include "render_run.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-render [--pitch RAD] [--roll RAD] [--heading RAD] [--set FIELD=VALUE]...\n"
    "                      [--frames N] (--png FILE | --ops)\n";

constexpr const char* footer =
    "Fields:\n"
    "  numbers: pitchRad rollRad headingRad rollRateAvg yawRateAvg lateralAccelAvg\n"
    "    altitudeFt fixGroundSpeedKt fixTrackDeg rmcSpeedKt rmcTrackTrueDeg\n"
    "    magVariationDeg waypointBearingTrueDeg waypointRangeNm crossTrackNm\n"
    "    bodBearingMagDeg gpsTrackRad\n"
    "  whole numbers: moduleBattery gpsFixCountdown timerPeriodTenths,\n"
    "    waypointCountdown (0 to 255), alertSoundPresent (0 or 1; no sound plays)\n"
    "  text: waypointName (up to 4 printable ASCII characters)\n"
    "  handheld power status (0 to 255 each): ACLineStatus BatteryLifePercent;\n"
    "    without either the power status is unavailable and its readout left out\n"
    "\n"
    "The store starts fresh (every value zero), the GPS input is empty.\n";

// Gives 2 for main to return, which sets a bad command line apart from the 1 that runRender gives
// for a picture it cannot write.
int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-render: %s\n", problem.c_str());
    return 2;
}

}  // namespace

// Turns the command line into RenderOptions in two passes: the parser collects raw texts per
// option, then a walk over the options in the order given checks and converts them. Drawing starts
// after the whole line has been accepted.
int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(app, usage, footer);
    struct ValueOption {
        const char* name;
        const char* type;
        const char* meaning;
        std::vector<std::string> values;
    };
    // Applied in the order given, so a later value wins as it always did.
    ValueOption valueOptions[] = {
        {"--pitch", "RAD", "pitchRad", {}},
        {"--roll", "RAD", "rollRad", {}},
        {"--heading", "RAD", "headingRad", {}},
        {"--set", "FIELD=VALUE", "a value of the store, by its name (below); may be given several times", {}},
        {"--frames",
         "N",
         "draw N frames in a row (1 to 1000000, default 1) and output the last, so averaging gauges can "
         "settle",
         {}},
        {"--png", "FILE", "write the window's picture (240 x 300) as PNG", {}},
    };
    // Taken by reference because the parser writes into option.values later, during
    // parseCommandLine; a copy would be gone by then. One value per occurrence, all of them kept,
    // lets the walk below match values to occurrences.
    for (ValueOption& option : valueOptions) {
        app.add_option(option.name, option.values, option.meaning)
            ->type_name(option.type)
            ->expected(1)
            ->allow_extra_args(false)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    }
    bool ops = false;
    app.add_flag("--ops", ops, "print the drawing operations of the last frame");
    std::string problem;
    const CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    const bool unknown = problem.rfind("unknown option", 0) == 0;
    const int answered =
        answerCommandLine(app, outcome, problem, "talvorn-render", unknown ? " (see --help)" : "");
    // A negative answer means there is something left to do; zero or more is the exit code.
    if (answered >= 0) {
        return answered;
    }

    RenderOptions options;
    // Records that --png was given at all, independent of what path came with it.
    bool pngGiven = false;
    // Counts the values already used per option, to pair an occurrence with its own text. For
    // --pitch 0.1 --roll 0.2 --pitch 0.3, the first --pitch reads values[0] and the second
    // values[1].
    std::size_t taken[std::size(valueOptions)] = {};
    for (const CLI::Option* given : app.parse_order()) {
        std::size_t index = 0;
        while (index < std::size(valueOptions) && given->get_name() != valueOptions[index].name) {
            ++index;
        }
        if (index == std::size(valueOptions)) {
            continue;  // --ops
        }
        const std::string arg = valueOptions[index].name;
        const std::string& value = valueOptions[index].values[taken[index]++];
        if (arg == "--set") {
            StoreValue setting;
            if (!parseStoreValue(value, setting, problem)) {
                return usageError(problem);
            }
            // Settings from --set and from the angle options go into one list, so --pitch 0.1
            // --set pitchRad=0.2 ends at 0.2.
            options.values.push_back(setting);
        } else if (arg == "--frames") {
            if (!parseSignedWhole(value, 1, 1000000, options.frames)) {
                return usageError("bad value '" + value + "' for --frames (expected 1 to 1000000)");
            }
        } else if (arg == "--png") {
            // A repeated --png replaces the path, so the last one is written.
            options.pngPath = value;
            pngGiven = true;
        } else {
            StoreValue setting;
            if (!parseNumber(value, setting.number)) {
                return usageError("bad value '" + value + "' for " + arg + " (expected radians)");
            }
            // The result needs no check, because these three names are in the field table.
            // Renaming one there means changing it here as well, or the setting would keep field
            // 0.
            findStoreField(arg == "--pitch"  ? "pitchRad"
                           : arg == "--roll" ? "rollRad"
                                             : "headingRad",
                           setting.field);
            options.values.push_back(setting);
        }
    }
    // Equal means both or neither were given. The check comes after the loop, so a bad value is
    // reported ahead of a missing output choice.
    if (pngGiven == ops) {
        return usageError("give exactly one of --png FILE and --ops");
    }
    options.ops = ops;
    return runRender(options);
}
