#pragma once

#include <cstdint>

namespace talvorn {

// Read-only view of 32-bit pixels 0x??RRGGBB in native byte order (the top
// byte is not colour). stride counts pixels.
struct PixelView {
    const std::uint32_t* pixels = nullptr;  // nullptr: no such image
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
};

}  // namespace talvorn
