/*
 * Checks the path from benchmark output to a finished report: JSON text is parsed,
 * readBenchmarkRuns turns it into runs, and buildReport joins those with separately measured
 * figure sets into rows holding a value, a reference, a ratio, a verdict and a note. Helpers
 * compose the JSON by hand, so a test starts from a run that meets its goals, changes an entry or
 * two and looks up the affected row by the start of its name. The later tests take the goals, the
 * number format and the text and Markdown output by themselves.
 */
#include "report_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "benchmark_results.h"
#include "json_reader.h"
#include "report_goals.h"

namespace talvorn {
namespace {

// One entry of a benchmark report; `extra` holds further members, JSON-ready.
std::string entry(const std::string& name, double realTime, const std::string& unit,
                  const std::string& extra = "", const std::string& aggregate = "") {
    // An aggregate's name gets a suffix, such as MedianFilterUpdate_median, while run_name stays
    // bare, which is what ties the repetitions of one benchmark together. `extra` goes in unquoted
    // and without a leading comma, since the comma is added below.
    std::string text = "{\"name\": \"" + name + (aggregate.empty() ? "" : "_" + aggregate) +
                       "\", \"run_name\": \"" + name + "\", \"run_type\": \"" +
                       (aggregate.empty() ? "iteration" : "aggregate") + "\",";
    if (!aggregate.empty()) {
        text += "\"aggregate_name\": \"" + aggregate + "\",";
    }
    text += "\"iterations\": 1000, \"real_time\": " + std::to_string(realTime) +
            ", \"cpu_time\": " + std::to_string(realTime) + ", \"time_unit\": \"" + unit + "\"";
    if (!extra.empty()) {
        text += ", " + extra;
    }
    return text + "}";
}

std::vector<BenchmarkRun> runsOf(const std::vector<std::string>& entries) {
    std::string text = "{\"context\": {}, \"benchmarks\": [";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        text += (i == 0 ? "" : ",") + entries[i];
    }
    text += "]}";
    rapidjson::Document document;
    std::string problem;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and so
    // cannot stand in a function that returns one. A failure is recorded and the caller goes on
    // with whatever was read.
    EXPECT_TRUE(parseJson(text, document, problem)) << problem;
    std::vector<BenchmarkRun> runs;
    EXPECT_TRUE(readBenchmarkRuns(document, runs, problem)) << problem;
    return runs;
}

// A run where every goal is met: 2,215,000 frames/s is 5,000 times 443.
std::vector<std::string> healthyEntries() {
    // Tests replace these entries by index (0 reader, 1 median filter, 2 its reference, 3 parser,
    // 4 its baseline, 5 drawing), so a new entry belongs at the end.
    return {
        entry("ReaderPipelinePerFrame", 451.0, "ns", "\"allocs/frame\": 0, \"items_per_second\": 2215000"),
        entry("MedianFilterUpdate", 40.0, "ns", "\"allocs/call\": 0"),
        entry("NthElementMedianOfCopy", 100.0, "ns"),
        entry("BM_ParseNmea", 4.0, "us", "\"allocs_per_byte\": 0, \"bytes_per_second\": 250000000"),
        entry("BM_LineSplittingBaseline", 10.0, "us",
              "\"allocs_per_byte\": 0.5, \"bytes_per_second\": 100000000"),
        entry("BM_DrawFrameCairoAllReadouts", 125.0, "us", "\"allocs_per_frame\": 0"),
        entry("BM_Other", 2.5, "ms"),
    };
}

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Gives the first row whose figure begins with `start`, or nullptr. Where several rows share a
// beginning, the order of the report decides, so a test after a later one must pass a longer
// start. The pointer leads into `rows` and dies with that vector.
const ReportRow* rowStarting(const std::vector<ReportRow>& rows, const std::string& start) {
    for (const ReportRow& row : rows) {
        if (row.figure.compare(0, start.size(), start) == 0) {
            return &row;
        }
    }
    return nullptr;
}

TEST(ReportTable, EveryFigureAgainstItsReferenceFromTheSameRun) {
    const std::vector<ReportRow> rows = buildReport(runsOf(healthyEntries()), {});
    struct Expected {
        const char* figure;
        const char* value;
        const char* unit;
        const char* ratio;
    };
    // The ratios follow from the entries: 2,215,000 / 443 is 5,000; 100 ns / 40 ns is 2.50; 250
    // MB/s / 100 MB/s is 2.50, with a MB of 1,000,000 bytes; and 125 us is 0.125 % of a period of
    // 100 ms.
    const Expected expected[] = {
        {"1 reader", "2,215,000", "frames/s", "5,000x headroom"},
        {"2 MedianFilter", "40.0", "ns/call", "2.50x faster"},
        {"3 parseNmea", "250", "MB/s", "2.50x faster"},
        {"4 drawFrame", "125", "us/frame", "0.125 % of the period"},
    };
    for (const Expected& e : expected) {
        const ReportRow* row = rowStarting(rows, e.figure);
        ASSERT_NE(row, nullptr) << e.figure;
        EXPECT_EQ(row->value, e.value) << e.figure;
        EXPECT_EQ(row->unit, e.unit) << e.figure;
        EXPECT_EQ(row->ratio, e.ratio) << e.figure;
        EXPECT_EQ(row->verdict, Verdict::Met) << e.figure;
    }
    EXPECT_EQ(rowStarting(rows, "2 MedianFilter")->reference, "nth_element on a copy: 100 ns");
    // Eight goals come from seven entries: the four figures above and the allocation counters of
    // the four benchmarks behind them. The references and BM_Other add none.
    EXPECT_EQ(firstLine(formatSummary(rows)), "goals: 8 met, 0 not met, 0 missing");
}

TEST(ReportTable, AllocationCountersOfHotPathsAreGoalsButNotThoseOfReferences) {
    const std::vector<ReportRow> rows = buildReport(runsOf(healthyEntries()), {});
    const ReportRow* draw = rowStarting(rows, "  allocations, BM_DrawFrameCairoAllReadouts");
    ASSERT_NE(draw, nullptr);
    EXPECT_EQ(draw->unit, "allocs_per_frame");
    EXPECT_EQ(draw->goal, "0");
    EXPECT_EQ(rowStarting(rows, "  allocations, BM_LineSplittingBaseline"), nullptr);

    std::vector<std::string> entries = healthyEntries();
    // One allocation in a hundred frames already misses the goal, which is zero and not a small
    // number.
    entries[0] =
        entry("ReaderPipelinePerFrame", 451.0, "ns", "\"allocs/frame\": 0.01, \"items_per_second\": 2215000");
    const std::vector<ReportRow> allocating = buildReport(runsOf(entries), {});
    const ReportRow* reader = rowStarting(allocating, "  allocations, ReaderPipelinePerFrame");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->verdict, Verdict::Missed);
    EXPECT_EQ(reader->note, "allocates 0.0100 allocs/frame");
}

