#include "cairo/cairo_surface.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_TRUETYPE_TABLES_H
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "cairo/font_matching.h"
#include "surfaces/utf8_text.h"

namespace talvorn {

namespace {

// Coordinates beyond this band are clipped away before cairo, whose 24.8
// fixed-point paths would wrap around far below the int32 range.
constexpr double guardPx = 16384.0;

constexpr std::int32_t maxBitmapSide = 4096;

enum class Kind { None, Font, Pen, Brush, Bitmap, MemoryDC, WindowDC };

struct Object {
    Kind kind = Kind::None;
    // Font
    cairo_scaled_font_t* font = nullptr;
    double ascent = 0.0;
    double cellHeight = 0.0;
    std::string file;
    std::string family;
    // Pen and brush
    std::int32_t width = 0;
    Rgb colour{};
    bool hollow = false;
    // Bitmap
    cairo_surface_t* image = nullptr;
    cairo_t* cr = nullptr;
    // Contexts: what is selected, text state; window contexts name their window
    Handle pen = 0;
    Handle brush = 0;
    Handle selectedFont = 0;
    Handle bitmap = 0;
    Rgb textColour{};
    bool transparent = false;
    Handle window = 0;
};

struct Window {
    Handle window = 0;
    Handle dc = 0;
    cairo_surface_t* image = nullptr;
};

struct DPoint {
    double x;
    double y;
};

void setColour(cairo_t* cr, Rgb colour) {
    cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

cairo_surface_t* makeImage(std::int32_t width, std::int32_t height, Rgb fill) {
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return nullptr;
    }
    cairo_t* cr = cairo_create(image);
    setColour(cr, fill);
    cairo_paint(cr);
    cairo_destroy(cr);
    return image;
}

PixelView viewOf(cairo_surface_t* image) {
    if (image == nullptr) {
        return {};
    }
    cairo_surface_flush(image);
    PixelView view;
    view.pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
    view.width = cairo_image_surface_get_width(image);
    view.height = cairo_image_surface_get_height(image);
    view.stride = cairo_image_surface_get_stride(image) / 4;
    return view;
}

bool outsideGuard(double value) { return value < -guardPx || value > guardPx; }

// Sutherland-Hodgman against one side of the guard square.
template <typename Inside, typename Cross>
void clipSide(const std::vector<DPoint>& in, std::vector<DPoint>& out, Inside inside, Cross cross) {
    out.clear();
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const DPoint& a = in[i];
        const DPoint& b = in[(i + 1) % n];
        const bool aIn = inside(a);
        const bool bIn = inside(b);
        if (aIn) {
            out.push_back(a);
        }
        if (aIn != bIn) {
            out.push_back(cross(a, b));
        }
    }
}

// The ellipse in the box, from pixel centre to pixel centre, as a closed
// path of its own.
void emitEllipse(cairo_t* cr, double left, double top, double right, double bottom) {
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, (left + right) * 0.5 + 0.5, (top + bottom) * 0.5 + 0.5);
    cairo_scale(cr, (right - left) * 0.5, (bottom - top) * 0.5);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
    cairo_restore(cr);
    cairo_close_path(cr);
}

// Result in ring; both buffers are kept by the surface between calls.
void clipPolygon(const Point* points, std::int32_t count, std::vector<DPoint>& ring,
                 std::vector<DPoint>& next) {
    ring.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        ring.push_back({static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
    }
    const auto atX = [](const DPoint& a, const DPoint& b, double x) {
        return DPoint{x, a.y + (b.y - a.y) * ((x - a.x) / (b.x - a.x))};
    };
    const auto atY = [](const DPoint& a, const DPoint& b, double y) {
        return DPoint{a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)), y};
    };
    clipSide(
        ring, next, [](const DPoint& p) { return p.x >= -guardPx; },
        [&](const DPoint& a, const DPoint& b) { return atX(a, b, -guardPx); });
    clipSide(
        next, ring, [](const DPoint& p) { return p.x <= guardPx; },
        [&](const DPoint& a, const DPoint& b) { return atX(a, b, guardPx); });
    clipSide(
        ring, next, [](const DPoint& p) { return p.y >= -guardPx; },
        [&](const DPoint& a, const DPoint& b) { return atY(a, b, -guardPx); });
    clipSide(
        next, ring, [](const DPoint& p) { return p.y <= guardPx; },
        [&](const DPoint& a, const DPoint& b) { return atY(a, b, guardPx); });
}

// Liang-Barsky against the guard square; false when nothing is left.
bool clipLine(DPoint& a, DPoint& b) {
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const std::array<double, 4> p{-dx, dx, -dy, dy};
    const std::array<double, 4> q{a.x + guardPx, guardPx - a.x, a.y + guardPx, guardPx - a.y};
    for (std::size_t i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            return false;
        }
    }
    const DPoint start = a;
    a = {start.x + t0 * dx, start.y + t0 * dy};
    b = {start.x + t1 * dx, start.y + t1 * dy};
    return true;
}

// UTF-16 to UTF-8 into a fixed buffer; the instrument's texts are short.
void toUtf8(const char16_t* text, std::array<char, 256>& out) {
    std::size_t used = 0;
    for (const char16_t* unit = text; *unit != u'\0'; ++unit) {
        std::array<char, 3> bytes{};
        const std::size_t n = utf8ForUnit(*unit, bytes);
        if (used + n + 1 > out.size()) {
            break;
        }
        for (std::size_t i = 0; i < n; ++i) {
            out[used++] = bytes[i];
        }
    }
    out[used] = '\0';
}

bool hasFamily(FcPattern* pattern, const char* family) {
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (strcasecmp(reinterpret_cast<const char*>(value), family) == 0) {
            return true;
        }
    }
    return false;
}

