#pragma once

#include <cstdint>

#include "cairo/cairo_surface.h"
#include "desktop/client_images.h"

namespace talvorn {

// The emulated desktop's client area in the cairo drawing surface's windows.
class CairoClientImages final : public ClientImages {
  public:
    explicit CairoClientImages(CairoSurface& surface) : surface_(surface) {}

    bool attachWindow(Handle window, std::int32_t width, std::int32_t height) override {
        return surface_.attachWindow(window, width, height);
    }
    PixelView windowPixels(Handle window) const override { return surface_.windowPixels(window); }

  private:
    CairoSurface& surface_;
};

}  // namespace talvorn
