#pragma once

#include <cstdint>

#include "common/flight_data.h"

namespace talvorn {

// Receiver of the six sensor words of a frame, in frame order.
class SensorWordSink {
  public:
    virtual void onRollWord(std::uint16_t word) = 0;
    virtual void onPitchWord(std::uint16_t word) = 0;
    virtual void onYawWord(std::uint16_t word) = 0;
    virtual void onPeriodWord(std::uint16_t word) = 0;
    virtual void onLongitudinalWord(std::uint16_t word) = 0;
    virtual void onLateralWord(std::uint16_t word) = 0;

  protected:
    ~SensorWordSink() = default;
};

// Splits the module's byte stream into 26-byte frames found by the sync pair
// 0x01 0x00. One decoder lives for one connection and starts hunting.
struct SensorFrameDecoder {
    SensorWordSink& sink;
    FlightData& data;
    std::int32_t state = 0;  // offset of the next expected byte; 0 = hunting
    std::uint8_t lowByte = 0;
    bool gpsFromModule = true;  // false: the GPS slots are skipped
};

void feedByte(SensorFrameDecoder& decoder, std::uint8_t byte);

}  // namespace talvorn
