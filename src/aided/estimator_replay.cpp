/*
 * Runs a module stream through decoder, conditioner and estimator with time counted in frames
 * instead of read from a clock. Each completed frame reaches the sink, which reports it and then
 * works off the instrument ticks that have come due. A tick parses the NMEA, updates the readouts
 * as the display would, and last hands the result to the aided estimator if there is one.
 */
#include "aided/estimator_replay.h"

#include <memory>

#include "aided/aided_estimator.h"
#include "common/angles.h"
#include "link/frame_decoder.h"
#include "link/sensor_conditioner.h"
#include "nav/nmea_parser.h"
#include "trace/frame_trace.h"

namespace talvorn {

namespace {

constexpr double trackDegToRad = twoPi / 360.0;

// The range test is negated so that NaN counts as outside; exactly 0 and 360 do too, and the
// callers put 0 in their place.
bool trackOutOfRange(double trackDeg) { return !(trackDeg > 0.0 && trackDeg < 360.0); }

class StreamSink final : public ConditioningSink {
  public:
    StreamSink(FlightData& data, SensorConditioner& conditioner, AidedEstimator* aided, double frameStepS,
               EstimatedFrameObserver& observer)
        : ConditioningSink(conditioner),
          data_(data),
          aided_(aided),
          frameStepS_(frameStepS),
          observer_(observer) {}

  private:
    void frameDone() override {
        ++frame_;
        const double timeS = static_cast<double>(frame_) * frameStepS_;
        observer_.onEstimatedFrame(data_, frame_, timeS);
        // Tick times come from a whole count, so no rounding error adds up. At 4 frames a second
        // the first frame ends at 0.25 s and runs two ticks; their GPS can act from the next frame
        // on.
        while (static_cast<double>(ticks_ + 1) * instrumentTickS <= timeS) {
            ++ticks_;
            parseNmea(data_);
            passGpsOnAsDisplayWould(data_);
            if (aided_ != nullptr) {
                aided_->publishGps(data_.nav);
            }
        }
    }

    FlightData& data_;
    AidedEstimator* aided_;
    double frameStepS_;
    EstimatedFrameObserver& observer_;
    std::uint64_t frame_ = 0;
    std::uint64_t ticks_ = 0;
};

}  // namespace

void passGpsOnAsDisplayWould(FlightData& data) {
    NavState& nav = data.nav;
    if (nav.gpsFixCountdown <= 0) {
        nav.gpsFixCountdown = 0;
    } else {
        nav.gpsFixCountdown = nav.gpsFixCountdown - 1;
        if (nav.waypointCountdown != 0) {
            if (nav.rmcSpeedKt >= 2.0) {
                double track = nav.rmcTrackTrueDeg + nav.magVariationDeg;
                if (trackOutOfRange(track)) {
                    track = 0;
                }
                store(data.display.gpsTrackRad, track * trackDegToRad);
            }
        } else if (nav.fixGroundSpeedKt > 2.0) {
            if (trackOutOfRange(nav.fixTrackDeg)) {
                // Written back to the nav state, so a publishGps later in the same tick reads the
                // 0 too.
                nav.fixTrackDeg = 0;
            }
            store(data.display.gpsTrackRad, nav.fixTrackDeg * trackDegToRad);
        }
    }
    // Tested first because the count is unsigned: taking 1 from 0 would wrap to 255.
    if (nav.waypointCountdown != 0) {
        nav.waypointCountdown = static_cast<std::uint8_t>(nav.waypointCountdown - 1);
    }
}

void runEstimatorOnStream(std::FILE* input, EstimatorKind kind, double frameRateHz,
                          EstimatedFrameObserver& observer) {
    // Declared first, so it outlives the objects below that refer to it.
    auto data = std::make_unique<FlightData>();
    const double frameStepS = 1.0 / frameRateHz;
    std::unique_ptr<AidedEstimator> aided;
    if (kind == EstimatorKind::Aided) {
        aided = std::make_unique<AidedEstimator>(frameStepS);
    }
    SensorConditioner conditioner(*data, aided.get());
    conditioner.reset();
    StreamSink sink(*data, conditioner, aided.get(), frameStepS, observer);
    SensorFrameDecoder decoder{sink, *data};
    feedStream(input, decoder);
}

}  // namespace talvorn
