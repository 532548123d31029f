#pragma once

#include <cstdint>
#include <memory>

#include "platform/drawing_surface.h"
#include "platform/handle.h"
#include "platform/pixel_view.h"

namespace talvorn {

// Colour of one pixel; black outside the image.
Rgb pixelAt(const PixelView& view, std::int32_t x, std::int32_t y);

// Where Debian's fonts-wine puts tahoma.ttf and tahomabd.ttf.
inline constexpr const char* defaultTahomaDir = "/usr/share/wine/fonts";

struct CairoSurfaceOptions {
    // Folder searched for tahoma.ttf and tahomabd.ttf (Debian's fonts-wine),
    // added to fontconfig for this surface only; "" for none. Without Tahoma
    // the fonts fall back to DejaVu Sans.
    const char* tahomaDir = defaultTahomaDir;
    // Texts shaped once per font and kept (a bounded cache that allocates only
    // for a text not seen before), consecutive lines of one pen stroked as
    // one path, and the pixels of each kept text and of each drawing seen
    // again lately set by the surface from what cairo covered before (cairo
    // allocates for every text and slanted drawing it makes). Off, every
    // operation goes to cairo on its own: the reference the tests hold the
    // pictures against, pixel for pixel.
    bool batched = true;
};

// The raster drawing surface: cairo image surfaces in ARGB32 with
// antialiasing off, for lines, fills and text alike.
//
// Drawing side (the instrument): the DrawingSurface operations. Bitmaps from
// createCompatibleBitmap start opaque black; memory contexts draw into the
// bitmap selected into them and ignore drawing while none is. Lines and
// outlines run through pixel centres; pens wider than one pixel have round
// ends and joins. Coordinates far outside the surface are clipped before
// they reach cairo, so any int32 is safe.
//
// Pixels are cairo ARGB32 (0xAARRGGBB; everything this surface draws is opaque).
//
// Window side (the shell's window system):
//   - Every window handle has its own target image, the window's client area.
//     attachWindow(window, width, height) makes (or remakes) it, white; a
//     window never attached gets a 240 x 300 one on its first getDC.
//   - getDC(window) returns the same context handle for a window every time;
//     releaseDC has nothing to give back.
//   - bitBlt(windowDC, backDC) copies the 240 x 300 back buffer into the
//     window's image at (0, 0), clipped to the image.
//   - windowPixels(window) shows the image (valid until the window is
//     re-attached or the surface ends); saveWindowPng writes it as PNG.
//   - bitmapPixels / saveBitmapPng do the same for a bitmap (the back buffer).
// All calls on one thread (the user-interface thread).
class CairoSurface final : public DrawingSurface {
  public:
    CairoSurface();
    explicit CairoSurface(const CairoSurfaceOptions& options);
    ~CairoSurface() override;
    CairoSurface(const CairoSurface&) = delete;
    CairoSurface& operator=(const CairoSurface&) = delete;

    bool attachWindow(Handle window, std::int32_t width, std::int32_t height);
    PixelView windowPixels(Handle window) const;
    bool saveWindowPng(Handle window, const char* path) const;
    PixelView bitmapPixels(Handle bitmap) const;
    bool saveBitmapPng(Handle bitmap, const char* path) const;
    // The font file a font handle was matched to ("" when none).
    const char* fontFile(Handle font) const;
    // The family of that file, e.g. "Tahoma" or "DejaVu Sans".
    const char* fontFamily(Handle font) const;

    Handle createFont(const FontSpec& spec) override;
    Handle getDC(Handle window) override;
    void releaseDC(Handle window, Handle dc) override;
    Handle createCompatibleBitmap(Handle dc, std::int32_t width, std::int32_t height) override;
    Handle createCompatibleDC() override;
    Handle createPen(std::int32_t width, Rgb colour) override;
    Handle createSolidBrush(Rgb colour) override;
    Handle stockHollowBrush() override;

    void selectObject(Handle dc, Handle object) override;
    void polygon(Handle dc, const Point* points, std::int32_t count) override;
    void polyline(Handle dc, Point from, Point to) override;
    void ellipse(Handle dc, std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom) override;
    void setTextColor(Handle dc, Rgb colour) override;
    void setTransparentBackground(Handle dc) override;
    void drawText(Handle dc, const char16_t* text, Rect rect, TextAlign align) override;
    void bitBlt(Handle windowDC, Handle sourceDC) override;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

}  // namespace talvorn
