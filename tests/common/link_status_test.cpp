/*
 * Pins how linkStatusOf splits the signed counter: 0 is Calibrating, positive values are Valid, -1
 * alone is CommError, and -2 downwards is LowBattery.
 */
#include "common/link_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace talvorn {
namespace {

TEST(LinkStatus, DecodesEveryRangeOfTheCounter) {
    struct Case {
        std::int32_t counter;
        LinkStatus status;
    };
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    // The two int32 extremes would expose a decoder that narrows the counter or negates it.
    const Case cases[] = {
        {0, LinkStatus::Calibrating}, {1, LinkStatus::Valid},       {14, LinkStatus::Valid},
        {15, LinkStatus::Valid},      {highest, LinkStatus::Valid}, {-1, LinkStatus::CommError},
        {-2, LinkStatus::LowBattery}, {-3, LinkStatus::LowBattery}, {lowest, LinkStatus::LowBattery},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(linkStatusOf(c.counter), c.status) << "counter " << c.counter;
    }
}

}  // namespace
}  // namespace talvorn
