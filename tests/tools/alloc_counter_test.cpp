/*
 * Checks the counters of new and malloc calls by reading them before and after a known set of
 * allocations and comparing the differences, since the totals already include what ran earlier.
 * One test covers the calling thread, the other shows that a second thread's calls stay out of the
 * first one's count.
 */
#include "alloc_counter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace talvorn {
namespace {

TEST(AllocCounter, CountsEachNewAndEachMallocOfItsOwnThread) {
    const std::uint64_t newBefore = newCallCount();
    const std::uint64_t mallocBefore = threadMallocCount(pthread_self());
    const std::uint64_t processBefore = processMallocCount();
    auto one = std::make_unique<int>(1);
    auto many = std::make_unique<int[]>(16);
    void* raw = std::malloc(32);
    // The two news, the malloc and this realloc make the four expected; the free adds nothing.
    void* grown = std::realloc(raw, 64);
    std::free(grown);
    const std::uint64_t newCalls = newCallCount() - newBefore;
    const std::uint64_t mallocCalls = threadMallocCount(pthread_self()) - mallocBefore;
    const std::uint64_t processCalls = processMallocCount() - processBefore;
    EXPECT_EQ(newCalls, 2u);
    EXPECT_EQ(mallocCalls, 4u) << "new goes through malloc too";
    // Only a lower bound, because other threads of the process may allocate meanwhile.
    EXPECT_GE(processCalls, 4u);
}

TEST(AllocCounter, AnotherThreadsMallocsAreItsOwn) {
    const std::uint64_t mine = threadMallocCount(pthread_self());
    std::uint64_t theirs = 0;
    std::thread other([&theirs] {
        const std::uint64_t before = threadMallocCount(pthread_self());
        for (int i = 0; i < 1000; ++i) {
            void* volatile kept = std::malloc(8);  // volatile: the pair is not optimised away
            std::free(kept);
        }
        // Read inside the thread, whose pthread handle is no longer valid once it has been joined.
        theirs = threadMallocCount(pthread_self()) - before;
    });
    other.join();
    const std::uint64_t mineAfter = threadMallocCount(pthread_self());
    EXPECT_EQ(theirs, 1000u);
    // Starting a thread allocates a little here, but none of its thousand.
    EXPECT_LT(mineAfter - mine, 1000u);
}

}  // namespace
}  // namespace talvorn
