#pragma once

#include <cstdint>
#include <string>

namespace talvorn {

// What talvorn-latency measures; the command line has checked each value.
struct LatencyOptions {
    std::int32_t rateHz = 100;
    std::int32_t steps = 30;
    std::uint64_t seed = 1;
    std::string label;  // never empty
};

// The time from a step frame's last byte leaving the simulated module to the
// first picture that shows it, for options.steps steps.
//
// The module is the simulator library's, served on a pseudo-terminal by a
// writer thread of ours that stamps when each frame's last byte is written.
// Now and then it turns one frame's pitch gyro word to full scale, a step of
// about 0.05 rad (9 px of the horizon) within that frame. The shell runs as
// in `talvorn --headless`, with a drawing surface that reads the horizon back
// from each picture's drawing calls and stamps its block copy to the window.
// The first picture after the step whose horizon has moved shows it.
//
// Prints the figures (or the failure) as one JSON object on standard output;
// 0 when every step was timed, 1 with one line on standard error when not.
int runLatency(const LatencyOptions& options);

}  // namespace talvorn
