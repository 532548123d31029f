#pragma once

#include <string>

#include "aided/estimator_choice.h"

namespace talvorn {

// What talvorn-replay reads and how.
struct ReplayOptions {
    enum class Mode { Trace, Nmea } mode = Mode::Trace;
    std::string path;       // "-" for standard input
    bool estimate = false;  // Trace: the frames through `estimator` instead of the plain decoder
    EstimatorKind estimator = EstimatorKind::Specified;
    double rateHz = 100.0;   // with estimate
    bool rateGiven = false;  // else the rate by the sidecar's clock, when there is one
    int chunk = 100;         // Nmea: bytes per parse
    bool anyTalker = false;  // Nmea: every talker, not only GP
};

// Prints the trace CSV of the file on standard output: 0; 1 when the output
// cannot be written; 2 with one line on standard error when the file cannot
// be read or (Trace) holds no sensor frame.
int runReplay(const ReplayOptions& options);

}  // namespace talvorn
