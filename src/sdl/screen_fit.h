#pragma once

#include <cstdint>

namespace talvorn {

// How the 240 x 320 device screen is enlarged to its window.
enum class ScreenScaling {
    Whole,  // by a whole factor, so every device pixel is a square of window pixels
    Fit,    // by the largest factor, fractional, that keeps the whole screen in view
    // Whole, unless that leaves more than a quarter of the window's height
    // unused (factor 1 on a 7-inch 800 x 480 panel): then Fit, so a small
    // panel is filled rather than a fifth of it used.
    WholeOrFit,
};

// The device screen's place in a window: `scale` window pixels per device
// pixel, the rectangle it covers, centred; the rest of the window is margin.
struct ScreenFit {
    std::int32_t windowWidth = 0;
    std::int32_t windowHeight = 0;
    double scale = 1.0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Fractional by choice (Fit, or WholeOrFit that fell back to it): drawn
    // smoothed rather than with some device pixels wider than others.
    bool smoothed = false;
};

// The screen in a window of windowWidth x windowHeight pixels. Whole: the
// largest whole factor that fits, and at most `mostWhole` when that is 1 or
// more; a window too small for factor 1 gets the fractional fit instead, so
// the screen is never cut off. Fit ignores `mostWhole`; WholeOrFit takes it
// as Whole does, deciding on the factor it gives.
ScreenFit fitScreen(std::int32_t windowWidth, std::int32_t windowHeight, ScreenScaling scaling,
                    std::int32_t mostWhole);

// The device pixel under window point (x, y), which may lie between pixels.
// False for a point in the margin.
bool screenPointForWindow(const ScreenFit& fit, double x, double y, std::int32_t& screenX,
                          std::int32_t& screenY);

// The same for a touch, given as fractions 0..1 of the whole window's width
// and height (0 and 1 are the first and the last pixel, as SDL reports them).
bool screenPointForTouch(const ScreenFit& fit, double fractionX, double fractionY, std::int32_t& screenX,
                         std::int32_t& screenY);

}  // namespace talvorn
