// talvorn: the instrument on a Linux desktop, or off screen with --headless.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/instrument.h"
#include "app/instrument_options.h"
#include "efb/efb_feature.h"
#include "efb/efb_options.h"
#include "gps/gps_cli.h"
#include "gps/gps_feature.h"
#include "recorder/recorder_feature.h"
#include "recorder/recorder_options.h"
#include "web/web_feature.h"
#include "web/web_options.h"

using namespace talvorn;

int main(int argc, char** argv) {
    CLI::App app;
    InstrumentOptionTexts texts;
    addInstrumentOptions(app, texts);
    // Features add their option groups here, and check them after the parse.
    EfbOptions efbOptions;
    addEfbOptions(app, efbOptions);
    GpsOptions gpsOptions;
    addGpsOptions(app, gpsOptions);
    RecorderOptions recorderOptions;
    addRecorderOptions(app, recorderOptions);
    WebOptions web;
    addWebOptions(app, web);
    InstrumentOptions options;
    EfbConfig efbConfig;
    std::string problem;
    CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    if (outcome == CommandLineOutcome::Run && (!readInstrumentOptions(app, texts, options, problem) ||
                                               !resolveEfbConfig(efbOptions, efbConfig, problem))) {
        outcome = CommandLineOutcome::Bad;
    }
    const int answered = answerCommandLine(app, outcome, problem, "talvorn", " (see --help)");
    if (answered >= 0) {
        return answered;
    }
    if (!options.headless && !displayConfigured()) {
        std::fprintf(stderr,
                     "talvorn: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset); %s\n",
                     headlessHint);
        return 1;
    }
    if (!checkInstrumentPaths(options, problem) || !checkGpsOptions(gpsOptions, problem)) {
        std::fprintf(stderr, "talvorn: %s\n", problem.c_str());
        return 2;
    }
    // A pseudo-terminal whose far end has gone must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    InstrumentHooks hooks;
    EfbFeature efb(efbConfig);
    if (efbConfig.enabled()) {
        hooks.features.push_back(&efb);
    }
    GpsFeature gps(gpsOptions);
    hooks.features.push_back(&gps);
    WebFeature webView(web);
    if (web.enabled) {
        hooks.features.push_back(&webView);
    }
    // Last, so it wraps the port outermost and keeps the bytes the reader reads.
    RecorderFeature recorder(recorderOptions, std::vector<std::string>(argv, argv + argc));
    hooks.features.push_back(&recorder);
    return runInstrument(options, hooks);
}
