/*
 * The eleven-sample median filter is checked in two ways: against sequences with known results,
 * and against a slow reference that sorts a copy of its window at every call. Both follow the same
 * rule: zero counts as one, and the result is the ceil(k/2)-th largest of the k samples held,
 * where the twelfth sample is the first to push out an old one. Pseudo-random input comes from
 * fixed seeds, so a failing call can be repeated.
 */
#include "link/median_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace talvorn {
namespace {

struct Call {
    std::uint32_t sample;
    std::uint32_t expected;
};

struct SequenceCase {
    std::string name;
    std::vector<Call> calls;
};

// Pairs the two lists by position; expected must be at least as long as samples.
std::vector<Call> withExpected(const std::vector<std::uint32_t>& samples,
                               const std::vector<std::uint32_t>& expected) {
    std::vector<Call> calls;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        calls.push_back({samples[i], expected[i]});
    }
    return calls;
}

std::vector<SequenceCase> sequenceCases() {
    std::vector<SequenceCase> cases;
    // Two samples give the largest, 700; three give the second largest, 600.
    cases.push_back({"StartupTakesUpperMiddle", {{500, 500}, {700, 700}, {600, 600}}});
    cases.push_back({"ZeroCountsAsOne", {{0, 1}}});
    cases.push_back(
        {"FillingWindowTakesCeilHalfLargest", withExpected({4, 1, 3, 2, 9, 9, 0, 5},
                                                           // k = 1..8: ceil(k/2)-th largest so far
                                                           {4, 4, 3, 3, 3, 4, 3, 4})});
    // 1..11 in ascending order, then 1000s push out 1, 2, 3, 4, 5: the median
    // walks up through the old window and becomes 1000 with the sixth.
    cases.push_back(
        {"ThousandsReplaceOldestFirst",
         withExpected({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
                      {1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 1000, 1000})});
    {
        std::vector<Call> calls;
        for (int i = 0; i < 11; ++i) {
            calls.push_back({0, 1});
        }
        cases.push_back({"ElevenZerosGiveOne", calls});
    }
    {
        std::vector<Call> calls;
        for (int i = 0; i < 11; ++i) {
            calls.push_back({1234, 1234});
        }
        // After one high and one low outlier, nine of the eleven samples are still 1234.
        calls.push_back({65535, 1234});
        calls.push_back({0, 1234});
        cases.push_back({"SingleOutliersRejected", calls});
    }
    return cases;
}

TEST(MedianFilterTest, KnownSequences) {
    for (const SequenceCase& c : sequenceCases()) {
        SCOPED_TRACE(c.name);
        MedianFilter filter;
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(update(filter, c.calls[i].sample), c.calls[i].expected) << "call " << i + 1;
        }
    }
}

std::uint32_t nextRandom(std::uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of a generator like this have short periods, so the top 31 bits are used.
    return static_cast<std::uint32_t>(state >> 33);
}

TEST(MedianFilterTest, ElevenInAnyOrderGiveSix) {
    std::vector<std::uint32_t> samples{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::uint64_t state = 7;
    for (int order = 0; order < 5000; ++order) {
        // Fisher-Yates shuffle, from the last place down to the second. samples is not put back in
        // order between rounds, which does no harm: the sixth largest of 1 to 11 is 6 in every
        // order.
        for (std::size_t i = samples.size() - 1; i > 0; --i) {
            std::swap(samples[i], samples[nextRandom(state) % (i + 1)]);
        }
        MedianFilter filter;
        std::uint32_t last = 0;
        for (std::uint32_t s : samples) {
            last = update(filter, s);
        }
        ASSERT_EQ(last, 6u) << "order " << order;
    }
}

// The plain definition: the ceil(k/2)-th largest of the last k <= 11 samples.
class ReferenceMedian {
  public:
    std::uint32_t update(std::uint32_t sample) {
        window_.push_back(sample == 0 ? 1 : sample);
        if (window_.size() > 11) {
            window_.erase(window_.begin());
        }
        // A copy is sorted because window_ must stay in order of arrival, with the oldest sample
        // at its front.
        std::vector<std::uint32_t> sorted = window_;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        // Position of the ceil(k/2)-th largest, counted from 0: k = 2 gives 0, k = 11 gives 5.
        return sorted[(sorted.size() + 1) / 2 - 1];
    }

  private:
    std::vector<std::uint32_t> window_;
};

TEST(MedianFilterTest, MatchesSortedWindowOverLongRandomRun) {
    // Narrow ranges force ties and zeros, the wide one spreads the chain.
    const std::uint32_t ranges[] = {2, 5, 40, 65536};
    std::uint64_t state = 12345;
    for (std::uint32_t range : ranges) {
        SCOPED_TRACE(range);
        MedianFilter filter;
        ReferenceMedian reference;
        for (int i = 0; i < 50000; ++i) {
            // With range 2 both possible samples count as 1, so the whole window is one tie; 65536
            // covers all 16-bit values.
            const std::uint32_t sample = nextRandom(state) % range;
            ASSERT_EQ(update(filter, sample), reference.update(sample)) << "call " << i + 1;
        }
    }
}

TEST(MedianFilterTest, InstancesAreIndependent) {
    MedianFilter a;
    MedianFilter b;
    ReferenceMedian referenceA;
    ReferenceMedian referenceB;
    std::uint64_t state = 99;
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t sample = nextRandom(state) % 3000;
        ASSERT_EQ(update(a, sample), referenceA.update(sample));
        // b gets every third sample, shifted by 7, so the two windows differ in content and in
        // fill. State shared between the filters would make one of them leave its reference.
        if (i % 3 == 0) {
            ASSERT_EQ(update(b, sample + 7), referenceB.update(sample + 7));
        }
    }
}

}  // namespace
}  // namespace talvorn