// Weights as the handheld gives them (0: normal), on fontconfig's scale.
int fontconfigWeight(std::int32_t weight) {
    return FcWeightFromOpenType(std::clamp(weight == 0 ? 400 : weight, 1, 1000));
}

struct CellMetrics {
    double cellPerEm = 1.0;
    double ascentPerCell = 0.8;
};

// Prefers the OS/2 Windows ascent and descent (what the cell height means on
// the handheld), then the horizontal header; FreeType's own choice may be the
// typographic values, which are smaller for Tahoma.
CellMetrics cellMetrics(cairo_font_face_t* face) {
    CellMetrics metrics;
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_scaled_font_t* probe = cairo_scaled_font_create(face, &identity, &identity, options);
    cairo_font_options_destroy(options);
    FT_Face ft = cairo_ft_scaled_font_lock_face(probe);
    if (ft != nullptr && ft->units_per_EM > 0) {
        double ascent = ft->ascender;
        double descent = -static_cast<double>(ft->descender);
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
        if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
            ascent = os2->usWinAscent;
            descent = os2->usWinDescent;
        } else if (const auto* hhea =
                       static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA))) {
            ascent = hhea->Ascender;
            descent = -static_cast<double>(hhea->Descender);
        }
        if (ascent + descent > 0.0) {
            metrics.cellPerEm = (ascent + descent) / ft->units_per_EM;
            metrics.ascentPerCell = ascent / (ascent + descent);
        }
    }
    if (ft != nullptr) {
        cairo_ft_scaled_font_unlock_face(probe);
    }
    cairo_scaled_font_destroy(probe);
    return metrics;
}

}  // namespace

