/*
 * Carries the program through parsing, value checks, the display check and path checks, and hands
 * what is left to runInstrument. Each stage can end the run with its own exit status, and
 * `problem` carries the message between them. Features join in through FeatureSetup in list order:
 * options before the parse, values after it, paths next, and the feature itself last.
 */
#include "app/instrument_program.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/instrument.h"

namespace talvorn {

int runInstrumentProgram(CLI::App& app, const InstrumentOptionTexts& texts,
                         std::span<const std::unique_ptr<FeatureSetup>> features, int argc, char** argv) {
    // Counted before the features add theirs, so that the sorting by name can tell the
    // instrument's own groups from those that follow.
    const std::size_t ownGroups = optionGroupCount(app);
    for (const std::unique_ptr<FeatureSetup>& setup : features) {
        setup->addOptions(app);
    }
    listOptionGroupsByName(app, ownGroups);

    InstrumentOptions options;
    std::string problem;
    CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    if (outcome == CommandLineOutcome::Run) {
        bool read = readInstrumentOptions(app, texts, options, problem);
        // `read` in the condition stops the loop at the first failure, so a later feature cannot
        // overwrite the message in `problem`.
        for (std::size_t i = 0; read && i < features.size(); ++i) {
            read = features[i]->readOptions(problem);
        }
        if (!read) {
            outcome = CommandLineOutcome::Bad;
        }
    }
    const int answered = answerCommandLine(app, outcome, problem, "talvorn", " (see --help)");
    // A negative answer means the run goes on; zero or above is the exit status.
    if (answered >= 0) {
        return answered;
    }
    // Comes before the path checks, so a start without a display neither probes the port nor
    // creates a truth file.
    if (!options.headless && !displayConfigured()) {
        std::fprintf(stderr,
                     "talvorn: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); %s\n",
                     headlessHint);
        return 1;
    }
    bool usable = checkInstrumentPaths(options, problem);
    for (std::size_t i = 0; usable && i < features.size(); ++i) {
        usable = features[i]->checkPaths(problem);
    }
    if (!usable) {
        std::fprintf(stderr, "talvorn: %s\n", problem.c_str());
        return 2;
    }
    // A pseudo-terminal whose far end has gone must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    InstrumentHooks hooks;
    const std::vector<std::string> commandLine(argv, argv + argc);
    for (const std::unique_ptr<FeatureSetup>& setup : features) {
        // A null feature was not enabled and is left out. The hooks hold plain pointers and own
        // nothing.
        if (InstrumentFeature* feature = setup->feature(commandLine)) {
            hooks.features.push_back(feature);
        }
    }
    return runInstrument(options, hooks);
}

}  // namespace talvorn
