#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talvorn {

// The sample module-to-handheld stream of a short flight (calibration on the
// ground, a right turn, a climb) as the module would send it. Integer
// arithmetic only, so every machine makes the same bytes.
std::vector<std::uint8_t> makeSampleStream();

// Where talvorn-make-sample writes the stream.
struct MakeSampleOptions {
    std::string path;  // "-" for standard output
};

// Writes the stream: 0, or 2 with one line on standard error when the file
// cannot be written.
int runMakeSample(const MakeSampleOptions& options);

}  // namespace talvorn
