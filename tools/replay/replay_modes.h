#pragma once

#include <cstdio>

namespace talvorn {

// Feed a recorded module-to-handheld byte stream through a fresh reader-side
// pipeline and print the per-frame trace CSV. Returns the exit status.
int runFrameTrace(std::FILE* input, std::FILE* output);

// The sidecar of a recording (FILE.jsonl beside FILE.bin) is there.
bool flightSidecarPresent(const char* recordingPath);

// The recording with its sidecar, replayed as in flight; same columns as
// runFrameTrace. A sidecar that is not one or does not match exits 2.
int runFlightTrace(const char* recordingPath, std::FILE* output);

// Feed NMEA text to a fresh GPS ring `chunk` bytes at a time, parse after
// each chunk and print one CSV line per parse. Returns the exit status.
int runNmeaTrace(std::FILE* input, std::FILE* output, int chunk);

}  // namespace talvorn
