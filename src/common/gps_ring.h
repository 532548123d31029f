#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace talvorn {

// Single-producer, single-consumer ring of GPS pass-through bytes. The reader
// thread appends; the NMEA parser on the user-interface thread consumes. The
// module's reader never looks at readIndex: a consumer that falls 4096 bytes
// behind simply loses the overwritten bytes. Another GPS source may instead
// ask for the room left (gpsRingRoom) and write only what fits.
struct GpsRing {
    static constexpr std::int32_t size = 4096;

    // Bytes are atomics (accessed relaxed) so that an overwrite racing a late
    // consumer is still defined behaviour; ordering comes from writeIndex.
    std::array<std::atomic<std::uint8_t>, size> data{};
    std::atomic<std::int32_t> writeIndex{0};  // written by the reader thread only
    std::atomic<std::int32_t> readIndex{0};   // written by the consumer only
};

inline std::int32_t nextGpsRingIndex(std::int32_t index) {
    return index >= GpsRing::size - 1 ? 0 : index + 1;
}

// Writer side: store the byte, then publish the index that covers it.
inline void appendGpsByte(GpsRing& ring, std::uint8_t byte) {
    const std::int32_t at = ring.writeIndex.load(std::memory_order_relaxed);
    ring.data[static_cast<std::size_t>(at)].store(byte, std::memory_order_relaxed);
    ring.writeIndex.store(nextGpsRingIndex(at), std::memory_order_release);
}

// Writer side: the bytes that can be appended without overwriting any the
// consumer has not taken yet (one slot stays free: equal indices mean empty).
inline std::int32_t gpsRingRoom(const GpsRing& ring) {
    const std::int32_t write = ring.writeIndex.load(std::memory_order_relaxed);
    const std::int32_t read = ring.readIndex.load(std::memory_order_acquire);
    const std::int32_t used = write >= read ? write - read : write + GpsRing::size - read;
    return GpsRing::size - 1 - used;
}

// Both indices back to 0; only while no reader thread runs.
inline void resetGpsRing(GpsRing& ring) {
    ring.readIndex.store(0, std::memory_order_relaxed);
    ring.writeIndex.store(0, std::memory_order_release);
}

// Consumer side: take one byte if the ring is not empty.
inline bool takeGpsByte(GpsRing& ring, std::uint8_t& byte) {
    const std::int32_t at = ring.readIndex.load(std::memory_order_relaxed);
    if (at == ring.writeIndex.load(std::memory_order_acquire)) {
        return false;
    }
    byte = ring.data[static_cast<std::size_t>(at)].load(std::memory_order_relaxed);
    ring.readIndex.store(nextGpsRingIndex(at), std::memory_order_relaxed);
    return true;
}

}  // namespace talvorn
