// Counts every call of the global operator new, passing each on to malloc.
#include <atomic>
#include <cstdlib>
#include <new>

#include "alloc_counter.h"

namespace {
std::atomic<std::uint64_t> newCalls{0};
}

namespace talvorn {
std::uint64_t newCallCount() { return newCalls.load(std::memory_order_relaxed); }
}  // namespace talvorn

void* operator new(std::size_t size) {
    newCalls.fetch_add(1, std::memory_order_relaxed);
    // For zero bytes malloc may return null, which here would pass for a failed allocation, so one
    // byte is requested instead.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    std::abort();
}

// Forwards to the single-object form, which does the counting, so an array allocation counts once.
void* operator new[](std::size_t size) { return operator new(size); }
// The block came from malloc above, so it goes back through free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
