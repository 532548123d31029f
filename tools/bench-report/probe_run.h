#pragma once

#include <string>
#include <vector>

namespace talvorn {

// What talvorn-probe measures: `program` (its name, then its arguments)
// after settleS seconds, over windowS seconds.
struct ProbeOptions {
    std::string label;
    double settleS = 0.0;
    double windowS = 0.0;
    std::string logPath;  // empty: a temporary file, removed at the end
    std::vector<std::string> program;
};

// Runs the program with its output in the log and prints the figures (or
// the failure) as one JSON object on standard output: 0 measured, 1 the
// program ended early or could not be started, 2 the log cannot be written;
// one line on standard error unless 0.
int runProbe(const ProbeOptions& options);

}  // namespace talvorn
