#pragma once

#include "common/flight_data.h"

namespace talvorn {

struct RateAssessment {
    double correctionWeight = 0.0;  // [0, 1]
    bool manoeuvring = false;
    double yawHistorySum = 0.0;     // gyro counts over the last 64 frames
};

RateAssessment updateRateStatistics(FlightData& data);

}  // namespace talvorn
