#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace talvorn {

// The sensor module's frame, 26 bytes: the sync pair 0x01 0x00, six 16-bit
// words low byte first (roll, pitch and yaw gyros, the accelerometer's
// period, its longitudinal and lateral high times), two unused bytes, the
// battery byte, one unused byte and eight GPS pass-through slots (0xFF
// where empty). The decoder, the simulator and the measuring tools all
// read and write it through these offsets.
inline constexpr std::int32_t sensorFrameSize = 26;
inline constexpr std::uint8_t frameSyncFirst = 0x01;
inline constexpr std::uint8_t frameSyncSecond = 0x00;

inline constexpr std::int32_t rollWordOffset = 2;
inline constexpr std::int32_t pitchWordOffset = 4;
inline constexpr std::int32_t yawWordOffset = 6;
inline constexpr std::int32_t periodWordOffset = 8;
inline constexpr std::int32_t longitudinalWordOffset = 10;
inline constexpr std::int32_t lateralWordOffset = 12;
inline constexpr std::int32_t sensorWordCount = 6;

inline constexpr std::int32_t batteryOffset = 16;

inline constexpr std::int32_t firstGpsSlotOffset = 18;
inline constexpr std::int32_t gpsSlotCount = 8;
inline constexpr std::uint8_t emptyGpsSlot = 0xFF;

static_assert(lateralWordOffset == rollWordOffset + 2 * (sensorWordCount - 1));
static_assert(firstGpsSlotOffset + gpsSlotCount == sensorFrameSize);

using SensorFrameBytes = std::array<std::uint8_t, sensorFrameSize>;
using GpsSlots = std::array<std::uint8_t, gpsSlotCount>;
// The six words in frame order: roll, pitch, yaw, period, longitudinal, lateral.
using SensorFrameWords = std::array<std::uint16_t, sensorWordCount>;

inline constexpr GpsSlots emptyGpsSlots{emptyGpsSlot, emptyGpsSlot, emptyGpsSlot, emptyGpsSlot,
                                        emptyGpsSlot, emptyGpsSlot, emptyGpsSlot, emptyGpsSlot};

// Writes a word at `offset` of a frame (`offset` + 1 must be inside it), low byte first.
inline void putSensorWord(std::uint8_t* frame, std::int32_t offset, std::uint16_t word) {
    frame[offset] = static_cast<std::uint8_t>(word & 0xFF);
    frame[offset + 1] = static_cast<std::uint8_t>(word >> 8);
}

// A whole frame, its unused bytes zero.
inline SensorFrameBytes makeSensorFrame(const SensorFrameWords& words, std::uint8_t battery,
                                        const GpsSlots& gps) {
    SensorFrameBytes frame{};
    frame[0] = frameSyncFirst;
    frame[1] = frameSyncSecond;
    for (std::int32_t i = 0; i < sensorWordCount; ++i) {
        putSensorWord(frame.data(), rollWordOffset + 2 * i, words[static_cast<std::size_t>(i)]);
    }
    frame[batteryOffset] = battery;
    for (std::int32_t i = 0; i < gpsSlotCount; ++i) {
        frame[static_cast<std::size_t>(firstGpsSlotOffset + i)] = gps[static_cast<std::size_t>(i)];
    }
    return frame;
}

}  // namespace talvorn
