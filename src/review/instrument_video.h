#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "review/flight_review.h"

namespace talvorn {

// The handheld's whole screen every 100 ms of the flight, as the pilot saw
// it: the shell and the emulated desktop run on the flight's clock against
// the replay, so the task and menu bars, the calibrating notice, the
// frames and the fault reports (up until the next connection came) show as
// in flight. Encoded with FFmpeg's libraries: H.264 (MPEG-4 Visual where
// libx264 is missing) for .mp4 and the like, animated PNG for .png or
// .apng. False with one line in `problem`; `frames` is how many were written.
bool writeInstrumentVideo(const FlightReview& review, const std::string& path, std::int64_t& frames,
                          std::string& problem, const std::function<void(double)>& progress = {});

}  // namespace talvorn
