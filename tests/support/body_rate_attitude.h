#pragma once

// The strapdown check of the flight model: its body rates, integrated into an
// attitude quaternion, must give back the model's own angles.
#include <algorithm>
#include <cmath>

#include "sim/flight_script.h"

namespace talvorn::testing {

constexpr SimScenario allScenarios[] = {SimScenario::Level, SimScenario::Pattern, SimScenario::Turns,
                                        SimScenario::Unusual, SimScenario::Manoeuvres};

inline double angleDifference(double a, double b) { return std::remainder(a - b, 2.0 * M_PI); }

struct Quaternion {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

inline Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

inline Quaternion fromEuler(double heading, double pitch, double bank) {
    const Quaternion yaw{std::cos(heading / 2), 0, 0, std::sin(heading / 2)};
    const Quaternion nose{std::cos(pitch / 2), 0, std::sin(pitch / 2), 0};
    const Quaternion roll{std::cos(bank / 2), std::sin(bank / 2), 0, 0};
    return multiply(multiply(yaw, nose), roll);
}

// Turns the model's last step of body rates into `q`, the way a strapdown
// estimator does, and returns how far the result's angles lie from the model's.
inline double carryAttitude(const FlightModel& model, Quaternion& q) {
    const FlightState& s = model.state;
    const double wx = s.rollRateRadS * model.stepS;
    const double wy = s.pitchRateRadS * model.stepS;
    const double wz = s.yawRateRadS * model.stepS;
    const double angle = std::sqrt(wx * wx + wy * wy + wz * wz);
    if (angle > 0.0) {
        const double k = std::sin(angle / 2) / angle;
        q = multiply(q, {std::cos(angle / 2), wx * k, wy * k, wz * k});
    }
    const double pitch = std::asin(std::clamp(-2.0 * (q.x * q.z - q.w * q.y), -1.0, 1.0));
    const double bank =
        std::atan2(2.0 * (q.y * q.z + q.w * q.x), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z);
    const double heading =
        std::atan2(2.0 * (q.x * q.y + q.w * q.z), q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
    return std::max({std::fabs(pitch - s.pitchRad), std::fabs(angleDifference(bank, s.bankRad)),
                     std::fabs(angleDifference(heading, s.headingRad))});
}

}  // namespace talvorn::testing
