#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "aided/aided_estimator.h"

namespace talvorn {
namespace {

using Clock = std::chrono::steady_clock;

// Frames arriving at a pace, some of it silence; the step the clock gives
// and how often it asked for the time.
TEST(FrameClock, StepFollowsTheFramesPaceAndAStallDoesNotCount) {
    const struct {
        const char* name;
        double stepS;         // between frames
        std::int32_t frames;  // before the silence, and again after it
        double silenceS;      // 0: none
        double expectedS;
        double readsPerFrame;  // at most, over the whole run
    } cases[] = {
        {"100 frames/s", 0.01, 300, 0.0, 0.01, 0.2},
        {"443 frames/s", 1.0 / 443.0, 1000, 0.0, 1.0 / 443.0, 0.2},
        {"2 frames/s: the time read every frame", 0.5, 20, 0.0, 0.5, 1.0},
        {"a 3 s stall between", 0.01, 300, 3.0, 0.01, 0.2},
    };
    for (const auto& c : cases) {
        FrameClock clock;
        Clock::time_point time{};
        std::int32_t reads = 0;
        const auto now = [&] {
            ++reads;
            return time;
        };
        double step = 0.0;
        for (std::int32_t k = 0; k < 2 * c.frames; ++k) {
            time += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(k == c.frames && c.silenceS > 0.0 ? c.silenceS : c.stepS));
            step = frameStep(clock, 0.123, now);
            if (k == 0) {
                EXPECT_EQ(step, 0.123) << c.name << ": the fallback until measured";
            }
        }
        EXPECT_NEAR(step, c.expectedS, c.expectedS * 1e-3) << c.name;
        EXPECT_LE(reads, c.readsPerFrame * 2 * c.frames + 2) << c.name;
    }
}

}  // namespace
}  // namespace talvorn
