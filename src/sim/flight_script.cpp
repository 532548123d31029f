/*
 * Flies a simulated aircraft through a looping list of timed segments and works out its attitude,
 * position, body rates and sensed forces. initFlight must come first, then setFlightPhysics if the
 * full model is wanted, then stepFlight once per sample. Each step finds the segment for its time,
 * moves the state towards that segment's targets at limited rates, and integrates with values from
 * the middle of the step. The simple model derives the turn directly from the bank; the full one
 * adds wind, gusts and an angle of attack, and takes the forces from the acceleration of the
 * flight path.
 */
#include "sim/flight_script.h"

#include <algorithm>
#include <cmath>

namespace talvorn {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double degToRad = pi / 180.0;
constexpr double gravity = 9.80665;  // m/s^2
constexpr double metresPerSecondPerKt = 0.514444;
constexpr double metresPerSecondPerFpm = 0.00508;
constexpr double earthRadiusM = 6371000.0;

// How fast the simulated pilot moves the aircraft towards a segment's targets.
constexpr double maxRollRateRadS = 0.25;
constexpr double maxPitchRateRadS = 0.1;
// Going from 95 to 85 kt therefore takes 5 s.
constexpr double maxSpeedChangeKtS = 2.0;
// Used by the simple model only; in the full model the climb follows from the pitch and the angle
// of attack.
constexpr double maxVerticalSpeedChangeFpmS = 800.0;

// A 30 s segment at this rate turns the aircraft by about 90 degrees.
constexpr double standardRate = 3.0 * degToRad;  // rad/s

// Columns: seconds, bank, turn rate, pitch, vertical speed (fpm), airspeed (kt), turn factor.
constexpr FlightSegment levelSegments[] = {
    {20.0, 0.0, 0.0, 0.0, 0.0, 110.0, 1.0},
};

// Segments with a turn rate leave the bank at 0 because bankTargetRad ignores it there and works
// out the bank itself. The turn factor of 0 makes the forward slip: the wing is down but the
// heading holds.
constexpr FlightSegment patternSegments[] = {
    {20.0, 0.0, 0.0, 0.0, 0.0, 95.0, 1.0},                            // downwind, calibration
    {25.0, 0.0, 0.0, 0.0, 0.0, 85.0, 1.0},                            // downwind, slowing
    {30.0, 0.0, -standardRate, 0.0, 0.0, 85.0, 1.0},                  // turn onto base
    {20.0, 0.0, 0.0, -2.0 * degToRad, -500.0, 80.0, 1.0},             // base, descending
    {30.0, 0.0, -standardRate, -2.0 * degToRad, -500.0, 80.0, 1.0},   // turn onto final
    {15.0, 0.0, 0.0, -2.0 * degToRad, -500.0, 75.0, 1.0},             // final
    {10.0, 8.0 * degToRad, 0.0, -3.0 * degToRad, -800.0, 75.0, 0.0},  // forward slip
    {15.0, 0.0, 0.0, -2.0 * degToRad, -500.0, 75.0, 1.0},             // final
    {20.0, 0.0, 0.0, 8.0 * degToRad, 750.0, 75.0, 1.0},               // go-around
    {30.0, 0.0, -standardRate, 7.0 * degToRad, 750.0, 75.0, 1.0},     // crosswind turn
    {15.0, 0.0, 0.0, 7.0 * degToRad, 750.0, 80.0, 1.0},               // crosswind, climbing
    {30.0, 0.0, -standardRate, 0.0, 0.0, 95.0, 1.0},                  // turn onto downwind
};

// At 100 kt a bank of 45 degrees turns about 10.9 degrees a second, so 34 s make roughly a full
// circle; at 60 degrees it is about 18.9 degrees a second and 20 s are enough.
constexpr FlightSegment turnsSegments[] = {
    {20.0, 0.0, 0.0, 0.0, 0.0, 100.0, 1.0},
    {10.0, 0.0, 0.0, 0.0, 0.0, 100.0, 1.0},
    {34.0, -45.0 * degToRad, 0.0, 2.0 * degToRad, 0.0, 100.0, 1.0},
    {10.0, 0.0, 0.0, 0.0, 0.0, 100.0, 1.0},
    {34.0, 45.0 * degToRad, 0.0, 2.0 * degToRad, 0.0, 100.0, 1.0},
    {10.0, 0.0, 0.0, 0.0, 0.0, 100.0, 1.0},
    {20.0, -60.0 * degToRad, 0.0, 3.0 * degToRad, 0.0, 100.0, 1.0},
    {10.0, 0.0, 0.0, 0.0, 0.0, 100.0, 1.0},
    {20.0, 60.0 * degToRad, 0.0, 3.0 * degToRad, 0.0, 100.0, 1.0},
};

// Bare numbers in the bank and pitch columns are radians: 0.9 is about 52 degrees, 0.35 about 20
// degrees and -0.85 about 49 degrees to the left.
constexpr FlightSegment unusualSegments[] = {
    {20.0, 0.0, 0.0, 0.0, 0.0, 110.0, 1.0},
    {10.0, 0.0, 0.0, 0.0, 0.0, 110.0, 1.0},
    {15.0, 0.9, 0.0, -5.0 * degToRad, -1200.0, 125.0, 1.0},  // spiralling right
    {15.0, 0.0, 0.0, 0.0, 0.0, 110.0, 1.0},
    {12.0, 0.0, 0.0, 0.35, 2500.0, 65.0, 1.0},  // nose high, speed decaying
    {15.0, 0.0, 0.0, -2.0 * degToRad, 0.0, 110.0, 1.0},
    {15.0, -0.85, 0.0, -3.0 * degToRad, -800.0, 115.0, 1.0},  // spiralling left
    {15.0, 0.0, 0.0, 0.0, 0.0, 110.0, 1.0},
};

// The lengths allow for the speed limit of 2 kt a second: 100 to 130 kt takes 15 of the 20 s, and
// 130 down to 80 kt needs the whole 25 s.
constexpr FlightSegment manoeuvresSegments[] = {
    {20.0, 0.0, 0.0, 0.0, 0.0, 100.0, 1.0},
    {20.0, 0.0, 0.0, -1.0 * degToRad, 0.0, 130.0, 1.0},      // speeding up
    {25.0, 0.0, 0.0, 2.0 * degToRad, 0.0, 80.0, 1.0},        // slowing down
    {15.0, 0.0, 0.0, 12.0 * degToRad, 1500.0, 85.0, 1.0},    // pull-up into a climb
    {15.0, 0.0, 0.0, -8.0 * degToRad, -1500.0, 110.0, 1.0},  // push-over into a descent
    {10.0, 0.0, 0.0, 0.0, 0.0, 100.0, 1.0},
    {30.0, 30.0 * degToRad, 0.0, 6.0 * degToRad, 700.0, 90.0, 1.0},      // climbing turn right
    {30.0, -30.0 * degToRad, 0.0, -4.0 * degToRad, -800.0, 110.0, 1.0},  // descending turn left
    {10.0, 0.0, 0.0, 0.0, 0.0, 100.0, 1.0},
};

constexpr SimWaypoint levelWaypoint{"ALPHA", "BRAVO", 46.99, 8.0, 47.4, 8.62};
constexpr SimWaypoint patternWaypoint{"HOME", "FIELD", 45.7, 7.311, 45.5, 7.311};

// Takes the array by reference so that its length is deduced; a plain pointer would not compile.
template <std::size_t n>
constexpr std::int32_t countOf(const FlightSegment (&)[n]) {
    return static_cast<std::int32_t>(n);
}

// The level script repeats its only segment. The others loop from segment 1, so their opening
// level stretch, in which the instrument calibrates, is flown once.
constexpr FlightScript levelScript{levelSegments, countOf(levelSegments), 0,   47.0,          8.0,
                                   4500.0,        45.0 * degToRad,        2.5, &levelWaypoint};
constexpr FlightScript patternScript{patternSegments, countOf(patternSegments), 1,   45.52,           7.28,
                                     2000.0,          180.0 * degToRad,         2.5, &patternWaypoint};
constexpr FlightScript turnsScript{turnsSegments, countOf(turnsSegments), 1,    42.1,   -87.6,
                                   3500.0,        270.0 * degToRad,       -3.8, nullptr};
constexpr FlightScript unusualScript{unusualSegments, countOf(unusualSegments), 1,    -33.9,  151.2,
                                     5500.0,          120.0 * degToRad,         12.6, nullptr};

constexpr FlightScript manoeuvresScript{
    manoeuvresSegments, countOf(manoeuvresSegments), 1, 51.5, -1.3, 3000.0, 30.0 * degToRad, -1.5, nullptr};

// The pattern is the longest script, with 12 segments. Without this check a script that outgrew
// segmentEnds would be cut short silently by the std::min in initFlight and segmentAt.
static_assert(countOf(patternSegments) <= maxFlightSegments);

// Moves by at most maxStep, which must not be negative, and lands exactly on the target without
// overshoot. With a step of 0.04 and a target of 85, 95 becomes 94.96 and 85.03 becomes 85.
double approach(double value, double target, double maxStep) {
    if (target > value + maxStep) {
        return value + maxStep;
    }
    if (target < value - maxStep) {
        return value - maxStep;
    }
    return target;
}

double wrapHeading(double headingRad) {
    double wrapped = std::fmod(headingRad, 2.0 * pi);
    if (wrapped < 0.0) {
        wrapped += 2.0 * pi;
    }
    // A tiny negative angle plus a full turn can round to exactly 2 pi, so this last test keeps
    // the result below it.
    return wrapped >= 2.0 * pi ? 0.0 : wrapped;
}

// Hard acceleration can push a force beyond one g, which would put the value outside the range of
// a sine.
double clampUnit(double value) { return std::clamp(value, -1.0, 1.0); }

}  // namespace

