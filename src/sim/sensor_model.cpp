/*
 * Turns the true motion of a flight into the raw words a sensor frame carries. The seed fixes the
 * biases, drift phases and zero offsets once, and the same random stream then supplies the noise
 * frame by frame. So initSensors must run before senseFlight, and the order of the draws is part
 * of what a seed reproduces.
 */
#include "sim/sensor_model.h"

#include <cmath>

#include "common/angles.h"

namespace talvorn {

namespace {

constexpr std::uint64_t sensorStream = 1;

}  // namespace

void initSensors(std::uint64_t seed, SensorModel& model) {
    model.noise = makeSimRandom(seed, sensorStream);
    for (std::size_t i = 0; i < 3; ++i) {
        // A draw of 0.5 gives exactly 32768; the floor keeps the starting bias a whole number of
        // counts.
        model.gyroBias[i] = 32768.0 + std::floor(nextUnit(model.noise) * 600.0) - 300.0;
        model.driftPhaseRad[i] = nextUnit(model.noise) * twoPi;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        model.accelZeroPerMille[i] = nextUnit(model.noise) * 8.0 - 4.0;
    }
}

double rateCounts(double rateRadS, std::int32_t rateHz) {
    // Radians per second become radians per frame, then counts: 0.029 rad/s at 100 Hz is 0.00029
    // rad per frame, or 100 counts.
    return rateRadS / static_cast<double>(rateHz) / gyroRadPerCountPerFrame;
}

std::uint16_t toWord(double counts) {
    // Written negated because NaN fails the comparison and so lands here instead of reaching
    // lround.
    if (!(counts > 0.0)) {
        return 0;
    }
    if (counts >= 65535.0) {
        return 65535;
    }
    return static_cast<std::uint16_t>(std::lround(counts));
}

SensorWords senseFlight(SensorModel& model, const FlightState& flight, std::int32_t rateHz) {
    std::array<double, 3> bias{};
    for (std::size_t i = 0; i < 3; ++i) {
        bias[i] = model.gyroBias[i] + gyroDriftCounts * std::sin(twoPi * flight.timeS / gyroDriftPeriodS +
                                                                 model.driftPhaseRad[i]);
    }
    const double p = rateCounts(flight.rollRateRadS, rateHz);
    const double q = rateCounts(flight.pitchRateRadS, rateHz);
    const double r = rateCounts(flight.yawRateRadS, rateHz);

    SensorWords words;
    words.roll = toWord(bias[0] - p + gyroNoiseCounts * nextNoise(model.noise));
    words.pitch = toWord(bias[1] + q + gyroNoiseCounts * nextNoise(model.noise));
    words.yaw = toWord(bias[2] - r + gyroNoiseCounts * nextNoise(model.noise));

    // Duty cycle in per mille: 500 + deviation on the longitudinal axis; the
    // lateral axis is read negated, so its deviation goes the other way.
    const double lon = accelPerMillePerG * flight.longitudinalSine + model.accelZeroPerMille[0];
    const double lat = accelPerMillePerG * flight.lateralSine + model.accelZeroPerMille[1];
    const double period = accelPeriodCounts + accelPeriodNoise * nextNoise(model.noise);
    words.period = toWord(period);
    // Both high times scale with the same unrounded period: at 2000 counts and a deviation of 122
    // on each axis, the longitudinal word is 1244 and the lateral 756 before noise.
    words.longitudinal = toWord(period * (500.0 + lon) / 1000.0 + accelHighNoise * nextNoise(model.noise));
    words.lateral = toWord(period * (500.0 - lat) / 1000.0 + accelHighNoise * nextNoise(model.noise));
    return words;
}

void encodeFrame(const SensorWords& words, std::uint8_t battery, const GpsSlots& gps, SimFrame& frame) {
    frame = makeSensorFrame(
        {words.roll, words.pitch, words.yaw, words.period, words.longitudinal, words.lateral}, battery, gps);
}

}  // namespace talvorn
