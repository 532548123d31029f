/*
 * Builds the report's rows from benchmark runs and figure sets, and renders them as aligned text,
 * markdown or a summary. The row builders share one pattern: look up the goal, find the run,
 * return a Missing row with a reason if it cannot be used, otherwise format the value, judge it
 * and note by how much it misses. buildReport calls them in the order the table is read. Both
 * table formats take their text from cells(), while formatSummary works on the verdicts and notes.
 */
#include "report_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "json_reader.h"
#include "report_goals.h"

namespace talvorn {
namespace {

// Rounds to a whole number and puts a comma between groups of three digits. `lead` is the length
// of the first group: 1234567 has 7 digits, so lead is 1 and commas go before indexes 1 and 4,
// giving "1,234,567".
std::string grouped(double value) {
    const double rounded = std::round(std::fabs(value));
    const std::string digits = fmt::format("{:.0f}", rounded);
    std::string out;
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Testing i >= lead first keeps the unsigned subtraction from wrapping around.
        if (i >= lead && (i - lead) % 3 == 0) {
            out += ',';
        }
        out += digits[i];
    }
    // The digits come from the absolute value, so the sign cannot upset the grouping and is put
    // back here.
    return value < 0.0 ? "-" + out : out;
}

// Leaves the verdict and note at their defaults; a caller with a goal sets them afterwards.
ReportRow makeRow(std::string figure, std::string value, std::string unit, std::string reference,
                  std::string ratio, std::string goal) {
    ReportRow row;
    row.figure = std::move(figure);
    row.value = std::move(value);
    row.unit = std::move(unit);
    row.reference = std::move(reference);
    row.ratio = std::move(ratio);
    row.goal = std::move(goal);
    return row;
}

// For counts that arrive as doubles: rounds to the nearest integer and prints it without commas or
// decimals.
std::string whole(double count) { return std::to_string(static_cast<long long>(std::llround(count))); }

std::string times(double ratio) { return formatNumber(ratio) + "x"; }

// Takes a fraction, not a percentage: 0.08 gives "8.00 %".
std::string percent(double fraction) { return formatNumber(fraction * 100.0) + " %"; }

// The reason goes into the note, which formatSummary prints. The Missing verdict also makes
// runReport return 1, so this is for figures that ought to be there, not for optional ones.
ReportRow missingRow(std::string figure, std::string unit, std::string goal, std::string why) {
    ReportRow row;
    row.figure = std::move(figure);
    row.value = "-";
    row.unit = std::move(unit);
    row.goal = std::move(goal);
    row.verdict = Verdict::Missing;
    row.note = std::move(why);
    return row;
}

std::string absentWhy(const BenchmarkRun* run, std::string_view name) {
    // A null run means the benchmark was not found; only a run that exists has an error text to
    // quote.
    if (run == nullptr) {
        return "benchmark " + std::string(name) + " is not in this run";
    }
    return "benchmark " + std::string(name) + " failed: " + run->error;
}

// The goal of a figure the report always judges.
const ReportGoal& goalOf(std::string_view figure, std::string_view rate = {}) {
    // Dereferences without a check, so the name must have a row in reportGoals that fits the rate.
    // "process cpu" has rows for two rates only and is therefore looked up with findGoal directly.
    return *findGoal(figure, rate);
}

std::string shown(const ReportGoal& goal) { return std::string(goal.shown); }

// With the default reference of 1 the goal is taken as it stands. A NaN value comes out as Missed.
Verdict judge(const ReportGoal& goal, double value, double reference = 1.0) {
    return meetsGoal(goal, value, reference) ? Verdict::Met : Verdict::Missed;
}

// The null check must come first; callers dereference the run once this has returned true.
bool usable(const BenchmarkRun* run) { return run != nullptr && run->error.empty(); }

// Prefers the rate the benchmark reported itself and otherwise derives it from the time per
// iteration: 500 ns gives 2,000,000 per second. Without a positive time the result is NaN, which
// prints as "n/a" and meets no goal.
double perSecond(const BenchmarkRun& run, std::string_view counter) {
    double value = 0.0;
    if (findCounter(run, counter, value)) {
        return value;
    }
    return run.realTimeNs > 0.0 ? 1e9 / run.realTimeNs : NAN;
}

ReportRow readerRow(const std::vector<BenchmarkRun>& runs) {
    const std::string figure = "1 reader pipeline, per frame";
    const ReportGoal& target = goalOf("reader pipeline");
    const std::string goal = shown(target);
    const BenchmarkRun* run = representativeRun(runs, readerPipelineBench);
    if (!usable(run)) {
        return missingRow(figure, "frames/s", goal, absentWhy(run, readerPipelineBench));
    }
    const double framesPerS = perSecond(*run, "items_per_second");
    // The reference is a constant link limit rather than a benchmark, so the ratio tells how many
    // times over the pipeline could keep up with the link.
    ReportRow row = makeRow(figure, formatNumber(framesPerS), "frames/s", "link limit: 443 frames/s",
                            times(framesPerS / linkLimitFramesPerS) + " headroom", goal);
    row.verdict = judge(target, framesPerS);
    if (row.verdict == Verdict::Missed) {
        row.note = "short by " + formatNumber(target.goal - framesPerS) + " frames/s";
    }
    return row;
}

// Needs two runs, the filter and its reference; the row is Missing if either is absent or failed,
// and the reason names that one.
ReportRow medianRow(const std::vector<BenchmarkRun>& runs) {
    const std::string figure = "2 MedianFilter::update";
    const ReportGoal& target = goalOf("median filter");
    const std::string goal = shown(target);
    const BenchmarkRun* run = representativeRun(runs, medianFilterBench);
    const BenchmarkRun* reference = representativeRun(runs, medianReferenceBench);
    if (!usable(run)) {
        return missingRow(figure, "ns/call", goal, absentWhy(run, medianFilterBench));
    }
    if (!usable(reference)) {
        return missingRow(figure, "ns/call", goal, absentWhy(reference, medianReferenceBench));
    }
    const double ns = run->realTimeNs;
    const double referenceNs = reference->realTimeNs;
    // The ratio is shown as reference over own time, so larger is better, while the goal is judged
    // on the times themselves. With 50 ns against 200 ns the row says "4.00x faster" and the goal
    // of 1.0 is met because 50 < 200.
    ReportRow row = makeRow(figure, formatNumber(ns), "ns/call",
                            "nth_element on a copy: " + formatNumber(referenceNs) + " ns",
                            times(referenceNs / ns) + " faster", goal);
    row.verdict = judge(target, ns, referenceNs);
    if (row.verdict == Verdict::Missed) {
        row.note = "slower than the reference by " + formatNumber(ns - referenceNs) + " ns/call";
    }
    return row;
}

// One row judged by two goals: an absolute rate and a strictly higher rate than the baseline's.
// Both must hold for the row to be Met.
ReportRow nmeaRow(const std::vector<BenchmarkRun>& runs) {
    const std::string figure = "3 parseNmea, receiver log";
    const ReportGoal& target = goalOf("nmea parser");
    const ReportGoal& againstBaseline = goalOf("nmea parser against the baseline");
    const std::string goal = shown(target);
    const BenchmarkRun* run = representativeRun(runs, nmeaParserBench);
    const BenchmarkRun* baseline = representativeRun(runs, nmeaBaselineBench);
    double bytesPerS = 0.0;
    double baselineBytesPerS = 0.0;
    // findCounter also fills in the rate, and runs only when usable() has ruled out a null run.
    if (!usable(run) || !findCounter(*run, "bytes_per_second", bytesPerS)) {
        return missingRow(figure, "MB/s", goal, absentWhy(run, nmeaParserBench));
    }
    if (!usable(baseline) || !findCounter(*baseline, "bytes_per_second", baselineBytesPerS)) {
        return missingRow(figure, "MB/s", goal, absentWhy(baseline, nmeaBaselineBench));
    }
    // Megabytes here are 1,000,000 bytes, the same scale as the goal's 100 MB/s.
    const double mbPerS = bytesPerS / 1e6;
    const double baselineMBPerS = baselineBytesPerS / 1e6;
    ReportRow row = makeRow(figure, formatNumber(mbPerS), "MB/s",
                            "string-splitting baseline: " + formatNumber(baselineMBPerS) + " MB/s",
                            times(mbPerS / baselineMBPerS) + " faster", goal);
    // Collects a reason for each goal that fails, joined by "; ". An empty text afterwards means
    // both were met, which decides the verdict. At 150 MB/s against a baseline of 60 it stays
    // empty and the ratio reads "2.50x faster".
    std::string shortfall;
    if (!meetsGoal(target, mbPerS)) {
        shortfall = "short of " + formatNumber(target.goal) + " MB/s by " +
                    formatNumber(target.goal - mbPerS) + " MB/s";
    }
    if (!meetsGoal(againstBaseline, mbPerS, baselineMBPerS)) {
        shortfall += (shortfall.empty() ? "" : "; ") + std::string("not faster than the baseline");
    }
    row.verdict = shortfall.empty() ? Verdict::Met : Verdict::Missed;
    row.note = shortfall;
    return row;
}

ReportRow drawRow(const std::vector<BenchmarkRun>& runs) {
    const std::string figure = "4 drawFrame, cairo, all readouts";
    const ReportGoal& target = goalOf("draw frame");
    const std::string goal = shown(target);
    const BenchmarkRun* run = representativeRun(runs, drawFrameBench);
    if (!usable(run)) {
        return missingRow(figure, "us/frame", goal, absentWhy(run, drawFrameBench));
    }
    // Run times are in nanoseconds and the goal is in microseconds: 450,000 ns become 450 us,
    // under the limit of 1,000. The percentage of the frame period is for information and is not
    // judged.
    const double us = run->realTimeNs / 1e3;
    ReportRow row = makeRow(figure, formatNumber(us), "us/frame", "frame period: 100,000 us",
                            percent(us / framePeriodUs) + " of the period", goal);
    row.verdict = judge(target, us);
    if (row.verdict == Verdict::Missed) {
        row.note = "over by " + formatNumber(us - target.goal) + " us/frame";
    }
    return row;
}

// Only in builds that have the EFB output; absent, the row is left out.
void addEfbRow(const std::vector<BenchmarkRun>& runs, std::vector<ReportRow>& rows) {
    const std::string figure = "6 EFB output tick, 4 targets";
    const ReportGoal& target = goalOf("efb tick");
    const std::string goal = shown(target);
    const BenchmarkRun* run = representativeRun(runs, efbTickBench);
    if (run == nullptr) {
        return;
    }
    // The benchmark exists in this build but failed, so unlike an absent one it does get a row.
    if (!usable(run)) {
        rows.push_back(missingRow(figure, "us/tick", goal, absentWhy(run, efbTickBench)));
        return;
    }
    const double us = run->realTimeNs / 1e3;
    ReportRow row = makeRow(figure, formatNumber(us), "us/tick", "tick period: 100,000 us",
                            percent(us / framePeriodUs) + " of the period", goal);
    row.verdict = judge(target, us);
    if (row.verdict == Verdict::Missed) {
        row.note = "over by " + formatNumber(us - target.goal) + " us/tick";
    }
    rows.push_back(row);
}

// These benchmarks exist to be compared against. addAllocationRows and addOtherBenchmarks skip
// them, so a new reference has to be added here too, or it gets a row of its own and its
// allocations are held to the goal of zero.
bool isReference(std::string_view name) {
    return name == medianReferenceBench || name == nmeaBaselineBench || name == nmeaByteWalkBench ||
           name == minimalCairoBench || name == drawOperationByOperationBench ||
           name == madgwickSteadyBench || name == madgwickManoeuvringBench;
}

// One benchmark against its reference in the same run, by time per call,
// judged by the goal called goalName (none when empty).
ReportRow againstReference(const std::vector<BenchmarkRun>& runs, const std::string& figure,
                           std::string_view name, std::string_view referenceName,
                           const std::string& referenceLabel, double scale, const std::string& unit,
                           std::string_view goalName) {
    // goalOf must find a row for a name that is not empty. Without a name the target stays null,
    // the goal column shows "-" and no verdict is set.
    const ReportGoal* target = goalName.empty() ? nullptr : &goalOf(goalName);
    const std::string goal = target != nullptr ? shown(*target) : "-";
    const BenchmarkRun* run = representativeRun(runs, name);
    const BenchmarkRun* reference = representativeRun(runs, referenceName);
    if (!usable(run)) {
        return missingRow(figure, unit, goal, absentWhy(run, name));
    }
    if (!usable(reference)) {
        return missingRow(figure, unit, goal, absentWhy(reference, referenceName));
    }
    // `scale` converts nanoseconds to `unit`: 1e3 for microseconds, 1.0 to leave them. Both values
    // are divided by it, so it cancels out in the ratio.
    const double value = run->realTimeNs / scale;
    const double referenceValue = reference->realTimeNs / scale;
    const double ratio = value / referenceValue;
    ReportRow row = makeRow(figure, formatNumber(value), unit,
                            referenceLabel + ": " + formatNumber(referenceValue) + " " + unit,
                            times(ratio) + " its time", goal);
    if (target != nullptr) {
        // The ratio itself is judged, so no reference is passed and the goal is the largest
        // multiple allowed. 1,100 ns against 1,000 ns gives 1.1, which meets a goal of at most
        // 1.2.
        row.verdict = judge(*target, ratio);
        if (row.verdict == Verdict::Missed) {
            row.note = times(ratio) + " the reference's time, goal " + times(target->goal);
        }
    }
    return row;
}

// A pair whose reference is not in the run at all comes from a benchmark
// program without it: no row, rather than a missing one.
void addReferenceRows(const std::vector<BenchmarkRun>& runs, std::vector<ReportRow>& rows) {
    // The row is already built when this is called; it is only dropped here if no run has the
    // given name. A reference that is present but failed passes the test, and its row stays in the
    // report as Missing.
    const auto push = [&](ReportRow row, std::string_view referenceName) {
        if (representativeRun(runs, referenceName) != nullptr) {
            rows.push_back(std::move(row));
        }
    };
    push(
        againstReference(runs, "3 parseNmea against the byte-by-byte walk", nmeaParserBench,
                         nmeaByteWalkBench, "byte walk", 1e3, "us/call", "nmea parser against the byte walk"),
        nmeaByteWalkBench);
    push(againstReference(runs, "4 drawFrame against a minimal cairo program", drawFrameBench,
                          minimalCairoBench, "minimal cairo, same operations", 1e3, "us/frame",
                          "draw frame against minimal cairo"),
         minimalCairoBench);
    // The empty goal name makes this a comparison for information only.
    push(againstReference(runs, "4 drawFrame against every operation on its own", drawFrameBench,
                          drawOperationByOperationBench, "operation by operation", 1e3, "us/frame", ""),
         drawOperationByOperationBench);
    push(againstReference(runs, "8 updateAttitude, steady", attitudeSteadyBench, madgwickSteadyBench,
                          "Madgwick + Euler", 1.0, "ns/call", "attitude steady against Madgwick"),
         madgwickSteadyBench);
    push(againstReference(runs, "8 updateAttitude, manoeuvring", attitudeManoeuvringBench,
                          madgwickManoeuvringBench, "Madgwick + Euler", 1.0, "ns/call",
                          "attitude manoeuvring against Madgwick"),
         madgwickManoeuvringBench);
    // The live estimator, timing the frames' arrival, against the specified one.
    push(againstReference(runs, "8 aided estimator, steady", aidedSteadyBench, updateAttitudeSteadyBench,
                          "updateAttitude", 1.0, "ns/call", "aided estimator against updateAttitude"),
         aidedSteadyBench);
    // As in the steady pair above, the name tested is the aided benchmark, not its reference. A
    // program without the aided estimator gets no row, while one that has it but lacks the
    // updateAttitude reference gets a Missing row.
    push(againstReference(runs, "8 aided estimator, manoeuvring", aidedManoeuvringBench,
                          updateAttitudeManoeuvringBench, "updateAttitude", 1.0, "ns/call",
                          "aided estimator against updateAttitude"),
         aidedManoeuvringBench);
}

// A substring test, so a counter with "alloc" anywhere in its name is judged as an allocation
// count.
bool isAllocationCounter(std::string_view name) { return name.find("alloc") != std::string_view::npos; }

// One row for each allocation counter of each usable benchmark, all held to the same goal of
// exactly zero. A benchmark without such a counter adds nothing.
void addAllocationRows(const std::vector<BenchmarkRun>& runs, std::vector<ReportRow>& rows) {
    const ReportGoal& target = goalOf("hot path allocations");
    for (const std::string& name : benchmarkNames(runs)) {
        const BenchmarkRun* run = representativeRun(runs, name);
        // Failed runs are passed over without a Missing row, since the rows for the benchmark's
        // time report the failure.
        if (isReference(name) || !usable(run)) {
            continue;
        }
        for (const auto& [counter, value] : run->counters) {
            if (!isAllocationCounter(counter)) {
                continue;
            }
            // The counter's own name serves as the unit. The leading spaces mark a sub-row;
            // formatMarkdown and formatSummary strip them.
            ReportRow row =
                makeRow("  allocations, " + name, formatNumber(value), counter, "-", "-", shown(target));
            row.verdict = judge(target, value);
            if (row.verdict == Verdict::Missed) {
                row.note = "allocates " + formatNumber(value) + " " + counter;
            }
            rows.push_back(row);
        }
    }
}

// Picks the largest unit that leaves the number at 1 or above and returns the unit's name:
// 2,500,000 ns become 2.5 with "ms/iteration", 1,500 ns become 1.5 with "us/iteration", and 999 ns
// stay as they are.
std::string timeUnitOf(double ns, double& scaled) {
    if (ns >= 1e6) {
        scaled = ns / 1e6;
        return "ms/iteration";
    }
    if (ns >= 1e3) {
        scaled = ns / 1e3;
        return "us/iteration";
    }
    scaled = ns;
    return "ns/iteration";
}

// Gives the remaining benchmarks a plain time row without a goal. The names skipped are those with
// a numbered row of their own and the references. A benchmark that is only the measured side of a
// pair, such as attitudeSteadyBench, is not skipped, so its time is listed here as well.
void addOtherBenchmarks(const std::vector<BenchmarkRun>& runs, std::vector<ReportRow>& rows) {
    for (const std::string& name : benchmarkNames(runs)) {
        if (name == readerPipelineBench || name == medianFilterBench || name == nmeaParserBench ||
            name == drawFrameBench || name == efbTickBench || isReference(name)) {
            continue;
        }
        const BenchmarkRun* run = representativeRun(runs, name);
        if (run == nullptr) {
            continue;
        }
        // A failure counts as missing even though the benchmark has no goal, so it still affects
        // the exit status.
        if (!run->error.empty()) {
            rows.push_back(missingRow("  " + name, "-", "-", absentWhy(run, name)));
            continue;
        }
        double scaled = 0.0;
        const std::string unit = timeUnitOf(run->realTimeNs, scaled);
        rows.push_back(makeRow("  " + name, formatNumber(scaled), unit, "-", "-", "-"));
    }
}

bool numberOf(const FigureSet& set, std::string_view key, double& value) {
    return numberMember(set.values, key, value);
}

std::string textOf(const FigureSet& set, std::string_view key) { return textMember(set.values, key); }

// Turns one talvorn-probe object into rows. Apart from a reported failure, which replaces all the
// other rows, each figure is optional and its row is left out when the key is absent.
void addInstrumentRows(const FigureSet& group, std::vector<ReportRow>& rows) {
    const std::string at = " @" + group.rate + " fps";
    if (const std::string failure = textOf(group, "failed"); !failure.empty()) {
        rows.push_back(missingRow("5 instrument" + at, "-", "-", failure));
        return;
    }
    double flightS = 0.0;
    // The result is ignored on purpose: an absent flight_s leaves 0, and the row at the end is
    // then skipped.
    numberOf(group, "flight_s", flightS);
    if (const rapidjson::Value* threads = findMember(group.values, "threads");
        threads != nullptr && threads->IsArray()) {
        for (const rapidjson::Value& thread : threads->GetArray()) {
            double msPerS = 0.0;
            // An entry without a processor time is skipped rather than shown as zero.
            if (!numberMember(thread, "cpu_ms_per_s", msPerS)) {
                continue;
            }
            // The role follows in brackets if the probe wrote one: a thread "reader" with the role
            // "SCHED_FIFO 99" becomes "reader (SCHED_FIFO 99)".
            std::string label = textMember(thread, "name");
            if (const std::string role = textMember(thread, "role"); !role.empty()) {
                label += " (" + role + ")";
            }
            // One core supplies 1,000 ms of processor time per second, so 25 ms/s is shown as
            // "2.50 % of a core".
            rows.push_back(makeRow("5 CPU" + at + ", thread " + label, formatNumber(msPerS), "ms/s",
                                   "one core: 1,000 ms/s", percent(msPerS / 1000.0) + " of a core", "-"));
        }
    }
    double totalMsPerS = 0.0;
    if (numberOf(group, "process_cpu_ms_per_s", totalMsPerS)) {
        // Goals exist only for the rates 100 and 443. At another rate the pointer is null and the
        // row is printed without a goal or verdict. At rate 100, a value of 85 is noted as "over
        // by 5.00 ms/s".
        const ReportGoal* target = findGoal("process cpu", group.rate);
        ReportRow row = makeRow("5 CPU" + at + ", whole process", formatNumber(totalMsPerS), "ms/s",
                                "one core: 1,000 ms/s", percent(totalMsPerS / 1000.0) + " of a core",
                                target != nullptr ? shown(*target) : "-");
        if (target != nullptr) {
            row.verdict = judge(*target, totalMsPerS);
            if (row.verdict == Verdict::Missed) {
                row.note = "over by " + formatNumber(totalMsPerS - target->goal) + " ms/s";
            }
        }
        rows.push_back(row);
    }
    double messages = 0.0;
    if (numberOf(group, "messages", messages)) {
        const ReportGoal& target = goalOf("fault reports");
        ReportRow row =
            makeRow("5 fault reports" + at, formatNumber(messages), "boxes", "-", "-", shown(target));
        row.verdict = judge(target, messages);
        // The count must be zero, so a single message is enough to miss; the note quotes the first
        // one.
        if (row.verdict == Verdict::Missed) {
            row.note = "the instrument reported " + textOf(group, "first_message");
        }
        rows.push_back(row);
    }
    // Stays 0 when the key is absent, which the growth row below tests before it subtracts.
    double rssKiB = 0.0;
    if (numberOf(group, "vmrss_kib", rssKiB)) {
        rows.push_back(makeRow("5 memory" + at + ", resident (VmRSS)", formatNumber(rssKiB / 1024.0), "MiB",
                               "-", "-", "-"));
    }
    // Flat: what is resident at the end of the window was resident at its start.
    double startKiB = 0.0;
    if (numberOf(group, "vmrss_start_kib", startKiB) && rssKiB > 0.0) {
        const ReportGoal& target = goalOf("memory growth");
        // The goal of 0.1 MiB equals 102.4 KiB, so growth of 102 KiB is met and 103 KiB is not.
        // Memory that shrank gives a negative growth, which meets the goal too.
        const double growthMiB = (rssKiB - startKiB) / 1024.0;
        ReportRow row =
            makeRow("5 memory" + at + ", growth over the window", formatNumber(growthMiB), "MiB",
                    "at the start: " + formatNumber(startKiB / 1024.0) + " MiB", "-", shown(target));
        row.verdict = judge(target, growthMiB);
        rows.push_back(row);
    }
    double hwmKiB = 0.0;
    if (numberOf(group, "vmhwm_kib", hwmKiB)) {
        rows.push_back(
            makeRow("5 memory" + at + ", peak (VmHWM)", formatNumber(hwmKiB / 1024.0), "MiB", "-", "-", "-"));
    }
    if (flightS > 0.0) {
        rows.push_back(makeRow("5 flight measured" + at, formatNumber(flightS), "s", "-", "-", "-"));
    }
}

// The reader thread alone on a pseudo-terminal: streaming against idle.
void addReaderRows(const FigureSet& group, std::vector<ReportRow>& rows) {
    const std::string figure = "7 reader thread CPU @" + group.rate + " fps";
    const ReportGoal& target = goalOf("reader thread against idle");
    const std::string goal = shown(target);
    double idlePercent = 0.0;
    double streamPercent = 0.0;
    // All three conditions must be ruled out before the division below; an idle share of zero
    // would leave no meaningful ratio.
    if (!numberOf(group, "idle_percent", idlePercent) || !numberOf(group, "stream_percent", streamPercent) ||
        idlePercent <= 0.0) {
        rows.push_back(missingRow(figure, "% of a core", goal, "talvorn-reader-cpu wrote no results"));
        return;
    }
    // An idle share of 2.0 % and a streaming share of 2.1 % give 1.05, within the goal of 1.1
    // times idle.
    const double ratio = streamPercent / idlePercent;
    ReportRow row = makeRow(figure, formatNumber(streamPercent), "% of a core",
                            "idle: " + formatNumber(idlePercent) + " %", times(ratio) + " idle", goal);
    row.verdict = judge(target, ratio);
    if (row.verdict == Verdict::Missed) {
        row.note = times(ratio) + " idle";
    }
    rows.push_back(row);
}

// Turns one latency object into rows for the median, the 95th percentile and the longest step,
// followed by drawing time and allocation counts. Only the "longest" row carries the latency
// verdict.
void addLatencyRows(const FigureSet& group, std::vector<ReportRow>& rows) {
    const std::string prefix = "5 latency @" + group.rate + " fps";
    const ReportGoal& target = goalOf("latency steps late or lost");
    const std::string goal = shown(target);
    if (const std::string failure = textOf(group, "failed"); !failure.empty()) {
        rows.push_back(missingRow(prefix, "ms", goal, failure));
        return;
    }
    double steps = 0.0;
    double missed = 0.0;
    double medianMs = 0.0;
    double p95Ms = 0.0;
    double maxMs = 0.0;
    double drawMedianUs = 0.0;
    double drawMaxUs = 0.0;
    double overGoal = 0.0;
    double worstOverMs = 0.0;
    // These four figures are required; without any one of them the whole group becomes a single
    // Missing row. The figures read after this are optional and stay at 0 when absent.
    if (!numberOf(group, "steps", steps) || !numberOf(group, "median_ms", medianMs) ||
        !numberOf(group, "max_ms", maxMs) || !numberOf(group, "draw_max_us", drawMaxUs)) {
        rows.push_back(missingRow(prefix, "ms", goal, "the latency measurement wrote no results"));
        return;
    }
    numberOf(group, "missed", missed);
    numberOf(group, "p95_ms", p95Ms);
    numberOf(group, "draw_median_us", drawMedianUs);
    numberOf(group, "over_goal", overGoal);
    numberOf(group, "worst_over_ms", worstOverMs);

    const double tickMs = 100.0;
    // A step can wait a full tick before it is drawn, so the reference is the tick plus the
    // drawing time, converted from microseconds. A median drawing time of 800 us gives 100.8 ms,
    // and a median latency of 50.4 ms is then shown as "50.0 %".
    const double medianReference = tickMs + drawMedianUs / 1e3;
    const double maxReference = tickMs + drawMaxUs / 1e3;
    const std::string stepsText = " of " + whole(steps);
    rows.push_back(makeRow(prefix + ", median" + stepsText, formatNumber(medianMs), "ms",
                           "tick + drawing: " + fmt::format("{:.1f}", medianReference) + " ms",
                           percent(medianMs / medianReference) + "", "-"));
    rows.push_back(makeRow(prefix + ", 95th percentile", formatNumber(p95Ms), "ms",
                           "tick + longest drawing: " + fmt::format("{:.1f}", maxReference) + " ms",
                           percent(p95Ms / maxReference) + "", "-"));
    ReportRow worst = makeRow(prefix + ", longest", formatNumber(maxMs), "ms",
                              "tick + longest drawing: " + fmt::format("{:.1f}", maxReference) + " ms",
                              percent(maxMs / maxReference) + "", goal);
    // The verdict rests on the counts of lost and late steps, both of which must be zero, and not
    // on maxMs. Lost steps are tested first: with 3 lost and 2 late, the note speaks only of the
    // 3.
    if (!meetsGoal(target, missed)) {
        worst.verdict = Verdict::Missed;
        worst.note = whole(missed) + " of " + whole(steps) + " steps never reached the picture";
    } else if (!meetsGoal(target, overGoal)) {
        worst.verdict = Verdict::Missed;
        worst.note = whole(overGoal) + " of " + whole(steps) + " steps over by up to " +
                     formatNumber(worstOverMs) + " ms";
    } else {
        worst.verdict = Verdict::Met;
    }
    rows.push_back(worst);
    rows.push_back(makeRow("5 drawing in the instrument @" + group.rate + " fps, median",
                           formatNumber(drawMedianUs), "us/frame", "-", "-", "-"));
    double uiAllocations = 0.0;
    // The allocation figures are optional; their rows appear only when the measurement wrote them.
    if (numberOf(group, "ui_allocs_per_picture", uiAllocations)) {
        const ReportGoal& allocationGoal = goalOf("drawing allocations");
        ReportRow row = makeRow("  malloc calls @" + group.rate + " fps, drawFrame with cairo",
                                formatNumber(uiAllocations), "allocs/frame", "-", "-", shown(allocationGoal));
        row.verdict = judge(allocationGoal, uiAllocations);
        if (row.verdict == Verdict::Missed) {
            row.note = "the drawing thread allocates " + formatNumber(uiAllocations) + " times per frame";
        }
        rows.push_back(row);
    }
    double readerAllocations = 0.0;
    if (numberOf(group, "reader_allocs_per_frame", readerAllocations)) {
        const ReportGoal& allocationGoal = goalOf("reader allocations");
        ReportRow row =
            makeRow("  malloc calls @" + group.rate + " fps, reader thread", formatNumber(readerAllocations),
                    "allocs/frame", "-", "-", shown(allocationGoal));
        row.verdict = judge(allocationGoal, readerAllocations);
        if (row.verdict == Verdict::Missed) {
            row.note = "the reader thread allocates " + formatNumber(readerAllocations) + " times per frame";
        }
        rows.push_back(row);
    }
}

// Counts characters instead of bytes in UTF-8 text. Continuation bytes have the form 10xxxxxx and
// are skipped, so a two-byte letter such as "é" counts as one column.
std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (const char ch : text) {
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) {
            ++width;
        }
    }
    return width;
}

