#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "recorder/flight_log.h"

namespace talvorn {

// One GPS fix as the instrument took it.
struct ReviewFix {
    double timeS = 0.0;  // since the recording began
    double unixS = 0.0;
    double latDeg = 0.0;  // north positive
    double lonDeg = 0.0;  // east positive
    double altitudeFt = 0.0;
};

struct ReviewSpan {
    double beginS = 0.0;
    double endS = 0.0;
};

struct ReviewRestart {
    double timeS = 0.0;
    RestartCause cause = RestartCause::Realign;
};

// A recorded flight replayed into what the debrief shows: per-frame series
// against time, the calibration periods, the restarts and the fixes.
struct FlightReview {
    std::string recordingPath;
    std::vector<std::uint8_t> bytes;  // the recording itself
    bool sidecarFound = false;
    FlightLog log;
    double startUnixS = 0.0;  // 0 without a sidecar
    std::vector<double> timeS;
    std::vector<double> pitchDeg;
    std::vector<double> bankDeg;
    std::vector<double> headingDeg;
    std::vector<double> altitudeFt;
    std::vector<double> groundSpeedKt;
    std::vector<ReviewSpan> calibrations;
    std::vector<ReviewRestart> restarts;  // realigns and fault reports
    std::vector<ReviewFix> fixes;
    std::int32_t uncertainFrames = 0;
    // Frames per second of a stream without a sidecar's clock, and whether
    // the times above were taken from it.
    double rateHz = 0.0;
    bool rateAssumed = false;
};

// Frames per second assumed when the sidecar gives no clock.
inline constexpr double reviewDefaultRateHz = 100.0;

// Replays the recording (with its sidecar when there is one). False with one
// line in `problem` when it cannot be read, holds no sensor frame, or its
// sidecar is not one or does not match. `progress` is told the share done;
// `rateHz` is the module's frame rate, for a stream without a clock.
bool reviewFlight(const std::string& recordingPath, FlightReview& review, std::string& problem,
                  const std::function<void(double)>& progress = {}, double rateHz = reviewDefaultRateHz);

}  // namespace talvorn
