#include "link/sensor_conditioner.h"

#include <cmath>

#include "attitude/attitude_update.h"
#include "attitude/quaternion_propagation.h"
#include "common/link_status.h"
#include "common/link_watchdog.h"
#include "link/median_filter.h"

namespace talvorn {

namespace {

constexpr std::int32_t calibrationFrames = 800;
constexpr double calibrationMean = 0.00125;  // one 800th
constexpr double biasTrackStep = 0.002;
constexpr double perTiltUnit = 0.00819672131147541;  // 1/122: 122 units are 90 degrees
constexpr std::int32_t averageFrames = 20;
constexpr double averageMean = 0.05;     // one 20th
constexpr double resetStepFactor = 4.6;  // unused by the reset itself

enum class OutputSign { BiasMinusRaw, RawMinusBias };

// Calibrates the channel or returns true with its bias-free rate in `rate`.
bool conditionGyro(GyroChannel& channel, std::uint16_t word, OutputSign sign, double& rate) {
    const double raw = static_cast<double>(word);
    if (channel.calibrationCount < calibrationFrames) {
        channel.bias = channel.bias + raw;
        ++channel.calibrationCount;
        if (channel.calibrationCount == calibrationFrames) {
            channel.bias = channel.bias * calibrationMean;
        }
        return false;
    }
    rate = sign == OutputSign::BiasMinusRaw ? channel.bias - raw : raw - channel.bias;
    if (raw > channel.bias) {
        channel.bias = channel.bias + biasTrackStep;
    } else if (raw < channel.bias) {
        channel.bias = channel.bias - biasTrackStep;
    }
    return true;
}

// A duty cycle more than 12.2 % off its zero takes the ratio beyond +-1. It is
// held at +-1, so the tilt reads +-pi/2: finite, and beyond the estimator's
// +-1.1 gate, which then shuts as it would for any implausible reading. A NaN
// from asin would shut the gate too, but the trim realignment copies the pitch
// tilt into pitchRad past the gate, so the tilt must always be a number.
double tiltFromRatio(double ratio) {
    if (ratio >= -1.0 && ratio <= 1.0) {
        return std::asin(ratio);
    }
    return std::asin(ratio < 0.0 ? -1.0 : 1.0);
}

}  // namespace

SensorConditioner::SensorConditioner(FlightData& data, AttitudeEstimator* estimator)
    : data_(data), estimator_(estimator) {}

void SensorConditioner::reset() {
    LinkState& link = data_.link;
    link.attitudeResetPending = 1;
    link.rollRate = 0.0;
    link.pitchRate = 0.0;
    link.yawRate = 0.0;
    link.pitchTilt = 0.0;
    link.rollTilt = 0.0;
    store(data_.shell.pitchTrim, 0.0);
    store(data_.display.gpsTrackRad, 0.0);
    store(data_.attitude.pitchRad, 0.0);
    store(data_.attitude.rollRad, 0.0);
    store(data_.attitude.headingRad, 0.0);
    store(data_.shell.pitchTrimChanged, 0);

    roll_ = GyroChannel{};
    pitch_ = GyroChannel{};
    yaw_ = GyroChannel{};
    accelCount_ = 0;
    longitudinalSum_ = 0.0;
    lateralSum_ = 0.0;
    longitudinalOffset_ = 0.0;
    lateralOffset_ = 0.0;
    rollRateSum_ = 0.0;
    yawRateSum_ = 0.0;
    lateralAccelSum_ = 0.0;
    averageFrameCount_ = 0;
    // The 20-frame averages and the median filters keep their values.

    propagateAttitude(data_, resetStepFactor, PropagationMode::Reset);
    if (estimator_ != nullptr) {
        estimator_->restart(data_);
    }
}

void SensorConditioner::onRollWord(std::uint16_t word) {
    if (roll_.calibrationCount < calibrationFrames) {
        data_.link.attitudeResetPending = 1;
    }
    conditionGyro(roll_, word, OutputSign::BiasMinusRaw, data_.link.rollRate);
}

void SensorConditioner::onPitchWord(std::uint16_t word) {
    conditionGyro(pitch_, word, OutputSign::RawMinusBias, data_.link.pitchRate);
}

void SensorConditioner::onYawWord(std::uint16_t word) {
    if (conditionGyro(yaw_, word, OutputSign::BiasMinusRaw, data_.link.yawRate)) {
        refreshLinkWatchdog(data_.shell.LinkWatchdog);
    }
}

void SensorConditioner::onPeriodWord(std::uint16_t word) {
    periodValue_ = static_cast<double>(update(data_.link.periodFilter, word));
}

void SensorConditioner::onLongitudinalWord(std::uint16_t word) {
    longitudinalValue_ = static_cast<double>(update(data_.link.longitudinalFilter, word));
}

void SensorConditioner::onLateralWord(std::uint16_t word) {
    const double lateralValue = static_cast<double>(update(data_.link.lateralFilter, word));
    const double inv = 1.0 / periodValue_;
    const double lon =
        longitudinalValue_ * 1000.0 * inv - 500.0 - longitudinalOffset_ + load(data_.shell.pitchTrim);
    const double lat = -(lateralValue * 1000.0 * inv - 500.0) - lateralOffset_;

    if (accelCount_ < calibrationFrames) {
        longitudinalSum_ = longitudinalSum_ + lon;
        lateralSum_ = lateralSum_ + lat;
        ++accelCount_;
        if (accelCount_ == calibrationFrames) {
            longitudinalOffset_ = longitudinalSum_ * calibrationMean;
            lateralOffset_ = lateralSum_ * calibrationMean;
        }
    }

    data_.link.rollTilt = tiltFromRatio(lat * perTiltUnit);
    data_.link.pitchTilt = tiltFromRatio(lon * perTiltUnit);

    completeFrame(lat);
}

void SensorConditioner::completeFrame(double lat) {
    // Counted once the status cycle is running; after calibration the yaw
    // word has just refreshed the counter, so every such frame counts.
    if (linkStatusOf(load(data_.shell.LinkWatchdog)) == LinkStatus::Calibrating) {
        return;
    }
    if (estimator_ == nullptr) {
        updateAttitude(data_);
    } else {
        estimator_->estimate(data_);
    }

    LinkState& link = data_.link;
    rollRateSum_ = rollRateSum_ + link.rollRate;
    yawRateSum_ = yawRateSum_ + link.yawRate;
    lateralAccelSum_ = lateralAccelSum_ + lat;
    ++averageFrameCount_;
    if (averageFrameCount_ >= averageFrames) {
        store(link.rollRateAvg, rollRateSum_ * averageMean);
        store(link.yawRateAvg, yawRateSum_ * averageMean);
        store(link.lateralAccelAvg, lateralAccelSum_ * averageMean);
        rollRateSum_ = 0.0;
        yawRateSum_ = 0.0;
        lateralAccelSum_ = 0.0;
        averageFrameCount_ = 0;
    }
}

}  // namespace talvorn
