#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace talvorn {

// What the GPS tells the estimator, as last parsed.
struct GpsAiding {
    bool fix = false;  // a fresh, valid fix: without one nothing below is used
    double groundSpeedMps = 0.0;
    double trackRad = 0.0;  // true track, [0, 2pi)
    // Counts the receiver's readings: a change is a new speed and track.
    std::int32_t reading = 0;
};

// One counted frame's conditioned values, as the conditioner leaves them.
struct AidedFrame {
    double rollCounts = 0.0;  // rollRate, pitchRate, yawRate: gyro counts, bias removed
    double pitchCounts = 0.0;
    double yawCounts = 0.0;
    double pitchTilt = 0.0;  // radians: arcsine of the accelerometer's ratio
    double rollTilt = 0.0;
    double frameStepS = 0.01;  // time since the previous frame
    GpsAiding gps;
};

// The aided estimator's state: a complementary filter on the attitude
// quaternion (body to north-east-down), its gyro bias estimated, corrected
// toward gravity as the accelerometer sees it once the turn's centripetal and
// the speed change's longitudinal acceleration are taken out, and its
// heading toward what the GPS ground velocity says once the wind is known.
struct AidedAttitude {
    double q0 = 1.0;
    double q1 = 0.0;
    double q2 = 0.0;
    double q3 = 0.0;
    std::array<double, 3> gyroBiasRadS{};  // body x, y, z; subtracted from the rates
    // How far the conditioner's slow bias tracking has moved each gyro's zero
    // since calibration, in counts: in a long turn it would otherwise eat the
    // turn rate.
    std::array<double, 3> conditionerDriftCounts{};
    double clockS = 0.0;
    // Ground velocity (north, east, m/s) sampled every half second, for the
    // air speed's change.
    std::array<std::array<double, 2>, 3> velocitySamplesMps{};
    std::int32_t speedSampleCount = 0;
    double nextSpeedSampleS = 0.0;
    double longitudinalAccelMps2 = 0.0;
    // A Kalman filter run at each new reading on the heading's error (of
    // the attitude as it stands, radians), the airspeed, the wind (north,
    // east, m/s), the heading's drift (rad/s) and how much older the reading
    // is than the frames' GPS slots make it (s, the receiver's own delay):
    // the ground velocity is the airspeed along the heading of the reading's
    // time plus the wind, and turns tell them apart.
    static constexpr std::size_t airStates = 6;
    std::array<double, airStates> air{};
    std::array<std::array<double, airStates>, airStates> airCovariance{};
    bool airKnown = false;
    double airReadingS = 0.0;  // when the filter last took a reading
    std::int32_t lastReading = 0;
    double windNorthMps = 0.0;  // the air's motion over the ground
    double windEastMps = 0.0;
    double airspeedMps = 0.0;
    bool headingKnown = false;
    // The heading the gyros turned through since calibration, sampled
    // (time, radians) for the heading at a reading's time.
    static constexpr std::size_t turnSamples = 72;
    std::array<std::array<double, 2>, turnSamples> turnHistory{};
    std::size_t turnNewest = 0;
    std::size_t turnCount = 0;
    double turnedRad = 0.0;
    double nextTurnSampleS = 0.0;
    // Published views of the quaternion (radians).
    double pitchRad = 0.0;    // [-pi/2, pi/2]
    double rollRad = 0.0;     // [-pi, pi]
    double headingRad = 0.0;  // [0, 2pi)
};

// Level, heading north, nothing learnt: as after calibration.
void resetAidedAttitude(AidedAttitude& att);

// One frame. Non-finite or absurd inputs leave the attitude as it was.
void updateAidedAttitude(AidedAttitude& att, const AidedFrame& frame);

}  // namespace talvorn
