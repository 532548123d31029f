#pragma once

#include <cstdint>

#include "common/flight_data.h"
#include "link/attitude_estimator.h"
#include "link/frame_decoder.h"

namespace talvorn {

// One gyro's calibration: bias holds the running sum of raw words until 800
// have been seen, then their mean, which tracks the raw words slowly.
struct GyroChannel {
    std::int32_t calibrationCount = 0;
    double bias = 0.0;
};

// Turns the six raw words of each frame into rates and tilts, calibrates the
// gyros and accelerometer over the first 800 frames of a connection, refreshes
// LinkWatchdog and drives the attitude estimator. Reader thread only; one
// conditioner per connection, reset before the first byte.
class SensorConditioner final : public SensorWordSink {
  public:
    // `estimator` null: updateAttitude estimates the attitude.
    explicit SensorConditioner(FlightData& data, AttitudeEstimator* estimator = nullptr);

    void reset();  // at reader start, before the first byte

    void onRollWord(std::uint16_t word) override;
    void onPitchWord(std::uint16_t word) override;
    void onYawWord(std::uint16_t word) override;
    void onPeriodWord(std::uint16_t word) override;
    void onLongitudinalWord(std::uint16_t word) override;
    void onLateralWord(std::uint16_t word) override;

  private:
    void completeFrame(double lat);

    FlightData& data_;
    AttitudeEstimator* estimator_;

    GyroChannel roll_;
    GyroChannel pitch_;
    GyroChannel yaw_;

    std::int32_t accelCount_ = 0;
    double longitudinalSum_ = 0.0;
    double lateralSum_ = 0.0;
    double longitudinalOffset_ = 0.0;
    double lateralOffset_ = 0.0;
    // The smallest value the filter can return, so the division stays defined
    // even if a lateral word ever came before any period word.
    double periodValue_ = 1.0;
    double longitudinalValue_ = 0.0;

    double rollRateSum_ = 0.0;
    double yawRateSum_ = 0.0;
    double lateralAccelSum_ = 0.0;
    std::int32_t averageFrameCount_ = 0;
};

}  // namespace talvorn
