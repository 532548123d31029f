#include "cairo/stencil_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvorn {

namespace {

enum class ShapeTag { PolygonFill = 1, PolygonOutline, EllipseFill, EllipseOutline, Lines };

std::uint64_t hashOf(const std::vector<double>& key) {
    std::uint64_t hash = 1469598103934665603ull;
    for (const double value : key) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
        hash ^= hash >> 29;
    }
    return hash;
}

// Where a shape's ink may reach: its points' box, widened for a pen of
// that width (0 for a fill) by more than a miter of one-pixel lines reaches.
InkBox widened(const InkBox& box, std::int32_t penWidth) {
    const double reach = 6.0 * penWidth + 2.0;
    return {box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
}

// Starts the key of a shape drawn on cr; its coordinates follow.
void beginShape(StencilCache& cache, cairo_t* cr, ShapeTag tag, std::int32_t width) {
    cairo_surface_t* image = cairo_get_target(cr);
    cache.key.clear();
    cache.key.push_back(static_cast<double>(tag));
    cache.key.push_back(width);
    cache.key.push_back(cairo_image_surface_get_width(image));
    cache.key.push_back(cairo_image_surface_get_height(image));
}

bool scratchFor(StencilCache& cache, std::int32_t width, std::int32_t height) {
    if (cache.scratch != nullptr && cairo_image_surface_get_width(cache.scratch) == width &&
        cairo_image_surface_get_height(cache.scratch) == height) {
        return true;
    }
    dropStencilScratch(cache);
    cache.scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cache.scratchCr = cairo_create(cache.scratch);
    if (cairo_status(cache.scratchCr) != CAIRO_STATUS_SUCCESS) {
        dropStencilScratch(cache);
        return false;
    }
    // As the bitmaps' contexts draw.
    cairo_set_antialias(cache.scratchCr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cache.scratchCr, CAIRO_FILL_RULE_EVEN_ODD);
    return true;
}

// The scratch image ready for a drawing on an image of that size, and the
// pixels of it the ink may reach; false when there is none or nothing to read.
bool beginStencil(StencilCache& cache, cairo_surface_t* image, const InkBox& reach, PixelBox& region) {
    const std::int32_t width = cairo_image_surface_get_width(image);
    const std::int32_t height = cairo_image_surface_get_height(image);
    if (!scratchFor(cache, width, height)) {
        return false;
    }
    const auto side = [](double value, std::int32_t limit) {
        return static_cast<std::int32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
    };
    region = {side(std::floor(reach.left), width), side(std::floor(reach.top), height),
              side(std::ceil(reach.right) + 1.0, width), side(std::ceil(reach.bottom) + 1.0, height)};
    if (region.left >= region.right || region.top >= region.bottom) {
        return false;
    }
    cairo_surface_flush(cache.scratch);
    return true;
}

// Reads what the drawing on the scratch image covers in region, then clears
// the image for the next; false when a pixel is partly covered or ink left
// region.
bool endStencil(StencilCache& cache, PixelBox region, Coverage& out) {
    const std::int32_t width = cairo_image_surface_get_width(cache.scratch);
    const std::int32_t height = cairo_image_surface_get_height(cache.scratch);
    unsigned char* data = cairo_image_surface_get_data(cache.scratch);
    const std::int32_t stride = cairo_image_surface_get_stride(cache.scratch);
    cairo_surface_flush(cache.scratch);
    const bool read = cairo_status(cache.scratchCr) == CAIRO_STATUS_SUCCESS &&
                      readCoverage(data, stride, region, {0, 0, width, height}, 0, 0, maxStencilRuns, out);
    // Back to clear for the next: the region, or all when ink left it.
    const PixelBox cleared = read ? region : PixelBox{0, 0, width, height};
    for (std::int32_t y = cleared.top; y < cleared.bottom; ++y) {
        std::memset(data + static_cast<std::ptrdiff_t>(y) * stride + cleared.left, 0,
                    static_cast<std::size_t>(cleared.right - cleared.left));
    }
    cairo_surface_mark_dirty_rectangle(cache.scratch, cleared.left, cleared.top, cleared.right - cleared.left,
                                       cleared.bottom - cleared.top);
    return read;
}

// Strokes with pen (outline) or fills in colour the path emit makes.
template <typename Emit>
void drawByCairo(cairo_t* cr, bool outline, const PenStroke& pen, Rgb colour, const Emit& emit) {
    cairo_new_path(cr);
    emit(cr);
    if (outline) {
        setPen(cr, pen);
        cairo_stroke(cr);
    } else {
        setColour(cr, colour);
        cairo_fill(cr);
    }
}

// Draws the shape into the scratch image and reads what it covers; false
// when a pixel is partly covered or ink leaves reach.
template <typename Emit>
bool drawStencil(StencilCache& cache, cairo_surface_t* image, bool outline, const PenStroke& pen,
                 const InkBox& reach, const Emit& emit, Coverage& out) {
    PixelBox region{};
    if (!beginStencil(cache, image, reach, region)) {
        return false;
    }
    cairo_new_path(cache.scratchCr);
    emit(cache.scratchCr);
    if (outline) {
        setPen(cache.scratchCr, pen);
        cairo_stroke(cache.scratchCr);
    } else {
        cairo_set_source_rgb(cache.scratchCr, 1.0, 1.0, 1.0);
        cairo_fill(cache.scratchCr);
    }
    return endStencil(cache, region, out);
}

template <typename Emit>
void paintStencil(cairo_t* cr, const Stencil& stencil, bool outline, const PenStroke& pen, Rgb colour,
                  const Emit& emit) {
    if (stencil.byCairo) {
        drawByCairo(cr, outline, pen, colour, emit);
        return;
    }
    cairo_surface_t* image = cairo_get_target(cr);
    paintCoverage(image, stencil.cover, 0, 0,
                  {0, 0, cairo_image_surface_get_width(image), cairo_image_surface_get_height(image)},
                  colour);
}

// Strokes with pen (outline) or fills in colour the path emit makes on a
// context, the shape named by the cache's key, its ink inside reach: from
// its stencil when one is kept, into a new stencil when the shape was drawn
// lately, else by cairo on the target straight.
template <typename Emit>
void drawShape(StencilCache& cache, cairo_t* cr, bool outline, const PenStroke& pen, Rgb colour,
               const InkBox& reach, const Emit& emit) {
    if (!drawsOnArgb32(cr) || cache.key.size() > maxStencilKey) {
        drawByCairo(cr, outline, pen, colour, emit);
        return;
    }
    cairo_surface_t* image = cairo_get_target(cr);
    if (outline) {
        colour = pen.colour;
    }
    const std::uint64_t hash = hashOf(cache.key);
    ++cache.clock;
    Stencil* oldest = &cache.stencils[0];
    for (Stencil& stencil : cache.stencils) {
        if (stencil.lastUse != 0 && stencil.hash == hash && stencil.key == cache.key) {
            stencil.lastUse = cache.clock;
            paintStencil(cr, stencil, outline, pen, colour, emit);
            return;
        }
        if (stencil.lastUse < oldest->lastUse) {
            oldest = &stencil;
        }
    }
    if (std::find(cache.recent.begin(), cache.recent.end(), hash) == cache.recent.end()) {
        cache.recent[cache.recentNext] = hash;
        cache.recentNext = (cache.recentNext + 1) % cache.recent.size();
        drawByCairo(cr, outline, pen, colour, emit);
        return;
    }
    oldest->hash = hash;
    oldest->key.assign(cache.key.begin(), cache.key.end());
    oldest->lastUse = cache.clock;
    oldest->byCairo = !drawStencil(cache, image, outline, pen, reach, emit, oldest->cover);
    paintStencil(cr, *oldest, outline, pen, colour, emit);
}

}  // namespace

