// talvorn-accuracy: the attitude estimators measured against the true
// flight, on the simulator's flights or on a stream with its truth file.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "accuracy_survey.h"
#include "aided/estimator_choice.h"
#include "app/command_line.h"
#include "sim/sim_options.h"

namespace {

using namespace talvorn;

constexpr const char* usage =
    "usage: talvorn-accuracy [--scenario NAME]... [--rate HZ]... [--seed N]... [--duration S]\n"
    "                        [--estimator NAME]... [--physics NAME] [--wind DEG@KT] [--turbulence LEVEL]\n"
    "                        [--gps-latency S] [--fault KIND@WHEN[+FOR]]...\n"
    "                        [--chart FILE] [--goals]\n"
    "       talvorn-accuracy --stream FILE --truth FILE --rate HZ [--estimator NAME]... [--chart FILE] "
    "[--goals]\n";

// Repeats values that are set elsewhere and must change with them: the duration and physics in
// main, the scenarios, rates and seeds in runAccuracy.
constexpr const char* footer =
    "Prints one markdown table row per scenario, frame rate and estimator, the seeds taken together.\n"
    "Without --stream the simulator flies every scenario at 50, 100, 200 and 443 frames/s with seeds 1 to 3\n"
    "for 300 s in full physics, unless told otherwise. --goals: exit status 1 when an aided row misses\n"
    "roll RMS 0.5, steady-turn bank error 1.0, pitch RMS 0.5 or heading RMS 1.5 deg.\n";

int refuse(const std::string& problem) {
    std::fprintf(stderr, "talvorn-accuracy: %s\n", problem.c_str());
    return 2;
}

// The command line as typed. The parser writes into these fields through references, so the object
// must outlive the parse. Numbers stay text here so that parseSimOption does the checking and
// words the problem; the file names are passed on unchanged.
struct Texts {
    std::vector<std::string> scenarios;
    std::vector<std::string> rates;
    std::vector<std::string> seeds;
    std::vector<std::string> estimators;
    std::string duration;
    std::string physics;
    std::string wind;
    std::string turbulence;
    std::string gpsLatency;
    std::vector<std::string> faults;
    std::string stream;
    std::string truth;
    std::string chart;
    bool goals = false;
};

// Turns each value of a repeated option into a SimOptions of its own, in the order given, stopping
// at the first bad one. No values leave out empty, which runAccuracy takes as a request for its
// defaults.
bool applyAll(const char* name, const std::vector<std::string>& values, SimOptions& base,
              std::vector<SimOptions>& out, std::string& problem) {
    for (const std::string& value : values) {
        // A fresh copy each time, so one value never builds on the one before: rates 50 and 100
        // give two entries that differ only in what the option sets.
        SimOptions options = base;
        if (!parseSimOption(name, value.c_str(), options, problem)) {
            return false;
        }
        out.push_back(options);
    }
    return true;
}

}  // namespace

