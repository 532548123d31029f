/*
 * Feeds counts of taken and other talkers to talkerHintDue and checks on which call the hint
 * comes. Time is passed in as an argument, so ten seconds go by in 100 calls without any waiting.
 * The hint state and the counters live across the calls of one run, and each run starts with fresh
 * ones.
 */
#include "gps/talker_hint.h"

#include <gtest/gtest.h>

#include <memory>

namespace talvorn {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Per tick of 100 ms: how many taken and other headers arrived.
struct Tick {
    int taken;
    int other;
};

// The tick (from 0) on which the hint came, -1 if never; it must come once.
int hintTick(const std::vector<Tick>& ticks) {
    auto data = std::make_unique<FlightData>();
    TalkerHint hint;
    const Clock::time_point start{};
    int at = -1;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // The counters are running totals, so a tick with {0, 0} leaves them as they were and
        // looks like silence.
        data->nav.nmeaTakenTalkerCount += static_cast<std::uint32_t>(ticks[i].taken);
        data->nav.nmeaOtherTalkerCount += static_cast<std::uint32_t>(ticks[i].other);
        if (talkerHintDue(hint, data->nav, start + milliseconds(100 * static_cast<int>(i)))) {
            EXPECT_EQ(at, -1) << "said twice";
            at = static_cast<int>(i);
        }
    }
    return at;
}

std::vector<Tick> repeat(Tick tick, int count) { return std::vector<Tick>(static_cast<std::size_t>(count), tick); }

std::vector<Tick> join(std::initializer_list<std::vector<Tick>> parts) {
    std::vector<Tick> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(TalkerHint, SaidOnceAfterTenSecondsOfOtherTalkersOnly) {
    struct Case {
        const char* what;
        std::vector<Tick> ticks;
        int expected;
    };
    // The expected tick is the first counted change plus 100 ticks of 100 ms. Five quiet ticks put
    // the first GN header on tick 5, hence 105. A GP header on tick 50 starts the wait afresh from
    // the GN header on tick 51, hence 151.
    const Case cases[] = {
        {"nothing at all", repeat({0, 0}, 300), -1},
        {"GP only", repeat({1, 0}, 300), -1},
        {"GN only: 10 s after the first", join({repeat({0, 0}, 5), repeat({0, 2}, 300)}), 105},
        {"GN then GP before 10 s, then GN again", join({repeat({0, 1}, 50), repeat({1, 0}, 1), repeat({0, 1}, 200)}),
         151},
        {"mixed GP and GN", repeat({1, 1}, 300), -1},
        {"GN, then silence still counts as nothing read (tick 0 is the baseline)",
         join({repeat({0, 1}, 3), repeat({0, 0}, 200)}), 101},
        {"counts already there at the start are not news", {{0, 0}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hintTick(c.ticks), c.expected);
    }
}

TEST(TalkerHint, CountsThatWrapAreStillChanges) {
    auto data = std::make_unique<FlightData>();
    data->nav.nmeaOtherTalkerCount = 0xFFFFFFFFu;
    TalkerHint hint;
    const Clock::time_point start{};
    EXPECT_FALSE(talkerHintDue(hint, data->nav, start));
    // The total goes from 0xFFFFFFFF to 0, so a test for "greater than before" would miss it. The
    // ten seconds run from this change at 100 ms, hence the hint at 10100 ms.
    data->nav.nmeaOtherTalkerCount += 1;
    EXPECT_FALSE(talkerHintDue(hint, data->nav, start + milliseconds(100)));
    EXPECT_TRUE(talkerHintDue(hint, data->nav, start + milliseconds(10100)));
}

}  // namespace
}  // namespace talvorn