bool inkBoxesMeet(const InkBox& a, const InkBox& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

void initStencilCache(StencilCache& cache) {
    cache.key.reserve(maxStencilKey);
    for (Stencil& stencil : cache.stencils) {
        stencil.key.reserve(maxStencilKey);
        stencil.cover.runs.reserve(maxStencilRuns);
    }
}

void dropStencilScratch(StencilCache& cache) {
    if (cache.scratchCr != nullptr) {
        cairo_destroy(cache.scratchCr);
    }
    if (cache.scratch != nullptr) {
        cairo_surface_destroy(cache.scratch);
    }
    cache.scratchCr = nullptr;
    cache.scratch = nullptr;
}

void drawKeptPolygon(StencilCache& cache, cairo_t* cr, bool filled, Rgb fill, const PenStroke& pen,
                     const Point* points, std::int32_t count) {
    const auto emit = [points, count](cairo_t* target) {
        for (std::int32_t i = 0; i < count; ++i) {
            cairo_line_to(target, points[i].x + 0.5, points[i].y + 0.5);
        }
        cairo_close_path(target);
    };
    InkBox box{points[0].x + 0.5, points[0].y + 0.5, points[0].x + 0.5, points[0].y + 0.5};
    for (std::int32_t i = 1; i < count; ++i) {
        box = {std::min(box.left, points[i].x + 0.5), std::min(box.top, points[i].y + 0.5),
               std::max(box.right, points[i].x + 0.5), std::max(box.bottom, points[i].y + 0.5)};
    }
    const auto addPoints = [&cache, points, count] {
        cache.key.push_back(count);
        for (std::int32_t i = 0; i < count; ++i) {
            cache.key.push_back(points[i].x);
            cache.key.push_back(points[i].y);
        }
    };
    if (filled) {
        beginShape(cache, cr, ShapeTag::PolygonFill, 0);
        addPoints();
        drawShape(cache, cr, false, pen, fill, widened(box, 0), emit);
    }
    beginShape(cache, cr, ShapeTag::PolygonOutline, pen.width);
    addPoints();
    drawShape(cache, cr, true, pen, {}, widened(box, pen.width), emit);
}

void drawKeptEllipse(StencilCache& cache, cairo_t* cr, bool filled, Rgb fill, const PenStroke& pen,
                     double left, double top, double right, double bottom) {
    const auto emit = [left, top, right, bottom](cairo_t* target) {
        emitEllipse(target, left, top, right, bottom);
    };
    const InkBox box{left, top, right + 1.0, bottom + 1.0};
    if (filled) {
        beginShape(cache, cr, ShapeTag::EllipseFill, 0);
        cache.key.insert(cache.key.end(), {left, top, right, bottom});
        drawShape(cache, cr, false, pen, fill, widened(box, 0), emit);
    }
    beginShape(cache, cr, ShapeTag::EllipseOutline, pen.width);
    cache.key.insert(cache.key.end(), {left, top, right, bottom});
    drawShape(cache, cr, true, pen, {}, widened(box, pen.width), emit);
}

void drawKeptLines(StencilCache& cache, cairo_t* cr, const PenStroke& pen, const std::array<double, 4>* lines,
                   const InkBox* boxes, std::size_t count) {
    beginShape(cache, cr, ShapeTag::Lines, pen.width);
    cache.key.push_back(static_cast<double>(count));
    InkBox reach = boxes[0];
    for (std::size_t i = 0; i < count; ++i) {
        cache.key.insert(cache.key.end(), lines[i].begin(), lines[i].end());
        reach = {std::min(reach.left, boxes[i].left), std::min(reach.top, boxes[i].top),
                 std::max(reach.right, boxes[i].right), std::max(reach.bottom, boxes[i].bottom)};
    }
    drawShape(cache, cr, true, pen, {}, reach, [lines, count](cairo_t* target) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::array<double, 4>& line = lines[i];
            cairo_move_to(target, line[0] + 0.5, line[1] + 0.5);
            cairo_line_to(target, line[2] + 0.5, line[3] + 0.5);
        }
    });
}

}  // namespace talvorn
