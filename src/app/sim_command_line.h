#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "sim/sim_options.h"

namespace talvorn {

// The simulated module's options, one group shared by talvorn-sim and
// `talvorn --simulate`: --scenario, --rate, --seed, --duration, --fault
// (repeatable), --battery, --truth, --gps-talker, --physics, --wind,
// --turbulence, --gps-latency. Values are kept as text until
// readSimOptions checks them.
struct SimOptionTexts {
    std::string scenario;
    std::string rate;
    std::string seed;
    std::string duration;
    std::vector<std::string> faults;
    std::string battery;
    std::string truth;
    std::string gpsTalker;
    std::string physics;
    std::string wind;
    std::string turbulence;
    std::string gpsLatency;
};

CLI::Option_group& addSimOptions(CLI::App& app, SimOptionTexts& texts);

// Whether any option of the group was given, and which.
bool simOptionGiven(const CLI::App& app);

// Applies every given option of the group to `options`, in the group's
// order; false with `problem` naming the first bad value.
bool readSimOptions(const CLI::App& app, const SimOptionTexts& texts, SimOptions& options,
                    std::string& problem);

}  // namespace talvorn
