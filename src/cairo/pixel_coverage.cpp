/*
 * Turns an alpha image into runs of fully covered pixels and writes such runs into a colour image.
 * readCoverage stores positions relative to one origin, and paintCoverage adds another, so a shape
 * read once can be painted elsewhere. Runs are usable only when readCoverage returned true, since
 * a failure leaves those found so far in out.
 */
#include "cairo/pixel_coverage.h"

#include <algorithm>

namespace talvorn {

bool readCoverage(const unsigned char* data, std::int32_t stride, PixelBox region, PixelBox bounds,
                  std::int32_t originX, std::int32_t originY, std::size_t maxRuns, Coverage& out) {
    out.runs.clear();
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
        // Ink in the region's first or last row may continue outside it, unless that side is also
        // a side of bounds.
        const bool edgeRow = (y == region.top && region.top != bounds.top) ||
                             (y == region.bottom - 1 && region.bottom != bounds.bottom);
        std::int32_t x = region.left;
        while (x < region.right) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const std::int32_t start = x;
            while (x < region.right && row[x] == 0xFF) {
                ++x;
            }
            if (x < region.right && row[x] != 0) {
                return false;  // partly covered
            }
            const bool open = edgeRow || (start == region.left && region.left != bounds.left) ||
                              (x == region.right && region.right != bounds.right);
            // The limit is tested before the push, so a vector reserved for maxRuns does not grow.
            if (open || out.runs.size() == maxRuns) {
                return false;
            }
            out.runs.push_back({static_cast<std::int16_t>(start - originX),
                                static_cast<std::int16_t>(y - originY),
                                static_cast<std::int16_t>(x - start)});
        }
    }
    return true;
}

void paintCoverage(cairo_surface_t* image, const Coverage& cover, std::int32_t originX, std::int32_t originY,
                   PixelBox clip, Rgb colour) {
    if (cover.runs.empty()) {
        return;
    }
    // Clamping to the image as well as clip keeps the writes below inside the pixel buffer.
    const std::int32_t left = std::max(clip.left, 0);
    const std::int32_t top = std::max(clip.top, 0);
    const std::int32_t right = std::min(clip.right, cairo_image_surface_get_width(image));
    const std::int32_t bottom = std::min(clip.bottom, cairo_image_surface_get_height(image));
    if (left >= right || top >= bottom) {
        return;
    }
    // Pending cairo drawing must reach the buffer before it is written directly; marking the
    // rectangle dirty afterwards tells cairo of the change.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const std::int32_t stride = cairo_image_surface_get_stride(image);
    // With full alpha, premultiplied channels equal the plain ones: 0x12, 0x34, 0x56 give
    // 0xFF123456.
    const std::uint32_t pixel = 0xFF000000u | static_cast<std::uint32_t>(colour.red) << 16 |
                                static_cast<std::uint32_t>(colour.green) << 8 | colour.blue;
    for (const CoverRun& run : cover.runs) {
        const std::int32_t y = originY + run.y;
        const std::int32_t from = std::max(left, originX + run.x);
        // The end is exclusive: origin -3, run.x 1 and length 5 with left 0 fill columns 0 to 2.
        const std::int32_t to = std::min(right, originX + run.x + run.length);
        if (y < top || y >= bottom || from >= to) {
            continue;
        }
        // The stride counts bytes, so the row is found before the cast to 32-bit pixels.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::fill(row + from, row + to, pixel);
    }
    cairo_surface_mark_dirty_rectangle(image, left, top, right - left, bottom - top);
}

bool drawsOnArgb32(cairo_t* cr) {
    return cairo_image_surface_get_format(cairo_get_target(cr)) == CAIRO_FORMAT_ARGB32;
}

}  // namespace talvorn
