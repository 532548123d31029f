/*
 * Integrates the gyro rates into a unit quaternion and publishes pitch, roll and heading from it.
 * Propagate continues from the stored quaternion once it is initialised, Reseed first rebuilds it
 * from the stored angles, and a reset starts level at heading zero. All paths then share the same
 * integration, normalisation and extraction, so the stored angles are rewritten on every call. The
 * previous derivatives in AttitudeState carry over between calls.
 */
#include "attitude/quaternion_propagation.h"

#include <cmath>

#include "common/angles.h"

namespace talvorn {

void propagateAttitude(FlightData& data, double stepFactor, PropagationMode mode) {
    AttitudeState& att = data.attitude;

    if (att.attInitialised == 0 || mode != PropagationMode::Propagate) {
        double pitchRad = 0.0;
        double rollRad = 0.0;
        double headingRad = 0.0;
        if (mode == PropagationMode::Reseed) {
            pitchRad = load(att.pitchRad);
            rollRad = load(att.rollRad);
            headingRad = load(att.headingRad);
        } else {
            // The angles are published again below, once they are extracted.
            data.link.rollRate = 0.0;
            data.link.pitchRate = 0.0;
            data.link.yawRate = 0.0;
            att.attQ0DotPrev = 0.0;
            att.attQ1DotPrev = 0.0;
            att.attQ2DotPrev = 0.0;
            att.attQ3DotPrev = 0.0;
            att.attInitialised = -1;
            // With zero rates and a zero step, the shared integration below leaves the level
            // quaternion as it is.
            stepFactor = 0.0;
        }
        // Half-angle products for heading, then pitch, then roll. A pitch of 0.2 alone gives attQ0
        // = cos 0.1 and attQ2 = sin 0.1, with the other two zero.
        const double cr = std::cos(rollRad * 0.5);
        const double sr = std::sin(rollRad * 0.5);
        const double cp = std::cos(pitchRad * 0.5);
        const double sp = std::sin(pitchRad * 0.5);
        const double ch = std::cos(headingRad * 0.5);
        const double sh = std::sin(headingRad * 0.5);
        att.attQ0 = sr * sp * sh + cr * cp * ch;
        att.attQ1 = sr * cp * ch - cr * sp * sh;
        att.attQ2 = sr * cp * sh + cr * sp * ch;
        att.attQ3 = cr * cp * sh - sr * sp * ch;
    }

    const double wx = data.link.rollRate;
    const double wy = data.link.pitchRate;
    const double wz = data.link.yawRate;
    double q0 = att.attQ0;
    double q1 = att.attQ1;
    double q2 = att.attQ2;
    double q3 = att.attQ3;

    // Half the quaternion product with the body rates. The rates are still in gyro counts; the
    // step factor brings in the scale to radians.
    const double d0 = (-(q1 * wx) - q2 * wy - q3 * wz) * 0.5;
    const double d1 = (q0 * wx - q3 * wy + q2 * wz) * 0.5;
    const double d2 = (q3 * wx + q0 * wy - q1 * wz) * 0.5;
    const double d3 = (q0 * wz - q2 * wx + q1 * wy) * 0.5;

    // Trapezoidal rule: the mean of the previous and current derivatives times the step. From
    // level, a steady roll rate of 1000 counts gives d1 = 500, and with a factor of 2.9e-6 q1
    // grows by 0.00145, half of the 0.0029 rad turned.
    const double h = stepFactor * 0.5;
    const double n0 = (d0 + att.attQ0DotPrev) * h + q0;
    const double n1 = (d1 + att.attQ1DotPrev) * h + q1;
    const double n2 = (d2 + att.attQ2DotPrev) * h + q2;
    const double n3 = (d3 + att.attQ3DotPrev) * h + q3;
    const double norm = std::sqrt(((n3 * n3 + n2 * n2) + n1 * n1) + n0 * n0);

    // A step that cannot be normalised (non-finite or absurd rates) is dropped
    // whole, derivative memory included, so the attitude holds instead of
    // turning into NaN for the rest of the connection.
    if (norm > 0.0 && std::isfinite(norm)) {
        const double k = 1.0 / norm;
        q0 = k * n0;
        q1 = k * n1;
        q2 = k * n2;
        q3 = k * n3;
        att.attQ0 = q0;
        att.attQ1 = q1;
        att.attQ2 = q2;
        att.attQ3 = q3;
        att.attQ0DotPrev = d0;
        att.attQ1DotPrev = d1;
        att.attQ2DotPrev = d2;
        att.attQ3DotPrev = d3;
    }

    // Only the rotation matrix elements that the three angles need. After a dropped step, q0 to q3
    // still hold the old quaternion.
    const double dcm11 = ((q0 * q0 + q1 * q1) - q2 * q2) - q3 * q3;
    const double dcm12 = (q2 * q1 + q3 * q0) * 2.0;
    const double dcm13 = (q3 * q1 - q2 * q0) * 2.0;
    const double dcm23 = (q3 * q2 + q1 * q0) * 2.0;
    const double dcm33 = ((q0 * q0 - q1 * q1) - q2 * q2) + q3 * q3;

    // Rounding near +-90 degrees of pitch can carry the sine a hair past 1.
    double sinPitch = -dcm13;
    if (sinPitch > 1.0) {
        sinPitch = 1.0;
    } else if (sinPitch < -1.0) {
        sinPitch = -1.0;
    }
    const double pitchRad = std::asin(sinPitch);
    double headingRad = dcm11 == 0.0 ? 0.0 : std::atan2(dcm12, dcm11);
    const double rollRad = dcm33 == 0.0 ? 0.0 : std::atan2(dcm23, dcm33);

    // atan2 returns -pi to pi, while the heading is kept from 0 up to but not including twoPi:
    // -0.1 becomes about 6.183. A tiny negative value can round to twoPi itself, which the second
    // test turns into 0.
    if (headingRad < 0.0) {
        headingRad = headingRad + twoPi;
    }
    if (headingRad >= twoPi) {
        headingRad = headingRad - twoPi;
    }

    store(att.pitchRad, pitchRad);
    store(att.headingRad, headingRad);
    store(att.rollRad, rollRad);
}

}  // namespace talvorn
