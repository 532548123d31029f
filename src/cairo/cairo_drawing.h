#pragma once

#include <cairo.h>

#include <cstdint>
#include <numbers>

#include "platform/drawing_surface.h"

namespace talvorn {

// How the surface and its stencils alike set colours and pens and trace
// ellipses on a cairo context.

inline void setColour(cairo_t* cr, Rgb colour) {
    cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

// A pen as it strokes: width at least one pixel.
struct PenStroke {
    std::int32_t width = 1;
    Rgb colour{};
};

// Pens wider than one pixel have round ends and joins.
inline void setPen(cairo_t* cr, const PenStroke& pen) {
    setColour(cr, pen.colour);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_cap(cr, pen.width > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, pen.width > 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
}

// The ellipse in the box, from pixel centre to pixel centre, as a closed
// path of its own.
inline void emitEllipse(cairo_t* cr, double left, double top, double right, double bottom) {
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, (left + right) * 0.5 + 0.5, (top + bottom) * 0.5 + 0.5);
    cairo_scale(cr, (right - left) * 0.5, (bottom - top) * 0.5);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
    cairo_restore(cr);
    cairo_close_path(cr);
}

}  // namespace talvorn
