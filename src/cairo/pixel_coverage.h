#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/drawing_surface.h"

namespace talvorn {

inline constexpr std::int32_t maxBitmapSide = 4096;

// A row of covered pixels; images are at most maxBitmapSide pixels a side.
struct CoverRun {
    std::int16_t x;
    std::int16_t y;
    std::int16_t length;
};

// Pixels cairo covered for one drawing, each fully or not at all, as runs
// from top to bottom, left to right.
struct Coverage {
    std::vector<CoverRun> runs;
};

// Right and bottom exclusive.
struct PixelBox {
    std::int32_t left, top, right, bottom;
};

// Reads the coverage an alpha image holds within region into out, from
// origin. False when a pixel is partly covered, or ink touches a side of the
// region that is not a side of bounds (it may go on beyond), or there are
// more than maxRuns runs.
bool readCoverage(const unsigned char* data, std::int32_t stride, PixelBox region, PixelBox bounds,
                  std::int32_t originX, std::int32_t originY, std::size_t maxRuns, Coverage& out);

// Sets the covered pixels, the coverage's origin at (originX, originY), to
// colour inside clip and the ARGB32 image: what cairo draws in an opaque
// colour over them.
void paintCoverage(cairo_surface_t* image, const Coverage& cover, std::int32_t originX, std::int32_t originY,
                   PixelBox clip, Rgb colour);

// Whether cr draws on an ARGB32 image, the only kind paintCoverage sets.
bool drawsOnArgb32(cairo_t* cr);

}  // namespace talvorn