TEST(ReportTable, TheMedianOfRepetitionsStandsForTheBenchmark) {
    std::vector<std::string> entries = healthyEntries();
    // The mean comes first and the standard deviation last, so taking the first or the last entry
    // would show 500 or 5.00 instead of 50.0. The ratio is 100 ns / 50 ns.
    entries[1] = entry("MedianFilterUpdate", 500.0, "ns", "", "mean");
    entries.push_back(entry("MedianFilterUpdate", 50.0, "ns", "", "median"));
    entries.push_back(entry("MedianFilterUpdate", 5.0, "ns", "", "stddev"));
    const std::vector<ReportRow> rows = buildReport(runsOf(entries), {});
    EXPECT_EQ(rowStarting(rows, "2 MedianFilter")->value, "50.0");
    EXPECT_EQ(rowStarting(rows, "2 MedianFilter")->ratio, "2.00x faster");
}

TEST(ReportTable, MissedGoalsSayByHowMuch) {
    std::vector<std::string> entries = healthyEntries();
    entries[0] = entry("ReaderPipelinePerFrame", 2000.0, "ns", "\"items_per_second\": 500000");
    entries[1] = entry("MedianFilterUpdate", 120.0, "ns");
    entries[3] = entry("BM_ParseNmea", 4.0, "us", "\"bytes_per_second\": 80000000");
    entries[5] = entry("BM_DrawFrameCairoAllReadouts", 1.5, "ms");
    const std::vector<ReportRow> rows = buildReport(runsOf(entries), {});
    const struct {
        const char* figure;
        const char* note;
    } expected[] = {
        {"1 reader", "short by 500,000 frames/s"},
        {"2 MedianFilter", "slower than the reference by 20.0 ns/call"},
        {"3 parseNmea", "short of 100 MB/s by 20.0 MB/s; not faster than the baseline"},
        {"4 drawFrame", "over by 500 us/frame"},
    };
    for (const auto& e : expected) {
        const ReportRow* row = rowStarting(rows, e.figure);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->verdict, Verdict::Missed) << e.figure;
        EXPECT_EQ(row->note, e.note) << e.figure;
    }
    EXPECT_NE(formatSummary(rows).find("not met: 4 drawFrame, cairo, all readouts: over by 500"),
              std::string::npos);
}

