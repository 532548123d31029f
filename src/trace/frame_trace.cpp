// --trace: a recorded module stream through a fresh reader-side pipeline,
// one CSV line each time a frame's sensor processing completes.
#include "trace/frame_trace.h"

#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/flight_data.h"
#include "trace/trace_csv.h"

namespace talvorn {

namespace {

// Prints the state once each frame is processed.
class TraceSink final : public ConditioningSink {
  public:
    TraceSink(FlightData& data, SensorConditioner& conditioner, std::FILE* output)
        : ConditioningSink(conditioner), data_(data), output_(output) {}

    std::uint64_t frames() const { return frame_; }

  private:
    // The header waits for the first frame: input without one prints nothing.
    void frameDone() override {
        if (frame_ == 0) {
            printTraceHeader(output_);
        }
        printTraceLine(output_, ++frame_, data_);
    }

    FlightData& data_;
    std::FILE* output_;
    std::uint64_t frame_ = 0;
};

}  // namespace

void feedStream(std::FILE* input, SensorFrameDecoder& decoder) {
    unsigned char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, input)) > 0) {
        for (std::size_t i = 0; i < count; ++i) {
            feedByte(decoder, buffer[i]);
        }
    }
}

int runFrameTrace(std::FILE* input, std::FILE* output) {
    // A fresh store as at program load; no UI tick runs, so LinkWatchdog is
    // never decremented and gpsTrackRad stays 0.0.
    auto data = std::make_unique<FlightData>();
    SensorConditioner conditioner(*data);
    conditioner.reset();
    TraceSink sink(*data, conditioner, output);
    SensorFrameDecoder decoder{sink, *data};
    feedStream(input, decoder);
    return sink.frames() == 0 ? 2 : 0;
}

}  // namespace talvorn
