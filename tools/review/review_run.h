#pragma once

#include <string>

#include "review/flight_review.h"

namespace talvorn {

// What talvorn-review reads and where its pictures go.
struct ReviewOptions {
    std::string flight;                   // FLIGHT.bin, its sidecar beside it when there is one
    std::string outDir = ".";             // made when missing
    std::string printFormat = "svg";      // or "pdf"
    double rateHz = reviewDefaultRateHz;  // frames per second of a recording without a sidecar's clock
    std::string videoPath;                // empty: no instrument video
};

// Reads the flight, writes the charts, the track and the video when asked,
// and prints the summary: 0; 1 when the summary cannot be written; 2 with
// one line on standard error when the flight cannot be read or a file
// cannot be made (a video left unfinished is removed).
int runReview(const ReviewOptions& options);

}  // namespace talvorn
