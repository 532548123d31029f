#pragma once

#include <pthread.h>

#include <cstdint>

// Counting allocations by standing in for the allocator. Each count lives in
// an object of its own in the static library talvorn_alloc_counter, and a
// program links only the objects whose functions it calls: asking for C++
// new counts replaces operator new, asking for malloc counts replaces the
// malloc family. Neither may be used with a sanitizer, which owns both.
namespace talvorn {

// Calls of the global operator new (and new[]) since the program started.
// The benchmarks report the difference over their timed loops; allocations
// inside C libraries such as cairo are not C++ new and do not count.
std::uint64_t newCallCount();

// Calls of malloc, calloc, realloc and memalign in this program, C++ new
// included (it allocates through malloc), and so cairo and fontconfig too.
std::uint64_t processMallocCount();

// One thread's malloc-family calls so far; 0 for a thread that never
// allocated. Any thread may ask about any other.
std::uint64_t threadMallocCount(pthread_t thread);

}  // namespace talvorn