// Info has no word of its own and falls out of the switch to "-". There is no default case, which
// lets a compiler warn when a new verdict is not handled.
const char* verdictText(Verdict verdict) {
    switch (verdict) {
        case Verdict::Met:
            return "met";
        case Verdict::Missed:
            return "NOT MET";
        case Verdict::Missing:
            return "MISSING";
        case Verdict::Info:
            break;
    }
    return "-";
}

// Row 0 is the heading, so the table is never empty and formatText may call front() on it. The
// markdown separator is written out for these seven columns and has to change with them.
std::vector<std::vector<std::string>> cells(const std::vector<ReportRow>& rows) {
    std::vector<std::vector<std::string>> table;
    table.push_back({"figure", "value", "unit", "reference, same run", "ratio", "goal", "status"});
    for (const ReportRow& row : rows) {
        table.push_back(
            {row.figure, row.value, row.unit, row.reference, row.ratio, row.goal, verdictText(row.verdict)});
    }
    return table;
}

}  // namespace

// Prints about three significant digits at any size, with values from a thousand up as grouped
// whole numbers. NaN and infinity, which the inputs may contain, become "n/a".
std::string formatNumber(double value) {
    if (!std::isfinite(value)) {
        return "n/a";
    }
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0) {
        return "0";
    }
    // Thresholds sit where rounding would carry into the next decade.
    if (magnitude >= 999.5) {
        return grouped(value);
    }
    // 99.96 is printed as "100" here; with one decimal it would round up to "100.0" and show a
    // digit too many.
    if (magnitude >= 99.95) {
        return fmt::format("{:.0f}", value);
    }
    if (magnitude >= 9.995) {
        return fmt::format("{:.1f}", value);
    }
    if (magnitude >= 0.9995) {
        return fmt::format("{:.2f}", value);
    }
    // The # keeps trailing zeros, so 0.5 prints as "0.500" and lines up in precision with the
    // branches above.
    return fmt::format("{:#.3g}", value);
}

