/*
 * Checks the pixel geometry of the artificial horizon, its pitch ladder, the bank scale and the
 * activity tick. Some tests call the geometry functions directly; others store an attitude through
 * DisplayHarness, draw a frame and pick its listed operations by index or by prefix. P is the
 * pitch offset, 200 px per radian, and B the bank offset, 120 px times the tangent of the roll.
 * Fixed indices such as lines[17] rest on the frame's step order, so an operation added earlier in
 * the frame shifts them.
 */
#include "display/attitude_indicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "display_harness.h"

namespace talvorn {
namespace {

using testing::DisplayHarness;

// Writes a segment in the form of a line entry in the frame listing, so one expected string serves
// both the direct call and the drawn frame.
std::string segmentText(const LineSegment& s) {
    return "line " + std::to_string(s.from.x) + "," + std::to_string(s.from.y) + " " +
           std::to_string(s.to.x) + "," + std::to_string(s.to.y);
}

TEST(AttitudeIndicator, BankOffsetTruncatesAndStaysDefinedNearRightAngles) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double roll;
        std::int32_t bank;
    };
    // The offset is 120 * tan(roll) cut toward zero: 0.5 gives 65.56 and so 65, -2.0 gives 262.2
    // and so 262. A product beyond 32 bits is held at the nearer limit, and a NaN or infinite roll
    // gives 0.
    const Case cases[] = {
        {0.0, 0},
        {0.5, 65},
        {-2.0, 262},
        {1.570795, 90443519},
        {1.5708, -32669017},
        {1.570796, 367202796},  // far off the surface, yet a 32-bit value: exact
        {-1.570796, -367202796},
        {1.5707962, 946410330},
        {1.5707963267948966, std::numeric_limits<std::int32_t>::max()},  // tan is 1.6e16 here
        {-1.5707963267948966, std::numeric_limits<std::int32_t>::min()},
        {nan, 0},
        {inf, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bankOffsetPx(c.roll), c.bank) << "roll " << c.roll;
    }
}

TEST(AttitudeIndicator, PitchOffsetTruncatesTowardZero) {
    struct Case {
        double pitch;
        std::int32_t offset;
    };
    // The offset is 200 * pitch cut toward zero: -0.0049 gives -0.98 and so 0, 0.2799 gives 55.98
    // and so 55. Huge pitches are held at plus or minus offsetLimitPx, and NaN gives 0.
    const Case cases[] = {
        {0.1, 20},
        {-0.0049, 0},
        {-0.005, -1},
        {0.28, 56},
        {0.2799, 55},
        {1e300, offsetLimitPx},
        {-1e300, -offsetLimitPx},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pitchOffsetPx(c.pitch), c.offset) << "pitch " << c.pitch;
    }
}

TEST(AttitudeIndicator, LevelHorizonAndRungs) {
    DisplayHarness h;
    const auto lines = h.frame();
    const std::vector<std::string> polygons = DisplayHarness::only(lines, "polygon");
    ASSERT_EQ(polygons.size(), 3u);
    // The regions do not share a row: the lower one starts at 150 + P + 1 and the upper one ends
    // at 150 + P.
    EXPECT_EQ(polygons[0], "polygon 0,151 239,151 239,300 0,300 0,151");
    EXPECT_EQ(polygons[1], "polygon 0,0 239,0 239,150 0,150 0,0");
    EXPECT_EQ(polygons[2], "polygon 120,50 113,42 128,42");

    // The rungs lie 15 and 30 px above row 150, then 15 and 30 px below it. Their widths 55 and
    // 110 are halved as integers, so 27 and 55 px go to either side of column 120.
    const std::vector<std::string> rungs = {"line 93,135 147,135", "line 65,120 175,120",
                                            "line 93,165 147,165", "line 65,180 175,180"};
    for (std::size_t i = 0; i < rungs.size(); ++i) {
        EXPECT_EQ(lines[17 + i], rungs[i]);
    }
}

TEST(AttitudeIndicator, RungsAtRollHalfRadian) {
    const std::int32_t b = bankOffsetPx(0.5);
    // The rung function takes the horizon's height at the left edge, 150 + P + B, here 215, and
    // not its height at the centre.
    const std::int32_t horizonLeftY = 150 + 0 + b;
    EXPECT_EQ(segmentText(pitchLadderRung(horizonLeftY, 15, 55, 0.5)), "line 89,150 137,124");
    EXPECT_EQ(segmentText(pitchLadderRung(horizonLeftY, 30, 110, 0.5)), "line 58,150 154,98");
    EXPECT_EQ(segmentText(pitchLadderRung(horizonLeftY, -15, 55, 0.5)), "line 103,176 151,150");
    EXPECT_EQ(segmentText(pitchLadderRung(horizonLeftY, -30, 110, 0.5)), "line 86,202 182,150");
}

TEST(AttitudeIndicator, HorizonAtRollHalfRadian) {
    DisplayHarness h;
    store(h.data.attitude.rollRad, 0.5);
    const std::vector<std::string> polygons = DisplayHarness::only(h.frame(), "polygon");
    // B = 65 puts the left end at 150 + 65 + 1 = 216 and the right end at 150 - 65 + 1 = 86.
    EXPECT_EQ(polygons[0], "polygon 0,216 239,86 239,300 0,300 0,216");
    EXPECT_EQ(polygons[1], "polygon 0,0 239,0 239,85 0,215 0,0");
}

