#pragma once

#include "common/flight_data.h"

namespace talvorn {

struct RateAssessment {
    double correctionWeight = 0.0;  // [0, 1]
    bool manoeuvring = false;
    double yawHistorySum = 0.0;  // gyro counts over the last 64 frames
};

RateAssessment updateRateStatistics(FlightData& data);

// The same update and the same weight and manoeuvre flag, for the estimator:
// yawHistorySum may come from a quicker sum in another order, but only when
// it is provably on the same side of every bound the estimator compares the
// in-order sum with (the sustained-yaw limits and the turn model's steps).
// Otherwise it is the in-order sum, as from updateRateStatistics.
RateAssessment updateRateStatisticsForEstimator(FlightData& data);

}  // namespace talvorn
