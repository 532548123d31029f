#pragma once

#include <cstdio>
#include <string>

#include "aided/estimator_choice.h"

namespace talvorn {

// The sidecar of a recording (FILE.jsonl beside FILE.bin) is there.
bool flightSidecarPresent(const char* recordingPath);

// The recording with its sidecar, replayed as in flight; same columns as
// runFrameTrace. A sidecar that is not one or does not match, or a recording
// without one frame, exits 2.
int runFlightTrace(const char* recordingPath, std::FILE* output);

// --estimator KIND on a recording with its sidecar: `exact` when the
// flight was estimated by KIND (it then replays as in flight), and the
// module's frame rate by the sidecar's clock for running KIND over the
// stream otherwise (`rateHz` untouched when the clock cannot tell). False
// with one line for a sidecar that is not one or does not match.
bool planEstimatorReplay(const char* recordingPath, EstimatorKind kind, bool& exact, double& rateHz,
                         std::string& problem);

}  // namespace talvorn