TEST(ReportTable, AbsentOrFailedBenchmarksAreMissingNotMet) {
    std::vector<std::string> entries = healthyEntries();
    // This takes away the reference, not the median filter itself. Without something to compare
    // with there is no verdict, and the note names the benchmark that is absent.
    entries[2] = entry("SomethingElse", 1.0, "ns");
    // Written out by hand because entry() puts in times and a unit, which this failed run lacks.
    // Reading it must still succeed so that the error message reaches the note.
    entries[5] =
        "{\"name\": \"BM_DrawFrameCairoAllReadouts\", \"run_name\": \"BM_DrawFrameCairoAllReadouts\","
        " \"run_type\": \"iteration\", \"error_occurred\": true, \"error_message\": \"no fonts\"}";
    const std::vector<ReportRow> rows = buildReport(runsOf(entries), {});
    EXPECT_EQ(rowStarting(rows, "2 MedianFilter")->verdict, Verdict::Missing);
    EXPECT_EQ(rowStarting(rows, "2 MedianFilter")->note,
              "benchmark NthElementMedianOfCopy is not in this run");
    EXPECT_EQ(rowStarting(rows, "4 drawFrame")->verdict, Verdict::Missing);
    EXPECT_EQ(rowStarting(rows, "4 drawFrame")->note,
              "benchmark BM_DrawFrameCairoAllReadouts failed: no fonts");
    // The failed drawing benchmark carries no counter, so its allocation row is gone rather than
    // missing. That leaves the reader, the parser and three allocation goals as the five met.
    EXPECT_EQ(firstLine(formatSummary(rows)), "goals: 5 met, 0 not met, 2 missing");
}

TEST(ReportTable, FiguresSetAgainstTheirReferencesByTimeOnlyWhenTheReferenceRan) {
    std::vector<std::string> entries = healthyEntries();
    entries.push_back(entry("BM_ParseNmeaByteWalk", 6.0, "us"));
    entries.push_back(entry("BM_MinimalCairoSameOperations", 100.0, "us"));
    entries.push_back(entry("BM_UpdateAttitudeSteadyChangingHistory", 130.0, "ns"));
    entries.push_back(entry("BM_MadgwickEulerSteady", 100.0, "ns"));
    entries.push_back(entry("BM_MadgwickEulerManoeuvring", 100.0, "ns"));
    entries.push_back(entry("BM_AidedEstimatorSteady", 130.0, "ns"));
    entries.push_back(entry("BM_UpdateAttitudeSteady", 60.0, "ns"));
    entries.push_back(entry("BM_AidedEstimatorManoeuvring", 100.0, "ns"));
    entries.push_back(entry("BM_UpdateAttitudeManoeuvring", 50.0, "ns"));
    const std::vector<ReportRow> rows = buildReport(runsOf(entries), {});
    // Ratios are time over reference time: 4/6, 125/100, 130/100, 130/60 and 100/50. The steady
    // updateAttitude row uses the run with changing history (130 ns), while the aided estimator is
    // set against the plain one (60 ns). The manoeuvring updateAttitude row is missing although
    // its Madgwick reference ran and BM_UpdateAttitudeManoeuvring has a time: the plain run does
    // not stand in. The limits differ by row, as 1.25 misses for drawing and 2.00 meets for the
    // aided estimator.
    const struct {
        const char* figure;
        const char* ratio;
        Verdict verdict;
    } expected[] = {
        {"3 parseNmea against the byte-by-byte walk", "0.667x its time", Verdict::Met},
        {"4 drawFrame against a minimal cairo program", "1.25x its time", Verdict::Missed},
        {"8 updateAttitude, steady", "1.30x its time", Verdict::Missed},
        {"8 updateAttitude, manoeuvring", "", Verdict::Missing},
        {"8 aided estimator, steady", "2.17x its time", Verdict::Missed},
        {"8 aided estimator, manoeuvring", "2.00x its time", Verdict::Met},
    };
    for (const auto& e : expected) {
        const ReportRow* row = rowStarting(rows, e.figure);
        ASSERT_NE(row, nullptr) << e.figure;
        EXPECT_EQ(row->ratio, e.ratio) << e.figure;
        EXPECT_EQ(row->verdict, e.verdict) << e.figure;
    }
    // That reference is not among the entries, so the comparison has no row at all, unlike a row
    // whose reference ran but whose own benchmark did not.
    EXPECT_EQ(rowStarting(rows, "4 drawFrame against every operation"), nullptr);
    EXPECT_EQ(rowStarting(rows, "  allocations, BM_MinimalCairoSameOperations"), nullptr);
}

