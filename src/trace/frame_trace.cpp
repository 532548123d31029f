// --trace: a recorded module stream through a fresh reader-side pipeline,
// one CSV line each time a frame's sensor processing completes.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/flight_data.h"
#include "trace/frame_trace.h"

namespace talvorn {

namespace {

constexpr const char* traceHeader =
    "frame,rollRate,pitchRate,yawRate,pitchTilt,rollTilt,pitchRad,rollRad,headingRad,"
    "rollRateAvg,yawRateAvg,lateralAccelAvg,LinkWatchdog\n";

// Prints the state once each frame is processed.
class TraceSink final : public ConditioningSink {
public:
    TraceSink(FlightData& data, SensorConditioner& conditioner, std::FILE* output)
        : ConditioningSink(conditioner), data_(data), output_(output) {}

private:
    void frameDone() override { printLine(); }

    void printLine() {
        ++frame_;
        const LinkState& link = data_.link;
        const AttitudeState& att = data_.attitude;
        std::fprintf(output_,
                     "%" PRIu64 ",%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%" PRId32 "\n",
                     frame_, link.rollRate, link.pitchRate, link.yawRate, link.pitchTilt, link.rollTilt,
                     load(att.pitchRad), load(att.rollRad), load(att.headingRad), load(link.rollRateAvg),
                     load(link.yawRateAvg), load(link.lateralAccelAvg), load(data_.shell.LinkWatchdog));
    }

    FlightData& data_;
    std::FILE* output_;
    std::uint64_t frame_ = 0;
};

}  // namespace

int runFrameTrace(std::FILE* input, std::FILE* output) {
    // A fresh store as at program load; no UI tick runs, so LinkWatchdog is
    // never decremented and gpsTrackRad stays 0.0.
    auto data = std::make_unique<FlightData>();
    SensorConditioner conditioner(*data);
    conditioner.reset();
    TraceSink sink(*data, conditioner, output);
    SensorFrameDecoder decoder{sink, *data};

    std::fputs(traceHeader, output);
    unsigned char buffer[65536];
    std::size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, input)) > 0) {
        for (std::size_t i = 0; i < count; ++i) {
            feedByte(decoder, buffer[i]);
        }
    }
    return 0;
}

}  // namespace talvorn
