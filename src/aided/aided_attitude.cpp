#include "aided/aided_attitude.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include "common/angles.h"

namespace talvorn {

namespace {

constexpr double radPerCountPerFrame = 2.9e-6;
constexpr double gravityMps2 = 9.80665;
// The conditioner moves each gyro's zero this far toward the raw word per frame.
constexpr double conditionerTrackStepCounts = 0.002;

// Proportional gains (per second) and the integral gain of the bias (per
// second squared): gravity settles the tilt and the roll and pitch bias in
// some five seconds, the track the heading and the yaw bias in some ten. The
// gyros' zero drifts, so the bias must follow it, not only find it.
constexpr double gravityGainPerS = 0.2;
constexpr double headingGainPerS = 0.2;
constexpr double biasGainPerS2 = 0.05;
constexpr double headingBiasGainPerS2 = 0.01;
// A gravity error larger than this is more likely the aircraft's own
// acceleration not yet seen in the GPS speed than an attitude error: the
// correction is weighted down beyond it.
constexpr double gravityErrorScaleRad = 0.02;
// The track lags the heading in a turn by more than the heading's own error:
// it only aids while the heading turns slower than this.
constexpr double trackTurnLimitRadS = 0.035;
constexpr double biasLimitRadS = 0.05;
constexpr double errorLimitRad = 0.2;

// Below this ground speed the track is noise and the turn's centripetal small.
constexpr double aidingSpeedMps = 10.0;
// A heading further than this from the track is set to it at once: the first
// fix, or after a long outage.
constexpr double headingSnapRad = 0.35;
// The track is this old when it reaches the estimator (the fix, the
// pass-through bytes, the parse at the next tick).
constexpr double trackAgeS = 0.5;
// Without a fix the turn's centripetal is unknown: in a turn faster than this
// the accelerometer is not used.
constexpr double turnWithoutFixRadS = 0.015;
// A tilt at the arcsine's end is a ratio held at +-1: the reading is clipped.
constexpr double saturatedSine = 0.99;
constexpr double speedSampleS = 0.5;
// The wind is worked out in steady, level turns only, across a heading
// change of some 35 degrees (a chord of 0.6 of the unit circle).
constexpr double windTurnRateRadS = 0.03;
constexpr double windPitchLimitRad = 0.1;
constexpr double windTurnChord = 0.6;
constexpr double windGain = 0.1;  // per reading
constexpr double windLimitMps = 60.0;
constexpr double windFloorMps = 4.0;
// The specific force is integrated in slices this long, so that a GPS
// interval, as old as the track, can be summed from them.
constexpr double forceSliceS = 0.1;
constexpr double longestIntervalS = 3.0;
constexpr double shortestIntervalS = 0.3;
// Each comparison turns the tilt by this share of the error it found, once;
// the bias takes a smaller share, so that a late reading cannot swing it.
constexpr double velocityShare = 0.4;
constexpr double velocityBiasShare = 0.05;
// The comparison sees no turn's error: only a large one is weighted down.
constexpr double velocityErrorScaleRad = 0.1;
// The ground velocity is this old when the estimator sees its change: the
// receiver's sentences follow its reading a few bytes a frame.
constexpr double velocityAgeS = 0.2;
// Faster than any module turns: a larger rate is a bad reading.
constexpr double rateLimitCounts = 70000.0;
constexpr double shortestStepS = 1e-4;
constexpr double longestStepS = 0.1;

double wrapPi(double a) {
    a = std::remainder(a, twoPi);
    return a;
}

double clampSym(double v, double limit) { return std::clamp(v, -limit, limit); }

bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void publishAngles(AidedAttitude& att) {
    const double q0 = att.q0;
    const double q1 = att.q1;
    const double q2 = att.q2;
    const double q3 = att.q3;
    const double dcm11 = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
    const double dcm12 = 2.0 * (q1 * q2 + q0 * q3);
    const double dcm13 = 2.0 * (q1 * q3 - q0 * q2);
    const double dcm23 = 2.0 * (q2 * q3 + q0 * q1);
    const double dcm33 = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
    att.pitchRad = std::asin(std::clamp(-dcm13, -1.0, 1.0));
    att.rollRad = std::atan2(dcm23, dcm33);
    double heading = std::atan2(dcm12, dcm11);
    if (heading < 0.0) {
        heading += twoPi;
    }
    if (heading >= twoPi) {
        heading -= twoPi;
    }
    att.headingRad = heading;
}

// The rate as if the gyro's zero had stayed where calibration put it. The
// conditioner steps its zero toward the raw word after each output, so the
// sign of the output tells which way it went.
double undoZeroTracking(double counts, double& driftCounts, bool rawMinusBias) {
    const double calibrated = rawMinusBias ? counts + driftCounts : counts - driftCounts;
    // raw above the zero: bias - raw is negative, raw - bias positive.
    const bool rawAbove = rawMinusBias ? counts > 0.0 : counts < 0.0;
    const bool rawBelow = rawMinusBias ? counts < 0.0 : counts > 0.0;
    if (rawAbove) {
        driftCounts += conditionerTrackStepCounts;
    } else if (rawBelow) {
        driftCounts -= conditionerTrackStepCounts;
    }
    return calibrated;
}

void takeSpeed(AidedAttitude& att, const GpsAiding& gps, double speedMps) {
    if (!gps.fix) {
        att.speedSampleCount = 0;
        att.longitudinalAccelMps2 = 0.0;
        return;
    }
    if (att.speedSampleCount > 0 && att.clockS < att.nextSpeedSampleS) {
        return;
    }
    att.nextSpeedSampleS = att.clockS + speedSampleS;
    att.speedSamplesMps[0] = att.speedSamplesMps[1];
    att.speedSamplesMps[1] = att.speedSamplesMps[2];
    att.speedSamplesMps[2] = speedMps;
    if (att.speedSampleCount < 3) {
        ++att.speedSampleCount;
    }
    att.longitudinalAccelMps2 = att.speedSampleCount == 3
                                    ? (att.speedSamplesMps[2] - att.speedSamplesMps[0]) / (2.0 * speedSampleS)
                                    : 0.0;
}

// The wind, from the ground velocity's change across a steady turn: flying
// at one airspeed, the change is the airspeed turned as far as the heading
// turned, so its size gives the airspeed and its direction how far the
// heading is off; the ground velocity less that airspeed is the wind. Each
// reading is paired with the heading as it was when the receiver measured.
void takeWind(AidedAttitude& att, const GpsAiding& gps, double headingRate) {
    const bool fresh = gps.reading != att.lastReading;
    att.lastReading = gps.reading;
    const bool turning =
        std::fabs(headingRate) > windTurnRateRadS && std::fabs(att.pitchRad) < windPitchLimitRad;
    if (!gps.fix || gps.groundSpeedMps < aidingSpeedMps || !att.headingKnown || !turning) {
        att.windSampleCount = 0;
        return;
    }
    if (!fresh) {
        return;
    }
    const AidedAttitude::WindSample now{gps.groundSpeedMps * std::cos(gps.trackRad),
                                        gps.groundSpeedMps * std::sin(gps.trackRad),
                                        att.headingRad - headingRate * trackAgeS};
    const std::int32_t size = static_cast<std::int32_t>(att.windSamples.size());
    // The nearest reading in time across enough of the turn.
    for (std::int32_t back = 1; back <= att.windSampleCount; ++back) {
        const AidedAttitude::WindSample& then =
            att.windSamples[static_cast<std::size_t>((att.windSampleNext - back + size) % size)];
        const double duN = std::cos(now.headingRad) - std::cos(then.headingRad);
        const double duE = std::sin(now.headingRad) - std::sin(then.headingRad);
        const double du = std::sqrt(duN * duN + duE * duE);
        if (du < windTurnChord) {
            continue;
        }
        const double dvN = now.northMps - then.northMps;
        const double dvE = now.eastMps - then.eastMps;
        const double airspeed = std::sqrt(dvN * dvN + dvE * dvE) / du;
        const double offset = std::atan2(dvE, dvN) - std::atan2(duE, duN);
        const double windN = now.northMps - airspeed * std::cos(now.headingRad + offset);
        const double windE = now.eastMps - airspeed * std::sin(now.headingRad + offset);
        if (std::isfinite(windN) && std::isfinite(windE) && airspeed > aidingSpeedMps &&
            windN * windN + windE * windE < windLimitMps * windLimitMps) {
            att.windNorthMps += windGain * (windN - att.windNorthMps);
            att.windEastMps += windGain * (windE - att.windEastMps);
        }
        break;
    }
    att.windSamples[static_cast<std::size_t>(att.windSampleNext)] = now;
    att.windSampleNext = (att.windSampleNext + 1) % size;
    if (att.windSampleCount < size) {
        ++att.windSampleCount;
    }
}

// Turns the attitude about the vertical by `angleRad` (heading increases).
void turnHeading(AidedAttitude& att, double angleRad) {
    const double c = std::cos(angleRad * 0.5);
    const double s = std::sin(angleRad * 0.5);
    const double q0 = c * att.q0 - s * att.q3;
    const double q1 = c * att.q1 - s * att.q2;
    const double q2 = c * att.q2 + s * att.q1;
    const double q3 = c * att.q3 + s * att.q0;
    att.q0 = q0;
    att.q1 = q1;
    att.q2 = q2;
    att.q3 = q3;
}

// Adds this frame's specific force, turned into the earth frame, to its
// slice. The body's vertical part is not measured: it is taken as what
// holds the aircraft level, the vertical acceleration being small.
void takeForce(AidedAttitude& att, double fx, double fy, bool usable, double dt) {
    const auto slice = static_cast<std::int64_t>(std::floor(att.clockS / forceSliceS));
    const auto size = static_cast<std::int64_t>(att.forceSlices.size());
    if (slice != att.forceSlice) {
        const std::int64_t steps = att.forceSlice < 0 ? size : std::min(slice - att.forceSlice, size);
        for (std::int64_t k = 0; k < steps; ++k) {
            att.forceSlices[static_cast<std::size_t>(((slice - k) % size + size) % size)] = {0.0, 0.0};
        }
        att.forceSliceCount = att.forceSlice < 0 ? 0 : att.forceSliceCount + steps;
        att.forceSlice = slice;
    }
    const double dx = 2.0 * (att.q1 * att.q3 - att.q0 * att.q2);
    const double dy = 2.0 * (att.q2 * att.q3 + att.q0 * att.q1);
    const double dz = att.q0 * att.q0 - att.q1 * att.q1 - att.q2 * att.q2 + att.q3 * att.q3;
    if (!usable || dz < 0.5) {
        att.forceSliceCount = 0;
        return;
    }
    const double fz = (-gravityMps2 - dx * fx - dy * fy) / dz;
    const double xN = att.q0 * att.q0 + att.q1 * att.q1 - att.q2 * att.q2 - att.q3 * att.q3;
    const double xE = 2.0 * (att.q1 * att.q2 + att.q0 * att.q3);
    const double yN = 2.0 * (att.q1 * att.q2 - att.q0 * att.q3);
    const double yE = att.q0 * att.q0 - att.q1 * att.q1 + att.q2 * att.q2 - att.q3 * att.q3;
    const double zN = 2.0 * (att.q1 * att.q3 + att.q0 * att.q2);
    const double zE = 2.0 * (att.q2 * att.q3 - att.q0 * att.q1);
    std::array<double, 2>& into = att.forceSlices[static_cast<std::size_t>(slice % size)];
    into[0] += (fx * xN + fy * yN + fz * zN) * dt;
    into[1] += (fx * xE + fy * yE + fz * zE) * dt;
}

// At a new reading: the specific force integrated over the interval between
// the last two readings (as old as they are) against their ground
// velocity's change less gravity. A steady wind moves both readings alike
// and drops out. The rotation that takes the one to the other, less its
// part about the vertical, is the tilt's error.
void compareVelocity(AidedAttitude& att, const GpsAiding& gps, bool fresh) {
    if (!gps.fix || gps.groundSpeedMps < aidingSpeedMps) {
        att.lastReadingS = -1.0;
        return;
    }
    if (!fresh) {
        return;
    }
    const double vN = gps.groundSpeedMps * std::cos(gps.trackRad);
    const double vE = gps.groundSpeedMps * std::sin(gps.trackRad);
    const double lastS = att.lastReadingS;
    const double dvN = vN - att.lastVelocityNorthMps;
    const double dvE = vE - att.lastVelocityEastMps;
    att.lastReadingS = att.clockS;
    att.lastVelocityNorthMps = vN;
    att.lastVelocityEastMps = vE;
    if (lastS < 0.0) {
        return;
    }
    const double intervalS = att.clockS - lastS;
    const auto first = static_cast<std::int64_t>(std::llround((lastS - velocityAgeS) / forceSliceS));
    const auto end = static_cast<std::int64_t>(std::llround((att.clockS - velocityAgeS) / forceSliceS));
    const auto size = static_cast<std::int64_t>(att.forceSlices.size());
    if (!(intervalS >= shortestIntervalS && intervalS <= longestIntervalS) || first < 0 ||
        end > att.forceSlice || att.forceSlice - first >= std::min(size, att.forceSliceCount)) {
        return;
    }
    double sumN = 0.0;
    double sumE = 0.0;
    for (std::int64_t k = first; k < end; ++k) {
        const std::array<double, 2>& slice = att.forceSlices[static_cast<std::size_t>(k % size)];
        sumN += slice[0];
        sumE += slice[1];
    }
    const double spanS = static_cast<double>(end - first) * forceSliceS;
    // Estimated and measured specific force, the same gravity below both.
    const double eN = sumN / spanS;
    const double eE = sumE / spanS;
    const double mN = dvN / intervalS;
    const double mE = dvE / intervalS;
    const double g = -gravityMps2;
    const double norm = std::sqrt((eN * eN + eE * eE + g * g) * (mN * mN + mE * mE + g * g));
    // The cross product's horizontal part: the tilt's error. Its vertical
    // part, the heading's, is left to the track, which a late comparison
    // in a turn would only swing.
    const double wN = (eE * g - g * mE) / norm;
    const double wE = (g * mN - eN * g) / norm;
    if (!std::isfinite(wN) || !std::isfinite(wE)) {
        return;
    }
    const double xN = att.q0 * att.q0 + att.q1 * att.q1 - att.q2 * att.q2 - att.q3 * att.q3;
    const double xE = 2.0 * (att.q1 * att.q2 + att.q0 * att.q3);
    const double yN = 2.0 * (att.q1 * att.q2 - att.q0 * att.q3);
    const double yE = att.q0 * att.q0 - att.q1 * att.q1 + att.q2 * att.q2 - att.q3 * att.q3;
    const double zN = 2.0 * (att.q1 * att.q3 + att.q0 * att.q2);
    const double zE = 2.0 * (att.q2 * att.q3 - att.q0 * att.q1);
    att.velocityErrorRad = {clampSym(xN * wN + xE * wE, errorLimitRad),
                            clampSym(yN * wN + yE * wE, errorLimitRad),
                            clampSym(zN * wN + zE * wE, errorLimitRad)};
    att.velocityErrorFresh = true;
}

}  // namespace

void resetAidedAttitude(AidedAttitude& att) {
    att = AidedAttitude{};
    publishAngles(att);
}

void updateAidedAttitude(AidedAttitude& att, const AidedFrame& frame) {
    const double dt = frame.frameStepS;
    const bool ratesUsable = std::fabs(frame.rollCounts) <= rateLimitCounts &&
                             std::fabs(frame.pitchCounts) <= rateLimitCounts &&
                             std::fabs(frame.yawCounts) <= rateLimitCounts;  // false for NaN
    if (!ratesUsable || !(dt >= shortestStepS && dt <= longestStepS)) {
        return;
    }
    const double rollCounts = undoZeroTracking(frame.rollCounts, att.conditionerDriftCounts[0], false);
    const double pitchCounts = undoZeroTracking(frame.pitchCounts, att.conditionerDriftCounts[1], true);
    const double yawCounts = undoZeroTracking(frame.yawCounts, att.conditionerDriftCounts[2], false);
    att.clockS += dt;

    GpsAiding gps = frame.gps;
    if (!(gps.groundSpeedMps >= 0.0 && gps.groundSpeedMps < 300.0) || !std::isfinite(gps.trackRad)) {
        gps.fix = false;
    }
    att.noFixS = gps.fix ? 0.0 : att.noFixS + dt;

    const double perCount = radPerCountPerFrame / dt;
    const double p = rollCounts * perCount - att.gyroBiasRadS[0];
    const double q = pitchCounts * perCount - att.gyroBiasRadS[1];
    const double r = yawCounts * perCount - att.gyroBiasRadS[2];
    // Gravity's direction in the body, as estimated: (-sin pitch,
    // sin bank cos pitch, cos bank cos pitch).
    const double dx = 2.0 * (att.q1 * att.q3 - att.q0 * att.q2);
    const double dy = 2.0 * (att.q2 * att.q3 + att.q0 * att.q1);
    const double dz = att.q0 * att.q0 - att.q1 * att.q1 - att.q2 * att.q2 + att.q3 * att.q3;
    const double cosPitchSquared = 1.0 - dx * dx;
    const double headingRate = cosPitchSquared > 0.01 ? (q * dy + r * dz) / cosPitchSquared : 0.0;

    // The air's velocity, the ground's less the wind: the aircraft points
    // along it and turns about it. Worked out again only when one changed.
    const bool fresh = gps.reading != att.lastReading;
    takeWind(att, gps, headingRate);
    AidedAttitude::AirVelocity& air = att.air;
    if (!sameBits(air.groundSpeedMps, gps.groundSpeedMps) || !sameBits(air.trackRad, gps.trackRad) ||
        !sameBits(air.windNorthMps, att.windNorthMps) || !sameBits(air.windEastMps, att.windEastMps)) {
        air.groundSpeedMps = gps.groundSpeedMps;
        air.trackRad = gps.trackRad;
        air.windNorthMps = att.windNorthMps;
        air.windEastMps = att.windEastMps;
        // A light wind found is as likely the turn's own error: calm air it is.
        const bool windy = att.windNorthMps * att.windNorthMps + att.windEastMps * att.windEastMps >
                           windFloorMps * windFloorMps;
        const double airNorth =
            gps.groundSpeedMps * std::cos(gps.trackRad) - (windy ? att.windNorthMps : 0.0);
        const double airEast = gps.groundSpeedMps * std::sin(gps.trackRad) - (windy ? att.windEastMps : 0.0);
        air.airspeedMps = std::sqrt(airNorth * airNorth + airEast * airEast);
        air.headingRad = std::atan2(airEast, airNorth);
    }
    const double airspeedMps = air.airspeedMps;
    const double airTrackRad = air.headingRad;
    takeSpeed(att, gps, airspeedMps);

    double ex = 0.0;
    double ey = 0.0;
    double ez = 0.0;
    double gravityWeight = 0.0;
    const bool aiding = gps.fix && gps.groundSpeedMps >= aidingSpeedMps && airspeedMps >= aidingSpeedMps;
    const double sinPitchTilt = std::sin(frame.pitchTilt);
    const double sinRollTilt = std::sin(frame.rollTilt);
    const bool tiltsUsable =
        std::fabs(sinPitchTilt) < saturatedSine && std::fabs(sinRollTilt) < saturatedSine;
    takeForce(att, gravityMps2 * sinPitchTilt, -gravityMps2 * sinRollTilt, tiltsUsable, dt);
    att.velocityErrorFresh = false;
    compareVelocity(att, gps, fresh);
    // In calm air the turn's centripetal from the airspeed is smoother than
    // the velocity's change between readings; once a wind is found it is
    // not, and the comparison, which the wind does not touch, takes over.
    const bool windy =
        att.windNorthMps * att.windNorthMps + att.windEastMps * att.windEastMps > windFloorMps * windFloorMps;
    double vx = 0.0;
    double vy = 0.0;
    double vz = 0.0;
    if (windy && gps.fix) {
        if (att.velocityErrorFresh) {
            const std::array<double, 3>& e = att.velocityErrorRad;
            const double size2 =
                (e[0] * e[0] + e[1] * e[1]) / (velocityErrorScaleRad * velocityErrorScaleRad);
            const double share = velocityShare / (1.0 + size2);
            vx = share * e[0];
            vy = share * e[1];
            vz = share * e[2];
            const double b = velocityBiasShare / (1.0 + size2);
            att.gyroBiasRadS[0] = clampSym(att.gyroBiasRadS[0] - b * e[0], biasLimitRadS);
            att.gyroBiasRadS[1] = clampSym(att.gyroBiasRadS[1] - b * e[1], biasLimitRadS);
            att.gyroBiasRadS[2] = clampSym(att.gyroBiasRadS[2] - b * e[2], biasLimitRadS);
        }
    } else if (tiltsUsable && (gps.fix || std::fabs(r) < turnWithoutFixRadS)) {
        // The accelerometer reads specific force: the aircraft's own
        // acceleration (speed change ahead, the turn's centripetal to the
        // side) less gravity. Taking the acceleration out leaves gravity.
        const double speed = aiding ? airspeedMps : 0.0;
        const double along = gps.fix ? att.longitudinalAccelMps2 : 0.0;
        const double mx = along / gravityMps2 - sinPitchTilt;
        const double my = sinRollTilt + r * speed / gravityMps2;
        if (mx * mx + my * my < 1.0) {
            // Gravity's vertical part in the body is not measured: the
            // estimate's own stands in, so the error is the tilt alone.
            const double scale = 1.0 / std::max(dz * dz, 0.25);
            ex = clampSym(dz * (my - dy) * scale, errorLimitRad);
            ey = clampSym(dz * (dx - mx) * scale, errorLimitRad);
            ez = clampSym((mx * dy - my * dx) * scale, errorLimitRad);
            const double size2 = (ex * ex + ey * ey) / (gravityErrorScaleRad * gravityErrorScaleRad);
            gravityWeight = gravityGainPerS / (1.0 + size2);
        }
    }

    double hx = 0.0;
    double hy = 0.0;
    double hz = 0.0;
    double headingWeight = 0.0;
    if (aiding) {
        const double error = wrapPi(airTrackRad + headingRate * trackAgeS - att.headingRad);
        const double steadiness = 1.0 - std::fabs(headingRate) / trackTurnLimitRadS;
        if (!att.headingKnown || (steadiness > 0.0 && std::fabs(error) > headingSnapRad)) {
            turnHeading(att, error);
            att.headingKnown = true;
        } else if (steadiness > 0.0) {
            // The track's turn about the vertical, seen in the body.
            hx = error * dx;
            hy = error * dy;
            hz = error * dz;
            headingWeight = steadiness;
        }
    }

    if (gps.fix) {
        // The integral of each correction, as much of it as was applied.
        const double g = biasGainPerS2 * (gravityWeight / gravityGainPerS) * dt;
        const double h = headingBiasGainPerS2 * headingWeight * dt;
        // The track's error goes to the yaw gyro alone: a lagging track
        // would otherwise leak into the roll and pitch gyros' bias.
        att.gyroBiasRadS[0] = clampSym(att.gyroBiasRadS[0] - g * ex, biasLimitRadS);
        att.gyroBiasRadS[1] = clampSym(att.gyroBiasRadS[1] - g * ey, biasLimitRadS);
        att.gyroBiasRadS[2] = clampSym(att.gyroBiasRadS[2] - g * ez - h * hz, biasLimitRadS);
    }

    const double kh = headingGainPerS * headingWeight;
    const double hwx = ((p + gravityWeight * ex + kh * hx) * dt + vx) * 0.5;
    const double hwy = ((q + gravityWeight * ey + kh * hy) * dt + vy) * 0.5;
    const double hwz = ((r + gravityWeight * ez + kh * hz) * dt + vz) * 0.5;
    const double n0 = att.q0 - att.q1 * hwx - att.q2 * hwy - att.q3 * hwz;
    const double n1 = att.q1 + att.q0 * hwx - att.q3 * hwy + att.q2 * hwz;
    const double n2 = att.q2 + att.q3 * hwx + att.q0 * hwy - att.q1 * hwz;
    const double n3 = att.q3 - att.q2 * hwx + att.q1 * hwy + att.q0 * hwz;
    const double norm = std::sqrt(n0 * n0 + n1 * n1 + n2 * n2 + n3 * n3);
    if (!(norm > 0.5 && norm < 2.0)) {
        return;
    }
    att.q0 = n0 / norm;
    att.q1 = n1 / norm;
    att.q2 = n2 / norm;
    att.q3 = n3 / norm;
    publishAngles(att);
}

}  // namespace talvorn