TEST(AttitudeIndicator, BankTicksAtLevelFromInnerToOuter) {
    const std::int32_t lengths[] = {20, 20, 10, 10, 20, 10, 10, 20, 20};
    // A tick runs from radius 100 - length out to 100 about (120, 150), with the offsets cut
    // toward zero. The angles fall slightly short of the round degrees, and it shows: at the
    // first, 80 * sin is just under 40, giving 39 and row 111; at the last it is just over 40,
    // giving row 110.
    const double angles[] = {0.5235983333333333, 1.0471966666666666, 1.2217294444444444,
                             1.3962622222222223, 1.570795,           1.7453277777777778,
                             1.9198605555555557, 2.094393333333333,  2.6179916666666667};
    const char* expected[] = {"line 189,111 206,101", "line 160,81 170,64", "line 150,66 154,57",
                              "line 135,62 137,52",   "line 120,71 120,51", "line 105,62 103,52",
                              "line 90,66 86,57",     "line 81,81 71,64",   "line 51,110 34,100"};
    DisplayHarness h;
    const auto lines = h.frame();
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(segmentText(bankScaleTick(lengths[i], 0.0 + angles[i])), expected[i]) << "tick " << i;
        EXPECT_EQ(lines[21 + i], expected[i]) << "frame tick " << i;
    }
}

TEST(AttitudeIndicator, SixtyDegreeTickUnderPointerAtRollHalfRadian) {
    DisplayHarness h;
    store(h.data.attitude.rollRad, 0.5);
    const auto lines = h.frame();
    // The second tick now stands at 1.0472 + 0.5 = 1.5472, where 80 * cos is 1.89 and 100 * cos is
    // 2.36: columns 121 and 122.
    EXPECT_EQ(lines[22], "line 121,71 122,51");
}

TEST(AttitudeIndicator, HorizonColoursFollowTheShortRightAngle) {
    struct Case {
        double roll;
        const char* lower;
        const char* upper;
    };
    // A roll of exactly 1.570795 either way still counts as upright; anything larger in size swaps
    // the brushes.
    const Case cases[] = {
        {1.570795, "groundBrush", "skyBrush"},
        {-1.570795, "groundBrush", "skyBrush"},
        {1.5708, "skyBrush", "groundBrush"},
        {1.5707951, "skyBrush", "groundBrush"},  // tan still positive, colours already swapped
        {-2.0, "skyBrush", "groundBrush"},
        {3.0, "skyBrush", "groundBrush"},
    };
    for (const Case& c : cases) {
        DisplayHarness h;
        store(h.data.attitude.rollRad, c.roll);
        const auto lines = h.frame();
        EXPECT_EQ(lines[2], std::string("select brush ") + c.lower) << "roll " << c.roll;
        EXPECT_EQ(lines[4], std::string("select brush ") + c.upper) << "roll " << c.roll;
    }
}

TEST(AttitudeIndicator, HorizonNearRightAngleKeepsSumsInRange) {
    DisplayHarness h;
    store(h.data.attitude.rollRad, 1.570795);
    auto polygons = DisplayHarness::only(h.frame(), "polygon");
    EXPECT_EQ(polygons[0], "polygon 0,90443670 239,-90443368 239,300 0,300 0,90443670");
    EXPECT_EQ(polygons[1], "polygon 0,0 239,0 239,-90443369 0,90443669 0,0");

    store(h.data.attitude.rollRad, -1.570796);
    polygons = DisplayHarness::only(h.frame(), "polygon");
    EXPECT_EQ(polygons[0], "polygon 0,-367202645 239,367202947 239,300 0,300 0,-367202645");
    EXPECT_EQ(polygons[1], "polygon 0,0 239,0 239,367202946 0,-367202646 0,0");

    // B at the 32-bit limit: the sums are held at the edge of the range, and
    // the rungs still sit about the horizon centre 150 + P.
    store(h.data.attitude.rollRad, 1.5707963267948966);
    store(h.data.attitude.pitchRad, 1e300);
    const auto lines = h.frame();
    polygons = DisplayHarness::only(lines, "polygon");
    const std::string top = std::to_string(std::numeric_limits<std::int32_t>::max());
    // The left sum would pass the maximum and is held there, while the right one, 150 + P - B + 1,
    // still fits and must be exact.
    const std::string low = std::to_string(151 + offsetLimitPx - std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(polygons[0], "polygon 0," + top + " " + "239," + low + " 239,300 0,300 0," + top);
    EXPECT_EQ(lines[17], "line 105," + std::to_string(150 + offsetLimitPx + 27) + " 105," +
                             std::to_string(150 + offsetLimitPx - 27));
}

TEST(AttitudeIndicator, HorizonFarBelowLeavesSurfaceInUpperColour) {
    DisplayHarness h;
    store(h.data.attitude.pitchRad, 2.0);  // P = 400
    const auto polygons = DisplayHarness::only(h.frame(), "polygon");
    // The lower polygon's horizon edge now lies below its bottom edge at 300, so it falls outside
    // the surface, and the upper one covers every row.
    EXPECT_EQ(polygons[0], "polygon 0,551 239,551 239,300 0,300 0,551");
    EXPECT_EQ(polygons[1], "polygon 0,0 239,0 239,550 0,550 0,0");
}

TEST(AttitudeIndicator, ActivityTickDashDashBar) {
    DisplayHarness h;
    const char* dash = "line 10,65 20,65";
    const char* bar = "line 15,60 15,70";
    const char* expected[] = {dash, dash, bar, dash, dash, bar};
    for (const char* tick : expected) {
        EXPECT_EQ(h.frame()[31], tick);
    }
}

TEST(AttitudeIndicator, ActivityTickPhaseOutOfRangeStartsOver) {
    DisplayHarness h;
    h.data.display.activityTickPhase = 0xFFFFFFFFu;
    // A phase past the last one draws the bar, as the last one does, and then wraps to 0.
    EXPECT_EQ(h.frame()[31], "line 15,60 15,70");
    EXPECT_EQ(h.data.display.activityTickPhase, 0u);
}

}  // namespace
}  // namespace talvorn
