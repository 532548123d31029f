/*
 * Runs every requested measurement, gathers one RowResult per table row, and prints them all at
 * the end through finish. runAccuracy takes one of two paths: a recorded stream replayed once per
 * estimator, or simulated flights over scenario, rate and estimator, with the seeds pooled into
 * one row. On both paths samples go through addRun into an AccuracyTotals, which figuresOf turns
 * into the row's figures. Samples wanted for the chart are moved into a ChartKeep after they have
 * been added up. Nothing reaches standard output before finish, so a failed measurement leaves no
 * partial table.
 */
#include "accuracy_survey.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "accuracy_chart.h"
#include "accuracy_figures.h"
#include "accuracy_run.h"

namespace talvorn {

namespace {

int refuse(const std::string& problem) {
    std::fprintf(stderr, "talvorn-accuracy: %s\n", problem.c_str());
    return 2;
}

// One table row, held back until every measurement has succeeded.
struct RowResult {
    std::string scenario;
    std::int32_t rateHz = 0;
    EstimatorKind kind = EstimatorKind::Specified;
    AccuracyFigures figures;
};

// The chart's flight: the first scenario, rate and seed, every estimator.
struct ChartKeep {
    // Parallel to names: samples[i] belongs to the estimator names[i], so the two are always
    // pushed together.
    std::vector<std::vector<AccuracySample>> samples;
    std::vector<std::string> names;
    std::string title;
};

// Prints the table, then judges the goals, then draws the chart. A missed goal does not stop the
// remaining rows or the chart; it only turns the status to 1.
int finish(const std::vector<RowResult>& rows, bool goals, ChartKeep& keep, const std::string& chart) {
    std::fputs(accuracyTableHeader().c_str(), stdout);
    int status = 0;
    for (const RowResult& row : rows) {
        std::fputs(accuracyTableRow(row.scenario, row.rateHz, estimatorName(row.kind), row.figures).c_str(),
                   stdout);
        // Only the aided estimator is held to the goals; a Specified row is printed but cannot
        // change the status.
        if (goals && row.kind == EstimatorKind::Aided) {
            const std::string missed = missedGoals(row.figures, AccuracyGoals{});
            if (!missed.empty()) {
                std::fprintf(stderr, "talvorn-accuracy: %s at %d frames/s misses: %s\n", row.scenario.c_str(),
                             row.rateHz, missed.c_str());
                status = 1;
            }
        }
    }
    // The table is pushed out before the chart is attempted, so it is complete even if the chart
    // fails.
    std::fflush(stdout);
    if (!chart.empty()) {
        std::vector<ChartRun> runs;
        for (std::size_t i = 0; i < keep.samples.size(); ++i) {
            // Each ChartRun points into keep.samples, which must not grow or go away until the
            // chart is written.
            runs.push_back({keep.names[i], &keep.samples[i]});
        }
        std::string problem;
        if (!writeAccuracyChart(runs, keep.title, chart, problem)) {
            std::fprintf(stderr, "talvorn-accuracy: %s\n", problem.c_str());
            return 1;
        }
    }
    return status;
}

}  // namespace

int runAccuracy(const AccuracyOptions& options) {
    std::vector<RowResult> rows;
    ChartKeep keep;
    const std::vector<EstimatorKind>& kinds = options.kinds;
    const std::vector<SimOptions>& rates = options.rates;
    const SimOptions& base = options.base;
    std::string problem;
    if (!options.stream.empty()) {
        std::vector<TruthRow> truth;
        if (!readTruthCsv(options.truth, truth, problem)) {
            return refuse(problem);
        }
        // The truth is read once and shared, but the stream is opened afresh for each estimator,
        // so each one measures from the first byte.
        for (const EstimatorKind kind : kinds) {
            std::FILE* stream = std::fopen(options.stream.c_str(), "rb");
            if (stream == nullptr) {
                return refuse("cannot open stream '" + options.stream + "'");
            }
            std::vector<AccuracySample> samples;
            // This path needs at least one rate; the command line lets a stream through only with
            // exactly one.
            const bool ok = measureStream(stream, truth, kind, rates.front().rateHz, samples, problem);
            std::fclose(stream);
            if (!ok) {
                return refuse(problem);
            }
            AccuracyTotals totals;
            addRun(samples, totals);
            rows.push_back({options.stream, rates.front().rateHz, kind, figuresOf(totals)});
            keep.samples.push_back(std::move(samples));
            keep.names.emplace_back(estimatorName(kind));
        }
        keep.title = options.stream;
        return finish(rows, options.goals, keep, options.chart);
    }

    std::vector<SimOptions> scenarios = options.scenarios;
    if (scenarios.empty()) {
        for (const char* name : {"level", "pattern", "turns", "unusual", "manoeuvres"}) {
            SimOptions flight = base;
            parseScenario(name, flight.scenario);
            scenarios.push_back(flight);
        }
    }
    // Only rateHz is taken from these entries, and only the seed from those below; every other
    // setting of a flight comes from base.
    std::vector<std::int32_t> rateList;
    for (const SimOptions& r : rates) {
        rateList.push_back(r.rateHz);
    }
    if (rateList.empty()) {
        rateList = {50, 100, 200, 443};
    }
    std::vector<std::uint64_t> seedList;
    for (const SimOptions& s : options.seeds) {
        seedList.push_back(s.seed);
    }
    if (seedList.empty()) {
        seedList = {1, 2, 3};
    }
    for (const SimOptions& scenario : scenarios) {
        for (const std::int32_t rate : rateList) {
            for (const EstimatorKind kind : kinds) {
                // The totals live outside the seed loop, so a row covers all its seeds. With the
                // defaults and both estimators, 5 scenarios, 4 rates and 2 estimators give 40 rows
                // from 120 flights.
                AccuracyTotals totals;
                for (const std::uint64_t seed : seedList) {
                    SimOptions flight = base;
                    flight.scenario = scenario.scenario;
                    flight.rateHz = rate;
                    flight.seed = seed;
                    std::vector<AccuracySample> samples;
                    if (!measureSimulated(flight, kind, samples, problem)) {
                        return refuse(problem);
                    }
                    addRun(samples, totals);
                    // Kept once per estimator, since the loop over kinds lies outside these
                    // conditions. Comparing addresses works because the loop holds references into
                    // scenarios.
                    if (!options.chart.empty() && &scenario == &scenarios.front() &&
                        rate == rateList.front() && seed == seedList.front()) {
                        keep.samples.push_back(std::move(samples));
                        keep.names.emplace_back(estimatorName(kind));
                    }
                }
                rows.push_back({scenarioName(scenario.scenario), rate, kind, figuresOf(totals)});
            }
        }
    }
    if (!options.chart.empty()) {
        keep.title = std::string(scenarioName(scenarios.front().scenario)) + ", " +
                     std::to_string(rateList.front()) + " frames/s, seed " +
                     std::to_string(seedList.front()) + ", " + physicsName(base.physics) + " physics";
    }
    return finish(rows, options.goals, keep, options.chart);
}

}  // namespace talvorn
