#pragma once

#include <array>
#include <cstdint>

#include "sim/sim_options.h"
#include "sim/sim_random.h"

namespace talvorn {

// One timed piece of a scripted flight. The aircraft moves towards the
// targets at limited rates (roll, pitch, speed, vertical speed), so a segment
// begins with the transition from the one before.
struct FlightSegment {
    double durationS;
    double bankRad;       // target bank, positive right; unused when turnRateRadS is set
    double turnRateRadS;  // 0, or a rate of turn whose bank is worked out in flight
    double pitchRad;      // target pitch, nose up positive
    double verticalSpeedFpm;
    double airspeedKt;
    double turnFactor;  // 1 coordinated; 0 banked without turning (a slip)
};

// A waypoint leg for $GPRMB and $GPBOD; latitudes north positive, longitudes east positive.
struct SimWaypoint {
    const char* originId;
    const char* destinationId;
    double originLatDeg;
    double originLonDeg;
    double destinationLatDeg;
    double destinationLonDeg;
};

struct FlightScript {
    const FlightSegment* segments;
    std::int32_t segmentCount;
    std::int32_t loopFrom;  // after the last segment the script goes on from here
    double startLatDeg;     // north positive
    double startLonDeg;     // east positive
    double startAltitudeFt;
    double startHeadingRad;
    double magVariationEastDeg;   // east positive
    const SimWaypoint* waypoint;  // none: no $GPRMB / $GPBOD
};

const FlightScript& flightScript(SimScenario scenario);

// The true flight at one frame. Angles follow the z-y-x aerospace convention
// (x forward, y right, z down): positive bank is right wing down, positive
// pitch nose up, heading clockwise from north in [0, 2pi).
struct FlightState {
    double timeS = 0.0;
    double pitchRad = 0.0;
    double bankRad = 0.0;
    double headingRad = 0.0;
    double latDeg = 0.0;  // north positive
    double lonDeg = 0.0;  // east positive
    double altitudeFt = 0.0;
    double airspeedKt = 0.0;
    double verticalSpeedFpm = 0.0;
    double groundSpeedKt = 0.0;
    double trackRad = 0.0;  // of the ground path, [0, 2pi); the heading unless wind blows
    // Body rates over the last step, rad/s, and the specific-force angles
    // (sines) that the accelerometer sees at this frame.
    double rollRateRadS = 0.0;
    double pitchRateRadS = 0.0;
    double yawRateRadS = 0.0;
    double longitudinalSine = 0.0;  // nose up positive; sin(pitch) when unaccelerated
    double lateralSine = 0.0;       // zero in a coordinated turn
};

// What the full physics adds to the scripted flight (SimPhysics::Full).
struct FlightAir {
    bool full = false;
    double windNorthMps = 0.0;  // the air's motion over the ground
    double windEastMps = 0.0;
    // Turbulence: standard deviations of the gusts' bank and pitch upsets and
    // of their side force, and how long a gust lasts.
    double gustBankRad = 0.0;
    double gustPitchRad = 0.0;
    double gustSideG = 0.0;
    double gustTimeS = 1.0;
    SimRandom gustRandom;
    // The pilot's attitude, before the gusts, and the angle of attack.
    double commandBankRad = 0.0;
    double commandPitchRad = 0.0;
    double alphaRad = 0.0;
    double flightPathRad = 0.0;  // climb angle of the path through the air
    // Two first-order lags per gust channel (bank, pitch, side), so that
    // the upsets and their rates are smooth at every frame rate.
    std::array<double, 3> gustDrive{};
    std::array<double, 3> gust{};
};

struct FlightModel {
    const FlightScript* script = nullptr;
    double stepS = 0.01;
    std::array<double, 33> segmentEnds{};  // end of each segment on the flight clock
    std::int64_t stepCount = 0;
    FlightState state;
    FlightAir air;
};

inline constexpr std::int32_t maxFlightSegments = 32;

// Starts the flight at the script's first segment. The first segment lasts at
// least 1000 frames whatever the rate, so calibration always sees level flight.
void initFlight(const FlightScript& script, std::int32_t rateHz, FlightModel& model);

// Switches the model, after initFlight, to the options' physics, wind and
// turbulence; the kinematic physics leaves it untouched.
void setFlightPhysics(const SimOptions& options, FlightModel& model);

// The segment that the flight clock `timeS` falls in, the loop applied.
const FlightSegment& segmentAt(const FlightModel& model, double timeS);

// Advance by one frame; `state` then holds the frame's flight.
void stepFlight(FlightModel& model);

}  // namespace talvorn
