// Counts every malloc-family call, per thread, by standing in for glibc's
// functions and passing each call on to glibc's own allocator.
#include <atomic>
#include <cstddef>

#include "alloc_counter.h"

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

// A thread takes a slot at its first allocation and keeps it. Nothing here
// may allocate, so the table is fixed; threads beyond it share the last slot.
struct ThreadSlot {
    std::atomic<pthread_t> thread{0};
    std::atomic<std::uint64_t> count{0};
};

constexpr std::size_t slotCount = 64;
ThreadSlot slots[slotCount];
std::atomic<std::uint64_t> processCount{0};
thread_local ThreadSlot* ownSlot = nullptr;

ThreadSlot& claimSlot() {
    const pthread_t self = pthread_self();
    for (std::size_t i = 0; i + 1 < slotCount; ++i) {
        pthread_t expected = 0;
        if (slots[i].thread.compare_exchange_strong(expected, self, std::memory_order_acq_rel)) {
            return slots[i];
        }
    }
    return slots[slotCount - 1];
}

void count() {
    processCount.fetch_add(1, std::memory_order_relaxed);
    if (ownSlot == nullptr) {
        ownSlot = &claimSlot();
    }
    ownSlot->count.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace talvorn {

std::uint64_t processMallocCount() { return processCount.load(std::memory_order_relaxed); }

std::uint64_t threadMallocCount(pthread_t thread) {
    // The latest slot of that id: ids of ended threads may come back.
    std::uint64_t found = 0;
    for (std::size_t i = 0; i + 1 < slotCount; ++i) {
        if (slots[i].thread.load(std::memory_order_acquire) == thread) {
            found = slots[i].count.load(std::memory_order_relaxed);
        }
    }
    return found;
}

}  // namespace talvorn

extern "C" {

void* malloc(std::size_t size) noexcept {
    count();
    return __libc_malloc(size);
}

void* calloc(std::size_t number, std::size_t size) noexcept {
    count();
    return __libc_calloc(number, size);
}

void* realloc(void* pointer, std::size_t size) noexcept {
    count();
    return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

void free(void* pointer) noexcept { __libc_free(pointer); }

}  // extern "C"
