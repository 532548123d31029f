#pragma once

#include <string_view>

namespace talvorn {

// How a figure is set against its goal.
enum class Judged {
    AtMost,   // figure <= goal
    Below,    // figure < goal
    AtLeast,  // figure >= goal
    Above,    // figure > goal
    Exactly,  // figure == goal (a count that must stay at zero)
};

// One goal of the report. `goal` is in `unit`; a goal relative to a
// reference measured in the same run is a multiple of it (unit "x ...").
struct ReportGoal {
    std::string_view figure;  // the figure it belongs to, by the report's own name for it
    std::string_view rate;    // frames per second it holds for; empty: any
    std::string_view unit;
    double goal;
    Judged judged;
    std::string_view shown;  // the goal column's text
};

// Every goal the report judges. A figure with no row here has none.
inline constexpr ReportGoal reportGoals[] = {
    {"reader pipeline", "", "frames/s", 1000000.0, Judged::AtLeast, ">= 1,000,000 frames/s"},
    {"median filter", "", "x the reference's time", 1.0, Judged::Below, "faster than reference"},
    {"nmea parser", "", "MB/s", 100.0, Judged::AtLeast, ">= 100 MB/s, > baseline"},
    {"nmea parser against the baseline", "", "x the baseline's rate", 1.0, Judged::Above,
     ">= 100 MB/s, > baseline"},
    {"draw frame", "", "us/frame", 1000.0, Judged::Below, "< 1,000 us/frame"},
    {"efb tick", "", "us/tick", 20.0, Judged::Below, "< 20 us/tick"},
    {"nmea parser against the byte walk", "", "x the reference's time", 1.0 / 1.3, Judged::AtMost,
     "<= 0.77x (1.3x faster)"},
    {"draw frame against minimal cairo", "", "x the reference's time", 1.0, Judged::AtMost, "<= 1x"},
    {"attitude steady against Madgwick", "", "x the reference's time", 1.2, Judged::AtMost, "<= 1.2x"},
    {"attitude manoeuvring against Madgwick", "", "x the reference's time", 1.2, Judged::AtMost, "<= 1.2x"},
    {"aided estimator against updateAttitude", "", "x the reference's time", 2.0, Judged::AtMost, "<= 2x"},
    {"hot path allocations", "", "allocations", 0.0, Judged::Exactly, "0"},
    {"process cpu", "100", "ms/s", 80.0, Judged::Below, "< 80.0 ms/s"},
    {"process cpu", "443", "ms/s", 90.0, Judged::Below, "< 90.0 ms/s"},
    {"fault reports", "", "boxes", 0.0, Judged::Exactly, "0"},
    {"memory growth", "", "MiB", 0.1, Judged::AtMost, "<= 0.1 MiB"},
    {"reader thread against idle", "", "x idle", 1.1, Judged::AtMost, "<= 1.1x idle"},
    {"latency steps late or lost", "", "steps", 0.0, Judged::AtMost, "<= tick + drawing, all"},
    {"drawing allocations", "", "allocs/frame", 0.0, Judged::Exactly, "0"},
    {"reader allocations", "", "allocs/frame", 0.0, Judged::Exactly, "0"},
};

// The goal of `figure` at `rate` (a row for that rate before one for any);
// null when it has none.
const ReportGoal* findGoal(std::string_view figure, std::string_view rate = {});

// Whether `value` meets the goal; a relative goal is taken as a multiple of
// `reference`.
bool meetsGoal(const ReportGoal& goal, double value, double reference = 1.0);

}  // namespace talvorn
