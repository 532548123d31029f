#pragma once

#include <cstdint>

#include "platform/drawing_surface.h"

namespace talvorn::testing {

// Draws nothing and hands out a fresh handle for each object: what is left
// of a frame's cost is its own work and any decorator's around the surface.
class NullSurface final : public DrawingSurface {
  public:
    Handle createFont(const FontSpec&) override { return ++next_; }
    Handle getDC(Handle) override { return 1000; }
    void releaseDC(Handle, Handle) override {}
    Handle createCompatibleBitmap(Handle, std::int32_t, std::int32_t) override { return ++next_; }
    Handle createCompatibleDC() override { return ++next_; }
    Handle createPen(std::int32_t, Rgb) override { return ++next_; }
    Handle createSolidBrush(Rgb) override { return ++next_; }
    Handle stockHollowBrush() override { return 999; }
    void selectObject(Handle, Handle) override {}
    void polygon(Handle, const Point*, std::int32_t) override {}
    void polyline(Handle, Point, Point) override {}
    void ellipse(Handle, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {}
    void setTextColor(Handle, Rgb) override {}
    void setTransparentBackground(Handle) override {}
    void drawText(Handle, const char16_t*, Rect, TextAlign) override {}
    void bitBlt(Handle, Handle) override {}

  private:
    Handle next_ = 0;
};

}  // namespace talvorn::testing
