#pragma once

#include <cstdint>
#include <vector>

#include "aided/aided_estimator.h"
#include "aided/estimator_choice.h"
#include "common/flight_data.h"
#include "recorder/flight_log.h"

namespace talvorn {

// Told after each frame's sensor processing has completed. It may do what
// the user-interface thread would between frames (drain the GPS ring into
// the parser); it must not change the reader's values.
class ReplayObserver {
  public:
    // endPos: offset of the frame's last byte in the recording.
    virtual void onFrame(FlightData& data, std::uint64_t endPos) = 0;

  protected:
    ~ReplayObserver() = default;
};

struct ReplayCounts {
    std::uint64_t frames = 0;
    std::int32_t connections = 0;
    // Frames whose last byte was being processed in flight while a value
    // changed, and which saw the change already: replayed that way too.
    std::int32_t settledFrames = 0;
    // Such frames that match the flight neither way (should stay 0).
    std::int32_t uncertainFrames = 0;
};

// The recording through a fresh reader-side pipeline, as the reader met it:
// each connection starts a fresh decoder and conditioner on the one store,
// and each recorded change of pitchTrim, pitchTrimChanged and gpsTrackRad is
// stored just before the byte from which the reader saw it. A change that
// landed while a frame's last byte was processed (and a trim's flag that
// may have been set and consumed there unseen) is settled by what the
// reader had computed, which the sidecar keeps with it: each way the byte
// may have seen the changes is tried until one gives that. `log` may be
// null: then the bytes go through one connection and nothing else is set.
// The estimator the flight ran, as the instrument's options in the sidecar
// name it: the specified one unless they say otherwise.
EstimatorKind flightEstimator(const FlightLog& log);

// `data` must be a fresh store. With `aided` (fresh, the flight's estimator)
// it estimates the attitude, taking in what the sidecar says it took in.
ReplayCounts replayFlight(FlightData& data, const std::vector<std::uint8_t>& bytes, const FlightLog* log,
                          ReplayObserver& observer, AidedEstimator* aided = nullptr);

}  // namespace talvorn
