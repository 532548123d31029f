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
constexpr double windFloorMps = 2.0;
// How old a reading is when the estimator first sees it: the module passes
// the receiver's bytes on a few a frame, and a reading is whole once its GGA
// and RMC sentences (some 140 bytes, at 8 a frame) are through; then it waits
// for the next 100 ms parse, half of one on the mean.
constexpr double passThroughFrames = 17.0;
constexpr double parseWaitS = 0.05;
// Without a fix the turn's centripetal is unknown: in a turn faster than this
// the accelerometer is not used.
constexpr double turnWithoutFixRadS = 0.015;
// A tilt at the arcsine's end is a ratio held at +-1: the reading is clipped.
constexpr double saturatedSine = 0.99;
constexpr double speedSampleS = 0.5;
// The air filter: how fast each of a, b and the wind may wander (variance
// per second: the airspeed with the throttle and the climbs, the heading's
// error with the yaw gyro's drift, the wind hardly), how well a reading
// fits (variance), and how little is known at the first reading.
constexpr double airspeedWalkM2PerS3 = 1.0;
constexpr double crossWalkM2PerS3 = 0.05;
constexpr double windWalkM2PerS3 = 0.0005;
constexpr double readingVarianceM2PerS2 = 0.5;
constexpr double startAirspeedVarianceM2PerS2 = 4.0;
constexpr double startCrossVarianceM2PerS2 = 100.0;
constexpr double startWindVarianceM2PerS2 = 100.0;
constexpr double windLimitMps = 60.0;
constexpr double longestGapS = 30.0;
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

double readingAgeS(double frameStepS) { return passThroughFrames * frameStepS + parseWaitS; }

void startAirFilter(AidedAttitude& att, double vN, double vE, double headingRad) {
    // The heading was just set to the track, or is what it was: no error
    // and no wind known yet, the airspeed the ground's along the heading.
    const double along = vN * std::cos(headingRad) + vE * std::sin(headingRad);
    att.airState = {along, 0.0, vN - along * std::cos(headingRad), vE - along * std::sin(headingRad)};
    att.airCovariance = {};
    att.airCovariance[0] = startAirspeedVarianceM2PerS2;
    att.airCovariance[5] = startCrossVarianceM2PerS2;
    att.airCovariance[10] = startWindVarianceM2PerS2;
    att.airCovariance[15] = startWindVarianceM2PerS2;
    att.airspeedChangeMps = 0.0;
    att.windStarted = true;
}

