#pragma once

#include <string>
#include <vector>

namespace talvorn {

// What talvorn-bench-report reads and how it prints the table.
struct ReportOptions {
    std::string benchmarksPath;            // a Google Benchmark JSON report
    std::vector<std::string> figurePaths;  // talvorn-probe and talvorn-latency objects
    bool markdown = false;
};

// Reads the files and prints the table and its summary on standard output:
// 0, 1 when a figure is missing, 2 with one line on standard error when a
// file cannot be read or is not what it should be.
int runReport(const ReportOptions& options);

}  // namespace talvorn