// Pattern shares the final return with any value outside the enumeration. Leaving out a default
// label lets the compiler point out a scenario added without a case.
const FlightScript& flightScript(SimScenario scenario) {
    switch (scenario) {
        case SimScenario::Level:
            return levelScript;
        case SimScenario::Turns:
            return turnsScript;
        case SimScenario::Unusual:
            return unusualScript;
        case SimScenario::Manoeuvres:
            return manoeuvresScript;
        case SimScenario::Pattern:
            break;
    }
    return patternScript;
}

void initFlight(const FlightScript& script, std::int32_t rateHz, FlightModel& model) {
    model = FlightModel{};
    model.script = &script;
    // A rate below 1 counts as 1, which rules out a division by zero.
    model.stepS = 1.0 / static_cast<double>(std::max(rateHz, 1));
    const std::int32_t count = std::min(script.segmentCount, maxFlightSegments);
    double end = 0.0;
    for (std::int32_t i = 0; i < count; ++i) {
        double duration = script.segments[i].durationS;
        if (i == 0) {
            // The first segment lasts at least 1000 steps, whatever the rate: at 20 Hz it is
            // stretched from 20 to 50 s, while at 100 Hz the 1000 steps take 10 s and the 20 s
            // stand.
            duration = std::max(duration, 1000.0 * model.stepS);
        }
        end += duration;
        // These are running totals, not lengths; segmentAt relies on their rising order.
        model.segmentEnds[static_cast<std::size_t>(i)] = end;
    }
    const FlightSegment& first = script.segments[0];
    FlightState& state = model.state;
    state.latDeg = script.startLatDeg;
    state.lonDeg = script.startLonDeg;
    state.altitudeFt = script.startAltitudeFt;
    state.headingRad = script.startHeadingRad;
    state.trackRad = script.startHeadingRad;
    state.airspeedKt = first.airspeedKt;
    state.groundSpeedKt = first.airspeedKt;
    state.pitchRad = first.pitchRad;
    state.bankRad = first.bankRad;
    state.longitudinalSine = std::sin(state.pitchRad);
}