// Works in stages: read the command line as text, settle the estimators, fill base, derive the
// lists from it, check the stream options together, then hand over to runAccuracy. A value that
// does not parse ends the program with status 2 before anything is measured.
int main(int argc, char** argv) {
    CLI::App app;
    describeProgram(app, usage, footer);
    Texts texts;
    // TakeAll keeps every value when an option is repeated, so --scenario level --scenario turns
    // measures both. The single-valued options below are bound to plain strings instead.
    app.add_option("--scenario", texts.scenarios,
                   "level, pattern, turns, unusual or manoeuvres (default: all)")
        ->type_name("NAME")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--rate", texts.rates, "frames per second, 1 to 443 (default: 50, 100, 200 and 443)")
        ->type_name("HZ")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--seed", texts.seeds, "the simulator's seed (default: 1, 2 and 3)")
        ->type_name("N")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--duration", texts.duration, "seconds of each flight (default 300)")->type_name("S");
    app.add_option("--estimator", texts.estimators, "specified or aided (default: both)")
        ->type_name("NAME")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--physics", texts.physics, "the simulator's physics: full (default) or kinematic")
        ->type_name("NAME");
    app.add_option("--wind", texts.wind, "wind from DEG true at KT knots")->type_name("DEG@KT");
    app.add_option("--turbulence", texts.turbulence, "none (default), light or moderate")->type_name("LEVEL");
    app.add_option("--gps-latency", texts.gpsLatency,
                   "the GPS receiver sends each fix S seconds after its epoch, 0 (default) to 0.9")
        ->type_name("S");
    app.add_option(
           "--fault", texts.faults,
           "a simulator fault in every flight, e.g. gps@60+10 (a stream is replayed without link restarts)")
        ->type_name("KIND@WHEN[+FOR]")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--stream", texts.stream,
                   "a module stream to measure instead (with --truth and one --rate)")
        ->type_name("FILE");
    app.add_option("--truth", texts.truth, "the stream's truth CSV, as talvorn-sim --truth writes it")
        ->type_name("FILE");
    app.add_option("--chart", texts.chart, "PNG of the first flight's errors and bank, every estimator")
        ->type_name("FILE");
    app.add_flag("--goals", texts.goals, "exit status 1 when an aided row misses a goal");
    std::string problem;
    const CommandLineOutcome outcome = parseCommandLine(app, argc, argv, problem);
    // A status of 0 or more means the program is done and should exit with it; a negative one
    // means carry on.
    if (const int status = answerCommandLine(app, outcome, problem, "talvorn-accuracy"); status >= 0) {
        return status;
    }

    std::vector<EstimatorKind> kinds;
    for (const std::string& name : texts.estimators) {
        EstimatorKind kind{};
        if (!parseEstimatorName(name, kind)) {
            return refuse("unknown estimator '" + name + "' (specified, aided)");
        }
        kinds.push_back(kind);
    }
    // runAccuracy loops over this list without a default of its own, so an empty one would produce
    // no rows.
    if (kinds.empty()) {
        kinds = {EstimatorKind::Specified, EstimatorKind::Aided};
    }

    // The defaults go in first and the given options overwrite them.
    SimOptions base;
    base.physics = SimPhysics::Full;
    base.durationS = 300.0;
    // An option that was left out is skipped, so its empty text is never parsed and the default
    // stands. The same holds for the four options after it.
    if (given(app, "--duration") && !parseSimOption("--duration", texts.duration.c_str(), base, problem)) {
        return refuse(problem);
    }
    if (given(app, "--physics") && !parseSimOption("--physics", texts.physics.c_str(), base, problem)) {
        return refuse(problem);
    }
    if (given(app, "--wind") && !parseSimOption("--wind", texts.wind.c_str(), base, problem)) {
        return refuse(problem);
    }
    if (given(app, "--turbulence") &&
        !parseSimOption("--turbulence", texts.turbulence.c_str(), base, problem)) {
        return refuse(problem);
    }
    if (given(app, "--gps-latency") &&
        !parseSimOption("--gps-latency", texts.gpsLatency.c_str(), base, problem)) {
        return refuse(problem);
    }
    // All faults are parsed into the one base, one after another, so they apply together to every
    // flight. This differs from applyAll, where each value makes a separate entry.
    for (const std::string& fault : texts.faults) {
        if (!parseSimOption("--fault", fault.c_str(), base, problem)) {
            return refuse(problem);
        }
    }
    // These come after base is complete because each entry starts as a copy of it. runAccuracy
    // then reads back just the scenario, the rate or the seed from the entries of each list.
    std::vector<SimOptions> scenarios;
    std::vector<SimOptions> rates;
    std::vector<SimOptions> seeds;
    if (!applyAll("--scenario", texts.scenarios, base, scenarios, problem) ||
        !applyAll("--rate", texts.rates, base, rates, problem) ||
        !applyAll("--seed", texts.seeds, base, seeds, problem)) {
        return refuse(problem);
    }
    // Naming either file demands the whole set. With --stream and --truth, a single --rate 50
    // passes, while no rate, or --rate 50 --rate 100, is refused: a recording has one frame rate,
    // and runAccuracy reads it from the front of the list.
    if ((!texts.stream.empty() || !texts.truth.empty()) &&
        (texts.stream.empty() || texts.truth.empty() || rates.size() != 1)) {
        return refuse("--stream needs --truth and one --rate");
    }
    // Scenarios, seeds and base are passed on even with a stream, but runAccuracy does not look at
    // them on that path.
    AccuracyOptions options;
    options.kinds = kinds;
    options.base = base;
    options.scenarios = scenarios;
    options.rates = rates;
    options.seeds = seeds;
    options.stream = texts.stream;
    options.truth = texts.truth;
    options.chart = texts.chart;
    options.goals = texts.goals;
    return runAccuracy(options);
}
