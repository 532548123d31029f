#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace talvorn {

// A ring with one producer thread and one consumer thread. The storage is
// made and written once by the constructor, so that its pages are resident
// from the start rather than faulted in during the flight; push and pop never
// allocate, lock or wait.
// The producer publishes its index with release after writing the slot, the
// consumer publishes its index with release after reading one, so each side
// only ever touches slots the other has handed over.
template <typename T>
class SpscRing {
  public:
    // capacity is rounded up to a power of two, at least 2.
    explicit SpscRing(std::size_t capacity) : mask_(roundUp(capacity) - 1), slots_(new T[mask_ + 1]()) {}
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    std::size_t capacity() const { return mask_ + 1; }

    // Producer. False when full: nothing is written.
    bool push(const T& value) {
        const std::uint64_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) > mask_) {
            return false;
        }
        slots_[head & mask_] = value;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Producer: whether a push now would succeed.
    bool hasRoom() const {
        return head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_acquire) <= mask_;
    }

    // Consumer. False when empty.
    bool pop(T& value) {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) {
            return false;
        }
        value = slots_[tail & mask_];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer: up to `count` items into `out`; returns how many.
    std::size_t popMany(T* out, std::size_t count) {
        const std::uint64_t tail = tail_.load(std::memory_order_relaxed);
        const std::uint64_t head = head_.load(std::memory_order_acquire);
        std::size_t taken = static_cast<std::size_t>(head - tail);
        if (taken > count) {
            taken = count;
        }
        for (std::size_t i = 0; i < taken; ++i) {
            out[i] = slots_[(tail + i) & mask_];
        }
        tail_.store(tail + taken, std::memory_order_release);
        return taken;
    }

    // Items ever pushed; readable from either side.
    std::uint64_t pushed() const { return head_.load(std::memory_order_acquire); }

  private:
    static std::size_t roundUp(std::size_t capacity) {
        std::size_t size = 2;
        while (size < capacity) {
            size <<= 1;
        }
        return size;
    }

    const std::size_t mask_;
    std::unique_ptr<T[]> slots_;
    alignas(64) std::atomic<std::uint64_t> head_{0};
    alignas(64) std::atomic<std::uint64_t> tail_{0};
};

}  // namespace talvorn
