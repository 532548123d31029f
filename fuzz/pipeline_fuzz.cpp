// Arbitrary bytes into the reader-side pipeline (decoder, conditioning,
// estimator), with the user-interface side of the store moving on a schedule
// the input chooses: refresh ticks, link restarts, trim keys, a flat battery
// and any GPS track value. After every byte the published angles lie in their
// ranges, the averages are finite, the quaternion has unit length, the GPS
// ring indices stay in 0..4095 and a reported fault is never overwritten.
//
// Input: a 36-byte header, then the stream (shorter inputs are all stream).
//   [0]      bit 0: calibrate first on the frame in [1..24] (800 frames);
//            bit 1: LinkWatchdog starts at 1, so even calibration frames
//            run the estimator; bit 2: the trim key is auto-repeated (step 4)
//   [1..24]  frame body after the two sync bytes
//   [25]     one tick every [25] stream bytes; 0: no ticks
//   [26]     trim keys per tick: bits 0-1 none, up, down, alternate
//   [27]     every [27]th tick the battery monitor reports a flat battery
//   [28..35] the GPS track the display writes back, any 64-bit pattern
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/flight_data.h"
#include "common/link_watchdog.h"
#include "link/frame_decoder.h"
#include "link/sensor_conditioner.h"

namespace talvorn {
namespace {

constexpr std::size_t headerSize = 36;
constexpr double halfPi = 1.5707963267948966;
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool within(double value, double low, double high) { return value >= low && value <= high; }

void checkState(const FlightData& data, const SensorFrameDecoder& decoder) {
    const AttitudeState& att = data.attitude;
    require(within(load(att.pitchRad), -halfPi, halfPi));
    require(within(load(att.rollRad), -pi, pi));
    const double heading = load(att.headingRad);
    require(heading >= 0.0 && heading < twoPi);
    for (double value :
         {load(data.link.rollRateAvg), load(data.link.yawRateAvg), load(data.link.lateralAccelAvg),
          data.link.rollRate, data.link.pitchRate, data.link.yawRate, att.attQ0DotPrev, att.attQ1DotPrev,
          att.attQ2DotPrev, att.attQ3DotPrev}) {
        require(std::isfinite(value));
    }
    const double norm =
        att.attQ0 * att.attQ0 + att.attQ1 * att.attQ1 + att.attQ2 * att.attQ2 + att.attQ3 * att.attQ3;
    require(std::fabs(norm - 1.0) < 1e-9);

    require(within(att.bankScale, 1.0, 3.0));
    for (double mean : {att.meanAbsRollRate, att.meanAbsPitchRate, att.meanAbsYawRate}) {
        require(within(mean, 10.0, 200.0));
    }
    for (double sum : {att.sumAbsRollRate, att.sumAbsPitchRate, att.sumAbsYawRate}) {
        require(std::isfinite(sum) && sum >= 0.0);
    }
    require(att.rateStatCount >= 0 && att.rateStatCount <= 36001);
    require(att.yawRateHistoryPos >= 0 && att.yawRateHistoryPos < 64);
    require(att.correctionHoldoff >= 0 && att.correctionHoldoff <= 10);

    require(decoder.state >= 0 && decoder.state <= 25);
    const std::int32_t battery = load(data.link.moduleBattery);
    require(battery >= 0 && battery <= 255);
    const std::int32_t write = data.link.gpsRing.writeIndex.load();
    require(write >= 0 && write < GpsRing::size);
    const std::int32_t read = data.link.gpsRing.readIndex.load();
    require(read >= 0 && read < GpsRing::size);
}

struct Schedule {
    std::uint32_t tickEvery = 0;  // stream bytes; 0: never
    std::uint32_t keys = 0;
    double keyStep = 1.0;
    std::uint32_t flatBatteryEvery = 0;  // ticks; 0: never
    double trackRad = 0.0;
};

// One user-interface tick as the status cycle runs it: a fault restarts the
// link, a running link draws (writing the track back) and counts down.
void tick(FlightData& data, SensorConditioner& conditioner, SensorFrameDecoder& decoder,
          const Schedule& schedule, std::uint32_t count) {
    LinkWatchdogCounter& watchdog = data.shell.LinkWatchdog;
    if (load(watchdog) <= -1) {
        store(watchdog, 0);
        conditioner.reset();
        decoder.state = 0;
        return;
    }
    const std::uint32_t keys = schedule.keys & 3U;
    const bool up = keys == 1 || (keys == 3 && (count & 1U) == 0);
    const bool down = keys == 2 || (keys == 3 && (count & 1U) != 0);
    const double trim = load(data.shell.pitchTrim);
    if (up && trim <= 40.0) {
        store(data.shell.pitchTrim, trim + schedule.keyStep);
        store(data.shell.pitchTrimChanged, 1);
    } else if (down && trim >= -40.0) {
        store(data.shell.pitchTrim, trim - schedule.keyStep);
        store(data.shell.pitchTrimChanged, 1);
    }
    if (load(watchdog) >= 1) {
        store(data.display.gpsTrackRad, schedule.trackRad);
        if (schedule.flatBatteryEvery != 0 && count % schedule.flatBatteryEvery == 0) {
            store(watchdog, -2);
        }
        tickLinkWatchdog(watchdog);
    }
}

int fuzzPipeline(const std::uint8_t* bytes, std::size_t size) {
    auto data = std::make_unique<FlightData>();
    SensorConditioner conditioner(*data);
    conditioner.reset();
    SensorFrameDecoder decoder{conditioner, *data};

    Schedule schedule;
    if (size >= headerSize) {
        const std::uint8_t flags = bytes[0];
        schedule.tickEvery = bytes[25];
        schedule.keys = bytes[26];
        schedule.keyStep = (flags & 4) != 0 ? 4.0 : 1.0;
        schedule.flatBatteryEvery = bytes[27];
        std::memcpy(&schedule.trackRad, bytes + 28, sizeof schedule.trackRad);
        if ((flags & 2) != 0) {
            store(data->shell.LinkWatchdog, 1);
        }
        if ((flags & 1) != 0) {
            // Straight to the words: the decoder gets the stream below.
            const std::uint8_t* body = bytes + 1;
            const auto word = [body](std::size_t at) {
                return static_cast<std::uint16_t>(body[at] + 256 * body[at + 1]);
            };
            for (int frame = 0; frame < 800; ++frame) {
                conditioner.onRollWord(word(0));
                conditioner.onPitchWord(word(2));
                conditioner.onYawWord(word(4));
                conditioner.onPeriodWord(word(6));
                conditioner.onLongitudinalWord(word(8));
                conditioner.onLateralWord(word(10));
            }
            checkState(*data, decoder);
        }
        bytes += headerSize;
        size -= headerSize;
    }

    std::uint32_t ticks = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::int32_t before = load(data->shell.LinkWatchdog);
        feedByte(decoder, bytes[i]);
        const std::int32_t after = load(data->shell.LinkWatchdog);
        // The reader refreshes to 15 and never overwrites a reported fault.
        require(before < 0 ? after == before : (after == before || after == linkWatchdogFresh));
        checkState(*data, decoder);
        if (schedule.tickEvery != 0 && (i + 1) % schedule.tickEvery == 0) {
            ++ticks;
            tick(*data, conditioner, decoder, schedule, ticks);
            checkState(*data, decoder);
        }
    }
    return 0;
}

}  // namespace
}  // namespace talvorn

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    return talvorn::fuzzPipeline(bytes, size);
}
