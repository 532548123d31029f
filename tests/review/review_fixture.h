/*
 * Makes the recordings the review tests work on: a simulated stream as a .bin file and, beside it,
 * a .jsonl sidecar that ties byte positions to clock times. Positions rest on 26-byte frames at
 * 100 frames/s, so one second is 2600 bytes. The sidecar starts with a header and a connect, then
 * gets a clock point for each full second, with the fault's events and any outage written in
 * between.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/module_stream.h"
#include "sim/sim_options.h"

namespace talvorn::testing {

// A simulated flight written as the recorder would have kept it: the stream
// and a sidecar with a clock point every second at 100 frames/s and, if
// `faultAtS` is not negative, a COMM ERROR restart there, after which the
// next connection's bytes come `outageS` later.
struct RecordedFlight {
    std::string recordingPath;
    std::vector<std::uint8_t> bytes;
    double faultAtS = -1.0;
};

// The seed is fixed, so calls with the same scenario and length ask for the same flight. The
// temporary file must be rewound before reading, as writing leaves its position at the end.
inline std::vector<std::uint8_t> simulatedStream(SimScenario scenario, double seconds) {
    SimOptions options;
    options.scenario = scenario;
    options.durationS = seconds;
    options.seed = 3;
    std::FILE* out = std::tmpfile();
    writeSimStream(options, out);
    std::vector<std::uint8_t> bytes;
    std::rewind(out);
    int c = 0;
    while ((c = std::fgetc(out)) != EOF) {
        bytes.push_back(static_cast<std::uint8_t>(c));
    }
    std::fclose(out);
    return bytes;
}

inline RecordedFlight writeRecordedFlight(const std::string& dir, const std::string& name,
                                          SimScenario scenario, double seconds, double faultAtS,
                                          double outageS = 0.0) {
    RecordedFlight flight;
    flight.recordingPath = dir + "/" + name + ".bin";
    flight.bytes = simulatedStream(scenario, seconds);
    flight.faultAtS = faultAtS;
    std::ofstream(flight.recordingPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(flight.bytes.data()),
               static_cast<std::streamsize>(flight.bytes.size()));

    const double start = 1797620400.0;  // 2026-12-18T19:00:00Z
    std::ofstream sidecar(dir + "/" + name + ".jsonl");
    sidecar << R"({"talvorn":"flight","format":1,"version":"test","recording":")" << name
            << R"(.bin","started":"2026-12-18T19:00:00Z","time":)" << start << R"(,"options":[]})"
            << "\n";
    sidecar << R"({"pos":0,"event":"connect"})"
            << "\n";
    const std::uint64_t perSecond = 26 * 100;
    // The cast drops part frames before the multiplication, so the fault falls on a frame
    // boundary: 15.0 s gives 1500 x 26 = 39000. Without a fault, UINT64_MAX lies beyond any
    // position and keeps the fault branches from being taken.
    const std::uint64_t faultPos =
        faultAtS < 0.0 ? UINT64_MAX : static_cast<std::uint64_t>(faultAtS * 100.0) * 26;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t done = 0;
    // The checksum covers the stream from its first byte up to pos, but only the bytes since the
    // last point are added. Positions must therefore never go back; a repeated one adds nothing
    // and repeats the checksum.
    auto point = [&](std::uint64_t pos, double timeS) {
        crc = crc32(crc, flight.bytes.data() + done, static_cast<uInt>(pos - done));
        done = pos;
        char line[160];
        std::snprintf(line, sizeof line, R"({"pos":%llu,"time":%.3f,"crc32":%lu})",
                      static_cast<unsigned long long>(pos), start + timeS, crc);
        sidecar << line << "\n";
    };
    for (std::uint64_t pos = 0; pos <= flight.bytes.size(); pos += perSecond) {
        const bool faultHere =
            faultPos >= pos && faultPos < pos + perSecond && faultPos <= flight.bytes.size();
        if (faultHere && outageS <= 0.0) {
            sidecar << R"({"pos":)" << faultPos << R"(,"event":"disconnect","cause":"COMM ERROR"})"
                    << "\n";
            sidecar << R"({"pos":)" << faultPos << R"(,"event":"connect"})"
                    << "\n";
        }
        // Only positions past the fault are shifted. With a fault at 15 s and a 6 s outage, 39000
        // is still stamped 15 s and 41600 becomes 16 + 6 = 22 s.
        point(pos, static_cast<double>(pos / perSecond) + (pos > faultPos ? outageS : 0.0));
        if (faultHere && outageS > 0.0) {
            // The data stops; the clock goes on while no byte comes.
            point(faultPos, faultAtS);
            sidecar << R"({"pos":)" << faultPos << R"(,"event":"disconnect","cause":"COMM ERROR"})"
                    << "\n";
            sidecar << R"({"pos":)" << faultPos << R"(,"event":"connect"})"
                    << "\n";
            point(faultPos, faultAtS + outageS);
        }
    }
    return flight;
}

}  // namespace talvorn::testing
