/*
 * Drives the three gauges of the display (turn needle, slip ball and course deviation) with set
 * inputs and compares the drawing operations that the harness records as text. One call of a gauge
 * stands for one frame, so a test repeats the call on the same harness to see how averaging builds
 * up in h.data.display. That shared state is why each case of a table gets a fresh harness. The
 * remaining cases feed in NaN, infinity and out-of-range values and expect bounded positions.
 */
#include "display/gauges.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "display/truncation.h"
#include "display_harness.h"

namespace talvorn {
namespace {

using testing::DisplayHarness;

// The listed operations of one call of a gauge on the harness's surface.
template <typename Gauge>
std::vector<std::string> drawn(DisplayHarness& h, Gauge gauge) {
    // Operations pile up on the surface, so it is emptied first; otherwise at(0) would still
    // return the line of an earlier frame.
    h.surface.clearOps();
    gauge();
    return h.lines();
}

std::string needle(DisplayHarness& h) {
    return drawn(h, [&] { drawTurnNeedle(h.data, h.surface); }).at(0);
}

TEST(TurnNeedle, LevelWithNoRates) {
    DisplayHarness h;
    EXPECT_EQ(needle(h), "line 95,191 145,191");
}

// The angle is in radians about 120,191 with a half length of 25. At 0.5, 25*cos is 21.9 and
// 25*sin is 11.9, both cut to whole pixels, which gives 99,202 to 141,180.
TEST(TurnNeedle, MovesEveryFourthFrameToTheMeanOfFourSamples) {
    struct Case {
        double rollRateAvg;
        double yawRateAvg;
        const char* settled;
    };
    const Case cases[] = {
        {-1000.0, 0.0, "line 99,202 141,180"},    // samples 0.5
        {0.0, 300.0, "line 99,180 141,202"},      // samples -0.5
        {-10000.0, 0.0, "line 107,212 133,170"},  // mean 5.0, limited to 1.0
        {10000.0, 0.0, "line 107,170 133,212"},   // limited to -1.0
    };
    for (const Case& c : cases) {
        DisplayHarness h;
        store(h.data.link.rollRateAvg, c.rollRateAvg);
        store(h.data.link.yawRateAvg, c.yawRateAvg);
        for (int frame = 1; frame <= 3; ++frame) {
            EXPECT_EQ(needle(h), "line 95,191 145,191") << "frame " << frame;
        }
        EXPECT_EQ(needle(h), c.settled);
        EXPECT_GE(h.data.display.turnNeedleAngle, -1.0);
        EXPECT_LE(h.data.display.turnNeedleAngle, 1.0);
    }
}

TEST(TurnNeedle, SlowerTimerAveragesTwoSamples) {
    DisplayHarness h;
    // With a period of 2 the window closes on the second call instead of the fourth.
    h.data.shell.timerPeriodTenths = 2;
    store(h.data.link.rollRateAvg, -1000.0);
    EXPECT_EQ(needle(h), "line 95,191 145,191");
    EXPECT_EQ(needle(h), "line 99,202 141,180");
    EXPECT_DOUBLE_EQ(h.data.display.turnNeedleAngle, 0.5);
}

TEST(TurnNeedle, CountThatIsNotANumberRestartsTheWindow) {
    DisplayHarness h;
    h.data.display.turnSampleCount = std::numeric_limits<double>::quiet_NaN();
    store(h.data.link.rollRateAvg, -1000.0);
    // This call only resets the count to 0; the four calls after it fill one whole window.
    needle(h);
    EXPECT_EQ(h.data.display.turnSampleCount, 0.0);
    for (int frame = 0; frame < 4; ++frame) {
        needle(h);
    }
    EXPECT_EQ(h.data.display.turnNeedleAngle, 0.5);
}

// Checks the two operations that come before the ball in each frame and returns the ball's own
// line; mean receives the gauge's return value.
std::string ball(DisplayHarness& h, double& mean) {
    const auto lines = drawn(h, [&] { mean = drawSlipBall(h.data, h.surface); });
    EXPECT_EQ(lines.at(0), "line 120,207 120,191");
    EXPECT_EQ(lines.at(1), "select brush whiteBrush");
    return lines.at(2);
}

TEST(SlipBall, CentredAtRest) {
    DisplayHarness h;
    double mean = -1.0;
    EXPECT_EQ(ball(h, mean), "ellipse 116,205,126,195");
    EXPECT_EQ(mean, 0.0);
}

TEST(SlipBall, HardSlipFillsTheRingOverSixFrames) {
    DisplayHarness h;
    store(h.data.link.lateralAccelAvg, -200.0);
    // The sample is limited to 100 and the ring holds six, so the mean grows by 16.67 a frame. The
    // centre is 121 minus the mean, cut: 104.33 gives 104, 87.67 gives 87. The seventh frame shows
    // that it stays at 21.
    const std::int32_t expectedX[] = {104, 87, 71, 54, 37, 21, 21};
    for (std::size_t frame = 0; frame < 7; ++frame) {
        double mean = 0.0;
        const std::int32_t x = expectedX[frame];
        EXPECT_EQ(ball(h, mean),
                  "ellipse " + std::to_string(x - 5) + ",205," + std::to_string(x + 5) + ",195")
            << "frame " << frame + 1;
        EXPECT_EQ(h.data.display.slipSample, 100.0);
        if (frame >= 5) {
            EXPECT_EQ(mean, 100.0);
        }
    }
}

TEST(SlipBall, SteadyLightSlip) {
    DisplayHarness h;
    store(h.data.link.lateralAccelAvg, 25.0);
    double mean = 0.0;
    std::string last;
    // Eight frames are more than the six the ring holds, so no starting zero is left in the mean.
    // It settles at -20, which puts the centre at 121 + 20 = 141.
    for (int frame = 0; frame < 8; ++frame) {
        last = ball(h, mean);
    }
    EXPECT_DOUBLE_EQ(mean, -20.0);
    EXPECT_EQ(last, "ellipse 136,205,146,195");
}

TEST(SlipBall, CorruptRingStaysInsideAndOnTheSurfaceRange) {
    DisplayHarness h;
    h.data.display.slipRingIndex = 1000;
    h.data.display.slipRing.fill(std::numeric_limits<double>::infinity());
    double mean = 0.0;
    const std::string line = ball(h, mean);
    // An index of 1 after the call means that the sample went into slot 0. The other slots are
    // still infinite, so the mean is too, and the pixel limit decides the position.
    EXPECT_EQ(h.data.display.slipRingIndex, 1);
    EXPECT_EQ(line, "ellipse " + std::to_string(-offsetLimitPx - 5) + ",205," +
                        std::to_string(-offsetLimitPx + 5) + ",195");
}

TEST(CourseDeviation, NeedleMovesOnePixelPerHundredthOfAMile) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double crossTrackNm;
        std::int32_t x;
    };
    // The offset is cut towards zero before it is added to 120: -0.034 gives -3.4, then -3, so
    // 117. Beyond one mile the needle stops at 20 or 220, and NaN leaves it centred.
    const Case cases[] = {{0.0, 120}, {0.25, 145}, {-0.034, 117}, {0.999, 219}, {1.0, 220},   {5.0, 220},
                          {-1.0, 20}, {-5.0, 20},  {-0.1, 110},   {1e300, 220}, {-1e300, 20}, {nan, 120}};
    for (const Case& c : cases) {
        DisplayHarness h;
        h.data.nav.crossTrackNm = c.crossTrackNm;
        const auto lines = drawn(h, [&] { drawCourseDeviation(h.data, h.surface); });
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "text 1,210,240,230 center o      o      O      o      o");
        EXPECT_EQ(lines[1], "select pen whitePen4");
        EXPECT_EQ(lines[2], "line " + std::to_string(c.x) + ",230 " + std::to_string(c.x) + ",210")
            << "cross track " << c.crossTrackNm;
    }
}

}  // namespace
}  // namespace talvorn
