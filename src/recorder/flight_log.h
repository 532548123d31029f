#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/recorder_event.h"

namespace talvorn {

// Wall-clock time against the recording: `pos` bytes had been written at
// `unixS`, and crc32 is the CRC-32 of those bytes.
struct FlightTimePoint {
    std::uint64_t pos = 0;
    double unixS = 0.0;
    std::uint32_t crc32 = 0;
};

// A sidecar read back.
struct FlightLog {
    std::string version;
    std::string recording;  // the recording's file name when it was written
    std::string started;    // UTC, ISO 8601
    double startUnixS = 0.0;
    std::vector<std::string> options;
    std::vector<RecorderEvent> events;  // in recording order
    std::vector<FlightTimePoint> times;
    bool ended = false;  // the closing line is there
    std::uint64_t droppedBytes = 0;
    std::uint64_t droppedEvents = 0;
    std::uint64_t lostBytes = 0;
};

// False with one line in `problem` when the file is missing, unreadable, or
// not a flight sidecar. A last line cut short (a power cut) is left out.
bool readFlightLog(const std::string& path, FlightLog& log, std::string& problem);

// The same from the sidecar's text.
bool readFlightLogText(const std::string& text, FlightLog& log, std::string& problem);

// False with one line in `problem` when the sidecar cannot belong to these
// bytes: a checksum it holds for a length the recording reaches differs.
// A recording cut short of the sidecar's later points is not a mismatch.
bool flightLogMatches(const FlightLog& log, const std::vector<std::uint8_t>& bytes, std::string& problem);

// The module's frames per second by the sidecar's clock, over the stretches
// between its points that carried bytes at about the median stretch's rate,
// so that a link restart or a stalled disk does not pull it down. False
// without two points with bytes between them.
bool flightFrameRate(const FlightLog& log, double& rateHz);

}  // namespace talvorn
