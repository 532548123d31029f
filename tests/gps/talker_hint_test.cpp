/*
 * Checks when the user is told that the receiver's positions come from talkers the parser does not
 * take. The first tests feed talkerHintDue() with made-up counts, the last one with the counts the
 * real parser keeps. The time is passed in with every call, so ten seconds go by without waiting.
 * The hint struct carries the state from call to call: its first call only notes the counts.
 */
#include "gps/talker_hint.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/flight_data.h"
#include "nav/nmea_parser.h"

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
    // talkerHintDue() is given running totals, so the arrivals of each tick are added up here.
    std::uint32_t taken = 0;
    std::uint32_t other = 0;
    TalkerHint hint;
    const Clock::time_point start{};
    int at = -1;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        taken += static_cast<std::uint32_t>(ticks[i].taken);
        other += static_cast<std::uint32_t>(ticks[i].other);
        if (talkerHintDue(hint, taken, other, start + milliseconds(100 * static_cast<int>(i)))) {
            EXPECT_EQ(at, -1) << "said twice";
            at = static_cast<int>(i);
        }
    }
    return at;
}

std::vector<Tick> repeat(Tick tick, int count) {
    return std::vector<Tick>(static_cast<std::size_t>(count), tick);
}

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
    // The expected ticks are the first news plus 100 ticks of 100 ms. GN from tick 5 gives 105. In
    // the fourth case GP at tick 50 starts the wait afresh, GN is next seen at tick 51, and 51 +
    // 100 = 151. With GN from tick 0 the first change is seen at tick 1, hence 101.
    const Case cases[] = {
        {"nothing at all", repeat({0, 0}, 300), -1},
        {"GP only", repeat({1, 0}, 300), -1},
        {"GN only: 10 s after the first", join({repeat({0, 0}, 5), repeat({0, 2}, 300)}), 105},
        {"GN then GP before 10 s, then GN again",
         join({repeat({0, 1}, 50), repeat({1, 0}, 1), repeat({0, 1}, 200)}), 151},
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
    std::uint32_t other = 0xFFFFFFFFu;
    TalkerHint hint;
    const Clock::time_point start{};
    EXPECT_FALSE(talkerHintDue(hint, 0, other, start));
    // The count goes from its highest value to 0. A test for "greater than before" would miss
    // this; the ten seconds must run from here, and at 10100 ms they are just complete.
    other += 1;
    EXPECT_FALSE(talkerHintDue(hint, 0, other, start + milliseconds(100)));
    EXPECT_TRUE(talkerHintDue(hint, 0, other, start + milliseconds(10100)));
}

// Today's receivers through the parser: positions from GN (or BD) beside
// satellites in view from GP and GL. The GP sentences the parser does not use
// must not hold the hint back; a receiver whose GGA is GP must.
TEST(TalkerHint, ComesForAMultiConstellationReceiver) {
    const std::string gga = "GGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n";
    const std::string rmc = "RMC,101530.00,A,4530.600,N,00715.300,E,95.5,45.0,020127,2.0,W*00\r\n";
    const std::string inView =
        "$GPGSV,3,1,12,01,40,083,46*00\r\n$GLGSV,2,1,08,65,30,100,40*00\r\n"
        "$GPZDA,101530.00,02,01,2027,00,00*00\r\n$GNGSA,A,3,01,02,,,,,,,,,,,1.5,1.2,0.9*00\r\n";
    struct Case {
        const char* what;
        std::string second;
        bool hint;
    } cases[] = {
        {"GN positions", "$GN" + gga + "$GN" + rmc + inView, true},
        {"BD positions", "$BD" + gga + "$BD" + rmc + inView, true},
        {"GP positions", "$GP" + gga + "$GN" + rmc + inView, false},
    };
    for (const Case& c : cases) {
        auto data = std::make_unique<FlightData>();
        TalkerHint hint;
        int said = 0;
        // Twelve seconds are enough: the sentences of tick 0 are the baseline, those of tick 10
        // are the first news, and the hint is due at tick 110.
        for (int tick = 0; tick < 120; ++tick) {
            if (tick % 10 == 0) {
                for (const char byte : c.second) {
                    feedNmeaByte(*data, static_cast<std::uint8_t>(byte));
                }
            }
            said += talkerHintDue(hint, data->nav.nmeaTakenTalkerCount, data->nav.nmeaOtherTalkerCount,
                                  Clock::time_point{} + milliseconds(100 * tick))
                        ? 1
                        : 0;
        }
        EXPECT_EQ(said, c.hint ? 1 : 0) << c.what;
        // The countdown runs only if the parser took a GGA, so the hint must come exactly when
        // there is no fix.
        EXPECT_EQ(data->nav.gpsFixCountdown != 0, !c.hint) << c.what;
    }
}

}  // namespace
}  // namespace talvorn
