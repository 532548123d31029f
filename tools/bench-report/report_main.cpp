// talvorn-bench-report: one table from a Google Benchmark JSON report and the
// figure files of the whole-instrument measurements.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "report_run.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-bench-report --benchmarks FILE [--figures FILE]... [--markdown]\n";

constexpr const char* footer =
    "Exit status: 0 table printed, 1 table printed but a figure is missing,\n"
    "2 bad arguments or an unreadable input.";

// Returns the exit status for bad arguments, so main can pass it straight on.
int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-bench-report: %s\n", problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(app, usage, footer);
    std::vector<std::string> benchmarkFiles;
    std::vector<std::string> figureFiles;
    bool markdown = false;
    // Both options take exactly one FILE per occurrence, and a bare word after it is not swallowed
    // as another. TakeAll keeps every occurrence, which lets main count repeated --benchmarks
    // itself and give its own message.
    for (auto* option :
         {app.add_option("--benchmarks", benchmarkFiles, "Google Benchmark report (--benchmark_format=json)"),
          app.add_option(
              "--figures", figureFiles,
              "the JSON object of talvorn-probe or talvorn-latency; may be given several times")}) {
        option->type_name("FILE")->expected(1)->allow_extra_args(false)->multi_option_policy(
            CLI::MultiOptionPolicy::TakeAll);
    }
    app.add_flag("--markdown", markdown, "print the table as markdown instead of aligned text");
    std::string usageProblem;
    const CommandLineOutcome outcome = parseCommandLine(app, argc, argv, usageProblem);
    // Rewords the parser's message to name the FILE the usage line shows. This has to happen
    // before answerCommandLine is handed the text.
    for (const char* name : {"--benchmarks", "--figures"}) {
        if (usageProblem == std::string("missing value after ") + name) {
            usageProblem = std::string("missing FILE after ") + name;
        }
    }
    const int answered = answerCommandLine(app, outcome, usageProblem, "talvorn-bench-report");
    // Negative means go on to the report; any other value is the exit status.
    if (answered >= 0) {
        return answered;
    }
    // An empty name, as from `--figures ""`, passes the parser but is treated here like a missing
    // one. Comparing the list's address tells which option to name.
    for (const std::vector<std::string>* files : {&benchmarkFiles, &figureFiles}) {
        for (const std::string& file : *files) {
            if (file.empty()) {
                return usageError(std::string("missing FILE after ") +
                                  (files == &benchmarkFiles ? "--benchmarks" : "--figures"));
            }
        }
    }
    if (benchmarkFiles.size() > 1) {
        return usageError("--benchmarks given twice");
    }
    if (benchmarkFiles.empty()) {
        return usageError("--benchmarks FILE is required");
    }
    ReportOptions options;
    // front() is valid because the checks above leave exactly one entry.
    options.benchmarksPath = benchmarkFiles.front();
    options.figurePaths = figureFiles;
    options.markdown = markdown;
    return runReport(options);
}
