#pragma once

#include <string>
#include <vector>

#include "aided/estimator_choice.h"
#include "sim/sim_options.h"

namespace talvorn {

// What talvorn-accuracy measures, checked by its command line.
struct AccuracyOptions {
    std::vector<EstimatorKind> kinds;   // never empty
    SimOptions base;                    // duration, physics, wind, turbulence and faults of every flight
    std::vector<SimOptions> scenarios;  // each as given; empty: every scenario
    std::vector<SimOptions> rates;      // empty: 50, 100, 200 and 443 frames/s
    std::vector<SimOptions> seeds;      // empty: 1, 2 and 3
    std::string stream;  // with truth and one rate: this stream instead of the simulator's flights
    std::string truth;
    std::string chart;  // empty: no chart
    bool goals = false;
};

// Prints one markdown table row per scenario, rate and estimator, and the
// chart when asked: 0; 1 when an aided row misses a goal (with goals) or
// the chart cannot be written; 2 with one line on standard error when a
// stream, its truth or a flight cannot be had.
int runAccuracy(const AccuracyOptions& options);

}  // namespace talvorn
