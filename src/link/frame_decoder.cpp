/*
 * A state machine fed one byte at a time, whose state is the byte's offset within the frame. It
 * hunts for the sync pair, then hands the words to the sink as their second bytes arrive, stores
 * the battery byte and passes GPS bytes on to the ring. The sink is called from inside feedByte,
 * so its work runs on the thread that reads the port. The lateral word comes last, which lets a
 * sink finish the frame's computation there.
 */
#include "link/frame_decoder.h"

#include "common/sensor_frame.h"

namespace talvorn {

namespace {

// Low byte first: 0x34 then 0x12 gives 52 + 256 * 18 = 4660, which is 0x1234.
std::uint16_t assembleWord(std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint16_t>(low + 256 * high);
}

// The filler value marks a slot without data and must not reach the ring, where it would land in
// the middle of a sentence.
void appendUnlessEmpty(const SensorFrameDecoder& decoder, std::uint8_t byte) {
    if (byte != emptyGpsSlot && decoder.gpsFromModule) {
        appendGpsByte(decoder.data.link.gpsRing, byte);
    }
}

}  // namespace

void feedByte(SensorFrameDecoder& decoder, std::uint8_t byte) {
    SensorWordSink& sink = decoder.sink;
    switch (decoder.state) {
        case 0:
            decoder.state = byte == frameSyncFirst ? 1 : 0;
            return;
        case 1:
            // Once the pair is found, sync values inside the words and the battery byte count as
            // plain data.
            decoder.state = byte == frameSyncSecond ? rollWordOffset : 0;
            return;
        case rollWordOffset:
        case pitchWordOffset:
        case yawWordOffset:
        case periodWordOffset:
        case longitudinalWordOffset:
        case lateralWordOffset:
            decoder.lowByte = byte;
            break;
        case rollWordOffset + 1:
            sink.onRollWord(assembleWord(decoder.lowByte, byte));
            break;
        case pitchWordOffset + 1:
            sink.onPitchWord(assembleWord(decoder.lowByte, byte));
            break;
        case yawWordOffset + 1:
            sink.onYawWord(assembleWord(decoder.lowByte, byte));
            break;
        case periodWordOffset + 1:
            sink.onPeriodWord(assembleWord(decoder.lowByte, byte));
            break;
        case longitudinalWordOffset + 1:
            sink.onLongitudinalWord(assembleWord(decoder.lowByte, byte));
            break;
        case lateralWordOffset + 1:
            sink.onLateralWord(assembleWord(decoder.lowByte, byte));
            break;
        case batteryOffset:
            store(decoder.data.link.moduleBattery, static_cast<std::int32_t>(byte));
            break;
        case firstGpsSlotOffset:
            // Only here does 0x01 mean the start of the next frame.
            if (byte == frameSyncFirst) {
                // A frame may end without its GPS slots; this byte is then already the first sync
                // byte, so just the second is awaited.
                decoder.state = 1;
                return;
            }
            appendUnlessEmpty(decoder, byte);
            break;
        case firstGpsSlotOffset + 1:
        case firstGpsSlotOffset + 2:
        case firstGpsSlotOffset + 3:
        case firstGpsSlotOffset + 4:
        case firstGpsSlotOffset + 5:
        case firstGpsSlotOffset + 6:
            appendUnlessEmpty(decoder, byte);
            break;
        case sensorFrameSize - 1:
            appendUnlessEmpty(decoder, byte);
            // The next frame has to show its own sync pair again.
            decoder.state = 0;
            return;
        case lateralWordOffset + 2:
        case lateralWordOffset + 3:
        case batteryOffset + 1:  // unused offsets
            break;
        default:  // never reached; a stray state hunts again
            decoder.state = 0;
            return;
    }
    ++decoder.state;
}

}  // namespace talvorn
