#pragma once

#include <cstdint>

namespace talvorn {

// The two phases talvorn-reader-cpu measures, each phaseSeconds long.
struct ReaderCpuOptions {
    std::int64_t phaseSeconds = 10;
    std::int64_t rateHz = 443;  // frames per second while streaming
};

// The reader thread's processor use on a pseudo-terminal, first with a
// silent module, then with one streaming rateHz frames per second; one line
// per phase on standard output. 0, or 1 with one line on standard error
// when the pseudo-terminal or the port cannot be had.
int runReaderCpu(const ReaderCpuOptions& options);

}  // namespace talvorn
