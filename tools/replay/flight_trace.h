#pragma once

#include <cstdio>

namespace talvorn {

// The sidecar of a recording (FILE.jsonl beside FILE.bin) is there.
bool flightSidecarPresent(const char* recordingPath);

// The recording with its sidecar, replayed as in flight; same columns as
// runFrameTrace. A sidecar that is not one or does not match, or a recording
// without one frame, exits 2.
int runFlightTrace(const char* recordingPath, std::FILE* output);

}  // namespace talvorn