namespace {

// A row of covered pixels; images are at most 4096 pixels a side.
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

// A text as shaped in one font, its glyphs placed from the origin.
struct ShapedText {
    Handle font = 0;
    std::string utf8;
    std::vector<cairo_glyph_t> glyphs;
    double advance = 0.0;
    std::uint64_t lastUse = 0;  // 0: the slot is free
    // The pixels cairo covers for these glyphs from a whole-pixel origin, when
    // each is covered fully or not at all (monochrome glyphs at whole-pixel
    // positions). Then the surface sets them itself: cairo makes a source
    // image for every text it shows in a colour, two mallocs a text.
    bool masked = false;
    Coverage cover;  // from the origin, the pen's start on the baseline
};

// The instrument draws about a dozen texts a frame, a few of them changing
// each second; this many keeps every one of them between frames.
constexpr std::size_t shapedTextSlots = 64;
constexpr std::size_t maxGlyphs = 256;  // a text is at most 255 UTF-8 bytes
constexpr std::size_t maxPendingLines = 32;
// Most of a frame's lines, outlines and fills are the same from one frame to
// the next (the aircraft symbol, the scales, all of them while the attitude
// holds still); a drawing seen again lately is kept as a stencil.
constexpr std::size_t stencilSlots = 48;
constexpr std::size_t recentShapes = 64;
// Each stencil's room, made at start so that keeping a drawing allocates
// nothing; a drawing that needs more is left to cairo. An outline around the
// whole 240 x 300 picture takes 600 runs.
constexpr std::size_t maxStencilRuns = 768;
constexpr std::size_t maxStencilKey = 256;

// What a shape is, for the stencils: a tag, the pen width (0 for fills), the
// target's size, then the coordinates cairo gets.
enum class ShapeTag { PolygonFill = 1, PolygonOutline, EllipseFill, EllipseOutline, Lines };

// A drawing cairo made before: its coverage over the target, or, when a
// pixel was partly covered, a note to leave the drawing to cairo.
struct Stencil {
    std::uint64_t hash = 0;
    std::vector<double> key;
    bool byCairo = false;
    Coverage cover;
    std::uint64_t lastUse = 0;  // 0: the slot is free
};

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

struct Box {
    double left, top, right, bottom;
};

// Where a shape's ink may reach: its points' box, widened for a pen of
// that width (0 for a fill) by more than a miter of one-pixel lines reaches.
Box widened(const Box& box, std::int32_t penWidth) {
    const double reach = 6.0 * penWidth + 2.0;
    return {box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
}

bool meet(const Box& a, const Box& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

bool whole(double value) { return std::floor(value) == value && std::abs(value) < guardPx; }

// Reads the coverage an alpha image holds within region into out, from
// origin. False when a pixel is partly covered, or ink touches a side of the
// region that is not a side of bounds (it may go on beyond), or there are
// more than maxRuns runs.
bool readCoverage(const unsigned char* data, std::int32_t stride, PixelBox region, PixelBox bounds,
                  std::int32_t originX, std::int32_t originY, std::size_t maxRuns, Coverage& out) {
    out.runs.clear();
    for (std::int32_t y = region.top; y < region.bottom; ++y) {
        const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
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

// Shows the glyphs once into an alpha image and keeps what they cover; the
// text stays unmasked (drawn by cairo) when a pixel is partly covered or ink
// reaches the image's edge.
void buildMask(ShapedText& text, cairo_scaled_font_t* font, double cellHeight) {
    text.masked = false;
    const std::size_t count = text.glyphs.size();
    for (const cairo_glyph_t& glyph : text.glyphs) {
        if (!whole(glyph.x) || !whole(glyph.y)) {
            return;
        }
    }
    if (count == 0 || !(text.advance >= 0.0) || text.advance > maxBitmapSide || !(cellHeight > 0.0) ||
        cellHeight > 512.0) {
        return;
    }
    // Room for ink a cell beyond the advance on either side and above and
    // below the cell.
    const std::int32_t pad = static_cast<std::int32_t>(std::ceil(cellHeight)) + 4;
    const std::int32_t width = static_cast<std::int32_t>(std::ceil(text.advance)) + 2 * pad;
    const std::int32_t height = 3 * pad;
    const std::int32_t originX = pad;
    const std::int32_t originY = 2 * pad;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(image);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_scaled_font(cr, font);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    std::vector<cairo_glyph_t> placed(text.glyphs);
    for (cairo_glyph_t& glyph : placed) {
        glyph.x += originX;
        glyph.y += originY;
    }
    cairo_show_glyphs(cr, placed.data(), static_cast<int>(count));
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    // Bounds beyond the image on every side: ink at any edge may be cut off.
    text.masked = drawn && data != nullptr &&
                  readCoverage(data, cairo_image_surface_get_stride(image), {0, 0, width, height},
                               {-1, -1, width + 1, height + 1}, originX, originY, SIZE_MAX, text.cover);
    cairo_surface_destroy(image);
}

// Sets the covered pixels, the coverage's origin at (originX, originY), to
// colour inside clip and the ARGB32 image: what cairo draws in an opaque
// colour over them.
void paintCoverage(cairo_surface_t* image, const Coverage& cover, std::int32_t originX, std::int32_t originY,
                   PixelBox clip, Rgb colour) {
    if (cover.runs.empty()) {
        return;
    }
    const std::int32_t left = std::max(clip.left, 0);
    const std::int32_t top = std::max(clip.top, 0);
    const std::int32_t right = std::min(clip.right, cairo_image_surface_get_width(image));
    const std::int32_t bottom = std::min(clip.bottom, cairo_image_surface_get_height(image));
    if (left >= right || top >= bottom) {
        return;
    }
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const std::int32_t stride = cairo_image_surface_get_stride(image);
    const std::uint32_t pixel = 0xFF000000u | static_cast<std::uint32_t>(colour.red) << 16 |
                                static_cast<std::uint32_t>(colour.green) << 8 | colour.blue;
    for (const CoverRun& run : cover.runs) {
        const std::int32_t y = originY + run.y;
        const std::int32_t from = std::max(left, originX + run.x);
        const std::int32_t to = std::min(right, originX + run.x + run.length);
        if (y < top || y >= bottom || from >= to) {
            continue;
        }
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        std::fill(row + from, row + to, pixel);
    }
    cairo_surface_mark_dirty_rectangle(image, left, top, right - left, bottom - top);
}

bool argb32(cairo_t* cr) {
    return cairo_image_surface_get_format(cairo_get_target(cr)) == CAIRO_FORMAT_ARGB32;
}

}  // namespace

struct CairoSurface::State {
    FcConfig* fonts = nullptr;
    bool batched = true;
    std::array<ShapedText, shapedTextSlots> shaped;
    std::uint64_t shapeClock = 0;
    std::array<cairo_glyph_t, maxGlyphs> placed{};
    // Lines stroked together: drawn into pendingCr's path with pendingPen, not
    // yet stroked. Any other operation strokes them first.
    // Only lines that cannot change each other's pixels share a stroke: all
    // level or upright (cairo strokes those as boxes), or all slanted with
    // boxes, widened by the pen, that do not meet.
    cairo_t* pendingCr = nullptr;
    Handle pendingPen = 0;
    bool pendingUpright = false;
    std::array<Box, maxPendingLines> pendingBoxes{};
    std::array<std::array<double, 4>, maxPendingLines> pendingLines{};  // from x, y, to x, y
    std::size_t pendingCount = 0;
    std::array<Stencil, stencilSlots> stencils;
    std::uint64_t stencilClock = 0;
    std::array<std::uint64_t, recentShapes> recent{};  // hashes of shapes drawn lately
    std::size_t recentNext = 0;
    std::vector<double> shapeKey;
    // Where stencils are drawn: an alpha image the size of the last target.
    cairo_surface_t* scratch = nullptr;
    cairo_t* scratchCr = nullptr;
    std::vector<Object> objects;  // handle h is objects[h - 1]
    std::vector<Window> windows;
    Handle hollowBrush = 0;
    std::vector<DPoint> clipped;
    std::vector<DPoint> clipScratch;

    Object* get(Handle handle, Kind kind) {
        if (handle == 0 || handle > objects.size() || objects[handle - 1].kind != kind) {
            return nullptr;
        }
        return &objects[handle - 1];
    }
    const Object* get(Handle handle, Kind kind) const {
        if (handle == 0 || handle > objects.size() || objects[handle - 1].kind != kind) {
            return nullptr;
        }
        return &objects[handle - 1];
    }
    Handle add(Object object) {
        objects.push_back(std::move(object));
        return static_cast<Handle>(objects.size());
    }
    Window* window(Handle window) {
        for (Window& w : windows) {
            if (w.window == window) {
                return &w;
            }
        }
        return nullptr;
    }
    const Window* window(Handle window) const {
        for (const Window& w : windows) {
            if (w.window == window) {
                return &w;
            }
        }
        return nullptr;
    }
    // The drawing target of a memory context, or nullptr.
    cairo_t* target(Handle dc) {
        Object* context = get(dc, Kind::MemoryDC);
        if (context == nullptr) {
            return nullptr;
        }
        Object* bitmap = get(context->bitmap, Kind::Bitmap);
        return bitmap != nullptr ? bitmap->cr : nullptr;
    }
    // The current pen set on cr; GDI's default is a black one-pixel pen.
    void usePen(cairo_t* cr, const Object& context) { usePen(cr, context.pen); }
    void usePen(cairo_t* cr, Handle penHandle) {
        const Object* pen = get(penHandle, Kind::Pen);
        const std::int32_t width = pen != nullptr ? std::max(pen->width, 1) : 1;
        setColour(cr, pen != nullptr ? pen->colour : Rgb{0, 0, 0});
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, width > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_SQUARE);
        cairo_set_line_join(cr, width > 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    }
    // Whether a line from a to b may join the pending stroke on cr with pen.
    bool joinsPending(cairo_t* cr, Handle pen, const DPoint& a, const DPoint& b, const Box& box) const {
        const bool upright = a.x == b.x || a.y == b.y;
        if (pendingCr != cr || pendingPen != pen || pendingUpright != upright ||
            pendingCount == maxPendingLines) {
            return false;
        }
        if (upright) {
            return true;
        }
        for (std::size_t i = 0; i < pendingCount; ++i) {
            if (meet(pendingBoxes[i], box)) {
                return false;
            }
        }
        return true;
    }
    void strokePendingLines() {
        if (pendingCr == nullptr) {
            return;
        }
        cairo_t* cr = pendingCr;
        const std::size_t count = pendingCount;
        pendingCr = nullptr;
        pendingCount = 0;
        beginShape(cr, ShapeTag::Lines, penWidth(pendingPen));
        shapeKey.push_back(static_cast<double>(count));
        Box reach = pendingBoxes[0];
        for (std::size_t i = 0; i < count; ++i) {
            shapeKey.insert(shapeKey.end(), pendingLines[i].begin(), pendingLines[i].end());
            reach = {std::min(reach.left, pendingBoxes[i].left), std::min(reach.top, pendingBoxes[i].top),
                     std::max(reach.right, pendingBoxes[i].right),
                     std::max(reach.bottom, pendingBoxes[i].bottom)};
        }
        // Each line its own sub-path, so ends stay ends and nothing is joined.
        drawShape(cr, true, pendingPen, {}, reach, [this, count](cairo_t* target) {
            for (std::size_t i = 0; i < count; ++i) {
                const std::array<double, 4>& line = pendingLines[i];
                cairo_move_to(target, line[0] + 0.5, line[1] + 0.5);
                cairo_line_to(target, line[2] + 0.5, line[3] + 0.5);
            }
        });
    }
    std::int32_t penWidth(Handle penHandle) const {
        const Object* pen = get(penHandle, Kind::Pen);
        return pen != nullptr ? std::max(pen->width, 1) : 1;
    }
    // Starts the key of a shape drawn on cr; its coordinates follow.
    void beginShape(cairo_t* cr, ShapeTag tag, std::int32_t width) {
        cairo_surface_t* image = cairo_get_target(cr);
        shapeKey.clear();
        shapeKey.push_back(static_cast<double>(tag));
        shapeKey.push_back(width);
        shapeKey.push_back(cairo_image_surface_get_width(image));
        shapeKey.push_back(cairo_image_surface_get_height(image));
    }
    // Strokes with pen (outline) or fills in colour the path emit makes on a
    // context, the shape named by shapeKey, its ink inside reach: from its
    // stencil when one is kept, into a new stencil when the shape was drawn
    // lately, else by cairo on the target straight.
    template <typename Emit>
    void drawShape(cairo_t* cr, bool outline, Handle pen, Rgb colour, const Box& reach, const Emit& emit) {
        if (!argb32(cr) || shapeKey.size() > maxStencilKey) {
            drawByCairo(cr, outline, pen, colour, emit);
            return;
        }
        cairo_surface_t* image = cairo_get_target(cr);
        if (outline) {
            const Object* penObject = get(pen, Kind::Pen);
            colour = penObject != nullptr ? penObject->colour : Rgb{0, 0, 0};
        }
        const std::uint64_t hash = hashOf(shapeKey);
        ++stencilClock;
        Stencil* oldest = &stencils[0];
        for (Stencil& stencil : stencils) {
            if (stencil.lastUse != 0 && stencil.hash == hash && stencil.key == shapeKey) {
                stencil.lastUse = stencilClock;
                paintStencil(cr, stencil, outline, pen, colour, emit);
                return;
            }
            if (stencil.lastUse < oldest->lastUse) {
                oldest = &stencil;
            }
        }
        if (std::find(recent.begin(), recent.end(), hash) == recent.end()) {
            recent[recentNext] = hash;
            recentNext = (recentNext + 1) % recent.size();
            drawByCairo(cr, outline, pen, colour, emit);
            return;
        }
        oldest->hash = hash;
        oldest->key.assign(shapeKey.begin(), shapeKey.end());
        oldest->lastUse = stencilClock;
        oldest->byCairo = !drawStencil(image, outline, pen, reach, emit, oldest->cover);
        paintStencil(cr, *oldest, outline, pen, colour, emit);
    }
    template <typename Emit>
    void paintStencil(cairo_t* cr, const Stencil& stencil, bool outline, Handle pen, Rgb colour,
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
    template <typename Emit>
    void drawByCairo(cairo_t* cr, bool outline, Handle pen, Rgb colour, const Emit& emit) {
        cairo_new_path(cr);
        emit(cr);
        if (outline) {
            usePen(cr, pen);
            cairo_stroke(cr);
        } else {
            setColour(cr, colour);
            cairo_fill(cr);
        }
    }
    // Draws the shape into the scratch image and reads what it covers; false
    // when a pixel is partly covered or ink leaves reach.
    template <typename Emit>
    bool drawStencil(cairo_surface_t* image, bool outline, Handle pen, const Box& reach, const Emit& emit,
                     Coverage& out) {
        const std::int32_t width = cairo_image_surface_get_width(image);
        const std::int32_t height = cairo_image_surface_get_height(image);
        if (!scratchFor(width, height)) {
            return false;
        }
        const auto side = [](double value, std::int32_t limit) {
            return static_cast<std::int32_t>(std::clamp(value, 0.0, static_cast<double>(limit)));
        };
        const PixelBox region{side(std::floor(reach.left), width), side(std::floor(reach.top), height),
                              side(std::ceil(reach.right) + 1.0, width),
                              side(std::ceil(reach.bottom) + 1.0, height)};
        if (region.left >= region.right || region.top >= region.bottom) {
            return false;
        }
        cairo_surface_flush(scratch);
        unsigned char* data = cairo_image_surface_get_data(scratch);
        const std::int32_t stride = cairo_image_surface_get_stride(scratch);
        cairo_new_path(scratchCr);
        emit(scratchCr);
        if (outline) {
            usePen(scratchCr, pen);
            cairo_stroke(scratchCr);
        } else {
            cairo_set_source_rgb(scratchCr, 1.0, 1.0, 1.0);
            cairo_fill(scratchCr);
        }
        cairo_surface_flush(scratch);
        const bool read =
            cairo_status(scratchCr) == CAIRO_STATUS_SUCCESS &&
            readCoverage(data, stride, region, {0, 0, width, height}, 0, 0, maxStencilRuns, out);
        // Back to clear for the next: the region, or all when ink left it.
        const PixelBox cleared = read ? region : PixelBox{0, 0, width, height};
        for (std::int32_t y = cleared.top; y < cleared.bottom; ++y) {
            std::memset(data + static_cast<std::ptrdiff_t>(y) * stride + cleared.left, 0,
                        static_cast<std::size_t>(cleared.right - cleared.left));
        }
        cairo_surface_mark_dirty_rectangle(scratch, cleared.left, cleared.top, cleared.right - cleared.left,
                                           cleared.bottom - cleared.top);
        return read;
    }
    bool scratchFor(std::int32_t width, std::int32_t height) {
        if (scratch != nullptr && cairo_image_surface_get_width(scratch) == width &&
            cairo_image_surface_get_height(scratch) == height) {
            return true;
        }
        dropScratch();
        scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
        scratchCr = cairo_create(scratch);
        if (cairo_status(scratchCr) != CAIRO_STATUS_SUCCESS) {
            dropScratch();
            return false;
        }
        // As the bitmaps' contexts draw.
        cairo_set_antialias(scratchCr, CAIRO_ANTIALIAS_NONE);
        cairo_set_fill_rule(scratchCr, CAIRO_FILL_RULE_EVEN_ODD);
        return true;
    }
    void dropScratch() {
        if (scratchCr != nullptr) {
            cairo_destroy(scratchCr);
        }
        if (scratch != nullptr) {
            cairo_surface_destroy(scratch);
        }
        scratchCr = nullptr;
        scratch = nullptr;
    }
    // The text shaped in font, from the cache or shaped now into the least
    // recently used slot; nullptr when cairo cannot shape it.
    const ShapedText* shape(Handle fontHandle, cairo_scaled_font_t* font, double cellHeight, const char* utf8,
                            std::size_t length) {
        ++shapeClock;
        ShapedText* oldest = &shaped[0];
        for (ShapedText& entry : shaped) {
            if (entry.lastUse != 0 && entry.font == fontHandle && entry.utf8.size() == length &&
                std::memcmp(entry.utf8.data(), utf8, length) == 0) {
                entry.lastUse = shapeClock;
                return &entry;
            }
            if (entry.lastUse < oldest->lastUse) {
                oldest = &entry;
            }
        }
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        if (cairo_scaled_font_text_to_glyphs(font, 0.0, 0.0, utf8, static_cast<int>(length), &glyphs, &count,
                                             nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
            cairo_glyph_free(glyphs);
            return nullptr;
        }
        const std::size_t kept = std::min(static_cast<std::size_t>(std::max(count, 0)), maxGlyphs);
        cairo_text_extents_t extents;
        cairo_scaled_font_glyph_extents(font, glyphs, static_cast<int>(kept), &extents);
        oldest->font = fontHandle;
        oldest->utf8.assign(utf8, length);
        oldest->glyphs.assign(glyphs, glyphs + kept);
        oldest->advance = extents.x_advance;
        oldest->lastUse = shapeClock;
        cairo_glyph_free(glyphs);
        buildMask(*oldest, font, cellHeight);
        return oldest;
    }
    // The polygon filled with the context's brush (default white) and
    // outlined with its pen, points inside the guard band.
    void drawPolygon(cairo_t* cr, const Object& context, const Point* points, std::int32_t count) {
        const auto emit = [points, count](cairo_t* target) {
            for (std::int32_t i = 0; i < count; ++i) {
                cairo_line_to(target, points[i].x + 0.5, points[i].y + 0.5);
            }
            cairo_close_path(target);
        };
        Box box{points[0].x + 0.5, points[0].y + 0.5, points[0].x + 0.5, points[0].y + 0.5};
        for (std::int32_t i = 1; i < count; ++i) {
            box = {std::min(box.left, points[i].x + 0.5), std::min(box.top, points[i].y + 0.5),
                   std::max(box.right, points[i].x + 0.5), std::max(box.bottom, points[i].y + 0.5)};
        }
        const auto addPoints = [this, points, count] {
            shapeKey.push_back(count);
            for (std::int32_t i = 0; i < count; ++i) {
                shapeKey.push_back(points[i].x);
                shapeKey.push_back(points[i].y);
            }
        };
        const Object* brush = get(context.brush, Kind::Brush);
        if (brush == nullptr || !brush->hollow) {
            beginShape(cr, ShapeTag::PolygonFill, 0);
            addPoints();
            drawShape(cr, false, 0, brush != nullptr ? brush->colour : Rgb{255, 255, 255}, widened(box, 0),
                      emit);
        }
        const std::int32_t width = penWidth(context.pen);
        beginShape(cr, ShapeTag::PolygonOutline, width);
        addPoints();
        drawShape(cr, true, context.pen, {}, widened(box, width), emit);
    }
    void drawEllipse(cairo_t* cr, const Object& context, double left, double top, double right,
                     double bottom) {
        const auto emit = [left, top, right, bottom](cairo_t* target) {
            emitEllipse(target, left, top, right, bottom);
        };
        const Box box{left, top, right + 1.0, bottom + 1.0};
        const Object* brush = get(context.brush, Kind::Brush);
        if (brush == nullptr || !brush->hollow) {
            beginShape(cr, ShapeTag::EllipseFill, 0);
            shapeKey.insert(shapeKey.end(), {left, top, right, bottom});
            drawShape(cr, false, 0, brush != nullptr ? brush->colour : Rgb{255, 255, 255}, widened(box, 0),
                      emit);
        }
        const std::int32_t width = penWidth(context.pen);
        beginShape(cr, ShapeTag::EllipseOutline, width);
        shapeKey.insert(shapeKey.end(), {left, top, right, bottom});
        drawShape(cr, true, context.pen, {}, widened(box, width), emit);
    }
    // Fills the current path with the current brush (default white), keeping it.
    void fillWithBrush(cairo_t* cr, const Object& context) {
        const Object* brush = get(context.brush, Kind::Brush);
        if (brush != nullptr && brush->hollow) {
            return;
        }
        setColour(cr, brush != nullptr ? brush->colour : Rgb{255, 255, 255});
        cairo_fill_preserve(cr);
    }
};

Rgb pixelAt(const PixelView& view, std::int32_t x, std::int32_t y) {
    if (view.pixels == nullptr || x < 0 || y < 0 || x >= view.width || y >= view.height) {
        return {};
    }
    const std::uint32_t pixel =
        view.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(view.stride) +
                    static_cast<std::size_t>(x)];
    return {static_cast<std::uint8_t>((pixel >> 16) & 0xFF), static_cast<std::uint8_t>((pixel >> 8) & 0xFF),
            static_cast<std::uint8_t>(pixel & 0xFF)};
}

CairoSurface::CairoSurface() : CairoSurface(CairoSurfaceOptions{}) {}

CairoSurface::CairoSurface(const CairoSurfaceOptions& options) : state_(std::make_unique<State>()) {
    state_->batched = options.batched;
    state_->shapeKey.reserve(maxStencilKey);
    for (Stencil& stencil : state_->stencils) {
        stencil.key.reserve(maxStencilKey);
        stencil.cover.runs.reserve(maxStencilRuns);
    }
    state_->fonts = loadFontConfig(options.tahomaDir);
}

CairoSurface::~CairoSurface() {
    state_->dropScratch();
    for (Object& object : state_->objects) {
        if (object.font != nullptr) {
            cairo_scaled_font_destroy(object.font);
        }
        if (object.cr != nullptr) {
            cairo_destroy(object.cr);
        }
        if (object.image != nullptr) {
            cairo_surface_destroy(object.image);
        }
    }
    for (Window& window : state_->windows) {
        cairo_surface_destroy(window.image);
    }
    if (state_->fonts != nullptr) {
        FcConfigDestroy(state_->fonts);
    }
}

bool CairoSurface::attachWindow(Handle window, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || width > maxBitmapSide || height > maxBitmapSide) {
        return false;
    }
    cairo_surface_t* image = makeImage(width, height, {255, 255, 255});
    if (image == nullptr) {
        return false;
    }
    if (Window* existing = state_->window(window)) {
        cairo_surface_destroy(existing->image);
        existing->image = image;
        return true;
    }
    Object context;
    context.kind = Kind::WindowDC;
    context.window = window;
    const Handle dc = state_->add(context);
    state_->windows.push_back({window, dc, image});
    return true;
}

PixelView CairoSurface::windowPixels(Handle window) const {
    const Window* w = state_->window(window);
    return w != nullptr ? viewOf(w->image) : PixelView{};
}

bool CairoSurface::saveWindowPng(Handle window, const char* path) const {
    const Window* w = state_->window(window);
    return w != nullptr && cairo_surface_write_to_png(w->image, path) == CAIRO_STATUS_SUCCESS;
}

PixelView CairoSurface::bitmapPixels(Handle bitmap) const {
    state_->strokePendingLines();
    const Object* object = state_->get(bitmap, Kind::Bitmap);
    return object != nullptr ? viewOf(object->image) : PixelView{};
}

bool CairoSurface::saveBitmapPng(Handle bitmap, const char* path) const {
    state_->strokePendingLines();
    const Object* object = state_->get(bitmap, Kind::Bitmap);
    return object != nullptr && cairo_surface_write_to_png(object->image, path) == CAIRO_STATUS_SUCCESS;
}

const char* CairoSurface::fontFile(Handle font) const {
    const Object* object = state_->get(font, Kind::Font);
    return object != nullptr ? object->file.c_str() : "";
}

const char* CairoSurface::fontFamily(Handle font) const {
    const Object* object = state_->get(font, Kind::Font);
    return object != nullptr ? object->family.c_str() : "";
}

Handle CairoSurface::createFont(const FontSpec& spec) {
    if (state_->fonts == nullptr || spec.height == 0) {
        return 0;
    }
    const char* face = spec.faceName != nullptr && spec.faceName[0] != '\0' ? spec.faceName : "Tahoma";
    FcPattern* match = matchFont(state_->fonts, face, fontconfigWeight(spec.weight));
    if (match == nullptr || !hasFamily(match, face)) {
        if (match != nullptr) {
            FcPatternDestroy(match);
        }
        match = matchFont(state_->fonts, "DejaVu Sans", fontconfigWeight(spec.weight));
    }
    if (match == nullptr) {
        return 0;
    }
    Object font;
    font.kind = Kind::Font;
    FcChar8* text = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &text) == FcResultMatch) {
        font.file = reinterpret_cast<const char*>(text);
    }
    if (FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch) {
        font.family = reinterpret_cast<const char*>(text);
    }
    cairo_font_face_t* fontFace = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);

    // The height is the character cell, not the em: the face's Windows ascent
    // plus descent, as the handheld's font engine measures it.
    const CellMetrics metrics = cellMetrics(fontFace);
    const double cell = std::abs(static_cast<double>(spec.height));
    const double em = cell / metrics.cellPerEm;
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_matrix_t size;
    cairo_matrix_init_scale(&size, em, em);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    font.font = cairo_scaled_font_create(fontFace, &size, &identity, options);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(fontFace);
    if (cairo_scaled_font_status(font.font) != CAIRO_STATUS_SUCCESS) {
        cairo_scaled_font_destroy(font.font);
        return 0;
    }
    font.ascent = std::round(cell * metrics.ascentPerCell);
    font.cellHeight = cell;
    return state_->add(std::move(font));
}

Handle CairoSurface::getDC(Handle window) {
    if (state_->window(window) == nullptr && !attachWindow(window, backBufferWidth, backBufferHeight)) {
        return 0;
    }
    return state_->window(window)->dc;
}

void CairoSurface::releaseDC(Handle, Handle) {}

Handle CairoSurface::createCompatibleBitmap(Handle, std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || width > maxBitmapSide || height > maxBitmapSide) {
        return 0;
    }
    Object bitmap;
    bitmap.kind = Kind::Bitmap;
    bitmap.image = makeImage(width, height, {0, 0, 0});
    if (bitmap.image == nullptr) {
        return 0;
    }
    bitmap.cr = cairo_create(bitmap.image);
    cairo_set_antialias(bitmap.cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(bitmap.cr, CAIRO_FILL_RULE_EVEN_ODD);
    return state_->add(std::move(bitmap));
}

Handle CairoSurface::createCompatibleDC() {
    Object context;
    context.kind = Kind::MemoryDC;
    context.textColour = {0, 0, 0};
    return state_->add(context);
}

Handle CairoSurface::createPen(std::int32_t width, Rgb colour) {
    Object pen;
    pen.kind = Kind::Pen;
    pen.width = std::clamp(width, 0, 64);
    pen.colour = colour;
    return state_->add(pen);
}

Handle CairoSurface::createSolidBrush(Rgb colour) {
    Object brush;
    brush.kind = Kind::Brush;
    brush.colour = colour;
    return state_->add(brush);
}

Handle CairoSurface::stockHollowBrush() {
    if (state_->hollowBrush == 0) {
        Object brush;
        brush.kind = Kind::Brush;
        brush.hollow = true;
        state_->hollowBrush = state_->add(brush);
    }
    return state_->hollowBrush;
}

void CairoSurface::selectObject(Handle dc, Handle object) {
    state_->strokePendingLines();
    Object* context = state_->get(dc, Kind::MemoryDC);
    if (context == nullptr || object == 0 || object > state_->objects.size()) {
        return;
    }
    switch (state_->objects[object - 1].kind) {
        case Kind::Pen:
            context->pen = object;
            break;
        case Kind::Brush:
            context->brush = object;
            break;
        case Kind::Font:
            context->selectedFont = object;
            break;
        case Kind::Bitmap:
            context->bitmap = object;
            break;
        default:
            break;
    }
}

void CairoSurface::polygon(Handle dc, const Point* points, std::int32_t count) {
    state_->strokePendingLines();
    cairo_t* cr = state_->target(dc);
    if (cr == nullptr || points == nullptr || count < 2) {
        return;
    }
    bool needsClip = false;
    for (std::int32_t i = 0; i < count; ++i) {
        needsClip = needsClip || outsideGuard(points[i].x) || outsideGuard(points[i].y);
    }
    if (state_->batched && !needsClip) {
        state_->drawPolygon(cr, *state_->get(dc, Kind::MemoryDC), points, count);
        return;
    }
    cairo_new_path(cr);
    if (needsClip) {
        clipPolygon(points, count, state_->clipped, state_->clipScratch);
        if (state_->clipped.size() < 2) {
            return;
        }
        for (const DPoint& p : state_->clipped) {
            cairo_line_to(cr, p.x + 0.5, p.y + 0.5);
        }
    } else {
        for (std::int32_t i = 0; i < count; ++i) {
            cairo_line_to(cr, points[i].x + 0.5, points[i].y + 0.5);
        }
    }
    cairo_close_path(cr);
    const Object& context = *state_->get(dc, Kind::MemoryDC);
    state_->fillWithBrush(cr, context);
    state_->usePen(cr, context);
    cairo_stroke(cr);
}

void CairoSurface::polyline(Handle dc, Point from, Point to) {
    cairo_t* cr = state_->target(dc);
    if (cr == nullptr) {
        return;
    }
    DPoint a{static_cast<double>(from.x), static_cast<double>(from.y)};
    DPoint b{static_cast<double>(to.x), static_cast<double>(to.y)};
    if ((outsideGuard(a.x) || outsideGuard(a.y) || outsideGuard(b.x) || outsideGuard(b.y)) &&
        !clipLine(a, b)) {
        return;
    }
    const Object& context = *state_->get(dc, Kind::MemoryDC);
    if (state_->batched) {
        const Object* pen = state_->get(context.pen, Kind::Pen);
        // Two pixels beyond the widest reach of the pen's round or square ends.
        const double reach = (pen != nullptr ? std::max(pen->width, 1) : 1) + 2.0;
        const Box box{std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                      std::max(a.y, b.y) + reach};
        if (!state_->joinsPending(cr, context.pen, a, b, box)) {
            state_->strokePendingLines();
            state_->pendingCr = cr;
            state_->pendingPen = context.pen;
            state_->pendingUpright = a.x == b.x || a.y == b.y;
        }
        state_->pendingBoxes[state_->pendingCount] = box;
        state_->pendingLines[state_->pendingCount] = {a.x, a.y, b.x, b.y};
        ++state_->pendingCount;
        return;
    }
    cairo_new_path(cr);
    cairo_move_to(cr, a.x + 0.5, a.y + 0.5);
    cairo_line_to(cr, b.x + 0.5, b.y + 0.5);
    state_->usePen(cr, context);
    cairo_stroke(cr);
}

void CairoSurface::ellipse(Handle dc, std::int32_t left, std::int32_t top, std::int32_t right,
                           std::int32_t bottom) {
    state_->strokePendingLines();
    cairo_t* cr = state_->target(dc);
    if (cr == nullptr) {
        return;
    }
    const double l = std::min(left, right);
    const double r = std::max(left, right);
    const double t = std::min(top, bottom);
    const double b = std::max(top, bottom);
    // A box beyond the guard band is no ellipse this instrument draws.
    if (outsideGuard(l) || outsideGuard(r) || outsideGuard(t) || outsideGuard(b) || r == l || b == t) {
        return;
    }
    const Object& context = *state_->get(dc, Kind::MemoryDC);
    if (state_->batched) {
        state_->drawEllipse(cr, context, l, t, r, b);
        return;
    }
    emitEllipse(cr, l, t, r, b);

    state_->fillWithBrush(cr, context);
    state_->usePen(cr, context);
    cairo_stroke(cr);
}

void CairoSurface::setTextColor(Handle dc, Rgb colour) {
    if (Object* context = state_->get(dc, Kind::MemoryDC)) {
        context->textColour = colour;
    }
}

void CairoSurface::setTransparentBackground(Handle dc) {
    if (Object* context = state_->get(dc, Kind::MemoryDC)) {
        context->transparent = true;
    }
}

void CairoSurface::drawText(Handle dc, const char16_t* text, Rect rect, TextAlign align) {
    state_->strokePendingLines();
    cairo_t* cr = state_->target(dc);
    if (cr == nullptr || text == nullptr || rect.right <= rect.left || rect.bottom <= rect.top) {
        return;
    }
    const Object& context = *state_->get(dc, Kind::MemoryDC);
    const Object* font = state_->get(context.selectedFont, Kind::Font);
    if (font == nullptr) {
        return;
    }
    const double left = rect.left;
    const double top = rect.top;
    const double width = static_cast<double>(rect.right) - left;
    if (outsideGuard(left) || outsideGuard(top) || outsideGuard(rect.right) || outsideGuard(rect.bottom)) {
        return;
    }
    std::array<char, 256> utf8{};
    toUtf8(text, utf8);
    // The glyphs and their advance from one shaping, or the text path.
    const ShapedText* shaped = nullptr;
    double advance = 0.0;
    if (state_->batched) {
        shaped = state_->shape(context.selectedFont, font->font, font->cellHeight, utf8.data(),
                               std::strlen(utf8.data()));
        if (shaped == nullptr) {
            return;
        }
        advance = shaped->advance;
    } else {
        cairo_text_extents_t extents;
        cairo_scaled_font_text_extents(font->font, utf8.data(), &extents);
        advance = extents.x_advance;
    }
    const double x = align == TextAlign::Center ? left + std::floor((width - advance) * 0.5) : left;

    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, left, top, width, static_cast<double>(rect.bottom) - top);
    cairo_clip(cr);
    if (!context.transparent) {
        // GDI's default opaque background is white.
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        cairo_rectangle(cr, x, top, advance, font->cellHeight);
        cairo_fill(cr);
    }
    const double baseline = top + font->ascent;
    if (shaped != nullptr && shaped->masked && whole(x) && whole(baseline) && argb32(cr)) {
        cairo_restore(cr);
        paintCoverage(cairo_get_target(cr), shaped->cover, static_cast<std::int32_t>(x),
                      static_cast<std::int32_t>(baseline), {rect.left, rect.top, rect.right, rect.bottom},
                      context.textColour);
        return;
    }
    cairo_set_scaled_font(cr, font->font);
    setColour(cr, context.textColour);
    if (shaped != nullptr) {
        const std::size_t count = shaped->glyphs.size();
        for (std::size_t i = 0; i < count; ++i) {
            const cairo_glyph_t& glyph = shaped->glyphs[i];
            state_->placed[i] = {glyph.index, glyph.x + x, glyph.y + baseline};
        }
        cairo_show_glyphs(cr, state_->placed.data(), static_cast<int>(count));
    } else {
        cairo_move_to(cr, x, baseline);
        cairo_show_text(cr, utf8.data());
    }
    cairo_restore(cr);
}