TEST(ReportTable, TheEfbTickIsAGoalOnlyWhenMeasured) {
    // Without its benchmark this goal leaves no row, where the main figures would show up as
    // missing.
    EXPECT_EQ(rowStarting(buildReport(runsOf(healthyEntries()), {}), "6 EFB"), nullptr);
    const struct {
        double us;
        Verdict verdict;
        const char* note;
    } cases[] = {{12.5, Verdict::Met, ""}, {25.0, Verdict::Missed, "over by 5.00 us/tick"}};
    for (const auto& c : cases) {
        std::vector<std::string> entries = healthyEntries();
        entries.push_back(entry("BM_EfbTickFourTargets", c.us, "us", "\"allocs_per_tick\": 0"));
        const std::vector<ReportRow> rows = buildReport(runsOf(entries), {});
        const ReportRow* row = rowStarting(rows, "6 EFB output tick");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->verdict, c.verdict);
        EXPECT_EQ(row->note, c.note);
        // A benchmark shown as a goal is not listed a second time under its own name, but its
        // allocation counter still gets a row.
        EXPECT_EQ(rowStarting(rows, "  BM_EfbTickFourTargets"), nullptr);
        ASSERT_NE(rowStarting(rows, "  allocations, BM_EfbTickFourTargets"), nullptr);
    }
}

TEST(ReportTable, TimeUnitsBecomeNanoseconds) {
    const std::vector<BenchmarkRun> runs =
        runsOf({entry("A", 1.5, "us"), entry("B", 2.0, "ms"), entry("C", 3.0, "s")});
    EXPECT_EQ(runs[0].realTimeNs, 1500.0);
    EXPECT_EQ(runs[1].realTimeNs, 2e6);
    EXPECT_EQ(runs[2].cpuTimeNs, 3e9);
    rapidjson::Document document;
    std::string problem;
    // An unknown unit fails the whole reading, since a guessed factor would give a wrong time
    // without a sign of it. The message names the unit and the benchmark.
    ASSERT_TRUE(parseJson(R"({"benchmarks": [{"name": "A", "real_time": 1, "time_unit": "fortnights"}]})",
                          document, problem));
    std::vector<BenchmarkRun> parsed;
    EXPECT_FALSE(readBenchmarkRuns(document, parsed, problem));
    EXPECT_EQ(problem, "unknown time_unit 'fortnights' in A");
}

