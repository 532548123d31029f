#pragma once

#include <cstdint>

namespace talvorn {

enum class RecorderEventKind : std::uint8_t {
    Connect,           // a new connection's bytes start at pos
    Disconnect,        // code: the cause (RestartCause)
    PitchTrim,         // value
    PitchTrimChanged,  // code
    GpsTrack,          // value, radians
    Drop,              // code: bytes lost at pos because the ring was full
    // With uncertain changes: what the reader had computed by then (value).
    SeenPitchTilt,
    SeenPitchRad,
    SeenRollRad,
    SeenHeadingRad,
    SeenAttQ0,
    // What the aided estimator took in, at the byte whose processing took it.
    AidedFrameStep,    // value, seconds
    AidedGroundSpeed,  // value, m/s
    AidedTrack,        // value, radians
    AidedFix,          // code: the GPS reading's number, 0 without a fix
};

enum class RestartCause : std::int32_t { Realign = 0, CommError = 1, LowBattery = 2 };

// One fact for the sidecar. pos is the offset in the recording of the first
// byte whose processing sees it. `uncertain`: the value changed while the
// byte just before pos was being processed, so that byte may have seen it.
struct RecorderEvent {
    std::uint64_t pos = 0;
    double value = 0.0;
    std::int32_t code = 0;
    RecorderEventKind kind = RecorderEventKind::Connect;
    bool uncertain = false;
};

const char* restartCauseName(RestartCause cause);

}  // namespace talvorn