// One reading into the air filter, `headingRad` the estimated heading when
// the receiver measured and `sinceS` the time since the last reading.
void takeAirReading(AidedAttitude& att, double vN, double vE, double headingRad, double sinceS) {
    std::array<double, 4>& x = att.airState;
    std::array<double, 16>& p = att.airCovariance;
    // The heading was corrected since: the error it had is smaller by as
    // much, which turns (a, b) and their variances.
    const double cc = std::cos(att.headingTurnedRad);
    const double sc = std::sin(att.headingTurnedRad);
    const double a = x[0] * cc - x[1] * sc;
    const double b = x[0] * sc + x[1] * cc;
    x[0] = a;
    x[1] = b;
    for (std::size_t col = 0; col < 4; ++col) {
        const double r0 = p[col];
        const double r1 = p[4 + col];
        p[col] = cc * r0 - sc * r1;
        p[4 + col] = sc * r0 + cc * r1;
    }
    for (std::size_t row = 0; row < 4; ++row) {
        const double c0 = p[row * 4];
        const double c1 = p[row * 4 + 1];
        p[row * 4] = cc * c0 - sc * c1;
        p[row * 4 + 1] = sc * c0 + cc * c1;
    }
    att.headingTurnedRad = 0.0;
    const double speed = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    if (speed > aidingSpeedMps) {
        const double grow = std::clamp(att.airspeedChangeMps / speed, -0.5, 0.5);
        x[0] += x[0] * grow;
        x[1] += x[1] * grow;
    }
    att.airspeedChangeMps = 0.0;
    const double since = std::clamp(sinceS, 0.0, longestGapS);
    p[0] += airspeedWalkM2PerS3 * since;
    p[5] += crossWalkM2PerS3 * since;
    p[10] += windWalkM2PerS3 * since;
    p[15] += windWalkM2PerS3 * since;

    const double c = std::cos(headingRad);
    const double s = std::sin(headingRad);
    const std::array<double, 4> hN{c, s, 1.0, 0.0};
    const std::array<double, 4> hE{s, -c, 0.0, 1.0};
    std::array<double, 4> phN{};  // P H' column by column
    std::array<double, 4> phE{};
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t k = 0; k < 4; ++k) {
            phN[row] += p[row * 4 + k] * hN[k];
            phE[row] += p[row * 4 + k] * hE[k];
        }
    }
    double sNN = readingVarianceM2PerS2;
    double sNE = 0.0;
    double sEE = readingVarianceM2PerS2;
    double yN = vN;
    double yE = vE;
    for (std::size_t k = 0; k < 4; ++k) {
        sNN += hN[k] * phN[k];
        sNE += hN[k] * phE[k];
        sEE += hE[k] * phE[k];
        yN -= hN[k] * x[k];
        yE -= hE[k] * x[k];
    }
    const double det = sNN * sEE - sNE * sNE;
    if (!(det > 1e-12) || !std::isfinite(yN) || !std::isfinite(yE)) {
        att.windStarted = false;
        return;
    }
    const double iNN = sEE / det;
    const double iNE = -sNE / det;
    const double iEE = sNN / det;
    std::array<double, 4> kN{};
    std::array<double, 4> kE{};
    for (std::size_t row = 0; row < 4; ++row) {
        kN[row] = phN[row] * iNN + phE[row] * iNE;
        kE[row] = phN[row] * iNE + phE[row] * iEE;
        x[row] += kN[row] * yN + kE[row] * yE;
    }
    // P - K H P, with H P the transpose of P H'; kept symmetric.
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t col = row; col < 4; ++col) {
            const double v = p[row * 4 + col] - kN[row] * phN[col] - kE[row] * phE[col];
            const double w = p[col * 4 + row] - kN[col] * phN[row] - kE[col] * phE[row];
            p[row * 4 + col] = 0.5 * (v + w);
            p[col * 4 + row] = 0.5 * (v + w);
        }
    }
    const double airspeed = std::sqrt(x[0] * x[0] + x[1] * x[1]);
    if (!std::isfinite(airspeed) || !(x[2] * x[2] + x[3] * x[3] < windLimitMps * windLimitMps) ||
        !(x[0] > 0.0)) {
        att.windStarted = false;
        return;
    }
    att.airspeedMps = airspeed;
    att.windNorthMps = x[2];
    att.windEastMps = x[3];
    att.headingErrorRad = std::atan2(x[1], x[0]);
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

    const bool fresh = gps.reading != att.lastReading;
    att.lastReading = gps.reading;
    const bool moving = gps.fix && gps.groundSpeedMps >= aidingSpeedMps;
    if (moving && fresh) {
        const double vN = gps.groundSpeedMps * std::cos(gps.trackRad);
        const double vE = gps.groundSpeedMps * std::sin(gps.trackRad);
        if (!att.headingKnown) {
            turnHeading(att, wrapPi(gps.trackRad - att.headingRad));
            publishAngles(att);
            att.headingKnown = true;
            att.windStarted = false;
        }
        // The heading when the receiver measured.
        const double headingThen = att.headingRad - headingRate * readingAgeS(dt);
        if (att.windStarted) {
            takeAirReading(att, vN, vE, headingThen, att.clockS - att.lastReadingS);
        }
        if (!att.windStarted) {
            startAirFilter(att, vN, vE, headingThen);
            att.airspeedMps = att.airState[0];
            att.windNorthMps = att.airState[2];
            att.windEastMps = att.airState[3];
            att.headingErrorRad = 0.0;
            att.headingTurnedRad = 0.0;
        }
        att.lastReadingS = att.clockS;
        // Far off (after a long outage): set at once, not steered.
        if (std::fabs(att.headingErrorRad) > headingSnapRad) {
            turnHeading(att, -att.headingErrorRad);
            publishAngles(att);
            att.headingTurnedRad -= att.headingErrorRad;
            att.headingErrorRad = 0.0;
        }
    }
    // A light wind found is as likely the filter's own noise: calm air it
    // is, and the track is the heading.
    const bool windy =
        att.windStarted &&
        att.windNorthMps * att.windNorthMps + att.windEastMps * att.windEastMps > windFloorMps * windFloorMps;
    const double airNorth = gps.groundSpeedMps * std::cos(gps.trackRad) - (windy ? att.windNorthMps : 0.0);
    const double airEast = gps.groundSpeedMps * std::sin(gps.trackRad) - (windy ? att.windEastMps : 0.0);
    const double airspeedMps = std::sqrt(airNorth * airNorth + airEast * airEast);
    takeSpeed(att, gps, airspeedMps);

    double ex = 0.0;
    double ey = 0.0;
    double ez = 0.0;
    double gravityWeight = 0.0;
    const bool aiding = moving && airspeedMps >= aidingSpeedMps;
    const double sinPitchTilt = std::sin(frame.pitchTilt);
    const double sinRollTilt = std::sin(frame.rollTilt);
    const bool tiltsUsable =
        std::fabs(sinPitchTilt) < saturatedSine && std::fabs(sinRollTilt) < saturatedSine;
    if (tiltsUsable) {
        att.airspeedChangeMps += gravityMps2 * (sinPitchTilt + dx) * dt;
    }
    if (tiltsUsable && (gps.fix || std::fabs(r) < turnWithoutFixRadS)) {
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

    // The heading steered toward the air filter's (its error, as corrected
    // since the last reading), or in calm air toward the track, which lags
    // in a turn; about the vertical seen in the body. The yaw gyro's bias
    // learns from it in straight flight only: banked, the yaw gyro is not
    // the vertical one.
    double hx = 0.0;
    double hy = 0.0;
    double hz = 0.0;
    double headingWeight = 0.0;
    double headingBiasWeight = 0.0;
    if (aiding && att.windStarted) {
        const double steadiness = std::max(0.0, 1.0 - std::fabs(headingRate) / trackTurnLimitRadS);
        double error = -(att.headingErrorRad + att.headingTurnedRad);
        headingWeight = 1.0;
        if (!windy) {
            // The track is held from one reading to the next: as old as it
            // was on arrival and older since.
            const double trackAgeS = readingAgeS(dt) + (att.clockS - att.lastReadingS);
            error = wrapPi(gps.trackRad + headingRate * trackAgeS - att.headingRad);
            headingWeight = steadiness;
            if (steadiness > 0.0 && std::fabs(error) > headingSnapRad) {
                turnHeading(att, error);
                att.headingTurnedRad += error;
                error = 0.0;
            }
        }
        hx = error * dx;
        hy = error * dy;
        hz = error * dz;
        headingBiasWeight = steadiness;
        att.headingTurnedRad += headingGainPerS * headingWeight * error * dt;
    }

    if (gps.fix) {
        // The integral of each correction, as much of it as was applied.
        const double g = biasGainPerS2 * (gravityWeight / gravityGainPerS) * dt;
        const double h = headingBiasGainPerS2 * headingBiasWeight * dt;
        // The track's error goes to the yaw gyro alone: a lagging track
        // would otherwise leak into the roll and pitch gyros' bias.
        att.gyroBiasRadS[0] = clampSym(att.gyroBiasRadS[0] - g * ex, biasLimitRadS);
        att.gyroBiasRadS[1] = clampSym(att.gyroBiasRadS[1] - g * ey, biasLimitRadS);
        att.gyroBiasRadS[2] = clampSym(att.gyroBiasRadS[2] - g * ez - h * hz, biasLimitRadS);
    }

    const double kh = headingGainPerS * headingWeight;
    const double hwx = (p + gravityWeight * ex + kh * hx) * dt * 0.5;
    const double hwy = (q + gravityWeight * ey + kh * hy) * dt * 0.5;
    const double hwz = (r + gravityWeight * ez + kh * hz) * dt * 0.5;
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
