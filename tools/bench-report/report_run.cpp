/*
 * Turns the input files into the printed report and the exit status. The benchmark file is read,
 * parsed and reduced to runs first, then each figure file adds one set to `figures`, and
 * buildReport makes the rows from both. Nothing reaches standard output until all the inputs have
 * been accepted, so a bad file yields an error line and no partial table.
 */
#include "report_run.h"

#include <cstdio>
#include <string>
#include <vector>

#include "benchmark_results.h"
#include "json_reader.h"
#include "report_table.h"

namespace talvorn {

namespace {

int inputError(const std::string& problem) {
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
        // A short count means either the end of the file or an error; ferror tells them apart and
        // must be asked before the file is closed.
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

int runReport(const ReportOptions& options) {
    std::string text;
    if (!readWholeFile(options.benchmarksPath.c_str(), text)) {
        return inputError("cannot read '" + options.benchmarksPath + "'");
    }
    rapidjson::Document document;
    std::string problem;
    if (!parseJson(text, document, problem)) {
        return inputError("'" + options.benchmarksPath + "' is not JSON: " + problem);
    }
    std::vector<BenchmarkRun> runs;
    if (!readBenchmarkRuns(document, runs, problem)) {
        return inputError("'" + options.benchmarksPath + "' is no benchmark report: " + problem);
    }

    FigureSets figures;
    for (const std::string& path : options.figurePaths) {
        // `text` is reused for each file, as readWholeFile clears it first.
        if (!readWholeFile(path.c_str(), text)) {
            return inputError("cannot read '" + path + "'");
        }
        if (!parseFigureSet(text, figures, problem)) {
            return inputError("'" + path + "': " + problem);
        }
    }

    const std::vector<ReportRow> rows = buildReport(runs, figures);
    const std::string table = options.markdown ? formatMarkdown(rows) : formatText(rows);
    std::fputs(table.c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(formatSummary(rows).c_str(), stdout);
    // Only a missing figure changes the exit status. A goal that was measured and not met still
    // gives 0 and shows in the table and summary.
    for (const ReportRow& row : rows) {
        if (row.verdict == Verdict::Missing) {
            return 1;
        }
    }
    return 0;
}

}  // namespace talvorn
