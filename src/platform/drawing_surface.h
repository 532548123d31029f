#pragma once

#include <cstdint>

#include "platform/handle.h"

namespace talvorn {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

enum class TextAlign : std::int32_t { Left = 0, Center = 1 };

// Font description; fields not named are zero (defaults).
struct FontSpec {
    std::int32_t height = 0;  // character cell height, pixels
    std::int32_t weight = 0;  // 300 light, 800 extra bold
    std::uint8_t pitchAndFamily = 0;
    const char* faceName = "";
};

inline constexpr std::int32_t backBufferWidth = 240;
inline constexpr std::int32_t backBufferHeight = 300;

// The drawing operations the instrument is built from. Objects are created
// once at start-up and live until the process ends; every handle is opaque
// and 0 means none (a failed creation, which drawing simply ignores).
class DrawingSurface {
  public:
    virtual ~DrawingSurface() = default;

    // Creation, at start-up only.
    virtual Handle createFont(const FontSpec& spec) = 0;
    virtual Handle getDC(Handle window) = 0;
    virtual void releaseDC(Handle window, Handle dc) = 0;
    virtual Handle createCompatibleBitmap(Handle dc, std::int32_t width, std::int32_t height) = 0;
    virtual Handle createCompatibleDC() = 0;
    virtual Handle createPen(std::int32_t width, Rgb colour) = 0;  // width 0: one pixel
    virtual Handle createSolidBrush(Rgb colour) = 0;
    virtual Handle stockHollowBrush() = 0;

    // Drawing, per frame.
    virtual void selectObject(Handle dc, Handle object) = 0;
    // Even-odd fill with the current brush, outline with the current pen.
    virtual void polygon(Handle dc, const Point* points, std::int32_t count) = 0;
    virtual void polyline(Handle dc, Point from, Point to) = 0;
    // The box may come with left/right or top/bottom swapped.
    virtual void ellipse(Handle dc, std::int32_t left, std::int32_t top, std::int32_t right,
                         std::int32_t bottom) = 0;
    virtual void setTextColor(Handle dc, Rgb colour) = 0;
    virtual void setTransparentBackground(Handle dc) = 0;
    // One line at the top of the rectangle, clipped to it; text is wide
    // (UTF-16) and zero-terminated.
    virtual void drawText(Handle dc, const char16_t* text, Rect rect, TextAlign align) = 0;
    // Copy the whole 240 x 300 back buffer to the window's top-left corner.
    virtual void bitBlt(Handle windowDC, Handle sourceDC) = 0;
};

}  // namespace talvorn
