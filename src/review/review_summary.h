#pragma once

#include <cstdio>

#include "review/flight_review.h"

namespace talvorn {

// Bank beyond this counts as turning.
inline constexpr double turnBankDeg = 10.0;

struct ReviewSummary {
    double durationS = 0.0;
    double maxBankDeg = 0.0;  // largest either way, calibration left out
    double maxPitchUpDeg = 0.0;
    double maxPitchDownDeg = 0.0;
    double turningS = 0.0;
    std::int32_t realigns = 0;
    std::int32_t commErrors = 0;
    std::int32_t lowBatteries = 0;
    std::size_t fixes = 0;
};

ReviewSummary summariseFlight(const FlightReview& review);

// The one-page summary.
void printSummary(std::FILE* output, const FlightReview& review, const ReviewSummary& summary);

}  // namespace talvorn