// Adds the set to `sets` only after every check has passed, so a failure leaves the list as it
// was. The kind is not checked: a set of a kind buildReport does not look for is accepted and
// yields no rows.
bool parseFigureSet(std::string_view text, FigureSets& sets, std::string& problem) {
    FigureSet set;
    if (!parseJson(text, set.values, problem)) {
        problem = "not JSON: " + problem;
        return false;
    }
    if (!set.values.IsObject()) {
        problem = "no JSON object";
        return false;
    }
    const std::string label = textMember(set.values, "label");
    // Splits at the first dot: "instrument.100" gives the kind "instrument" and the rate "100".
    // Any further dots stay in the rate. A dot at the start or end would leave one part empty and
    // is refused.
    const std::size_t dot = label.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == label.size()) {
        problem = "no \"label\" of the form KIND.RATE";
        return false;
    }
    set.kind = label.substr(0, dot);
    set.rate = label.substr(dot + 1);
    // Moved because a RapidJSON document cannot be copied; `set` must not be used after this.
    sets.push_back(std::move(set));
    return true;
}

// The order of the calls is the order of the table. The first four rows are always present, if
// only as Missing; the others depend on what was measured.
std::vector<ReportRow> buildReport(const std::vector<BenchmarkRun>& runs, const FigureSets& figures) {
    std::vector<ReportRow> rows;
    rows.push_back(readerRow(runs));
    rows.push_back(medianRow(runs));
    rows.push_back(nmeaRow(runs));
    rows.push_back(drawRow(runs));
    addReferenceRows(runs, rows);
    addEfbRow(runs, rows);
    addAllocationRows(runs, rows);
    addOtherBenchmarks(runs, rows);
    // One pass per kind groups the rows as instrument, latency, reader, whatever order the files
    // were given in. Within a kind, the order of the files is kept.
    for (const FigureSet& group : figures) {
        if (group.kind == "instrument") {
            addInstrumentRows(group, rows);
        }
    }
    for (const FigureSet& group : figures) {
        if (group.kind == "latency") {
            addLatencyRows(group, rows);
        }
    }
    for (const FigureSet& group : figures) {
        if (group.kind == "reader") {
            addReaderRows(group, rows);
        }
    }
    return rows;
}