TEST(ReportTable, FigureSetsAreObjectsNamedByKindAndRate) {
    FigureSets sets;
    std::string problem;
    // The label is split at its dot into kind and rate, and the rate stays text. NaN passes here
    // as it does in parseJson.
    ASSERT_TRUE(parseFigureSet(R"({"label": "latency.443", "steps": 30, "worst": NaN})", sets, problem))
        << problem;
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].kind, "latency");
    EXPECT_EQ(sets[0].rate, "443");
    // Refusals in the order of the checks: text that is not JSON, JSON that is no object, then an
    // unusable label. The last label is a number; its dot does not make it a KIND.RATE text.
    const struct {
        const char* text;
        const char* problem;
    } refused[] = {
        {"latency.100 30", "not JSON: at byte 0: Invalid value."},
        {"[1]", "no JSON object"},
        {R"({"steps": 30})", "no \"label\" of the form KIND.RATE"},
        {R"({"label": "latency"})", "no \"label\" of the form KIND.RATE"},
        {R"({"label": "latency."})", "no \"label\" of the form KIND.RATE"},
        {R"({"label": 100.5})", "no \"label\" of the form KIND.RATE"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(parseFigureSet(c.text, sets, problem)) << c.text;
        EXPECT_EQ(problem, c.problem) << c.text;
    }
    EXPECT_EQ(sets.size(), 1u) << "a refused object adds nothing";
}

FigureSets figureSets(const std::vector<std::string>& texts) {
    FigureSets sets;
    std::string problem;
    for (const std::string& text : texts) {
        EXPECT_TRUE(parseFigureSet(text, sets, problem)) << problem << ": " << text;
    }
    return sets;
}

TEST(ReportTable, ReaderThreadStreamingAgainstIdle) {
    const struct {
        const char* stream;
        Verdict verdict;
    } cases[] = {{"11.0", Verdict::Met}, {"12.0", Verdict::Missed}};
    for (const auto& c : cases) {
        const FigureSets figures =
            figureSets({std::string(R"({"label": "reader.443", "idle_percent": 10.0, "stream_percent": )") +
                        c.stream + "}"});
        const std::vector<ReportRow> rows = buildReport(runsOf(healthyEntries()), figures);
        const ReportRow* row = rowStarting(rows, "7 reader thread CPU @443 fps");
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->verdict, c.verdict) << c.stream;
        EXPECT_EQ(row->reference, "idle: 10.0 %");
    }
    // With no streaming figure the row is missing; reading the gap as zero would count as a pass.
    const std::vector<ReportRow> none = buildReport(
        runsOf(healthyEntries()), figureSets({R"({"label": "reader.443", "idle_percent": 10.0})"}));
    EXPECT_EQ(rowStarting(none, "7 reader thread CPU")->verdict, Verdict::Missing);
}

// A latency object from talvorn-latency with `extra` members added.
std::string latency(const std::string& extra = "") {
    // `extra` follows the last member directly, so it must bring its own leading comma.
    return R"({"label": "latency.100", "steps": 30, "median_ms": 50, "p95_ms": 95, "max_ms": 99,)"
           R"( "draw_median_us": 400, "draw_max_us": 1000)" +
           extra + "}";
}

TEST(ReportTable, LatencyGoalIsOneTickPlusDrawingForEveryStep) {
    std::vector<ReportRow> rows = buildReport(runsOf(healthyEntries()), figureSets({latency()}));
    const ReportRow* longest = rowStarting(rows, "5 latency @100 fps, longest");
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(longest->verdict, Verdict::Met);
    // The tick is 100 ms and drawing is given in microseconds: 100 + 1,000 us makes 101.0 ms here,
    // and 100 + 400 us makes 100.4 ms for the median.
    EXPECT_EQ(longest->reference, "tick + longest drawing: 101.0 ms");
    EXPECT_EQ(rowStarting(rows, "5 latency @100 fps, median")->reference, "tick + drawing: 100.4 ms");

    // max_ms is still 99, below the 101.0 reference, yet the goal is missed: the count in
    // over_goal decides, not the longest latency. When over_goal is left out, as above, the row is
    // met.
    rows = buildReport(runsOf(healthyEntries()),
                       figureSets({latency(R"(, "over_goal": 2, "worst_over_ms": 0.8)")}));
    // Assigning to `rows` replaced the vector's contents, so the earlier pointer is stale and the
    // row has to be looked up again.
    longest = rowStarting(rows, "5 latency @100 fps, longest");
    EXPECT_EQ(longest->verdict, Verdict::Missed);
    EXPECT_EQ(longest->note, "2 of 30 steps over by up to 0.800 ms");

    rows = buildReport(runsOf(healthyEntries()), figureSets({latency(R"(, "missed": 1)")}));
    EXPECT_EQ(rowStarting(rows, "5 latency @100 fps, longest")->note,
              "1 of 30 steps never reached the picture");

    rows = buildReport(runsOf(healthyEntries()),
                       figureSets({R"({"label": "latency.443", "failed": "calibration never ended"})"}));
    const ReportRow* failed = rowStarting(rows, "5 latency @443 fps");
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->verdict, Verdict::Missing);
    EXPECT_EQ(failed->note, "calibration never ended");

    // Steps alone, without latencies or a stated failure, must not pass for a measurement.
    rows = buildReport(runsOf(healthyEntries()), figureSets({R"({"label": "latency.100", "steps": 30})"}));
    EXPECT_EQ(rowStarting(rows, "5 latency @100 fps")->note, "the latency measurement wrote no results");
}

