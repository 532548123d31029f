/*
 * Tests the byte ring between one writer and one reader, first on a single thread and then on two.
 * Appending stores at the write index and advances it, taking does the same at the read index, and
 * equal indices mean empty.
 */
#include "common/gps_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>

namespace talvorn {
namespace {

TEST(GpsRing, AppendAtLastSlotWrapsIndexToZero) {
    auto ring = std::make_unique<GpsRing>();
    // Equal indices make the ring empty, here with both at the last slot, so one append and one
    // take each have to wrap to 0.
    ring->writeIndex.store(4095);
    ring->readIndex.store(4095);
    appendGpsByte(*ring, 0x24);
    EXPECT_EQ(ring->data[4095].load(), 0x24);
    EXPECT_EQ(ring->writeIndex.load(), 0);

    std::uint8_t byte = 0;
    ASSERT_TRUE(takeGpsByte(*ring, byte));
    EXPECT_EQ(byte, 0x24);
    EXPECT_EQ(ring->readIndex.load(), 0);
    EXPECT_FALSE(takeGpsByte(*ring, byte));
}

TEST(GpsRing, WriterOverwritesWithoutLookingAtReader) {
    auto ring = std::make_unique<GpsRing>();
    // Exactly one full lap, which brings the write index back to where it started.
    for (int i = 0; i < GpsRing::size; ++i) {
        appendGpsByte(*ring, static_cast<std::uint8_t>(i));
    }
    // Caught up exactly with the reader: the unread bytes look like an empty ring.
    std::uint8_t byte = 0;
    EXPECT_EQ(ring->writeIndex.load(), 0);
    EXPECT_FALSE(takeGpsByte(*ring, byte));
}

TEST(GpsRing, ResetEmptiesBothIndices) {
    auto ring = std::make_unique<GpsRing>();
    appendGpsByte(*ring, 1);
    appendGpsByte(*ring, 2);
    std::uint8_t byte = 0;
    // One take leaves the indices at 2 and 1, so the reset has two different non-zero values to
    // clear.
    ASSERT_TRUE(takeGpsByte(*ring, byte));
    resetGpsRing(*ring);
    EXPECT_EQ(ring->writeIndex.load(), 0);
    EXPECT_EQ(ring->readIndex.load(), 0);
    EXPECT_FALSE(takeGpsByte(*ring, byte));
}

// A producer and a consumer thread move a long sequence; the producer waits
// while the ring is nearly full (the real writer never waits, but here the
// consumer is meant to keep up), so no byte may be lost or reordered.
TEST(GpsRing, ProducerAndConsumerThreadsMoveEveryByteInOrder) {
    auto ring = std::make_unique<GpsRing>();
    constexpr std::uint32_t total = 2'000'000;
    std::thread producer([&] {
        for (std::uint32_t i = 0; i < total; ++i) {
            for (;;) {
                // Relaxed order is enough here because this thread is the only one that changes
                // the write index.
                const std::int32_t w = ring->writeIndex.load(std::memory_order_relaxed);
                const std::int32_t r = ring->readIndex.load(std::memory_order_acquire);
                // Adding the size keeps the sum from going negative once the writer has wrapped:
                // with w = 2 and r = 4090, (2 - 4090 + 4096) % 4096 = 8 bytes are waiting.
                const std::int32_t used = (w - r + GpsRing::size) % GpsRing::size;
                // One slot stays free, because filling it would make the indices equal and the
                // full ring would look empty.
                if (used < GpsRing::size - 1) {
                    break;
                }
                std::this_thread::yield();
            }
            appendGpsByte(*ring, static_cast<std::uint8_t>(i * 7u));
        }
    });
    std::uint32_t received = 0;
    bool inOrder = true;
    while (received < total) {
        std::uint8_t byte = 0;
        if (takeGpsByte(*ring, byte)) {
            // Each byte follows from its position, so a lost or swapped one breaks the match, and
            // a single mismatch keeps the flag false.
            inOrder = inOrder && byte == static_cast<std::uint8_t>(received * 7u);
            ++received;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(received, total);
}

TEST(GpsRing, ConsumerNeverSeesIndexOutsideRing) {
    auto ring = std::make_unique<GpsRing>();
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (int i = 0; i < 300'000; ++i) {
            appendGpsByte(*ring, 0x55);
        }
        done.store(true);
    });
    bool inRange = true;
    while (!done.load()) {
        // Nothing is taken in this test; the thread only watches the index while the writer goes
        // round about 73 times. An index that was stored first and wrapped afterwards could show
        // up here as the ring size.
        const std::int32_t w = ring->writeIndex.load(std::memory_order_acquire);
        inRange = inRange && w >= 0 && w < GpsRing::size;
    }
    producer.join();
    EXPECT_TRUE(inRange);
}

}  // namespace
}  // namespace talvorn