std::string formatText(const std::vector<ReportRow>& rows) {
    const std::vector<std::vector<std::string>> table = cells(rows);
    // The heading is measured along with the data, so a column is never narrower than its title.
    std::vector<std::size_t> widths(table.front().size(), 0);
    for (const auto& line : table) {
        for (std::size_t i = 0; i < line.size(); ++i) {
            widths[i] = std::max(widths[i], displayWidth(line[i]));
        }
    }
    std::string out;
    for (std::size_t r = 0; r < table.size(); ++r) {
        std::string line;
        for (std::size_t i = 0; i < table[r].size(); ++i) {
            // Values line up on the right, words on the left; fmt counts a
            // character as one column however many bytes it takes.
            const std::string& cell = table[r][i];
            line += i == 1 ? fmt::format("{:>{}}", cell, widths[i]) : fmt::format("{:<{}}", cell, widths[i]);
            if (i + 1 < table[r].size()) {
                line += "  ";
            }
        }
        // Padding in the last columns would leave spaces at the end of the line.
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out += line + "\n";
        if (r == 0) {
            // Sums the widths with a gap of 2 after each, then takes off the gap after the last
            // column. Widths of 10 and 5 give 12 + 7 - 2 = 17 dashes.
            std::size_t total = 0;
            for (const std::size_t width : widths) {
                total += width + 2;
            }
            out += fmt::format("{:-<{}}\n", "", total - 2);
        }
    }
    return out;
}

