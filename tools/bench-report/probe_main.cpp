// talvorn-probe: runs a program and measures, per thread, the processor time
// it takes per second of wall time over a window, and its resident memory.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "common/option_numbers.h"
#include "probe_run.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-probe --label KEY --settle S --seconds S [--log FILE] -- PROGRAM [ARGS...]\n";

constexpr const char* description =
    "Starts PROGRAM, waits --settle seconds, then measures for --seconds and\n"
    "prints one JSON object: label, flight_s, process_cpu_ms_per_s, threads\n"
    "(each with name, role and cpu_ms_per_s), vmrss_start_kib (at the window's\n"
    "start), vmrss_kib, vmhwm_kib, messages\n"
    "(the program's 'MESSAGE' lines), first_message and exit_status; or label\n"
    "and failed. PROGRAM is expected to end by itself; it is stopped 10 s\n"
    "after the window if not.\n"
    "\n"
    "Exit status: 0 measured, 1 the program ended early or could not be\n"
    "measured, 2 bad arguments.";

// Returns the status for bad arguments, so that main can report and leave in one statement.
int usageError(const std::string& problem) {
    std::fprintf(stderr, "talvorn-probe: %s\n", problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Everything after "--" is the program's own, never read as options here.
    int programAt = -1;
    // Only the first "--" counts; a later one goes to the program. For `talvorn-probe --label a.1
    // -- sleep 5`, "--" is argv[3], so programAt becomes 4 and the probe parses just the first 3
    // arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            programAt = i + 1;
            break;
        }
    }
    CLI::App app;
    describeProgram(app, usage, description);
    std::string label;
    // Both times are taken as text and converted further down by parseSeconds, which applies their
    // ranges.
    std::string settleText;
    std::string windowText;
    std::string logPath;
    app.add_option("--label", label, "names the measurement, e.g. instrument.100")->type_name("KEY");
    app.add_option("--settle", settleText, "seconds before the window (start-up, calibration)")
        ->type_name("S");
    app.add_option("--seconds", windowText, "length of the window")->type_name("S");
    app.add_option("--log", logPath,
                   "the program's standard output and error (default: a temporary file, removed at the end)")
        ->type_name("FILE");
    std::string problem;
    const int ownArgs = programAt < 0 ? argc : programAt - 1;
    const CommandLineOutcome outcome = parseCommandLine(app, ownArgs, argv, problem);
    const int answered = answerCommandLine(app, outcome, problem, "talvorn-probe");
    // A negative answer means there is a measurement to run; anything else is already the exit
    // status.
    if (answered >= 0) {
        return answered;
    }
    // An empty label that was given is told apart here from one left out, which gets its own
    // message below.
    if (given(app, "--label") && (label.empty() || label.find_first_of(" \t\n") != std::string::npos)) {
        return usageError("--label takes one word");
    }
    // -1 lies outside both accepted ranges and marks an option that was not given; 0 would not do,
    // since it is a valid --settle.
    double settleS = -1.0;
    double windowS = -1.0;
    if (given(app, "--settle") && !parseSeconds(settleText, {0.0, 86400.0, true}, settleS)) {
        return usageError("--settle takes seconds from 0 to 86400");
    }
    if (given(app, "--seconds") && !parseSeconds(windowText, {0.1, 86400.0, true}, windowS)) {
        return usageError("--seconds takes seconds from 0.1 to 86400");
    }
    if (label.empty()) {
        return usageError("--label KEY is required");
    }
    if (settleS < 0.0 || windowS < 0.0) {
        return usageError("--settle and --seconds are required");
    }
    // programAt equals argc when "--" is the last argument, and is still -1 when there was none.
    if (programAt < 0 || programAt >= argc) {
        return usageError("no program given after --");
    }
    ProbeOptions options;
    options.label = label;
    options.settleS = settleS;
    options.windowS = windowS;
    options.logPath = logPath;
    // Copies the program's name and arguments, in order, up to the end of argv.
    options.program.assign(argv + programAt, argv + argc);
    return runProbe(options);
}
