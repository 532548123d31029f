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
    // Ground velocity (north, east, m/s) and the heading when it was
    // measured, for each new reading in a turn, to find the wind from.
    struct WindSample {
        double northMps;
        double eastMps;
        double headingRad;
    };
    std::array<WindSample, 16> windSamples{};
    std::int32_t windSampleCount = 0;  // since the turn began, at most the size
    std::int32_t windSampleNext = 0;
    std::int32_t lastReading = 0;
    double windNorthMps = 0.0;  // the air's motion over the ground
    double windEastMps = 0.0;
    // The air's velocity as last worked out, and what from.
    struct AirVelocity {
        double groundSpeedMps = -1.0;
        double trackRad = 0.0;
        double windNorthMps = 0.0;
        double windEastMps = 0.0;
        double airspeedMps = 0.0;
        double headingRad = 0.0;  // the air's direction over the ground, [-pi, pi]
    };
    AirVelocity air;
    bool headingKnown = false;
    // The accelerometer's specific force turned into the earth frame with
    // the attitude of the moment, integrated over tenths of a second (north,
    // east, m/s): over a GPS interval it must equal the ground velocity's
    // change less gravity, whatever the steady wind.
    std::array<std::array<double, 2>, 64> forceSlices{};
    std::int64_t forceSlice = -1;      // the slice being filled; -1: none yet
    std::int64_t forceSliceCount = 0;  // filled in a row, without a gap
    double lastVelocityNorthMps = 0.0;
    double lastVelocityEastMps = 0.0;
    double lastReadingS = -1.0;  // -1: no reading to compare with
    // The tilt error the last comparison found (body, radians); fresh on
    // the frame it was found, the one frame it is applied.
    std::array<double, 3> velocityErrorRad{};
    bool velocityErrorFresh = false;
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
