#pragma once

#include <cstdio>

namespace talvorn {

// Feed NMEA text to a fresh GPS ring `chunk` bytes at a time, parse after
// each chunk and print one CSV line per parse; with anyTalker the GN, GL, GA,
// GB and BD talkers are read too. Returns the exit status.
int runNmeaTrace(std::FILE* input, std::FILE* output, int chunk, bool anyTalker = false);

}  // namespace talvorn
