#pragma once

#include "common/flight_data.h"

namespace talvorn {

// An estimator run in place of updateAttitude: it reads the frame's
// conditioned rates and tilts and publishes the attitude angles of the store.
// Reader thread only; it must not allocate, lock or wait.
class AttitudeEstimator {
  public:
    // A connection starts: calibration follows, so the attitude starts afresh.
    virtual void restart(FlightData& data) = 0;
    // One counted frame, called where updateAttitude would be.
    virtual void estimate(FlightData& data) = 0;

  protected:
    ~AttitudeEstimator() = default;
};

}  // namespace talvorn