TEST(ReportTable, InstrumentThreadsInTheOrderMeasured) {
    const FigureSets sets = figureSets({R"({"label": "instrument.100", "flight_s": 20,
        "process_cpu_ms_per_s": 114,
        "threads": [{"name": "talvorn", "role": "main", "cpu_ms_per_s": 8},
                    {"name": "reader", "cpu_ms_per_s": 92.5}],
        "vmrss_kib": 13248, "vmhwm_kib": 14336, "messages": 0, "exit_status": 0})"});
    const std::vector<ReportRow> rows = buildReport(runsOf(healthyEntries()), sets);
    const ReportRow* main = rowStarting(rows, "5 CPU @100 fps, thread talvorn (main)");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->value, "8.00");
    // 8 ms of CPU time in a second is 8/1000 of one core.
    EXPECT_EQ(main->ratio, "0.800 % of a core");
    EXPECT_EQ(rowStarting(rows, "5 CPU @100 fps, thread reader")->value, "92.5");
    // Both pointers lead into the same vector, so comparing them compares the places of the rows.
    EXPECT_LT(main, rowStarting(rows, "5 CPU @100 fps, thread reader"));
    EXPECT_EQ(rowStarting(rows, "5 CPU @100 fps, whole process")->value, "114");
    // Sizes arrive in KiB and are shown in MiB: 13248 / 1024 is 12.94, shown as 12.9, and 14336 /
    // 1024 is 14.0.
    EXPECT_EQ(rowStarting(rows, "5 memory @100 fps, resident")->value, "12.9");
    EXPECT_EQ(rowStarting(rows, "5 memory @100 fps, peak")->value, "14.0");
    EXPECT_EQ(rowStarting(rows, "5 fault reports @100 fps")->verdict, Verdict::Met);
}

// Memory is flat when the resident size at the end of the window is the one
// at its start, give or take a page table's worth.
TEST(ReportTable, MemoryGrowthOverTheWindow) {
    const struct {
        int startKiB;
        const char* value;
        Verdict verdict;
    } cases[] = {
        {13248, "0", Verdict::Met},
        {13300, "-0.0508", Verdict::Met},
        {13148, "0.0977", Verdict::Met},
        {13100, "0.145", Verdict::Missed},
    };
    // Growth is the end size less the start size in MiB: (13248 - 13148) / 1024 is 0.0977 and met,
    // (13248 - 13100) / 1024 is 0.145 and missed. Shrinking, as from 13300, counts as met.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.startKiB);
        const FigureSets sets =
            figureSets({R"({"label": "instrument.443", "flight_s": 20,
            "process_cpu_ms_per_s": 50, "threads": [], "vmrss_start_kib": )" +
                        std::to_string(c.startKiB) + R"(, "vmrss_kib": 13248, "vmhwm_kib": 14336})"});
        const std::vector<ReportRow> rows = buildReport(runsOf(healthyEntries()), sets);
        const ReportRow* growth = rowStarting(rows, "5 memory @443 fps, growth");
        ASSERT_NE(growth, nullptr);
        EXPECT_EQ(growth->value, c.value);
        EXPECT_EQ(growth->verdict, c.verdict);
    }
}

