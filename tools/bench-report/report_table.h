#pragma once

#include <rapidjson/document.h>

#include <string>
#include <string_view>
#include <vector>

#include "benchmark_results.h"

namespace talvorn {

// Benchmarks that stand for the figures, and the references they are set against;
// the goals are report_goals.h's table.
inline constexpr std::string_view readerPipelineBench = "ReaderPipelinePerFrame";
inline constexpr std::string_view medianFilterBench = "MedianFilterUpdate";
inline constexpr std::string_view medianReferenceBench = "NthElementMedianOfCopy";
inline constexpr std::string_view nmeaParserBench = "BM_ParseNmea";
inline constexpr std::string_view nmeaBaselineBench = "BM_LineSplittingBaseline";
inline constexpr std::string_view drawFrameBench = "BM_DrawFrameCairoAllReadouts";
inline constexpr std::string_view drawOperationByOperationBench = "BM_DrawFrameCairoOperationByOperation";
inline constexpr std::string_view minimalCairoBench = "BM_MinimalCairoSameOperations";
inline constexpr std::string_view nmeaByteWalkBench = "BM_ParseNmeaByteWalk";
inline constexpr std::string_view attitudeSteadyBench = "BM_UpdateAttitudeSteadyChangingHistory";
inline constexpr std::string_view attitudeManoeuvringBench = "BM_UpdateAttitudeManoeuvringChangingHistory";
inline constexpr std::string_view aidedSteadyBench = "BM_AidedEstimatorSteady";
inline constexpr std::string_view aidedManoeuvringBench = "BM_AidedEstimatorManoeuvring";
inline constexpr std::string_view updateAttitudeSteadyBench = "BM_UpdateAttitudeSteady";
inline constexpr std::string_view updateAttitudeManoeuvringBench = "BM_UpdateAttitudeManoeuvring";
inline constexpr std::string_view madgwickSteadyBench = "BM_MadgwickEulerSteady";
inline constexpr std::string_view madgwickManoeuvringBench = "BM_MadgwickEulerManoeuvring";
inline constexpr std::string_view efbTickBench = "BM_EfbTickFourTargets";

inline constexpr double linkLimitFramesPerS = 443.0;
inline constexpr double framePeriodUs = 100000.0;

enum class Verdict {
    Info,  // no goal
    Met,
    Missed,
    Missing,  // the measurement is absent from this run
};

struct ReportRow {
    std::string figure;
    std::string value;
    std::string unit;
    std::string reference;
    std::string ratio;
    std::string goal;
    Verdict verdict = Verdict::Info;
    std::string note;  // by how much a goal is missed, or why a figure is absent
};

// Measurements made outside the benchmark program: one JSON object each, from
// talvorn-probe or talvorn-latency, named by its "label" KIND.RATE (e.g.
// "instrument.100").
struct FigureSet {
    std::string kind;
    std::string rate;
    rapidjson::Document values;
};
using FigureSets = std::vector<FigureSet>;

// Appends the object in `text` to `sets`.
bool parseFigureSet(std::string_view text, FigureSets& sets, std::string& problem);

// Every figure of the report from one run: the benchmark figures with their
// references, allocations of every hot path, the remaining benchmarks, then
// the whole-instrument and latency measurements found in `figures`.
std::vector<ReportRow> buildReport(const std::vector<BenchmarkRun>& runs, const FigureSets& figures);

std::string formatText(const std::vector<ReportRow>& rows);
std::string formatMarkdown(const std::vector<ReportRow>& rows);

// The closing lines: how many goals are met, and each one missed or absent.
std::string formatSummary(const std::vector<ReportRow>& rows);

// Numbers as the table shows them: three significant figures, thousands
// grouped from 1,000 up, "n/a" for what is not a number.
std::string formatNumber(double value);

}  // namespace talvorn
