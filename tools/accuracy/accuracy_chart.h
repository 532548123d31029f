#pragma once

#include <string>
#include <vector>

#include "accuracy_run.h"

namespace talvorn {

// One estimator's run of the flight the chart shows.
struct ChartRun {
    std::string estimator;
    const std::vector<AccuracySample>* samples = nullptr;
};

// A PNG (PLplot's pngcairo device): roll, pitch and heading error against
// time for every run, then the true bank and each run's shown bank.
bool writeAccuracyChart(const std::vector<ChartRun>& runs, const std::string& title, const std::string& path,
                        std::string& problem);

}  // namespace talvorn