TEST(ReportGoals, EachGoalIsJudgedAtItsEdgeAsWritten) {
    struct Case {
        const char* figure;
        const char* rate;
        double value;
        double reference;
        bool met;
    };
    // Some limits include their edge and some do not. The reader's 1,000,000, the memory growth of
    // 0.1 and the 1.1 times idle still pass, while a median filter as slow as its reference, 1,000
    // us of drawing or 80.0 for the process at 100 frames/s do not. Dividing by 1024 is exact in
    // binary, so 102.4 / 1024.0 lands on the edge itself. Allocations must equal zero, so -1 fails
    // too.
    const Case cases[] = {
        {"reader pipeline", "", 1000000.0, 1.0, true},
        {"reader pipeline", "", 999999.0, 1.0, false},
        {"median filter", "", 99.0, 100.0, true},
        {"median filter", "", 100.0, 100.0, false},
        {"nmea parser against the baseline", "", 100.0, 100.0, false},
        {"draw frame", "", 1000.0, 1.0, false},
        {"memory growth", "", 102.4 / 1024.0, 1.0, true},
        {"memory growth", "", 102.5 / 1024.0, 1.0, false},
        {"hot path allocations", "", -1.0, 1.0, false},
        {"process cpu", "100", 79.9, 1.0, true},
        {"process cpu", "100", 80.0, 1.0, false},
        {"process cpu", "443", 89.9, 1.0, true},
        {"reader thread against idle", "", 1.1, 1.0, true},
    };
    for (const Case& c : cases) {
        const ReportGoal* goal = findGoal(c.figure, c.rate);
        ASSERT_NE(goal, nullptr) << c.figure;
        EXPECT_EQ(meetsGoal(*goal, c.value, c.reference), c.met) << c.figure << " " << c.value;
    }
    // Goals tied to a rate exist just for the rates listed; another rate gets nullptr, not the
    // nearest goal.
    EXPECT_EQ(findGoal("process cpu", "200"), nullptr);
    EXPECT_EQ(findGoal("no such figure"), nullptr);
}

TEST(ReportTable, NumbersKeepThreeSignificantFigures) {
    // The decimals must be chosen after rounding: 9.999 becomes 10.0, not 10.00, and 99.97 becomes
    // 100. From 1,000 up the whole part is kept in full with separators, so three figures are a
    // minimum there. -1234.5 rounds away from zero, where printf would give the even -1234.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0"},      {3346511.4, "3,346,511"}, {1000.0, "1,000"},     {999.6, "1,000"},
        {99.97, "100"},  {9.999, "10.0"},          {0.9996, "1.00"},      {275.4, "275"},
        {40.46, "40.5"}, {2.784, "2.78"},          {0.118, "0.118"},      {-1234.5, "-1,235"},
        {NAN, "n/a"},    {INFINITY, "n/a"},        {100000.0, "100,000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatNumber(c.value), c.text) << c.value;
    }
}

TEST(ReportTable, TextTableAlignsColumnsAndMarkdownEscapesBars) {
    std::vector<ReportRow> rows(2);
    rows[0].figure = "a";
    rows[0].value = "1";
    rows[0].unit = "\xC2\xB5s";  // two bytes, one column
    rows[1].figure = "  sub | row";
    rows[1].value = "1,000";
    rows[1].unit = "ms";
    const std::string text = formatText(rows);
    // Header, rule, two rows; the values end in one column.
    const std::size_t headerEnd = text.find('\n');
    const std::size_t ruleEnd = text.find('\n', headerEnd + 1);
    const std::size_t rowEnd = text.find('\n', ruleEnd + 1);
    const std::string row1 = text.substr(ruleEnd + 1, rowEnd - ruleEnd - 1);
    const std::string row2 = text.substr(rowEnd + 1, text.find('\n', rowEnd + 1) - rowEnd - 1);
    // Values are right-aligned: the lone 1 must stand under the last digit of 1,000, which is four
    // characters after its start. The two spaces in the search are the gap before the next column.
    EXPECT_EQ(row1.find("1  "), row2.find("1,000  ") + 4);

    const std::string markdown = formatMarkdown(rows);
    // The colon in the second cell right-aligns the value column.
    EXPECT_NE(markdown.find("|---|--:|---|---|---|---|---|\n"), std::string::npos);
    // An unescaped bar would open a new cell and shift the rest of the row. The figure's leading
    // spaces, which indent it in the text table, are dropped here.
    EXPECT_NE(markdown.find("| sub \\| row | 1,000 | ms |"), std::string::npos);
}

}  // namespace
}  // namespace talvorn
