#pragma once

#include <array>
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
// heading toward the GPS track.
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
    // Ground speed sampled every half second, for the speed change.
    std::array<double, 3> speedSamplesMps{};
    std::int32_t speedSampleCount = 0;
    double nextSpeedSampleS = 0.0;
    double longitudinalAccelMps2 = 0.0;
    std::int32_t lastReading = 0;
    double lastReadingS = -1.0;  // when the air filter last took one; -1: never
    // The air's velocity and the wind, estimated together at each reading.
    // The ground velocity is the airspeed along the true heading plus the
    // wind; the true heading is the estimated one less its error. With
    // a = airspeed x cos(error) and b = airspeed x sin(error) the ground
    // velocity is linear in (a, b, wind north, wind east), which a Kalman
    // filter follows. Straight flight cannot tell the heading's error from
    // the wind across it; each turn can.
    bool windStarted = false;
    std::array<double, 4> airState{};        // a, b, wind north, wind east (m/s)
    std::array<double, 16> airCovariance{};  // row by row
    double headingErrorRad = 0.0;            // at the last reading, and as corrected since
    double headingTurnedRad = 0.0;           // how far the heading was corrected since that reading
    double airspeedMps = 0.0;
    // The airspeed's change since the last reading, as the accelerometer
    // along the body's axis tells it once gravity's part is out.
    double airspeedChangeMps = 0.0;
    double windNorthMps = 0.0;  // the air's motion over the ground
    double windEastMps = 0.0;
    bool headingKnown = false;
    double noFixS = 0.0;  // time since the last fix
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
