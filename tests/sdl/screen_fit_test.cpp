#include "sdl/screen_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvorn {
namespace {

TEST(ScreenFit, LargestFactorThatFitsCentredInTheWindow) {
    struct Case {
        std::int32_t windowWidth;
        std::int32_t windowHeight;
        ScreenScaling scaling;
        std::int32_t mostWhole;
        double scale;
        std::int32_t left;
        std::int32_t top;
        std::int32_t width;
        std::int32_t height;
    };
    const Case cases[] = {
        // The landscape cockpit displays: the height limits.
        {800, 480, ScreenScaling::Whole, 0, 1.0, 280, 80, 240, 320},
        {800, 480, ScreenScaling::Fit, 0, 1.5, 220, 0, 360, 480},
        {1280, 800, ScreenScaling::Whole, 0, 2.0, 400, 80, 480, 640},
        {1280, 800, ScreenScaling::Fit, 0, 2.5, 340, 0, 600, 800},
        {1920, 1080, ScreenScaling::Whole, 0, 3.0, 600, 60, 720, 960},
        {1920, 1080, ScreenScaling::Fit, 0, 3.375, 555, 0, 810, 1080},
        // The handheld's own size: no margin either way.
        {240, 320, ScreenScaling::Whole, 0, 1.0, 0, 0, 240, 320},
        {240, 320, ScreenScaling::Fit, 0, 1.0, 0, 0, 240, 320},
        // --scale N in full screen: N when it fits, else the largest that does.
        {1920, 1080, ScreenScaling::Whole, 2, 2.0, 720, 220, 480, 640},
        {1920, 1080, ScreenScaling::Whole, 8, 3.0, 600, 60, 720, 960},
        {1920, 1080, ScreenScaling::Fit, 2, 3.375, 555, 0, 810, 1080},
        // A window of the requested size is filled exactly, as it always was.
        {480, 640, ScreenScaling::Whole, 2, 2.0, 0, 0, 480, 640},
        {1920, 2560, ScreenScaling::Whole, 8, 8.0, 0, 0, 1920, 2560},
        // A portrait display: the width limits.
        {600, 1024, ScreenScaling::Whole, 0, 2.0, 60, 192, 480, 640},
        {600, 1024, ScreenScaling::Fit, 0, 2.5, 0, 112, 600, 800},
        // Too small for factor 1: shrunk rather than cut off.
        {200, 300, ScreenScaling::Whole, 0, 200.0 / 240.0, 0, 16, 200, 267},
        {0, 0, ScreenScaling::Whole, 0, 0.0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const ScreenFit fit = fitScreen(c.windowWidth, c.windowHeight, c.scaling, c.mostWhole);
        SCOPED_TRACE(::testing::Message()
                     << c.windowWidth << "x" << c.windowHeight << " "
                     << (c.scaling == ScreenScaling::Fit ? "fit" : "whole") << " " << c.mostWhole);
        EXPECT_DOUBLE_EQ(fit.scale, c.scale);
        EXPECT_EQ(fit.left, c.left);
        EXPECT_EQ(fit.top, c.top);
        EXPECT_EQ(fit.width, c.width);
        EXPECT_EQ(fit.height, c.height);
        EXPECT_EQ(fit.windowWidth, c.windowWidth);
        EXPECT_EQ(fit.windowHeight, c.windowHeight);
    }
}

TEST(ScreenFit, APanelThatAWholeFactorLeavesLargelyEmptyIsFilledSmoothed) {
    struct Case {
        std::int32_t windowWidth;
        std::int32_t windowHeight;
        ScreenScaling scaling;
        double scale;
        std::int32_t left;
        std::int32_t top;
        std::int32_t width;
        std::int32_t height;
        bool smoothed;
    };
    const Case cases[] = {
        // The 7-inch and 10-inch touch panels: factor 1 would leave a third
        // and more of the height black.
        {800, 480, ScreenScaling::WholeOrFit, 1.5, 220, 0, 360, 480, true},
        {1024, 600, ScreenScaling::WholeOrFit, 1.875, 287, 0, 450, 600, true},
        // A fifth or less unused: the whole factor stays, sharp.
        {1280, 800, ScreenScaling::WholeOrFit, 2.0, 400, 80, 480, 640, false},
        {1920, 1080, ScreenScaling::WholeOrFit, 3.0, 600, 60, 720, 960, false},
        {240, 320, ScreenScaling::WholeOrFit, 1.0, 0, 0, 240, 320, false},
        // Either side of exactly a quarter unused.
        {800, 426, ScreenScaling::WholeOrFit, 1.0, 280, 53, 240, 320, false},
        {800, 427, ScreenScaling::WholeOrFit, 427.0 / 320.0, 240, 0, 320, 427, true},
        // A portrait panel where factor 2 leaves too much: the width limits.
        {600, 1024, ScreenScaling::WholeOrFit, 2.5, 0, 112, 600, 800, true},
        // Too small for factor 1.
        {200, 300, ScreenScaling::WholeOrFit, 200.0 / 240.0, 0, 16, 200, 267, true},
        // The other scalings are smoothed only when asked to fit.
        {800, 480, ScreenScaling::Whole, 1.0, 280, 80, 240, 320, false},
        {200, 300, ScreenScaling::Whole, 200.0 / 240.0, 0, 16, 200, 267, false},
        {1280, 800, ScreenScaling::Fit, 2.5, 340, 0, 600, 800, true},
        {240, 320, ScreenScaling::Fit, 1.0, 0, 0, 240, 320, true},
    };
    for (const Case& c : cases) {
        const ScreenFit fit = fitScreen(c.windowWidth, c.windowHeight, c.scaling, 0);
        SCOPED_TRACE(::testing::Message()
                     << c.windowWidth << "x" << c.windowHeight << " scaling " << static_cast<int>(c.scaling));
        EXPECT_DOUBLE_EQ(fit.scale, c.scale);
        EXPECT_EQ(fit.left, c.left);
        EXPECT_EQ(fit.top, c.top);
        EXPECT_EQ(fit.width, c.width);
        EXPECT_EQ(fit.height, c.height);
        EXPECT_EQ(fit.smoothed, c.smoothed);
    }
}

// Shared by the window and the touch test: x and y are window pixels in the first and fractions of
// the window in the second. screenX and screenY count only when onScreen is true; the other rows
// fill them with 0.
struct PointCase {
    std::int32_t windowWidth;
    std::int32_t windowHeight;
    ScreenScaling scaling;
    double x;
    double y;
    bool onScreen;
    std::int32_t screenX;
    std::int32_t screenY;
};

TEST(ScreenFit, WindowPointsMapThroughOffsetAndScaleAndTheMarginIsNoPoint) {
    const PointCase cases[] = {
        // 800 x 480, factor 1 at (280, 80): the corners, and the margin just past them.
        {800, 480, ScreenScaling::Whole, 280, 80, true, 0, 0},
        {800, 480, ScreenScaling::Whole, 519, 399, true, 239, 319},
        {800, 480, ScreenScaling::Whole, 279, 200, false, 0, 0},
        {800, 480, ScreenScaling::Whole, 520, 200, false, 0, 0},
        {800, 480, ScreenScaling::Whole, 400, 79, false, 0, 0},
        {800, 480, ScreenScaling::Whole, 400, 400, false, 0, 0},
        {800, 480, ScreenScaling::Whole, 279.99, 80, false, 0, 0},
        // 800 x 480 fit: 1.5 window pixels per device pixel from (220, 0).
        {800, 480, ScreenScaling::Fit, 220, 0, true, 0, 0},
        {800, 480, ScreenScaling::Fit, 221.4, 1.4, true, 0, 0},
        {800, 480, ScreenScaling::Fit, 221.5, 1.5, true, 1, 1},
        {800, 480, ScreenScaling::Fit, 579, 479, true, 239, 319},
        {800, 480, ScreenScaling::Fit, 580, 240, false, 0, 0},
        {800, 480, ScreenScaling::Fit, 219, 240, false, 0, 0},
        // 1280 x 800, factor 2 at (400, 80): every window pixel of a device pixel maps to it.
        {1280, 800, ScreenScaling::Whole, 400, 80, true, 0, 0},
        {1280, 800, ScreenScaling::Whole, 401, 81, true, 0, 0},
        {1280, 800, ScreenScaling::Whole, 402, 82, true, 1, 1},
        {1280, 800, ScreenScaling::Whole, 441, 695, true, 20, 307},
        {1280, 800, ScreenScaling::Whole, 879, 719, true, 239, 319},
        {1280, 800, ScreenScaling::Whole, 880, 719, false, 0, 0},
        {1280, 800, ScreenScaling::Whole, 879, 720, false, 0, 0},
        // 1920 x 1080, factor 3 at (600, 60): exact at multiples of 3.
        {1920, 1080, ScreenScaling::Whole, 606, 66, true, 2, 2},
        {1920, 1080, ScreenScaling::Whole, 605, 65, true, 1, 1},
        {1920, 1080, ScreenScaling::Whole, 1319, 1019, true, 239, 319},
        {1920, 1080, ScreenScaling::Whole, 599, 500, false, 0, 0},
        {1920, 1080, ScreenScaling::Whole, 1000, 1020, false, 0, 0},
        {1920, 1080, ScreenScaling::Fit, 555, 0, true, 0, 0},
        {1920, 1080, ScreenScaling::Fit, 1364, 1079, true, 239, 319},
        {1920, 1080, ScreenScaling::Fit, 1365, 500, false, 0, 0},
        // 240 x 320: no margin; outside the window is nothing.
        {240, 320, ScreenScaling::Whole, 0, 0, true, 0, 0},
        {240, 320, ScreenScaling::Whole, 239, 319, true, 239, 319},
        {240, 320, ScreenScaling::Whole, -1, 0, false, 0, 0},
        {240, 320, ScreenScaling::Whole, 240, 0, false, 0, 0},
        {240, 320, ScreenScaling::Whole, std::numeric_limits<double>::quiet_NaN(), 0, false, 0, 0},
    };
    for (const PointCase& c : cases) {
        const ScreenFit fit = fitScreen(c.windowWidth, c.windowHeight, c.scaling, 0);
        SCOPED_TRACE(::testing::Message()
                     << c.windowWidth << "x" << c.windowHeight << " at " << c.x << ", " << c.y);
        std::int32_t x = -7;
        std::int32_t y = -7;
        ASSERT_EQ(screenPointForWindow(fit, c.x, c.y, x, y), c.onScreen);
        if (c.onScreen) {
            EXPECT_EQ(x, c.screenX);
            EXPECT_EQ(y, c.screenY);
        } else {
            EXPECT_EQ(x, -7) << "a point in the margin must leave the result alone";
        }
    }
    std::int32_t x = 0;
    std::int32_t y = 0;
    EXPECT_FALSE(screenPointForWindow(fitScreen(0, 0, ScreenScaling::Whole, 0), 0, 0, x, y));
}

// Fractions of the whole window, 0 the first pixel and 1 the last.
TEST(ScreenFit, TouchesMapLikeThePixelTheyFallOn) {
    const PointCase cases[] = {
        {800, 480, ScreenScaling::Whole, 280.5 / 799, 80.5 / 479, true, 0, 0},
        {800, 480, ScreenScaling::Whole, 519.5 / 799, 399.5 / 479, true, 239, 319},
        {800, 480, ScreenScaling::Whole, 0.0, 0.0, false, 0, 0},
        {800, 480, ScreenScaling::Whole, 1.0, 1.0, false, 0, 0},
        {800, 480, ScreenScaling::Whole, 0.5, 0.9, false, 0, 0},  // the margin under the menu bar
        {800, 480, ScreenScaling::Fit, 0.5, 1.0, true, 119, 319},
        {1280, 800, ScreenScaling::Whole, 441.5 / 1279, 695.5 / 799, true, 20, 307},
        {1280, 800, ScreenScaling::Whole, 0.3, 0.5, false, 0, 0},
        {1920, 1080, ScreenScaling::Fit, 0.5, 0.5, true, 119, 159},
        {240, 320, ScreenScaling::Whole, 0.0, 0.0, true, 0, 0},
        {240, 320, ScreenScaling::Whole, 1.0, 1.0, true, 239, 319},
        {240, 320, ScreenScaling::Whole, 1.01, 0.5, false, 0, 0},
    };
    for (const PointCase& c : cases) {
        const ScreenFit fit = fitScreen(c.windowWidth, c.windowHeight, c.scaling, 0);
        SCOPED_TRACE(::testing::Message()
                     << c.windowWidth << "x" << c.windowHeight << " at " << c.x << ", " << c.y);
        std::int32_t x = -7;
        std::int32_t y = -7;
        ASSERT_EQ(screenPointForTouch(fit, c.x, c.y, x, y), c.onScreen);
        if (c.onScreen) {
            EXPECT_EQ(x, c.screenX);
            EXPECT_EQ(y, c.screenY);
        }
    }
}

}  // namespace
}  // namespace talvorn
