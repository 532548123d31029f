#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json_reader.h"

namespace talvorn {

// One entry of a Google Benchmark JSON report, times in nanoseconds.
struct BenchmarkRun {
    std::string name;       // the benchmark's name without the aggregate suffix
    std::string aggregate;  // "" for a plain run, else "median", "mean", "stddev" ...
    std::string error;      // the message of a run that skipped with an error
    double realTimeNs = 0.0;
    double cpuTimeNs = 0.0;
    double iterations = 0.0;
    // items_per_second, bytes_per_second and the user counters.
    std::vector<std::pair<std::string, double>> counters;
};

// Every entry of the "benchmarks" array. False when the document has none.
bool readBenchmarkRuns(const rapidjson::Value& document, std::vector<BenchmarkRun>& runs,
                       std::string& problem);

// The run that stands for a benchmark: its median when it was repeated, else
// its first plain run. nullptr when the report does not have it.
const BenchmarkRun* representativeRun(const std::vector<BenchmarkRun>& runs, std::string_view name);

// The counter's value, or false when the run has no such counter.
bool findCounter(const BenchmarkRun& run, std::string_view name, double& value);

// Names of the benchmarks in the report, in report order, each once.
std::vector<std::string> benchmarkNames(const std::vector<BenchmarkRun>& runs);

}  // namespace talvorn
