#include "aided/aided_attitude.h"

#include <algorithm>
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
// some five seconds. The gyros' zero drifts, so the bias must follow it, not
// only find it.
constexpr double gravityGainPerS = 0.2;
constexpr double biasGainPerS2 = 0.05;
// A gravity error larger than this is more likely the aircraft's own
// acceleration not yet seen in the GPS speed than an attitude error: the
// correction is weighted down beyond it.
constexpr double gravityErrorScaleRad = 0.02;
constexpr double biasLimitRadS = 0.05;
constexpr double errorLimitRad = 0.2;

// Below this ground speed the track is noise and the turn's centripetal small.
constexpr double aidingSpeedMps = 10.0;
// A heading further than this from what the ground velocity says is set to
// it at once: the first fix, or after a long outage.
constexpr double headingSnapRad = 0.35;
// A reading reaches the estimator as old as the receiver's sentences take
// through the frames' GPS slots (eight bytes a frame, the speed and track
// complete some eighteen frames after the fix) plus, on average, half the
// instrument's 100 ms tick that parses them.
constexpr double readingFrames = 18.0;
constexpr double parseWaitS = 0.05;
// Without a fix the turn's centripetal is unknown: in a turn faster than this
// the accelerometer is not used.
constexpr double turnWithoutFixRadS = 0.015;
// A tilt at the arcsine's end is a ratio held at +-1: the reading is clipped.
constexpr double saturatedSine = 0.99;
constexpr double speedSampleS = 0.5;
// The air filter's uncertainties: a first heading off the track by as much
// as a strong wind's crab, an airspeed and a wind of some 10 m/s; the heading
// error grows with the yaw gyro's drift, the airspeed with the speed changes
// the GPS shows late, the wind slowly. A reading's velocity is good to
// about half a metre a second, its timing in a turn included.
constexpr double headingPriorRad = 0.3;
constexpr double airspeedPriorMps = 10.0;
constexpr double windPriorMps = 10.0;
constexpr double headingNoiseRad2PerS = 1e-6;
constexpr double airspeedNoiseMps2PerS = 1.0;
constexpr double windNoiseMps2PerS = 0.0004;
constexpr double readingNoiseMps2 = 0.25;
// The yaw gyro's drift, as the heading's error grows between readings.
constexpr double driftPriorRadS = 0.005;
constexpr double driftNoiseRad2PerS3 = 1e-7;
// The receiver's own delay: none beyond the slots' at first, as much as most
// receivers take, learnt slowly in turns and held within what they take.
constexpr double latencyPriorS = 0.25;
constexpr double latencyNoiseS2PerS = 1e-6;
constexpr double latencyLowestS = -parseWaitS;
constexpr double latencyHighestS = 0.8;
constexpr double turnSampleS = 0.02;
// The turn rate at the reading's time, over this much either side.
constexpr double turnRateSpanS = 0.1;
constexpr std::size_t airStates = AidedAttitude::airStates;
constexpr double longestGapS = 30.0;
constexpr double windLimitMps = 60.0;
// Steeper than this the aircraft may slip and the heading is ill defined.
constexpr double steepPitchRad = 0.35;
// How much a turn's acceleration, uncertain by the turn rate times the
// airspeed's and the wind's spread, weighs down the accelerometer.
constexpr double airSpreadWeight = 2.0;
// The square of a usual speed change's acceleration (m/s^2 squared).
constexpr double speedChangeMps4 = 0.1;
// The heading error the filter finds is turned in at this rate (per second).
constexpr double airHeadingGainPerS = 1.0;
// Faster than any module turns: a larger rate is a bad reading.
constexpr double rateLimitCounts = 70000.0;
constexpr double shortestStepS = 1e-4;
constexpr double longestStepS = 0.1;

double wrapPi(double a) {
    a = std::remainder(a, twoPi);
    return a;
}

double clampSym(double v, double limit) { return std::clamp(v, -limit, limit); }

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

double readingAgeS(double frameStepS) { return readingFrames * frameStepS + parseWaitS; }

