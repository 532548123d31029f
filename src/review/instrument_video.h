#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "review/flight_review.h"

namespace talvorn {

// The instrument's picture every 100 ms of the flight, as the frame procedure
// draws it from the replayed values, encoded with FFmpeg's libraries: H.264
// (MPEG-4 Visual where libx264 is missing) for .mp4 and the like, animated
// PNG for .png or .apng. While a connection calibrates the last picture
// stays. False with one line in `problem`; `frames` is how many were written.
bool writeInstrumentVideo(const FlightReview& review, const std::string& path, std::int64_t& frames,
                          std::string& problem, const std::function<void(double)>& progress = {});

}  // namespace talvorn
