#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace talvorn {

// Hands the newest value from one writer thread to one reader thread without
// locks or waiting on either side: the writer fills its slot in place and
// swaps it with the middle one; the reader swaps the middle slot for its own
// when it is newer. Values the reader had no time for are skipped.
template <typename T>
class TripleBuffer {
  public:
    // Writer side.
    T& writeSlot() { return slots_[back_]; }
    void publish() {
        const std::uint8_t previous =
            middle_.exchange(static_cast<std::uint8_t>(back_ | freshBit), std::memory_order_acq_rel);
        back_ = previous & indexMask;
    }

    // Reader side: true when a newer value was taken into readSlot().
    bool take() {
        if ((middle_.load(std::memory_order_relaxed) & freshBit) == 0) {
            return false;
        }
        const std::uint8_t previous = middle_.exchange(front_, std::memory_order_acq_rel);
        front_ = previous & indexMask;
        return true;
    }
    const T& readSlot() const { return slots_[front_]; }

  private:
    static constexpr std::uint8_t indexMask = 3;
    static constexpr std::uint8_t freshBit = 4;

    std::array<T, 3> slots_{};
    std::uint8_t back_ = 0;   // writer only
    std::uint8_t front_ = 1;  // reader only
    // The shared slot's index, with freshBit while the reader has not taken it.
    std::atomic<std::uint8_t> middle_{2};
};

}  // namespace talvorn
