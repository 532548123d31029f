#pragma once

#include <array>
#include <cstdint>

#include "common/sensor_frame.h"
#include "sim/flight_script.h"
#include "sim/sim_random.h"

namespace talvorn {

inline constexpr std::int32_t simFrameSize = sensorFrameSize;
using SimFrame = SensorFrameBytes;

// Gyro scale: one count is this many radians of rotation per frame.
inline constexpr double gyroRadPerCountPerFrame = 2.9e-6;
// Accelerometer: per mille of duty-cycle deviation for a specific force of 1 g.
inline constexpr double accelPerMillePerG = 122.0;

// What the module's sensors add to the truth: biases near 32768 that drift
// slowly, accelerometer zero offsets, and a little bounded noise.
struct SensorModel {
    std::array<double, 3> gyroBias{};  // roll, pitch, yaw, counts
    std::array<double, 3> driftPhaseRad{};
    std::array<double, 2> accelZeroPerMille{};  // longitudinal, lateral
    SimRandom noise;
};

inline constexpr double gyroNoiseCounts = 1.5;  // standard deviation
inline constexpr double gyroDriftCounts = 3.0;  // amplitude of the slow drift
inline constexpr double gyroDriftPeriodS = 600.0;
inline constexpr double accelPeriodCounts = 2000.0;
inline constexpr double accelPeriodNoise = 2.0;  // standard deviation, counts
inline constexpr double accelHighNoise = 1.0;    // standard deviation, counts

// The six words of a frame, in frame order.
struct SensorWords {
    std::uint16_t roll = 0;
    std::uint16_t pitch = 0;
    std::uint16_t yaw = 0;
    std::uint16_t period = 0;
    std::uint16_t longitudinal = 0;
    std::uint16_t lateral = 0;
};

void initSensors(std::uint64_t seed, SensorModel& model);

// Body rates of the step in gyro counts, with the signs the conditioning
// gives them: rollRate = bias - raw, pitchRate = raw - bias, yawRate = bias - raw.
double rateCounts(double rateRadS, std::int32_t rateHz);

// Encodes the flight of one frame; `timeS` drives the bias drift.
SensorWords senseFlight(SensorModel& model, const FlightState& flight, std::int32_t rateHz);

// A frame (common/sensor_frame.h), its unused bytes zero.
void encodeFrame(const SensorWords& words, std::uint8_t battery, const GpsSlots& gps, SimFrame& frame);

// Rounds to the nearest whole count and limits it to a 16-bit word; NaN gives 0.
std::uint16_t toWord(double counts);

}  // namespace talvorn
