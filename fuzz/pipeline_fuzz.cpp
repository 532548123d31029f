// Arbitrary bytes into the reader-side pipeline (decoder, conditioning,
// estimator): after every byte the published angles and averages are finite,
// the quaternion has unit length and the GPS ring indices stay in range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/flight_data.h"
#include "link/frame_decoder.h"
#include "link/sensor_conditioner.h"

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkState(const talvorn::FlightData& data) {
    using talvorn::load;
    const talvorn::AttitudeState& att = data.attitude;
    for (double value : {load(att.pitchRad), load(att.rollRad), load(att.headingRad),
                         load(data.link.rollRateAvg), load(data.link.yawRateAvg),
                         load(data.link.lateralAccelAvg), att.attQ0, att.attQ1, att.attQ2, att.attQ3}) {
        require(std::isfinite(value));
    }
    const double norm = att.attQ0 * att.attQ0 + att.attQ1 * att.attQ1 + att.attQ2 * att.attQ2 +
                        att.attQ3 * att.attQ3;
    require(std::fabs(norm - 1.0) < 1e-9);
    const double heading = load(att.headingRad);
    require(heading >= 0.0 && heading < 6.283185307179586);
    const std::int32_t write = data.link.gpsRing.writeIndex.load();
    require(write >= 0 && write < talvorn::GpsRing::size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    auto data = std::make_unique<talvorn::FlightData>();
    // A short calibration lets the fuzzer reach the running phase: the first
    // byte, when odd, asks for it (800 frames of the input's first frame).
    talvorn::SensorConditioner conditioner(*data);
    conditioner.reset();
    talvorn::SensorFrameDecoder decoder{conditioner, *data};
    if (size > 27 && (bytes[0] & 1) != 0) {
        for (int frame = 0; frame < 800; ++frame) {
            talvorn::feedByte(decoder, 0x01);
            talvorn::feedByte(decoder, 0x00);
            for (std::size_t i = 1; i <= 24; ++i) {
                talvorn::feedByte(decoder, bytes[i]);
            }
        }
        bytes += 25;
        size -= 25;
    }
    for (std::size_t i = 0; i < size; ++i) {
        talvorn::feedByte(decoder, bytes[i]);
        checkState(*data);
    }
    return 0;
}
