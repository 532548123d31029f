/*
 * Wraps the caller's pixels in a temporary cairo surface, without copying them, and lets cairo
 * encode the PNG.
 */
#include "cairo/png_file.h"

#include <cairo.h>

#include <cstdint>

namespace talvorn {

bool writePng(const PixelView& view, const char* path) {
    if (view.pixels == nullptr || view.width <= 0 || view.height <= 0 || view.stride < view.width ||
        path == nullptr) {
        return false;
    }
    // cairo only reads the pixels to write the file.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(view.pixels));
    // The view's stride counts pixels and cairo's counts bytes, hence the factor 4. Destroying the
    // surface leaves the pixels with the caller.
    cairo_surface_t* image = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, view.width,
                                                                 view.height, view.stride * 4);
    const bool written = cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
                         cairo_surface_write_to_png(image, path) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(image);
    return written;
}

}  // namespace talvorn