// Past the end, time wraps into the looped part only. The pattern lasts 260 s and loops from 20 s
// when its first segment is not stretched, so 275 s becomes 20 + fmod(255, 240) = 35 s, in the
// second segment.
const FlightSegment& segmentAt(const FlightModel& model, double timeS) {
    const FlightScript& script = *model.script;
    const std::int32_t count = std::min(script.segmentCount, maxFlightSegments);
    const double total = model.segmentEnds[static_cast<std::size_t>(count - 1)];
    const std::int32_t loopFrom = std::clamp(script.loopFrom, 0, count - 1);
    const double loopStart = loopFrom == 0 ? 0.0 : model.segmentEnds[static_cast<std::size_t>(loopFrom - 1)];
    double t = timeS;
    if (t >= total) {
        t = loopStart + std::fmod(t - loopStart, total - loopStart);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        if (t < model.segmentEnds[static_cast<std::size_t>(i)]) {
            return script.segments[i];
        }
    }
    // Reached only if rounding puts the wrapped time exactly on the total.
    return script.segments[count - 1];
}

namespace {

constexpr std::uint64_t gustStream = 3;
constexpr double alphaTimeS = 2.0;  // how fast the angle of attack settles after a change of pitch or climb
constexpr double minAlphaRad = -4.0 * degToRad;
constexpr double maxAlphaRad = 10.0 * degToRad;

// The angle of attack that holds the segment's climb at its pitch.
double trimAlpha(const FlightSegment& segment, double speedMps) {
    const double climbMps = segment.verticalSpeedFpm * metresPerSecondPerFpm;
    // The climb angle is the arcsine of climb over speed, with a floor on the speed against
    // division by zero and a limit of 30 degrees either way. For 750 fpm at 75 kt that is 3.81 /
    // 38.58, or about 5.7 degrees, so a pitch of 8 degrees leaves an angle of attack of about 2.3.
    const double path = std::asin(std::clamp(climbMps / std::max(speedMps, 10.0), -0.5, 0.5));
    return std::clamp(segment.pitchRad - path, minAlphaRad, maxAlphaRad);
}

void stepGusts(FlightAir& air, double dt) {
    const double sigmas[3] = {air.gustBankRad, air.gustPitchRad, air.gustSideG};
    // Each gust is noise passed through two lags in a row, so that it swells and fades instead of
    // jumping. The noise is scaled by the root of this step fraction, which keeps the gusts about
    // equally strong at any sample rate.
    const double k = dt / air.gustTimeS;
    for (std::size_t i = 0; i < 3; ++i) {
        // Two equal lags pass half the drive's variance.
        const double drive = sigmas[i] * std::sqrt(2.0);
        air.gustDrive[i] += -air.gustDrive[i] * k + drive * std::sqrt(2.0 * k) * nextNoise(air.gustRandom);
        air.gust[i] += (air.gustDrive[i] - air.gust[i]) * k;
    }
}

// Directions in a frame turned to the heading (x along it, y to its right, z
// down): the path's direction at climb angle `path`, and its changes with the
// climb angle and with the heading; the body's x and y axes.
struct PathAxes {
    std::array<double, 3> along;
    std::array<double, 3> alongPerPath;
    std::array<double, 3> alongPerHeading;
    std::array<double, 3> bodyX;
    std::array<double, 3> bodyY;
};

PathAxes pathAxes(double pathRad, double bankRad, double pitchRad) {
    // The second and third vectors are the derivatives of the first and must change along with it.
    // With z pointing down, a climb has a negative third component. In level pitch the body's y
    // axis is {0, 1, 0} with wings level and {0, 0, 1}, straight down, at 90 degrees of right
    // bank.
    const double sg = std::sin(pathRad);
    const double cg = std::cos(pathRad);
    const double sb = std::sin(bankRad);
    const double cb = std::cos(bankRad);
    const double sp = std::sin(pitchRad);
    const double cp = std::cos(pitchRad);
    return PathAxes{{cg, 0.0, -sg}, {-sg, 0.0, -cg}, {0.0, cg, 0.0}, {cp, 0.0, -sp}, {sb * sp, cb, sb * cp}};
}

double dot(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The heading rate that leaves no side force: the lift's sideways part turns the path.
double coordinatedHeadingRate(const PathAxes& axes, double speedMps, double speedRateMps2,
                              double pathRateRadS) {
    // Sets the force along the body's y axis to zero and solves for the heading rate. In steady
    // level flight this comes down to gravity x tan(bank) / speed: 45 degrees at 100 kt give 9.81
    // / 51.4, about 0.19 rad/s.
    const double sideways = speedMps * dot(axes.alongPerHeading, axes.bodyY);
    const double rest = gravity * axes.bodyY[2] - speedRateMps2 * dot(axes.along, axes.bodyY) -
                        speedMps * pathRateRadS * dot(axes.alongPerPath, axes.bodyY);
    // Near 90 degrees of bank or at no speed, turning has no effect along the wing and the
    // division would blow up.
    if (std::fabs(sideways) < 1e-3) {
        return 0.0;
    }
    return rest / sideways;
}

// The bank a segment asks for: its own, or for a turn rate the bank of a
// coordinated turn at the present speed and pitch.
double bankTargetRad(const FlightSegment& segment, const FlightState& s) {
    // An exact 0 means that no turn rate is asked for, which is fine for values written out in the
    // tables. A turn of 3 degrees a second at 85 kt gives atan(0.0524 x 43.7 / 9.81), about 13
    // degrees of bank; a negative rate banks left.
    if (segment.turnRateRadS == 0.0) {
        return segment.bankRad;
    }
    const double speedMps = s.airspeedKt * metresPerSecondPerKt;
    return std::atan(segment.turnRateRadS * speedMps / (gravity * std::cos(s.pitchRad)));
}

void stepFullFlight(FlightModel& model) {
    FlightState& s = model.state;
    FlightAir& air = model.air;
    const double dt = model.stepS;
    // Time comes from the step count, not from a running sum, so rounding errors do not pile up.
    // The first step is at time 0.
    const double timeS = static_cast<double>(model.stepCount) * dt;
    ++model.stepCount;
    const FlightSegment& segment = segmentAt(model, timeS);

    const double speedMps = s.airspeedKt * metresPerSecondPerKt;
    // The commanded attitude is kept apart from the flown one, which includes the gusts; steering
    // from the flown values would feed each gust back into the command.
    air.commandBankRad = approach(air.commandBankRad, bankTargetRad(segment, s), maxRollRateRadS * dt);
    air.commandPitchRad = approach(air.commandPitchRad, segment.pitchRad, maxPitchRateRadS * dt);
    const double speed1 = approach(s.airspeedKt, segment.airspeedKt, maxSpeedChangeKtS * dt);
    const double speed1Mps = speed1 * metresPerSecondPerKt;
    const double alphaTarget = trimAlpha(segment, speed1Mps);
    // The exponential form covers about 63 percent of the gap in 2 s, however long the step is.
    air.alphaRad += (alphaTarget - air.alphaRad) * (1.0 - std::exp(-dt / alphaTimeS));
    // The air is calm while the instrument calibrates on the first segment.
    if (timeS >= model.segmentEnds[0]) {
        stepGusts(air, dt);
    }

    // Pitch and path stop at 1.4 rad, about 80 degrees, so that their cosines stay clear of zero.
    const double bank1 = std::clamp(air.commandBankRad + air.gust[0], -pi, pi);
    const double pitch1 = std::clamp(air.commandPitchRad + air.gust[1], -1.4, 1.4);
    // The pitch turns the path: what the nose gains the path gains, less the
    // change of the angle of attack.
    const double path1 = std::clamp(pitch1 - air.alphaRad, -1.4, 1.4);
    const double path0 = air.flightPathRad;

    // The rates compare the new values with those of the previous step, so the state must not be
    // overwritten before all of them are taken.
    const double bankRate = (bank1 - s.bankRad) / dt;
    const double pitchRate = (pitch1 - s.pitchRad) / dt;
    const double pathRate = (path1 - path0) / dt;
    const double speedRate = (speed1Mps - speedMps) / dt;

    // The bank is held to 1.3 rad, about 74 degrees, for the turn only, which keeps the heading
    // rate finite; the sensed axes further down use the real bank.
    const PathAxes axes = pathAxes(path1, std::clamp(bank1, -1.3, 1.3), pitch1);
    // A side gust's force pushes the path sideways as the accelerometer feels it.
    const double sideways = speed1Mps * dot(axes.alongPerHeading, axes.bodyY);
    // The sign makes a side gust of 0.01 g show up as +0.01 in lateralSine during an otherwise
    // coordinated flight.
    const double gustRate = std::fabs(sideways) < 1e-3 ? 0.0 : -air.gust[2] * gravity / sideways;
    // With a turn factor of 0 the bank no longer turns the aircraft, and its side force stays in
    // lateralSine.
    const double headingRate =
        segment.turnFactor * coordinatedHeadingRate(axes, speed1Mps, speedRate, pathRate) + gustRate;

    const double bankMid = (s.bankRad + bank1) * 0.5;
    const double pitchMid = (s.pitchRad + pitch1) * 0.5;
    const double sinBank = std::sin(bankMid);
    const double cosBank = std::cos(bankMid);
    const double sinPitch = std::sin(pitchMid);
    const double cosPitch = std::cos(pitchMid);
    // Turns the changes of bank, pitch and heading into rates about the body's own axes, as gyros
    // feel them. In a steady turn at 60 degrees of bank and no pitch, 0.87 of the heading rate
    // appears as pitch rate and 0.5 as yaw rate.
    s.rollRateRadS = bankRate - headingRate * sinPitch;
    s.pitchRateRadS = pitchRate * cosBank + headingRate * sinBank * cosPitch;
    s.yawRateRadS = -pitchRate * sinBank + headingRate * cosBank * cosPitch;

    const double pathMid = (path0 + path1) * 0.5;
    const double speedMid = (speedMps + speed1Mps) * 0.5;
    const double headingMid = s.headingRad + headingRate * dt * 0.5;
    const double horizontalMps = speedMid * std::cos(pathMid);
    const double northMps = horizontalMps * std::cos(headingMid) + air.windNorthMps;
    const double eastMps = horizontalMps * std::sin(headingMid) + air.windEastMps;
    s.latDeg += northMps * dt / earthRadiusM / degToRad;
    // Meridians draw together away from the equator, so the same distance east spans more degrees:
    // at latitude 60, twice as many.
    s.lonDeg += eastMps * dt / (earthRadiusM * std::cos(s.latDeg * degToRad)) / degToRad;
    // Crossing the date line keeps the longitude above -180 and at most 180.
    if (s.lonDeg > 180.0) {
        s.lonDeg -= 360.0;
    } else if (s.lonDeg <= -180.0) {
        s.lonDeg += 360.0;
    }
    // Dividing by 0.00508 and then by 60 is dividing by 0.3048, which turns metres into feet.
    s.altitudeFt += speedMid * std::sin(pathMid) * dt / metresPerSecondPerFpm / 60.0;

    // The specific force is the path's acceleration less gravity, seen along the body's axes.
    const double g = gravity;
    std::array<double, 3> force{};
    for (std::size_t i = 0; i < 3; ++i) {
        force[i] = speedRate * axes.along[i] + speed1Mps * pathRate * axes.alongPerPath[i] +
                   speed1Mps * headingRate * axes.alongPerHeading[i];
    }
    // The z axis points down, so steady level flight leaves {0, 0, -g}, the upward push an
    // accelerometer feels at rest.
    force[2] -= g;
    const PathAxes sensed = pathAxes(path1, bank1, pitch1);

    s.timeS = timeS;
    s.bankRad = bank1;
    s.pitchRad = pitch1;
    s.airspeedKt = speed1;
    s.verticalSpeedFpm = speed1Mps * std::sin(path1) / metresPerSecondPerFpm;
    s.headingRad = wrapHeading(s.headingRad + headingRate * dt);
    s.groundSpeedKt = std::hypot(northMps, eastMps) / metresPerSecondPerKt;
    s.trackRad = wrapHeading(std::atan2(eastMps, northMps));
    // Without acceleration this is just the sine of the pitch, the value initFlight starts from.
    s.longitudinalSine = clampUnit(dot(force, sensed.bodyX) / g);
    // Negated so that an uncoordinated bank to the right reads positive, as in the simple model.
    s.lateralSine = clampUnit(-dot(force, sensed.bodyY) / g);
    air.flightPathRad = path1;
}

}  // namespace

// Builds on the script and state left by initFlight, which resets the whole model, so it has to be
// called after it. For any other physics setting the model stays as it was.
void setFlightPhysics(const SimOptions& options, FlightModel& model) {
    if (options.physics != SimPhysics::Full) {
        return;
    }
    FlightAir& air = model.air;
    air = FlightAir{};
    air.full = true;
    // The wind blows from windFromDeg: the air moves the other way.
    const double towards = options.windFromDeg * degToRad + pi;
    const double windMps = options.windKt * metresPerSecondPerKt;
    // A wind from 270 degrees blows towards 450, whose cosine is 0 and sine 1: no north part, all
    // of it east.
    air.windNorthMps = windMps * std::cos(towards);
    air.windEastMps = windMps * std::sin(towards);
    switch (options.turbulence) {
        case SimTurbulence::Light:
            air.gustBankRad = 1.5 * degToRad;
            air.gustPitchRad = 0.7 * degToRad;
            air.gustSideG = 0.01;
            break;
        case SimTurbulence::Moderate:
            air.gustBankRad = 4.0 * degToRad;
            air.gustPitchRad = 2.0 * degToRad;
            air.gustSideG = 0.03;
            break;
        case SimTurbulence::None:
            break;
    }
    air.gustTimeS = 1.0;
    air.gustRandom = makeSimRandom(options.seed, gustStream);

    const FlightSegment& first = model.script->segments[0];
    FlightState& s = model.state;
    // The commands and the flight path start from the present attitude, so the first step does not
    // see a jump as a huge rate.
    air.commandBankRad = s.bankRad;
    air.commandPitchRad = s.pitchRad;
    air.alphaRad = trimAlpha(first, s.airspeedKt * metresPerSecondPerKt);
    air.flightPathRad = s.pitchRad - air.alphaRad;
    const double horizontalMps = s.airspeedKt * metresPerSecondPerKt * std::cos(air.flightPathRad);
    const double northMps = horizontalMps * std::cos(s.headingRad) + air.windNorthMps;
    const double eastMps = horizontalMps * std::sin(s.headingRad) + air.windEastMps;
    // initFlight set these equal to airspeed and heading; with wind they differ from the start.
    s.groundSpeedKt = std::hypot(northMps, eastMps) / metresPerSecondPerKt;
    s.trackRad = wrapHeading(std::atan2(eastMps, northMps));
    s.verticalSpeedFpm = first.verticalSpeedFpm;
}

// The simple model has no wind and no angle of attack: pitch and climb follow their targets
// independently of each other.
void stepFlight(FlightModel& model) {
    if (model.air.full) {
        stepFullFlight(model);
        return;
    }
    FlightState& s = model.state;
    const double dt = model.stepS;
    const double timeS = static_cast<double>(model.stepCount) * dt;
    ++model.stepCount;
    const FlightSegment& segment = segmentAt(model, timeS);

    const double bank1 = approach(s.bankRad, bankTargetRad(segment, s), maxRollRateRadS * dt);
    const double pitch1 = approach(s.pitchRad, segment.pitchRad, maxPitchRateRadS * dt);
    const double speed1 = approach(s.airspeedKt, segment.airspeedKt, maxSpeedChangeKtS * dt);
    const double climb1 =
        approach(s.verticalSpeedFpm, segment.verticalSpeedFpm, maxVerticalSpeedChangeFpmS * dt);

    const double bankMid = (s.bankRad + bank1) * 0.5;
    const double pitchMid = (s.pitchRad + pitch1) * 0.5;
    const double climbMid = (s.verticalSpeedFpm + climb1) * 0.5;
    const double speedMidMps = (s.airspeedKt + speed1) * 0.5 * metresPerSecondPerKt;
    const double climbMidMps = climbMid * metresPerSecondPerFpm;
    // The horizontal speed is what the climb leaves of the airspeed: 75 kt with 750 fpm gives
    // sqrt(38.58² - 3.81²), about 38.4 m/s. The floor of 1 keeps the root real when the climb
    // exceeds the speed.
    const double horizontalMps =
        std::sqrt(std::max(speedMidMps * speedMidMps - climbMidMps * climbMidMps, 1.0));

    // Coordinated: the lift's horizontal part turns the flight path, no side force.
    const double headingRate = segment.turnFactor * gravity * std::tan(std::clamp(bankMid, -1.3, 1.3)) *
                               std::cos(pitchMid) / std::max(horizontalMps, 10.0);
    // Both differences need the old attitude, so they come before the state is updated.
    const double bankRate = (bank1 - s.bankRad) / dt;
    const double pitchRate = (pitch1 - s.pitchRad) / dt;

    const double sinBank = std::sin(bankMid);
    const double cosBank = std::cos(bankMid);
    const double sinPitch = std::sin(pitchMid);
    const double cosPitch = std::cos(pitchMid);
    s.rollRateRadS = bankRate - headingRate * sinPitch;
    s.pitchRateRadS = pitchRate * cosBank + headingRate * sinBank * cosPitch;
    s.yawRateRadS = -pitchRate * sinBank + headingRate * cosBank * cosPitch;

    const double headingMid = s.headingRad + headingRate * dt * 0.5;
    const double northM = horizontalMps * std::cos(headingMid) * dt;
    const double eastM = horizontalMps * std::sin(headingMid) * dt;
    s.latDeg += northM / earthRadiusM / degToRad;
    s.lonDeg += eastM / (earthRadiusM * std::cos(s.latDeg * degToRad)) / degToRad;
    if (s.lonDeg > 180.0) {
        s.lonDeg -= 360.0;
    } else if (s.lonDeg <= -180.0) {
        s.lonDeg += 360.0;
    }
    s.altitudeFt += climbMid * dt / 60.0;

    // Needs the old airspeed, which is replaced a few lines below.
    const double alongMps2 = (speed1 - s.airspeedKt) * metresPerSecondPerKt / dt;
    s.timeS = timeS;
    s.bankRad = bank1;
    s.pitchRad = pitch1;
    s.airspeedKt = speed1;
    s.verticalSpeedFpm = climb1;
    s.headingRad = wrapHeading(s.headingRad + headingRate * dt);
    s.groundSpeedKt = horizontalMps / metresPerSecondPerKt;
    // Without wind the track is the heading, taken after its update.
    s.trackRad = s.headingRad;
    // Speeding up reads like a raised nose: 2 kt a second is 1.03 m/s² and adds about 0.105 in
    // level flight.
    s.longitudinalSine = clampUnit(std::sin(pitch1) + alongMps2 * std::cos(pitch1) / gravity);
    // Whatever part of the bank does not turn the aircraft pushes it sideways.
    s.lateralSine = clampUnit((1.0 - segment.turnFactor) * std::sin(bank1) * std::cos(pitch1));
}

}  // namespace talvorn
