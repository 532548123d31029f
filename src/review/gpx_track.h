#pragma once

#include <string>

#include "review/flight_review.h"

namespace talvorn {

// The flight's fixes as one GPX 1.1 track. False with one line in `problem`
// when the file cannot be written.
bool writeGpxTrack(const FlightReview& review, const std::string& path, std::string& problem);

}  // namespace talvorn
