#pragma once

#include "platform/pixel_view.h"

namespace talvorn {

// Writes the pixels (0x00RRGGBB; the top byte is ignored) as a PNG file;
// false when the view is empty or the file cannot be written.
bool writePng(const PixelView& view, const char* path);

}  // namespace talvorn