std::string formatMarkdown(const std::vector<ReportRow>& rows) {
    const std::vector<std::vector<std::string>> table = cells(rows);
    std::string out;
    for (std::size_t r = 0; r < table.size(); ++r) {
        out += "|";
        for (std::size_t i = 0; i < table[r].size(); ++i) {
            std::string cell = table[r][i];
            // Leading spaces mark sub-rows in the text table; markdown would drop them.
            while (!cell.empty() && cell.front() == ' ') {
                cell.erase(0, 1);
            }
            // A bare pipe would end the cell, so it gets a backslash. The search resumes two
            // characters on, past the backslash and the pipe; from `at` it would find the same
            // pipe again without end. In "a|b" the pipe moves from index 1 to 2 and the search
            // goes on at 3.
            for (std::size_t at = cell.find('|'); at != std::string::npos; at = cell.find('|', at + 2)) {
                cell.replace(at, 1, "\\|");
            }
            out += " " + cell + " |";
        }
        out += "\n";
        if (r == 0) {
            // Markdown needs this line right after the heading; "--:" aligns the value column to
            // the right, as in the text table.
            out += "|---|--:|---|---|---|---|---|\n";
        }
    }
    return out;
}

// Counts the verdicts and lists each missed or missing figure with its note, in table order. The
// counts come first, so the details are gathered in a separate string until the loop is done.
std::string formatSummary(const std::vector<ReportRow>& rows) {
    int met = 0;
    int missed = 0;
    int missing = 0;
    std::string details;
    for (const ReportRow& row : rows) {
        std::string figure = row.figure;
        while (!figure.empty() && figure.front() == ' ') {
            figure.erase(0, 1);
        }
        switch (row.verdict) {
            case Verdict::Met:
                ++met;
                break;
            case Verdict::Missed:
                ++missed;
                details += "  not met: " + figure + ": " + row.note + "\n";
                break;
            case Verdict::Missing:
                ++missing;
                details += "  missing: " + figure + ": " + row.note + "\n";
                break;
            // Rows without a verdict are for information and appear in none of the counts.
            case Verdict::Info:
                break;
        }
    }
    return "goals: " + std::to_string(met) + " met, " + std::to_string(missed) + " not met, " +
           std::to_string(missing) + " missing\n" + details;
}

}  // namespace talvorn
