// talvorn-latency: the time from a frame's last byte leaving the simulated
// module to the picture that shows it, with the instrument's own shell,
// link, reader thread and display in one process.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "common/option_numbers.h"
#include "latency_run.h"
#include "sim/sim_options.h"

namespace {

using namespace talvorn;

// Turns the command line into a LatencyOptions and hands it to runLatency, whose result becomes
// the exit status. The option values arrive as text, and parseCommandLine and answerCommandLine
// decide first whether the program goes on at all. Each option that was given is then checked in
// turn, and the first bad one ends the run before any measuring starts. Options left out keep the
// defaults of LatencyOptions, except the label, which is built from the rate.
constexpr const char* usage = "usage: talvorn-latency [--rate HZ] [--steps N] [--seed N] [--label KEY]\n";

constexpr const char* description =
    "Runs the instrument headless against the simulated module and measures,\n"
    "for N steps of the attitude, the time from the step frame's last byte\n"
    "leaving the module to the first picture that shows it. Prints one JSON\n"
    "object: label, steps, missed, min_ms, median_ms, p95_ms, max_ms,\n"
    "draw_median_us, draw_max_us, over_goal (steps later than one 100 ms tick\n"
    "plus their picture's drawing), worst_over_ms, ui_allocs_per_picture and\n"
    "reader_allocs_per_frame (malloc calls, cairo included); or label and\n"
    "failed.\n"
    "\n"
    "Exit status: 0 measured, 1 the run failed, 2 bad arguments.";

// Returns the status rather than exiting, so main can report and leave in one statement.
int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-latency: %s\n", problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(app, usage, description);
    std::string rate;
    std::string steps;
    std::string seed;
    std::string label;
    app.add_option("--rate", rate, "frames per second, 1 to 443 (default 100)")->type_name("HZ");
    app.add_option("--steps", steps, "steps to time, 1 to 1000 (default 30)")->type_name("N");
    app.add_option("--seed", seed, "the simulated flight and the step times (default 1)")->type_name("N");
    app.add_option("--label", label, "names the measurement (default latency.HZ)")->type_name("KEY");
    std::string problem;
    const CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    const int answered = answerCommandLine(app, outcome, problem, "talvorn-latency");
    if (answered >= 0) {
        return answered;
    }
    LatencyOptions options;
    std::uint64_t number = 0;
    if (given(app, "--rate")) {
        // The check uses maxSimRateHz, but this message and the help text spell out 443, so a
        // change to the constant must be carried into both.
        if (!parseWhole(rate, 1, maxSimRateHz, number)) {
            return usageError("--rate takes a whole number from 1 to 443");
        }
        options.rateHz = static_cast<std::int32_t>(number);
    }
    if (given(app, "--steps")) {
        if (!parseWhole(steps, 1, 1000, number)) {
            return usageError("--steps takes a whole number from 1 to 1000");
        }
        options.steps = static_cast<std::int32_t>(number);
    }
    if (given(app, "--seed")) {
        // Seed 0 is accepted, and the upper bound is INT64_MAX although the field is unsigned.
        if (!parseWhole(seed, 0, INT64_MAX, number)) {
            return usageError("--seed takes a whole number from 0 up");
        }
        options.seed = number;
    }
    if (given(app, "--label")) {
        options.label = label;
        // An explicitly empty label is refused here, so the default below is used only when
        // --label was left out.
        if (options.label.empty() || options.label.find_first_of(" \t\n") != std::string::npos) {
            return usageError("--label takes one word");
        }
    }
    // Must follow the rate's parsing: --rate 50 gives latency.50, and no options at all give
    // latency.100.
    if (options.label.empty()) {
        options.label = "latency." + std::to_string(options.rateHz);
    }
    return runLatency(options);
}
