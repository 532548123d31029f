/*
 * Turns command-line text into SimOptions, one option and its value per call, and gives the
 * enumerations their names back. parseSimOption first checks the name against the known list, then
 * runs the branch for it; a branch parses into locals or through a helper that stores its result
 * only on success. A refused value therefore leaves the options as they were and puts one line in
 * problem, which is not touched on success. Calls build on each other: a repeated option replaces
 * the earlier value, except that faults accumulate, and some options also switch the physics.
 */
#include "sim/sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/option_numbers.h"

namespace talvorn {

namespace {

struct ScenarioEntry {
    const char* name;
    SimScenario scenario;
};

// The table serves both parsing and naming, so a new scenario needs an entry here; the list in
// parseSimOption's error message is separate text and has to be kept in step by hand.
constexpr ScenarioEntry scenarioTable[] = {
    {"level", SimScenario::Level},     {"pattern", SimScenario::Pattern},       {"turns", SimScenario::Turns},
    {"unusual", SimScenario::Unusual}, {"manoeuvres", SimScenario::Manoeuvres},
};

struct PhysicsEntry {
    const char* name;
    SimPhysics physics;
};

constexpr PhysicsEntry physicsTable[] = {
    {"kinematic", SimPhysics::Kinematic},
    {"full", SimPhysics::Full},
};

struct TurbulenceEntry {
    const char* name;
    SimTurbulence turbulence;
};

constexpr TurbulenceEntry turbulenceTable[] = {
    {"none", SimTurbulence::None},
    {"light", SimTurbulence::Light},
    {"moderate", SimTurbulence::Moderate},
};

struct FaultEntry {
    const char* name;
    SimFaultKind kind;
};

constexpr FaultEntry faultTable[] = {
    {"cable", SimFaultKind::Cable}, {"battery", SimFaultKind::Battery}, {"noise", SimFaultKind::Noise},
    {"drop", SimFaultKind::Drop},   {"gps", SimFaultKind::Gps},
};

// Seconds: a plain decimal number, finite, not negative, within a year.
bool parseSeconds(const char* text, std::size_t length, double& seconds) {
    if (length == 0 || length > 30) {
        return false;
    }
    const std::string_view digits(text, length);
    // Signs, exponents, spaces and words such as inf or nan stop here. A text with two points
    // passes this loop and is left to the shared parser.
    for (const char c : digits) {
        if ((c < '0' || c > '9') && c != '.') {
            return false;
        }
    }
    // The qualified name picks the shared parser of the enclosing namespace, not this function.
    // The upper limit is 365 days of 86400 seconds.
    return talvorn::parseSeconds(digits, SecondsRange{0.0, 31536000.0, true}, seconds);
}

void setProblem(std::string& problem, const char* before, const char* value, const char* after) {
    problem = before;
    problem += value;
    problem += after;
}

}  // namespace

double faultDurationS(const SimFault& fault) {
    // A negative forS counts as not given, and the kind then decides. parseFault stores only
    // durations above zero, so a duration typed by the user is returned here unchanged.
    if (fault.forS >= 0.0) {
        return fault.forS;
    }
    switch (fault.kind) {
        case SimFaultKind::Noise:
            return 0.0;
        case SimFaultKind::Drop:
            return 1.0;
        case SimFaultKind::Gps:
            return 10.0;
        // Listed rather than covered by a default, so that a compiler can warn when a new kind has
        // no case. Both last until the end of the run unless a duration was given.
        case SimFaultKind::Cable:
        case SimFaultKind::Battery:
            break;
    }
    return faultForever;
}

const char* scenarioName(SimScenario scenario) {
    for (const ScenarioEntry& entry : scenarioTable) {
        if (entry.scenario == scenario) {
            return entry.name;
        }
    }
    // Reached only for a value without a table entry, so callers get a usable name and never a
    // null pointer.
    return "pattern";
}

const char* physicsName(SimPhysics physics) {
    for (const PhysicsEntry& entry : physicsTable) {
        if (entry.physics == physics) {
            return entry.name;
        }
    }
    return "kinematic";
}

const char* turbulenceName(SimTurbulence turbulence) {
    for (const TurbulenceEntry& entry : turbulenceTable) {
        if (entry.turbulence == turbulence) {
            return entry.name;
        }
    }
    return "none";
}

namespace {

// DEG@KT: the direction the wind blows from, 0 to 360, and its speed, up to 150 kt.
bool parseWind(const char* text, double& fromDeg, double& speedKt) {
    const char* at = std::strchr(text, '@');
    if (at == nullptr) {
        return false;
    }
    double from = 0.0;
    double speed = 0.0;
    // parseSeconds serves here as a reader of plain non-negative numbers; its own limit lies far
    // above 360 and 150, so the checks on this line set the range. An empty side fails on its
    // length, and a second '@' fails as a character of the speed.
    if (!parseSeconds(text, static_cast<std::size_t>(at - text), from) ||
        !parseSeconds(at + 1, std::strlen(at + 1), speed) || from > 360.0 || speed > 150.0) {
        return false;
    }
    // North has two spellings but one stored value: 360@15 gives a direction of 0 and a speed of
    // 15.
    fromDeg = from == 360.0 ? 0.0 : from;
    speedKt = speed;
    return true;
}

}  // namespace

bool parseScenario(const char* text, SimScenario& scenario) {
    if (text == nullptr) {
        return false;
    }
    for (const ScenarioEntry& entry : scenarioTable) {
        if (std::strcmp(text, entry.name) == 0) {
            scenario = entry.scenario;
            return true;
        }
    }
    return false;
}

bool parseFault(const char* text, SimFault& fault) {
    if (text == nullptr) {
        return false;
    }
    const char* at = std::strchr(text, '@');
    if (at == nullptr) {
        return false;
    }
    SimFault parsed;
    bool known = false;
    const auto kindLength = static_cast<std::size_t>(at - text);
    for (const FaultEntry& entry : faultTable) {
        // The lengths must agree as well, because the kind is not null-terminated in the text;
        // comparing kindLength characters alone would let no@5 match noise.
        if (std::strlen(entry.name) == kindLength && std::strncmp(text, entry.name, kindLength) == 0) {
            parsed.kind = entry.kind;
            known = true;
        }
    }
    if (!known) {
        return false;
    }
    const char* when = at + 1;
    const char* plus = std::strchr(when, '+');
    const std::size_t whenLength =
        plus != nullptr ? static_cast<std::size_t>(plus - when) : std::strlen(when);
    // The start is either a signal name or a time. With gps@30+5, whenLength is 2, so the text
    // goes to parseSeconds and atS becomes 30; with a signal name atS keeps its default.
    if (whenLength == 4 && std::strncmp(when, "usr1", 4) == 0) {
        parsed.trigger = SimTrigger::Usr1;
    } else if (whenLength == 4 && std::strncmp(when, "usr2", 4) == 0) {
        parsed.trigger = SimTrigger::Usr2;
    } else if (!parseSeconds(when, whenLength, parsed.atS)) {
        return false;
    }
    if (plus != nullptr) {
        // Zero is refused here although parseSeconds accepts it, and a bare '+' fails as an empty
        // number. Without a '+', forS keeps its default.
        if (!parseSeconds(plus + 1, std::strlen(plus + 1), parsed.forS) || parsed.forS <= 0.0) {
            return false;
        }
    }
    fault = parsed;
    return true;
}

bool isSimOption(const char* name) {
    // Each name here except --truth needs its own branch in parseSimOption; a name without one
    // would fall through to the end and have its value stored as the truth file path.
    static constexpr const char* names[] = {"--scenario", "--rate",    "--seed",       "--duration",
                                            "--fault",    "--battery", "--truth",      "--gps-talker",
                                            "--physics",  "--wind",    "--turbulence", "--gps-latency"};
    if (name == nullptr) {
        return false;
    }
    for (const char* known : names) {
        if (std::strcmp(name, known) == 0) {
            return true;
        }
    }
    return false;
}

bool parseSimOption(const char* name, const char* value, SimOptions& options, std::string& problem) {
    // This check comes first so that an unknown name is reported as such even when no value
    // follows it. It also catches a null name, which makes the strcmp calls below valid.
    if (!isSimOption(name)) {
        setProblem(problem, "unknown option '", name == nullptr ? "" : name, "'");
        return false;
    }
    if (value == nullptr) {
        setProblem(problem, "missing value after ", name, "");
        return false;
    }
    if (std::strcmp(name, "--scenario") == 0) {
        if (!parseScenario(value, options.scenario)) {
            setProblem(problem, "unknown scenario '", value,
                       "' (level, pattern, turns, unusual, manoeuvres)");
            return false;
        }
        return true;
    }
    if (std::strcmp(name, "--rate") == 0) {
        std::uint64_t rate = 0;
        if (!parseWhole(value, 1, maxSimRateHz, rate)) {
            setProblem(problem, "bad --rate '", value, "': a whole number from 1 to 443");
            return false;
        }
        options.rateHz = static_cast<std::int32_t>(rate);
        return true;
    }
    if (std::strcmp(name, "--seed") == 0) {
        std::uint64_t seed = 0;
        if (!parseWhole(value, 0, UINT64_MAX, seed)) {
            setProblem(problem, "bad --seed '", value, "': a whole number");
            return false;
        }
        options.seed = seed;
        return true;
    }
    if (std::strcmp(name, "--duration") == 0) {
        double seconds = 0.0;
        // parseSeconds lets 0 through, so it has to be refused separately: elsewhere a durationS
        // of 0 means that no duration was set.
        if (!parseSeconds(value, std::strlen(value), seconds) || seconds <= 0.0) {
            setProblem(problem, "bad --duration '", value, "': seconds above 0");
            return false;
        }
        options.durationS = seconds;
        return true;
    }
    if (std::strcmp(name, "--fault") == 0) {
        SimFault fault;
        if (!parseFault(value, fault)) {
            setProblem(problem, "malformed --fault '", value,
                       "': KIND@SECONDS[+SECONDS] or KIND@usr1|usr2, KIND cable, battery, "
                       "noise, drop or gps");
            return false;
        }
        // Appends, so --fault can be given several times and the faults keep their command-line
        // order.
        options.faults.push_back(fault);
        return true;
    }
    if (std::strcmp(name, "--battery") == 0) {
        std::uint64_t byte = 0;
        if (!parseWhole(value, 0, 255, byte)) {
            setProblem(problem, "bad --battery '", value, "': a whole number from 0 to 255");
            return false;
        }
        options.batteryByte = static_cast<std::uint8_t>(byte);
        return true;
    }
    if (std::strcmp(name, "--gps-talker") == 0) {
        for (const char* talker : {"GP", "GN", "GL", "GA", "GB", "BD"}) {
            if (std::strcmp(value, talker) == 0) {
                options.gpsTalker = value;
                return true;
            }
        }
        setProblem(problem, "bad --gps-talker '", value, "': GP, GN, GL, GA, GB or BD");
        return false;
    }
    if (std::strcmp(name, "--physics") == 0) {
        for (const PhysicsEntry& entry : physicsTable) {
            if (std::strcmp(value, entry.name) == 0) {
                options.physics = entry.physics;
                return true;
            }
        }
        setProblem(problem, "bad --physics '", value, "': kinematic or full");
        return false;
    }
    if (std::strcmp(name, "--wind") == 0) {
        if (!parseWind(value, options.windFromDeg, options.windKt)) {
            setProblem(problem, "bad --wind '", value, "': DEG@KT, from 0 to 360 degrees, 0 to 150 kt");
            return false;
        }
        // Wind implies the full physics, overriding an earlier --physics; a later --physics
        // overrides this in turn, so the order on the command line matters.
        options.physics = SimPhysics::Full;
        return true;
    }
    if (std::strcmp(name, "--turbulence") == 0) {
        for (const TurbulenceEntry& entry : turbulenceTable) {
            if (std::strcmp(value, entry.name) == 0) {
                options.turbulence = entry.turbulence;
                // Switches to the full physics for every level, none included.
                options.physics = SimPhysics::Full;
                return true;
            }
        }
        setProblem(problem, "bad --turbulence '", value, "': none, light or moderate");
        return false;
    }
    if (std::strcmp(name, "--gps-latency") == 0) {
        double seconds = 0.0;
        if (!parseSeconds(value, std::strlen(value), seconds) || seconds > maxGpsLatencyS) {
            setProblem(problem, "bad --gps-latency '", value, "': seconds from 0 to 0.9");
            return false;
        }
        options.gpsLatencyS = seconds;
        options.physics = SimPhysics::Full;
        return true;
    }
    // Only --truth gets this far. An empty path is refused because an empty truthPath stands for
    // no truth file, and the option would otherwise be silently ignored.
    if (*value == '\0') {
        setProblem(problem, "missing file name after ", name, "");
        return false;
    }
    options.truthPath = value;
    return true;
}

}  // namespace talvorn