void CairoSurface::bitBlt(Handle windowDC, Handle sourceDC) {
    state_->strokePendingLines();
    const Object* windowContext = state_->get(windowDC, Kind::WindowDC);
    const Object* source = state_->get(sourceDC, Kind::MemoryDC);
    if (windowContext == nullptr || source == nullptr) {
        return;
    }
    const Object* bitmap = state_->get(source->bitmap, Kind::Bitmap);
    Window* window = state_->window(windowContext->window);
    if (bitmap == nullptr || window == nullptr) {
        return;
    }
    cairo_surface_flush(bitmap->image);
    cairo_surface_flush(window->image);
    const PixelView from = viewOf(bitmap->image);
    auto* to = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(window->image));
    const std::int32_t toStride = cairo_image_surface_get_stride(window->image) / 4;
    const std::int32_t width =
        std::min({backBufferWidth, from.width, cairo_image_surface_get_width(window->image)});
    const std::int32_t height =
        std::min({backBufferHeight, from.height, cairo_image_surface_get_height(window->image)});
    for (std::int32_t y = 0; y < height; ++y) {
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride,
                    from.pixels + static_cast<std::ptrdiff_t>(y) * from.stride,
                    static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    }
    cairo_surface_mark_dirty(window->image);
}

}  // namespace talvorn
