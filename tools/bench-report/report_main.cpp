// talvorn-bench-report: one table from a Google Benchmark JSON report and the
// figure files of the whole-instrument measurements.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "benchmark_results.h"
#include "json_reader.h"
#include "report_table.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-bench-report --benchmarks FILE [--figures FILE]... [--markdown]\n";

constexpr const char* footer =
    "Exit status: 0 table printed, 1 table printed but a figure is missing,\n"
    "2 bad arguments or an unreadable input.";

int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-bench-report: %s\n", problem.c_str());
    return 2;
}

bool readWholeFile(const char* path, std::string& text) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[65536];
    text.clear();
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, file);
        text.append(buffer, count);
        if (count < sizeof buffer) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(app, usage, footer);
    std::vector<std::string> benchmarkFiles;
    std::vector<std::string> figureFiles;
    bool markdown = false;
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
    for (const char* name : {"--benchmarks", "--figures"}) {
        if (usageProblem == std::string("missing value after ") + name) {
            usageProblem = std::string("missing FILE after ") + name;
        }
    }
    const int answered = answerCommandLine(app, outcome, usageProblem, "talvorn-bench-report");
    if (answered >= 0) {
        return answered;
    }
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
    const char* benchmarksPath = benchmarkFiles.empty() ? nullptr : benchmarkFiles.front().c_str();
    std::vector<const char*> figurePaths;
    for (const std::string& file : figureFiles) {
        figurePaths.push_back(file.c_str());
    }
    if (benchmarksPath == nullptr) {
        return usageError("--benchmarks FILE is required");
    }

    std::string text;
    if (!readWholeFile(benchmarksPath, text)) {
        return usageError(std::string("cannot read '") + benchmarksPath + "'");
    }
    rapidjson::Document document;
    std::string problem;
    if (!parseJson(text, document, problem)) {
        return usageError(std::string("'") + benchmarksPath + "' is not JSON: " + problem);
    }
    std::vector<BenchmarkRun> runs;
    if (!readBenchmarkRuns(document, runs, problem)) {
        return usageError(std::string("'") + benchmarksPath + "' is no benchmark report: " + problem);
    }

    FigureSets figures;
    for (const char* path : figurePaths) {
        if (!readWholeFile(path, text)) {
            return usageError(std::string("cannot read '") + path + "'");
        }
        if (!parseFigureSet(text, figures, problem)) {
            return usageError(std::string("'") + path + "': " + problem);
        }
    }

    const std::vector<ReportRow> rows = buildReport(runs, figures);
    const std::string table = markdown ? formatMarkdown(rows) : formatText(rows);
    std::fputs(table.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(formatSummary(rows).c_str(), stdout);
    for (const ReportRow& row : rows) {
        if (row.verdict == Verdict::Missing) {
            return 1;
        }
    }
    return 0;
}
