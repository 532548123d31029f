// talvorn-bench-report: one table from a Google Benchmark JSON report and the
// figure files of the whole-instrument measurements.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "benchmark_results.h"
#include "json_reader.h"
#include "report_table.h"

namespace {

using namespace talvorn;

constexpr const char* usageText =
    "usage: talvorn-bench-report --benchmarks FILE [--figures FILE]... [--markdown]\n"
    "\n"
    "  --benchmarks FILE  Google Benchmark report (--benchmark_format=json)\n"
    "  --figures FILE     the JSON object of talvorn-probe or talvorn-latency;\n"
    "                     may be given several times\n"
    "  --markdown         print the table as markdown instead of aligned text\n"
    "  --help             show this text\n"
    "\n"
    "Exit status: 0 table printed, 1 table printed but a figure is missing,\n"
    "2 bad arguments or an unreadable input.\n";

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
    const char* benchmarksPath = nullptr;
    std::vector<const char*> figurePaths;
    bool markdown = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--markdown") == 0) {
            markdown = true;
            continue;
        }
        const bool benchmarks = std::strcmp(arg, "--benchmarks") == 0;
        if (!benchmarks && std::strcmp(arg, "--figures") != 0) {
            return usageError(std::string("unknown option '") + arg + "'");
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            return usageError(std::string("missing FILE after ") + arg);
        }
        if (benchmarks) {
            if (benchmarksPath != nullptr) {
                return usageError("--benchmarks given twice");
            }
            benchmarksPath = argv[++i];
        } else {
            figurePaths.push_back(argv[++i]);
        }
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