// The acceleration along the heading, from the air speed's change over a
// second: the ground velocity less the wind, so that a turn in a wind does
// not show as a speed change.
void takeAcceleration(AidedAttitude& att, const GpsAiding& gps) {
    if (!gps.fix) {
        att.speedSampleCount = 0;
        att.longitudinalAccelMps2 = 0.0;
        return;
    }
    if (att.speedSampleCount > 0 && att.clockS < att.nextSpeedSampleS) {
        return;
    }
    att.nextSpeedSampleS = att.clockS + speedSampleS;
    att.velocitySamplesMps[0] = att.velocitySamplesMps[1];
    att.velocitySamplesMps[1] = att.velocitySamplesMps[2];
    att.velocitySamplesMps[2] = {gps.groundSpeedMps * std::cos(gps.trackRad),
                                 gps.groundSpeedMps * std::sin(gps.trackRad)};
    if (att.speedSampleCount < 3) {
        ++att.speedSampleCount;
    }
    // Both ends with the wind as now known, so that learning it is no speed change.
    const auto airSpeed = [&att](const std::array<double, 2>& v) {
        return std::hypot(v[0] - att.windNorthMps, v[1] - att.windEastMps);
    };
    att.longitudinalAccelMps2 =
        att.speedSampleCount == 3
            ? (airSpeed(att.velocitySamplesMps[2]) - airSpeed(att.velocitySamplesMps[0])) /
                  (2.0 * speedSampleS)
            : 0.0;
}

// How far the gyros have turned the heading since `ageS` ago; beyond the
// samples kept, at the oldest sample's rate.
double turnedSinceRad(const AidedAttitude& att, double ageS) {
    const double targetS = att.clockS - ageS;
    if (att.turnCount == 0) {
        return 0.0;
    }
    const std::size_t n = AidedAttitude::turnSamples;
    std::size_t newer = att.turnNewest;
    for (std::size_t k = 0; k < att.turnCount; ++k) {
        const std::size_t at = (att.turnNewest + n - k) % n;
        const std::array<double, 2>& sample = att.turnHistory[at];
        if (sample[0] <= targetS || k + 1 == att.turnCount) {
            const std::array<double, 2>& later = att.turnHistory[k == 0 ? at : newer];
            const double span = later[0] - sample[0];
            const double turned =
                span > 0.0 ? sample[1] + (later[1] - sample[1]) * (targetS - sample[0]) / span : sample[1];
            return att.turnedRad - turned;
        }
        newer = at;
    }
    return 0.0;
}

