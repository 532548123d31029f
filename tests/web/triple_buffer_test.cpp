// The hand-off between the user-interface thread and the server thread.
#include "web/triple_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace talvorn {
namespace {

struct Slot {
    std::uint64_t sequence = 0;
    std::array<std::uint64_t, 64> copies{};  // each a copy of sequence: a torn slot shows
};

TEST(TripleBuffer, ReaderSeesOnlyWholeSlotsInOrder) {
    TripleBuffer<Slot> buffer;
    constexpr std::uint64_t published = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::uint64_t n = 1; n <= published; ++n) {
            Slot& slot = buffer.writeSlot();
            slot.sequence = n;
            slot.copies.fill(n);
            buffer.publish();
        }
        done = true;
    });
    std::uint64_t last = 0;
    std::uint64_t taken = 0;
    bool torn = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (last != published && std::chrono::steady_clock::now() < deadline) {
        // Read before taking: once the writer has ended, a failed take means
        // nothing is left (a second take here would drop what it took).
        const bool finished = done.load();
        if (!buffer.take()) {
            if (finished) {
                break;
            }
            continue;
        }
        const Slot& slot = buffer.readSlot();
        ASSERT_GT(slot.sequence, last) << "went back or repeated";
        for (std::uint64_t copy : slot.copies) {
            torn = torn || copy != slot.sequence;
        }
        last = slot.sequence;
        ++taken;
    }
    writer.join();
    if (buffer.take()) {
        last = buffer.readSlot().sequence;
    }
    EXPECT_FALSE(torn);
    EXPECT_EQ(last, published) << "the newest value always arrives";
    EXPECT_GT(taken, 0u);
}

TEST(TripleBuffer, NothingNewMeansNothingTaken) {
    TripleBuffer<Slot> buffer;
    EXPECT_FALSE(buffer.take());
    buffer.writeSlot().sequence = 7;
    buffer.publish();
    buffer.writeSlot().sequence = 8;
    buffer.publish();
    ASSERT_TRUE(buffer.take());
    EXPECT_EQ(buffer.readSlot().sequence, 8u) << "the older value is skipped";
    EXPECT_FALSE(buffer.take());
}

}  // namespace
}  // namespace talvorn
