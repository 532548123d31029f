#pragma once

#include <cstdint>
#include <cstdio>

#include "aided/estimator_choice.h"
#include "common/flight_data.h"

namespace talvorn {

// Told after each frame's sensor processing has completed.
class EstimatedFrameObserver {
  public:
    // frame counts from 1; timeS is the stream's clock at the frame's end.
    virtual void onEstimatedFrame(const FlightData& data, std::uint64_t frame, double timeS) = 0;

  protected:
    ~EstimatedFrameObserver() = default;
};

inline constexpr double instrumentTickS = 0.1;

// A module stream at `frameRateHz` frames per second through a fresh
// reader-side pipeline with `kind` estimating, as the instrument meets it:
// the stream's NMEA is parsed every 100 ms of stream time and the GPS
// readouts reach the estimator as the display passes them on.
void runEstimatorOnStream(std::FILE* input, EstimatorKind kind, double frameRateHz,
                          EstimatedFrameObserver& observer);

// What each drawn tick does with the parsed GPS for the specified estimator:
// the readouts' countdowns and the track they hand it (gpsTrackRad).
void passGpsOnAsDisplayWould(FlightData& data);

}  // namespace talvorn
