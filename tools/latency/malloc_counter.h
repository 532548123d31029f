#pragma once

#include <pthread.h>

#include <cstdint>

namespace talvorn {

// Calls of malloc, calloc, realloc and memalign in this program, C++ new
// included (it allocates through malloc), and so cairo and fontconfig too.
// Only the program that links malloc_counter.cpp counts.
std::uint64_t processMallocCount();

// One thread's calls so far; 0 for a thread that never allocated. Any thread
// may ask about any other.
std::uint64_t threadMallocCount(pthread_t thread);

}  // namespace talvorn