void sampleTurn(AidedAttitude& att) {
    if (att.turnCount > 0 && att.clockS < att.nextTurnSampleS) {
        return;
    }
    att.nextTurnSampleS = att.clockS + turnSampleS;
    att.turnNewest = (att.turnNewest + 1) % AidedAttitude::turnSamples;
    att.turnHistory[att.turnNewest] = {att.clockS, att.turnedRad};
    if (att.turnCount < AidedAttitude::turnSamples) {
        ++att.turnCount;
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

// Nothing known but the heading (the track) and the airspeed (the ground
// speed): calm air, as far as the filter can tell before a turn.
void startAir(AidedAttitude& att, double airspeedMps) {
    att.air = {0.0, airspeedMps, 0.0, 0.0, 0.0, 0.0};
    att.airCovariance = {};
    att.airCovariance[0][0] = headingPriorRad * headingPriorRad;
    att.airCovariance[1][1] = airspeedPriorMps * airspeedPriorMps;
    att.airCovariance[2][2] = windPriorMps * windPriorMps;
    att.airCovariance[3][3] = windPriorMps * windPriorMps;
    att.airCovariance[4][4] = driftPriorRadS * driftPriorRadS;
    att.airCovariance[5][5] = latencyPriorS * latencyPriorS;
    att.airKnown = true;
    att.airReadingS = att.clockS;
}

// One reading through the air filter, `slotAgeS` old by the frames' slots
// alone.
void takeReading(AidedAttitude& att, const GpsAiding& gps, double slotAgeS) {
    const double latencyS = att.airKnown ? att.air[5] : 0.0;
    const double ageS = slotAgeS + latencyS;
    const double headingThenRad = att.headingRad - turnedSinceRad(att, ageS);
    // The heading's rate then: how a longer delay would move it.
    const double rateThenRadS =
        (turnedSinceRad(att, ageS + turnRateSpanS) - turnedSinceRad(att, ageS - turnRateSpanS)) /
        (2.0 * turnRateSpanS);
    const double vN = gps.groundSpeedMps * std::cos(gps.trackRad);
    const double vE = gps.groundSpeedMps * std::sin(gps.trackRad);
    if (!att.headingKnown) {
        turnHeading(att, wrapPi(gps.trackRad - headingThenRad));
        att.headingKnown = true;
        startAir(att, gps.groundSpeedMps);
        return;
    }
    if (!att.airKnown) {
        startAir(att, gps.groundSpeedMps);
    }
    std::array<double, airStates>& x = att.air;
    std::array<std::array<double, airStates>, airStates>& p = att.airCovariance;
    const double gapS = std::clamp(att.clockS - att.airReadingS, 0.0, longestGapS);
    att.airReadingS = att.clockS;
    x[1] += att.longitudinalAccelMps2 * gapS;
    // The heading's error grows with the error of the drift taken out.
    for (std::size_t i = 0; i < airStates; ++i) {
        p[0][i] += gapS * p[4][i];
    }
    for (std::size_t i = 0; i < airStates; ++i) {
        p[i][0] += gapS * p[i][4];
    }
    p[0][0] += headingNoiseRad2PerS * gapS;
    p[4][4] += driftNoiseRad2PerS3 * gapS;
    p[1][1] += airspeedNoiseMps2PerS * gapS;
    p[2][2] += windNoiseMps2PerS * gapS;
    p[3][3] += windNoiseMps2PerS * gapS;
    p[5][5] += latencyNoiseS2PerS * gapS;

    const double heading = headingThenRad + x[0];
    const double c = std::cos(heading);
    const double s = std::sin(heading);
    const double yN = vN - (x[1] * c + x[2]);
    const double yE = vE - (x[1] * s + x[3]);
    // A heading further from the ground velocity's than any turn's lag
    // explains: the gyros drifted through an outage, or frames were lost. The heading is set to what the wind
    // found says and is uncertain again.
    const double predictedN = x[1] * c + x[2];
    const double predictedE = x[1] * s + x[3];
    const double miss = wrapPi(gps.trackRad - std::atan2(predictedE, predictedN));
    if (std::fabs(miss) > headingSnapRad) {
        turnHeading(att, miss);
        x[0] = 0.0;
        for (std::size_t i = 0; i < airStates; ++i) {
            p[0][i] = 0.0;
            p[i][0] = 0.0;
        }
        p[0][0] = headingPriorRad * headingPriorRad;
        return;
    }
    const std::array<std::array<double, airStates>, 2> h{
        {{-x[1] * s, c, 1.0, 0.0, 0.0, x[1] * s * rateThenRadS},
         {x[1] * c, s, 0.0, 1.0, 0.0, -x[1] * c * rateThenRadS}}};
    // P H' (4 x 2) and S = H P H' + R.
    std::array<std::array<double, 2>, airStates> ph{};
    for (std::size_t i = 0; i < airStates; ++i) {
        for (std::size_t k = 0; k < 2; ++k) {
            double sum = 0.0;
            for (std::size_t j = 0; j < airStates; ++j) {
                sum += p[i][j] * h[k][j];
            }
            ph[i][k] = sum;
        }
    }
    double s00 = readingNoiseMps2;
    double s01 = 0.0;
    double s11 = readingNoiseMps2;
    for (std::size_t j = 0; j < airStates; ++j) {
        s00 += h[0][j] * ph[j][0];
        s01 += h[0][j] * ph[j][1];
        s11 += h[1][j] * ph[j][1];
    }
    const double det = s00 * s11 - s01 * s01;
    if (!(det > 0.0) || !std::isfinite(det)) {
        startAir(att, gps.groundSpeedMps);
        return;
    }
    const double i00 = s11 / det;
    const double i01 = -s01 / det;
    const double i11 = s00 / det;
    std::array<std::array<double, 2>, airStates> gain{};
    for (std::size_t i = 0; i < airStates; ++i) {
        gain[i][0] = ph[i][0] * i00 + ph[i][1] * i01;
        gain[i][1] = ph[i][0] * i01 + ph[i][1] * i11;
    }
    std::array<double, airStates> next = x;
    for (std::size_t i = 0; i < airStates; ++i) {
        next[i] += gain[i][0] * yN + gain[i][1] * yE;
    }
    // P - K H P, with H P the transpose of P H'.
    std::array<std::array<double, airStates>, airStates> nextP = p;
    for (std::size_t i = 0; i < airStates; ++i) {
        for (std::size_t j = 0; j < airStates; ++j) {
            nextP[i][j] -= gain[i][0] * ph[j][0] + gain[i][1] * ph[j][1];
        }
    }
    bool finite = true;
    for (std::size_t i = 0; i < airStates; ++i) {
        finite = finite && std::isfinite(next[i]) && nextP[i][i] > 0.0;
        for (std::size_t j = 0; j < i; ++j) {
            const double mean = 0.5 * (nextP[i][j] + nextP[j][i]);
            nextP[i][j] = mean;
            nextP[j][i] = mean;
            finite = finite && std::isfinite(mean);
        }
    }
    if (!finite || next[1] < 0.0 || next[2] * next[2] + next[3] * next[3] > windLimitMps * windLimitMps) {
        startAir(att, gps.groundSpeedMps);
        return;
    }
    next[0] = clampSym(next[0], 1.0);
    next[5] = std::clamp(next[5], latencyLowestS, latencyHighestS);
    // The drift found goes to the yaw gyro's bias, which then carries it.
    att.gyroBiasRadS[2] = clampSym(att.gyroBiasRadS[2] - clampSym(next[4], biasLimitRadS), biasLimitRadS);
    next[4] = 0.0;
    x = next;
    p = nextP;
    att.windNorthMps = x[2];
    att.windEastMps = x[3];
    att.airspeedMps = x[1];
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

    // The aircraft points along the air's velocity and turns about it: the
    // filter's airspeed once it has one, the ground speed before.
    const bool fresh = gps.reading != att.lastReading;
    att.lastReading = gps.reading;
    const bool moving = gps.fix && gps.groundSpeedMps >= aidingSpeedMps;
    // Steep, the heading is ill defined and the aircraft may slip: the
    // filter waits for ordinary flight.
    if (moving && fresh && std::fabs(att.pitchRad) < steepPitchRad) {
        takeReading(att, gps, readingAgeS(dt));
    }
    const double airspeedMps = att.airKnown ? att.airspeedMps : gps.groundSpeedMps;
    takeAcceleration(att, gps);

    double ex = 0.0;
    double ey = 0.0;
    double ez = 0.0;
    double gravityWeight = 0.0;
    const bool aiding = moving && airspeedMps >= aidingSpeedMps;
    const double sinPitchTilt = std::sin(frame.pitchTilt);
    const double sinRollTilt = std::sin(frame.rollTilt);
    const bool tiltsUsable =
        std::fabs(sinPitchTilt) < saturatedSine && std::fabs(sinRollTilt) < saturatedSine;
    if (tiltsUsable && (gps.fix || std::fabs(r) < turnWithoutFixRadS)) {
        // The accelerometer reads specific force: the aircraft's own
        // acceleration (speed change ahead, the turn's centripetal to the
        // side) less gravity. Taking the acceleration out leaves gravity.
        const double speed = aiding ? airspeedMps : 0.0;
        // In a turn with the wind uncertain the speed change is as
        // uncertain (the turn swings the ground speed): it is shrunk toward
        // none by how much of it could be the wind's.
        const double windSpread =
            att.airKnown ? r * r * (att.airCovariance[2][2] + att.airCovariance[3][3]) : 0.0;
        const double along =
            gps.fix ? att.longitudinalAccelMps2 * speedChangeMps4 / (speedChangeMps4 + windSpread) : 0.0;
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
            // Turning while the airspeed and the wind are still uncertain,
            // the acceleration taken out is as uncertain: trust it less.
            const double airVariance =
                att.airKnown ? att.airCovariance[1][1] + att.airCovariance[2][2] + att.airCovariance[3][3]
                             : 0.0;
            const double spread = airSpreadWeight * r * r * airVariance /
                                  (gravityMps2 * gravityMps2 * gravityErrorScaleRad * gravityErrorScaleRad);
            gravityWeight = gravityGainPerS / (1.0 + size2 + spread);
        }
    }

    if (gps.fix) {
        // The integral of each correction, as much of it as was applied.
        const double g = biasGainPerS2 * (gravityWeight / gravityGainPerS) * dt;
        att.gyroBiasRadS[0] = clampSym(att.gyroBiasRadS[0] - g * ex, biasLimitRadS);
        att.gyroBiasRadS[1] = clampSym(att.gyroBiasRadS[1] - g * ey, biasLimitRadS);
        att.gyroBiasRadS[2] = clampSym(att.gyroBiasRadS[2] - g * ez, biasLimitRadS);
    }
    if (att.airKnown) {
        // The heading error the filter found, turned in over a second; its
        // integral goes to the yaw gyro alone.
        const double turn = att.air[0] * std::min(1.0, airHeadingGainPerS * dt);
        att.air[0] -= turn;
        turnHeading(att, turn);
    }

    const double hwx = (p + gravityWeight * ex) * dt * 0.5;
    const double hwy = (q + gravityWeight * ey) * dt * 0.5;
    const double hwz = (r + gravityWeight * ez) * dt * 0.5;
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
    att.turnedRad += headingRate * dt;
    sampleTurn(att);
}

}  // namespace talvorn
