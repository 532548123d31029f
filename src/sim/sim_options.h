#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvorn {

// Built-in flights. Every one is straight and level for its first 20 s (and
// never fewer than 1000 frames), so the instrument calibrates on level flight.
enum class SimScenario {
    Level,    // level cruise towards a waypoint
    Pattern,  // traffic pattern: standard-rate turns, descent, forward slip, go-around
    Turns,    // steep turns both ways, 45 and 60 degrees of bank
    Unusual,  // bank beyond 0.7 rad and a nose-high pitch (sounds the alert)
    // speed changes, a pull-up and a push-over, climbing and descending turns
    Manoeuvres,
};

enum class SimFaultKind {
    Cable,    // nothing sent, nothing heard: the cable is pulled
    Battery,  // battery byte falls to 100
    Noise,    // random bytes that desynchronise the decoder
    Drop,     // single bytes dropped now and then
    Gps,      // the GPS receiver loses its fix: no sentences
};

// What starts a fault: its time on the flight clock, or a signal to the process.
enum class SimTrigger { Time, Usr1, Usr2 };

// One --fault KIND@WHEN[+FOR]. WHEN is seconds on the flight clock (from the
// first frame) or usr1 / usr2; FOR is how long it lasts, in seconds.
struct SimFault {
    SimFaultKind kind = SimFaultKind::Cable;
    SimTrigger trigger = SimTrigger::Time;
    double atS = 0.0;
    double forS = -1.0;  // negative: the kind's default (see faultDurationS)
};

// Default lengths: cable and battery last for the rest of the run, noise is
// one burst of noiseBurstBytes in the middle of a frame, drop lasts 1 s, gps
// 10 s. Noise
// given a length replaces every frame by random bytes for that long; drop
// loses one byte in every 20 to 80.
inline constexpr double faultForever = -1.0;
inline constexpr std::int32_t noiseBurstBytes = 64;
double faultDurationS(const SimFault& fault);  // faultForever or seconds; 0 for a single burst

// How the flight is flown. Kinematic: the scripted attitude and path, the
// accelerometer seeing gravity, the speed changes and a slip's side force.
// Full: the flight path is turned by the pitch through the angle of attack,
// and the accelerometer sees every acceleration of the path (pull-ups,
// climbs, speed changes, turns) as well as wind and turbulence.
enum class SimPhysics { Kinematic, Full };

enum class SimTurbulence { None, Light, Moderate };

inline constexpr std::int32_t maxSimRateHz = 443;  // the link's capacity in 26-byte frames

struct SimOptions {
    SimScenario scenario = SimScenario::Pattern;
    std::int32_t rateHz = 100;  // frames per second, 1 to 443
    std::vector<SimFault> faults;
    std::uint64_t seed = 1;                 // fixes every random choice
    double durationS = 0.0;                 // 0: until stopped
    std::uint8_t batteryByte = 200;         // steadily full
    std::int32_t keepAliveTimeoutMs = 500;  // streaming stops this long after the last 0xAA
    std::string truthPath;                  // empty: no truth CSV
    std::string gpsTalker = "GP";           // talker of the GPS sentences (GP, GN, GL, GA, GB, BD)
    bool gpsReceiver = false;               // NMEA on a pseudo-terminal of its own, not in the frames
    SimPhysics physics = SimPhysics::Kinematic;
    double windFromDeg = 0.0;  // true direction the wind blows from
    double windKt = 0.0;
    SimTurbulence turbulence = SimTurbulence::None;
    // How long after its fix's epoch the receiver starts the fix's sentences
    // (below a second, the receiver's cadence): 0 sends them at the epoch.
    double gpsLatencyS = 0.0;
};

inline constexpr double maxGpsLatencyS = 0.9;

const char* scenarioName(SimScenario scenario);
bool parseScenario(const char* text, SimScenario& scenario);
const char* physicsName(SimPhysics physics);
const char* turbulenceName(SimTurbulence turbulence);

// KIND@WHEN[+FOR], for example cable@30, noise@usr1, drop@12.5+2.
bool parseFault(const char* text, SimFault& fault);

// The options shared by talvorn-sim and the instrument's --simulate launcher:
// --scenario, --rate, --seed, --duration, --fault (may repeat), --battery,
// --truth, --gps-talker, --physics, --wind, --turbulence and --gps-latency,
// each followed by a value. --wind, --turbulence and --gps-latency fly the
// full physics.
bool isSimOption(const char* name);

// Applies one option. On a bad value returns false with `problem` holding one
// line that names it (no program name, no newline).
bool parseSimOption(const char* name, const char* value, SimOptions& options, std::string& problem);

}  // namespace talvorn
