#pragma once

#include <cstdint>

#include "platform/handle.h"
#include "platform/pixel_view.h"

namespace talvorn {

// Where the main window's client pixels live: the drawing surface the
// instrument draws the window through. The desktop sizes and erases the
// image and copies it onto the screen it composes.
class ClientImages {
  public:
    virtual ~ClientImages() = default;
    // Makes (or remakes) the window's image, white; false when it cannot.
    virtual bool attachWindow(Handle window, std::int32_t width, std::int32_t height) = 0;
    // The window's image; no pixels when it has none.
    virtual PixelView windowPixels(Handle window) const = 0;
};

}  // namespace talvorn
