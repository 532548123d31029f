#include "link/frame_decoder.h"

namespace talvorn {

namespace {

std::uint16_t assembleWord(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint16_t>(low + 256 * high);
}

void appendUnlessEmpty(FlightData& data, std::uint8_t byte) {
    if (byte != 0xFF && data.link.gpsFromOtherSource == 0) {
        appendGpsByte(data.link.gpsRing, byte);
    }
}

}  // namespace

void feedByte(SensorFrameDecoder& decoder, std::uint8_t byte) {
    SensorWordSink& sink = decoder.sink;
    switch (decoder.state) {
        case 0:
            decoder.state = byte == 0x01 ? 1 : 0;
            return;
        case 1:
            decoder.state = byte == 0x00 ? 2 : 0;
            return;
        case 2:
        case 4:
        case 6:
        case 8:
        case 10:
        case 12:
            decoder.lowByte = byte;
            break;
        case 3:
            sink.onRollWord(assembleWord(decoder.lowByte, byte));
            break;
        case 5:
            sink.onPitchWord(assembleWord(decoder.lowByte, byte));
            break;
        case 7:
            sink.onYawWord(assembleWord(decoder.lowByte, byte));
            break;
        case 9:
            sink.onPeriodWord(assembleWord(decoder.lowByte, byte));
            break;
        case 11:
            sink.onLongitudinalWord(assembleWord(decoder.lowByte, byte));
            break;
        case 13:
            sink.onLateralWord(assembleWord(decoder.lowByte, byte));
            break;
        case 16:
            store(decoder.data.link.moduleBattery, static_cast<std::int32_t>(byte));
            break;
        case 18:
            // Only here does 0x01 mean the start of the next frame.
            if (byte == 0x01) {
                decoder.state = 1;
                return;
            }
            appendUnlessEmpty(decoder.data, byte);
            break;
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
            appendUnlessEmpty(decoder.data, byte);
            break;
        case 25:
            appendUnlessEmpty(decoder.data, byte);
            decoder.state = 0;
            return;
        case 14:
        case 15:
        case 17:  // unused offsets
            break;
        default:  // never reached; a stray state hunts again
            decoder.state = 0;
            return;
    }
    ++decoder.state;
}

}  // namespace talvorn
