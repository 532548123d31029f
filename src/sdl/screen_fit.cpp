/*
 * Places the device screen in a window and maps points of the window back to device pixels.
 * fitScreen computes the rectangle; the two point functions take that result, and touches go
 * through the same mapping as window points. Nothing is kept between calls, so a fit holds only
 * for the window size it was made with.
 */
#include "sdl/screen_fit.h"

#include <algorithm>
#include <cmath>

#include "desktop/device_screen.h"

namespace talvorn {

ScreenFit fitScreen(std::int32_t windowWidth, std::int32_t windowHeight, ScreenScaling scaling,
                    std::int32_t mostWhole) {
    ScreenFit fit;
    // A negative size counts as an empty window, which gives an empty rectangle that no point
    // hits.
    fit.windowWidth = std::max(windowWidth, 0);
    fit.windowHeight = std::max(windowHeight, 0);
    const double widthRatio = static_cast<double>(fit.windowWidth) / deviceScreenWidth;
    const double heightRatio = static_cast<double>(fit.windowHeight) / deviceScreenHeight;
    const double fractional = std::min(widthRatio, heightRatio);
    std::int32_t whole = std::min(fit.windowWidth / deviceScreenWidth, fit.windowHeight / deviceScreenHeight);
    if (mostWhole >= 1) {
        whole = std::min(whole, mostWhole);
    }
    // On 800 x 480 the whole factor is 1 and leaves 160 rows; 160 * 4 = 640 is more than 480, so
    // WholeOrFit takes 1.5 instead. On 1024 x 768 factor 2 leaves 128, and 512 is within 768, so
    // it stays. The 64-bit product cannot overflow.
    const bool wholeLeavesTooMuch =
        whole < 1 ||
        static_cast<std::int64_t>(fit.windowHeight - deviceScreenHeight * whole) * 4 > fit.windowHeight;
    const bool useWhole = whole >= 1 && (scaling == ScreenScaling::Whole ||
                                         (scaling == ScreenScaling::WholeOrFit && !wholeLeavesTooMuch));
    if (useWhole) {
        fit.scale = whole;
        fit.width = deviceScreenWidth * whole;
        fit.height = deviceScreenHeight * whole;
    } else {
        fit.scale = fractional;
        fit.smoothed = scaling != ScreenScaling::Whole;
        // Rounded, but never past the window on the side that limits.
        fit.width =
            std::min(static_cast<std::int32_t>(std::lround(deviceScreenWidth * fractional)), fit.windowWidth);
        fit.height = std::min(static_cast<std::int32_t>(std::lround(deviceScreenHeight * fractional)),
                              fit.windowHeight);
    }
    // An odd pixel left over goes to the right or bottom margin.
    fit.left = (fit.windowWidth - fit.width) / 2;
    fit.top = (fit.windowHeight - fit.height) / 2;
    return fit;
}

bool screenPointForWindow(const ScreenFit& fit, double x, double y, std::int32_t& screenX,
                          std::int32_t& screenY) {
    if (fit.width <= 0 || fit.height <= 0 || !std::isfinite(x) || !std::isfinite(y)) {
        return false;
    }
    // Multiplied before dividing, so that whole factors map exactly.
    const double across = std::floor((x - fit.left) * deviceScreenWidth / fit.width);
    const double down = std::floor((y - fit.top) * deviceScreenHeight / fit.height);
    // floor, not a plain cast, keeps the margin out: with a 360-wide screen at left 220, x = 219
    // gives -0.67, which floors to -1 and is refused, while a cast would make it column 0.
    if (across < 0.0 || across >= deviceScreenWidth || down < 0.0 || down >= deviceScreenHeight) {
        return false;
    }
    screenX = static_cast<std::int32_t>(across);
    screenY = static_cast<std::int32_t>(down);
    return true;
}

bool screenPointForTouch(const ScreenFit& fit, double fractionX, double fractionY, std::int32_t& screenX,
                         std::int32_t& screenY) {
    if (fit.windowWidth <= 0 || fit.windowHeight <= 0) {
        return false;
    }
    // Times the size less one, so that fraction 1 is the last pixel: 799 in a window 800 wide, not
    // 800.
    const double x = fractionX * (fit.windowWidth - 1);
    const double y = fractionY * (fit.windowHeight - 1);
    return screenPointForWindow(fit, x, y, screenX, screenY);
}

}  // namespace talvorn
