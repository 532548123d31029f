/*
 * Declares the simulated module's option group and feeds the given values to parseSimOption. CLI11
 * fills SimOptionTexts with text, and one table ties the name of each single-valued option to its
 * field, so that detecting and applying options walk the same list. --fault stands apart because
 * it can be repeated. Options that were not given are skipped, which leaves their defaults in
 * SimOptions alone.
 */
#include "app/sim_command_line.h"

namespace talvorn {

namespace {

constexpr const char* groupName = "Simulated module";

// The field is a pointer to member, so the constant table can be applied to whichever
// SimOptionTexts the caller passes.
struct SingleValue {
    const char* name;
    std::string SimOptionTexts::*text;
};

// Row order is the order of applying and of reporting: with both --seed and --rate bad, --rate is
// named, however they were typed. A new single-valued option needs a row here as well as in
// addSimOptions; without it the parser would accept the option and its value would go unused. The
// names must match those registered there, since CLI11 throws when asked to count an unknown one.
constexpr SingleValue singleValues[] = {
    {"--scenario", &SimOptionTexts::scenario},
    {"--rate", &SimOptionTexts::rate},
    {"--seed", &SimOptionTexts::seed},
    {"--duration", &SimOptionTexts::duration},
    {"--battery", &SimOptionTexts::battery},
    {"--truth", &SimOptionTexts::truth},
    {"--gps-talker", &SimOptionTexts::gpsTalker},
    {"--physics", &SimOptionTexts::physics},
    {"--wind", &SimOptionTexts::wind},
    {"--turbulence", &SimOptionTexts::turbulence},
    {"--gps-latency", &SimOptionTexts::gpsLatency},
};

}  // namespace

CLI::Option_group& addSimOptions(CLI::App& app, SimOptionTexts& texts) {
    CLI::Option_group& group = *app.add_option_group(groupName);
    group.add_option("--scenario", texts.scenario, "level, pattern (default), turns, unusual or manoeuvres")
        ->type_name("NAME");
    group.add_option("--rate", texts.rate, "frames per second, 1 to 443 (default 100)")->type_name("HZ");
    group.add_option("--seed", texts.seed, "fixes every random choice (default 1)")->type_name("N");
    group.add_option("--duration", texts.duration, "stop after S seconds (default: until stopped)")
        ->type_name("S");
    // A vector option would by default take several words after one --fault. These settings limit
    // each use to one value and keep the values of all uses: "--fault cable@5+2 --fault gps@10"
    // gives two entries.
    group
        .add_option("--fault", texts.faults,
                    "KIND cable, battery, noise, drop or gps (no GPS sentences); WHEN seconds from the first "
                    "frame, or usr1 / "
                    "usr2 for a signal; FOR how long in seconds. May be given several times.")
        ->type_name("KIND@WHEN[+FOR]")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    group.add_option("--battery", texts.battery, "battery byte, 0 to 255 (default 200)")->type_name("BYTE");
    group.add_option("--truth", texts.truth, "CSV of the true flight, one line per frame")->type_name("FILE");
    group
        .add_option("--gps-talker", texts.gpsTalker,
                    "talker of the GPS sentences: GP (default), GN, GL, GA, GB or BD")
        ->type_name("XX");
    group
        .add_option(
            "--physics", texts.physics,
            "kinematic (default): the scripted attitude and path; full: the path turned by the pitch, "
            "its accelerations in the accelerometer words")
        ->type_name("NAME");
    group.add_option("--wind", texts.wind, "wind from DEG true at KT knots (full physics)")
        ->type_name("DEG@KT");
    group.add_option("--turbulence", texts.turbulence, "none (default), light or moderate (full physics)")
        ->type_name("LEVEL");
    group
        .add_option(
            "--gps-latency", texts.gpsLatency,
            "the receiver sends each fix S seconds after its epoch, 0 (default) to 0.9 (full physics)")
        ->type_name("S");
    return group;
}

// Counts uses instead of looking at the text, so an option given with an empty value is still
// noticed. The lookup on `app` also reaches options inside its groups.
bool simOptionGiven(const CLI::App& app) {
    for (const SingleValue& option : singleValues) {
        if (app.count(option.name) > 0) {
            return true;
        }
    }
    return app.count("--fault") > 0;
}

bool readSimOptions(const CLI::App& app, const SimOptionTexts& texts, SimOptions& options,
                    std::string& problem) {
    for (const SingleValue& option : singleValues) {
        // The count guards the call: without it, the empty text of an absent option would be
        // parsed as a value. When a value is refused, those of earlier rows are already in
        // `options`.
        if (app.count(option.name) > 0 &&
            !parseSimOption(option.name, (texts.*option.text).c_str(), options, problem)) {
            return false;
        }
    }
    // Faults are applied after all single values, in the order they were typed. No count is
    // needed, as an empty list simply adds nothing.
    for (const std::string& fault : texts.faults) {
        if (!parseSimOption("--fault", fault.c_str(), options, problem)) {
            return false;
        }
    }
    return true;
}

}  // namespace talvorn
