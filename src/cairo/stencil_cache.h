#pragma once

#include <cairo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cairo/cairo_drawing.h"
#include "cairo/pixel_coverage.h"
#include "platform/drawing_surface.h"

namespace talvorn {

// Most of a frame's lines, outlines and fills are the same from one frame to
// the next (the aircraft symbol, the scales, all of them while the attitude
// holds still); a drawing seen again lately is kept as a stencil, and its
// pixels are then set from what cairo covered before, since cairo allocates
// for every slanted drawing it makes.
inline constexpr std::size_t stencilSlots = 48;
inline constexpr std::size_t recentShapes = 64;
// Each stencil's room, made at start so that keeping a drawing allocates
// nothing; a drawing that needs more is left to cairo. An outline around the
// whole 240 x 300 picture takes 600 runs.
inline constexpr std::size_t maxStencilRuns = 768;
inline constexpr std::size_t maxStencilKey = 256;

struct InkBox {
    double left, top, right, bottom;
};

bool inkBoxesMeet(const InkBox& a, const InkBox& b);

// A drawing cairo made before: its coverage over the target, or, when a
// pixel was partly covered, a note to leave the drawing to cairo.
struct Stencil {
    std::uint64_t hash = 0;
    std::vector<double> key;
    bool byCairo = false;
    Coverage cover;
    std::uint64_t lastUse = 0;  // 0: the slot is free
};

struct StencilCache {
    std::array<Stencil, stencilSlots> stencils;
    std::uint64_t clock = 0;
    std::array<std::uint64_t, recentShapes> recent{};  // hashes of shapes drawn lately
    std::size_t recentNext = 0;
    // What the shape being drawn is: a tag, the pen width (0 for fills), the
    // target's size, then the coordinates cairo gets.
    std::vector<double> key;
    // Where stencils are drawn: an alpha image the size of the last target.
    cairo_surface_t* scratch = nullptr;
    cairo_t* scratchCr = nullptr;
};

// Makes every stencil's room.
void initStencilCache(StencilCache& cache);
// Gives back the scratch image; the cache makes a new one when next needed.
void dropStencilScratch(StencilCache& cache);

// Each sets on cr's image the pixels cairo would draw there (the surface's
// contexts draw as the scratch image does, antialiasing off and the even-odd
// rule): from a stencil when one is kept, into a new stencil when the same
// drawing was made lately, else by cairo straight. A fill is drawn first
// (filled false: none), then the outline; coordinates within the guard band.
void drawKeptPolygon(StencilCache& cache, cairo_t* cr, bool filled, Rgb fill, const PenStroke& pen,
                     const Point* points, std::int32_t count);
void drawKeptEllipse(StencilCache& cache, cairo_t* cr, bool filled, Rgb fill, const PenStroke& pen,
                     double left, double top, double right, double bottom);
// Lines stroked as one path, each its own sub-path so that ends stay ends;
// boxes[i] is where line i's ink may reach. At least one line.
void drawKeptLines(StencilCache& cache, cairo_t* cr, const PenStroke& pen, const std::array<double, 4>* lines,
                   const InkBox* boxes, std::size_t count);

}  // namespace talvorn
