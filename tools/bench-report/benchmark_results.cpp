/*
 * Turns a parsed Google Benchmark JSON report into BenchmarkRun entries and answers lookups on
 * them. readBenchmarkRuns does the conversion, bringing times to nanoseconds and sorting numeric
 * members into known fields and counters. The other functions only search the resulting vector,
 * telling plain runs from aggregates by whether the aggregate text is empty.
 */
#include "benchmark_results.h"

namespace talvorn {
namespace {

// Members every entry has; all other numbers are counters.
bool isBookkeeping(std::string_view name) {
    // Matched exactly. A numeric member missing from this list ends up among the counters, as
    // items_per_second is meant to.
    static constexpr std::string_view names[] = {"family_index", "per_family_instance_index",
                                                 "repetitions",  "repetition_index",
                                                 "threads",      "iterations",
                                                 "real_time",    "cpu_time"};
    for (const std::string_view known : names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

// Sets the multiplier that brings a time in this unit to nanoseconds: 2.5 us becomes 2.5 * 1e3 =
// 2500. An unknown unit leaves factor untouched.
bool nanosecondsPer(const std::string& unit, double& factor) {
    if (unit == "ns") {
        factor = 1.0;
    } else if (unit == "us") {
        factor = 1e3;
    } else if (unit == "ms") {
        factor = 1e6;
    } else if (unit == "s") {
        factor = 1e9;
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Earlier contents of runs are dropped first. After a failure on an unknown unit, runs still holds
// the entries read before it, so use it only when the result is true.
bool readBenchmarkRuns(const rapidjson::Value& document, std::vector<BenchmarkRun>& runs,
                       std::string& problem) {
    runs.clear();
    const rapidjson::Value* list = findMember(document, "benchmarks");
    if (list == nullptr || !list->IsArray()) {
        problem = "no \"benchmarks\" array";
        return false;
    }
    for (const rapidjson::Value& entry : list->GetArray()) {
        if (!entry.IsObject()) {
            continue;
        }
        BenchmarkRun run;
        // For an aggregate, name carries a suffix, as in BM_Draw_median, while run_name is plain
        // BM_Draw. Using run_name lets repetitions and their aggregates share one name.
        run.name = textMember(entry, "run_name");
        if (run.name.empty()) {
            run.name = textMember(entry, "name");
        }
        if (textMember(entry, "run_type") == "aggregate") {
            run.aggregate = textMember(entry, "aggregate_name");
        }
        if (const rapidjson::Value* failed = findMember(entry, "error_occurred");
            failed != nullptr && failed->IsBool() && failed->GetBool()) {
            run.error = textMember(entry, "error_message");
            // A failed run needs some text here, since an empty error means the run succeeded.
            if (run.error.empty()) {
                run.error = "error";
            }
        }
        std::string unit = textMember(entry, "time_unit");
        // An entry without a unit is read as nanoseconds.
        double factor = 1.0;
        if (!unit.empty() && !nanosecondsPer(unit, factor)) {
            problem = "unknown time_unit '" + unit + "' in " + run.name;
            return false;
        }
        double number = 0.0;
        run.realTimeNs = numberMember(entry, "real_time", number) ? number * factor : 0.0;
        run.cpuTimeNs = numberMember(entry, "cpu_time", number) ? number * factor : 0.0;
        run.iterations = numberMember(entry, "iterations", number) ? number : 0.0;
        for (const auto& member : entry.GetObject()) {
            const std::string_view name(member.name.GetString(), member.name.GetStringLength());
            if (member.value.IsNumber() && !isBookkeeping(name)) {
                // The view points into the document, so the name is copied for the run to outlive
                // it.
                run.counters.emplace_back(std::string(name), member.value.GetDouble());
            }
        }
        runs.push_back(std::move(run));
    }
    // Also reached when the array has entries but none of them is an object.
    if (runs.empty()) {
        problem = "the \"benchmarks\" array is empty";
        return false;
    }
    return true;
}

// A median wins wherever it stands in the report. With only a mean or stddev under the name, the
// result is nullptr. The pointer leads into runs and lasts only while that vector is unchanged.
// Runs with an error are not passed over, so callers must look at error themselves.
const BenchmarkRun* representativeRun(const std::vector<BenchmarkRun>& runs, std::string_view name) {
    const BenchmarkRun* plain = nullptr;
    for (const BenchmarkRun& run : runs) {
        if (run.name != name) {
            continue;
        }
        if (run.aggregate == "median") {
            return &run;
        }
        if (run.aggregate.empty() && plain == nullptr) {
            plain = &run;
        }
    }
    return plain;
}

// Leaves value untouched when the counter is absent.
bool findCounter(const BenchmarkRun& run, std::string_view name, double& value) {
    for (const auto& [counter, number] : run.counters) {
        if (counter == name) {
            value = number;
            return true;
        }
    }
    return false;
}

// Five repetitions and their aggregates share a run name and so yield one entry, placed where the
// name first appeared.
std::vector<std::string> benchmarkNames(const std::vector<BenchmarkRun>& runs) {
    std::vector<std::string> names;
    for (const BenchmarkRun& run : runs) {
        bool seen = false;
        for (const std::string& name : names) {
            seen = seen || name == run.name;
        }
        if (!seen) {
            names.push_back(run.name);
        }
    }
    return names;
}

}  // namespace talvorn
