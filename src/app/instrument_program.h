#pragma once

#include <CLI/App.hpp>
#include <memory>
#include <span>

#include "app/instrument_options.h"
#include "feature/feature_setup.h"

namespace talvorn {

// The talvorn program from its command line to its exit status, around the
// instrument's own options already on `app` (addInstrumentOptions) and the
// features in `features`, whose instrument parts are assembled in that
// order (so the last wraps the port outermost):
//   every feature's options, then the parse (--help: status 0);
//   the instrument's values, then each feature's (status 2, one line);
//   a display, unless --headless (status 1, one line);
//   the instrument's paths, then each feature's (status 2, one line);
//   the instrument with every enabled feature, until its window closes.
// The features' option groups are listed in the help by name, after the
// instrument's own, whatever the order of the list.
int runInstrumentProgram(CLI::App& app, const InstrumentOptionTexts& texts,
                         std::span<const std::unique_ptr<FeatureSetup>> features, int argc, char** argv);

}  // namespace talvorn
