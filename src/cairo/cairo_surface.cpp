/*
 * Draws for the instrument onto cairo images through GDI-like handles: fonts, pens, brushes,
 * bitmaps and contexts share one table, and a handle is an index into it. A drawing call goes from
 * a memory context to the bitmap selected into it and paints with that bitmap's own cairo context;
 * bitBlt then copies the bitmap into a window's image, the one step that changes a window after it
 * is attached. With batching on, lines wait in the state and are stroked together, so calls that
 * paint, select, copy or read a bitmap stroke the waiting lines first to keep the drawing order.
 * Batching also routes shapes and text through the stencil and text caches instead of straight to
 * cairo. Bad handles and empty shapes make a call do nothing.
 */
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
#include <string>
#include <vector>

#include "cairo/cairo_drawing.h"
#include "cairo/font_matching.h"
#include "cairo/guard_clipping.h"
#include "cairo/pixel_coverage.h"
#include "cairo/stencil_cache.h"
#include "cairo/text_cache.h"

namespace talvorn {

namespace {

// The kind is checked on each lookup, so a handle of the wrong kind, such as a brush given as a
// pen, is treated like no handle at all.
enum class Kind { None, Font, Pen, Brush, Bitmap, MemoryDC, WindowDC };

// One struct serves all kinds, and a kind uses just its own group of fields. The cairo pointers
// are owned but raw: copying an Object copies the pointers without taking a reference, and
// CairoSurface's destructor releases them once, from the table. Keep a second live copy out of the
// table, or they are released twice.
struct Object {
    Kind kind = Kind::None;
    // Font
    cairo_scaled_font_t* font = nullptr;
    // Whole pixels from the top of the cell to the baseline, rounded in createFont; drawText adds
    // it to the top of the rectangle.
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
    // Zero in this or the other selection fields means nothing is selected: the brush then fills
    // white and the pen strokes black one pixel wide, but without a font or bitmap no text or no
    // drawing at all appears.
    Handle brush = 0;
    Handle selectedFont = 0;
    Handle bitmap = 0;
    Rgb textColour{};
    bool transparent = false;
    Handle window = 0;
};

// Ties a window handle to the context handle given out for it and to its image. The image is owned
// here and may be replaced by a new attachWindow, while the context handle stays.
struct Window {
    Handle window = 0;
    Handle dc = 0;
    cairo_surface_t* image = nullptr;
};

// Returns an image filled with an opaque colour, which the caller owns, or nullptr. On failure
// cairo returns an error surface rather than null, so the status must be checked.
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

// The view borrows the image's memory and is valid no longer than the image. A null image gives an
// empty view.
PixelView viewOf(cairo_surface_t* image) {
    if (image == nullptr) {
        return {};
    }
    // Cairo may hold drawing back, so it must be flushed before the pixels are read directly.
    cairo_surface_flush(image);
    PixelView view;
    view.pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image));
    view.width = cairo_image_surface_get_width(image);
    view.height = cairo_image_surface_get_height(image);
    // Cairo gives the stride in bytes and the view counts pixels of four bytes: 960 bytes make a
    // stride of 240.
    view.stride = cairo_image_surface_get_stride(image) / 4;
    return view;
}

// A pattern can list several family names, for instance in several languages, so each is compared,
// without regard to ASCII case, until the index runs out.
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
    // Zero becomes 400 before the clamp; otherwise it would be raised to 1, the thinnest weight. A
    // weight of 700 passes unchanged and becomes fontconfig's bold.
    return FcWeightFromOpenType(std::clamp(weight == 0 ? 400 : weight, 1, 1000));
}

// Ratios that turn a cell height into an em size and a baseline. The defaults stand when the face
// cannot be read: the em equals the cell, and the baseline lies 80 percent of the way down.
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
    // The probe exists to reach the FreeType face. Its size does not matter, because the values
    // read below are in font units.
    cairo_scaled_font_t* probe = cairo_scaled_font_create(face, &identity, &identity, options);
    cairo_font_options_destroy(options);
    FT_Face ft = cairo_ft_scaled_font_lock_face(probe);
    if (ft != nullptr && ft->units_per_EM > 0) {
        double ascent = ft->ascender;
        // FreeType and the horizontal header give the descent as negative below the baseline,
        // while the Windows descent is positive, so just the former two are negated.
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
            // With 1000 units per em, an ascent of 1000 and a descent of 250, cellPerEm is 1.25
            // and ascentPerCell is 0.8.
            metrics.cellPerEm = (ascent + descent) / ft->units_per_EM;
            metrics.ascentPerCell = ascent / (ascent + descent);
        }
    }
    if (ft != nullptr) {
        // A successful lock must be undone before the probe is destroyed; a null face was never
        // locked.
        cairo_ft_scaled_font_unlock_face(probe);
    }
    cairo_scaled_font_destroy(probe);
    return metrics;
}

// Consecutive lines of one pen are stroked together; this many at most.
constexpr std::size_t maxPendingLines = 32;

}  // namespace

// Holds the object table, the windows, the caches and the waiting lines. pendingCr is null exactly
// when pendingCount is 0, and the first pendingCount entries of the two line arrays belong
// together.
struct CairoSurface::State {
    FcConfig* fonts = nullptr;
    bool batched = true;
    TextCache texts;
    std::array<cairo_glyph_t, maxGlyphs> placed{};
    // Lines stroked together: drawn into pendingCr's path with pendingPen, not
    // yet stroked. Any other operation strokes them first.
    // Only lines that cannot change each other's pixels share a stroke: all
    // level or upright (cairo strokes those as boxes), or all slanted with
    // boxes, widened by the pen, that do not meet.
    cairo_t* pendingCr = nullptr;
    // Kept as a handle and looked up when the stroke is made. That is sound because pens do not
    // change after createPen and nothing removes objects from the table.
    Handle pendingPen = 0;
    bool pendingUpright = false;
    std::array<InkBox, maxPendingLines> pendingBoxes{};
    std::array<std::array<double, 4>, maxPendingLines> pendingLines{};  // from x, y, to x, y
    std::size_t pendingCount = 0;
    StencilCache stencils;
    // Grows but never shrinks, so handles stay valid and are not reused. A pointer from get()
    // holds only until the next add(), which may move the objects.
    std::vector<Object> objects;  // handle h is objects[h - 1]
    std::vector<Window> windows;
    Handle hollowBrush = 0;
    // This and clipScratch are working space for clipPolygon, kept between calls so that their
    // memory can be reused.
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
    // How a pen strokes; GDI's default is a black one-pixel pen.
    PenStroke penStroke(Handle penHandle) const {
        // A pen of width 0 strokes one pixel wide, as in GDI, so the width is raised to at least 1
        // here and createPen may keep the 0.
        const Object* pen = get(penHandle, Kind::Pen);
        return {pen != nullptr ? std::max(pen->width, 1) : 1, pen != nullptr ? pen->colour : Rgb{0, 0, 0}};
    }
    // The colour the context's brush fills with (default white); false for a
    // hollow brush.
    bool brushFill(const Object& context, Rgb& colour) const {
        const Object* brush = get(context.brush, Kind::Brush);
        if (brush != nullptr && brush->hollow) {
            return false;
        }
        colour = brush != nullptr ? brush->colour : Rgb{255, 255, 255};
        return true;
    }
    // Whether a line from a to b may join the pending stroke on cr with pen.
    bool joinsPending(cairo_t* cr, Handle pen, const DPoint& a, const DPoint& b, const InkBox& box) const {
        // A line from (3, 5) to (3, 40) is upright in this sense, and so is a level line or a
        // single point.
        const bool upright = a.x == b.x || a.y == b.y;
        if (pendingCr != cr || pendingPen != pen || pendingUpright != upright ||
            pendingCount == maxPendingLines) {
            return false;
        }
        if (upright) {
            return true;
        }
        // A slanted line must clear each box already waiting, not just the last one, since they
        // all go into one stroke.
        for (std::size_t i = 0; i < pendingCount; ++i) {
            if (inkBoxesMeet(pendingBoxes[i], box)) {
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
        // The group is emptied before it is drawn. The arrays and pendingPen keep their contents,
        // which the call below still needs, and count was saved for it.
        pendingCr = nullptr;
        pendingCount = 0;
        drawKeptLines(stencils, cr, penStroke(pendingPen), pendingLines.data(), pendingBoxes.data(), count);
    }
    void drawPolygon(cairo_t* cr, const Object& context, const Point* points, std::int32_t count) {
        Rgb fill{};
        const bool filled = brushFill(context, fill);
        drawKeptPolygon(stencils, cr, filled, fill, penStroke(context.pen), points, count);
    }
    void drawEllipse(cairo_t* cr, const Object& context, double left, double top, double right,
                     double bottom) {
        Rgb fill{};
        const bool filled = brushFill(context, fill);
        drawKeptEllipse(stencils, cr, filled, fill, penStroke(context.pen), left, top, right, bottom);
    }
    // Fills the current path with the current brush (default white), keeping it.
    void fillWithBrush(cairo_t* cr, const Object& context) {
        Rgb fill{};
        if (brushFill(context, fill)) {
            setColour(cr, fill);
            cairo_fill_preserve(cr);
        }
    }
    void usePen(cairo_t* cr, const Object& context) { setPen(cr, penStroke(context.pen)); }
};

Rgb pixelAt(const PixelView& view, std::int32_t x, std::int32_t y) {
    if (view.pixels == nullptr || x < 0 || y < 0 || x >= view.width || y >= view.height) {
        return {};
    }
    // The row offset uses the stride, not the width, since rows may be padded. A pixel of
    // 0xFF102030 gives red 16, green 32 and blue 48; the alpha is dropped.
    const std::uint32_t pixel =
        view.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(view.stride) +
                    static_cast<std::size_t>(x)];
    return {static_cast<std::uint8_t>((pixel >> 16) & 0xFF), static_cast<std::uint8_t>((pixel >> 8) & 0xFF),
            static_cast<std::uint8_t>(pixel & 0xFF)};
}

CairoSurface::CairoSurface() : CairoSurface(CairoSurfaceOptions{}) {}

CairoSurface::CairoSurface(const CairoSurfaceOptions& options) : state_(std::make_unique<State>()) {
    state_->batched = options.batched;
    initStencilCache(state_->stencils);
    // Null here does not stop the surface: createFont then returns 0 and text is skipped, while
    // shapes still draw.
    state_->fonts = loadFontConfig(options.tahomaDir);
}

CairoSurface::~CairoSurface() {
    // Lines still waiting are dropped, not stroked, as their bitmaps end here too.
    dropStencilScratch(state_->stencils);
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
    // The new image is made before the old one is given up, so a failed re-attach leaves the
    // window as it was.
    cairo_surface_t* image = makeImage(width, height, {255, 255, 255});
    if (image == nullptr) {
        return false;
    }
    if (Window* existing = state_->window(window)) {
        cairo_surface_destroy(existing->image);
        // The entry keeps its context handle, so one obtained from getDC earlier now leads to the
        // new image.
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

// Needs no stroking of waiting lines: they belong to bitmaps, and bitBlt strokes them before it
// copies.
PixelView CairoSurface::windowPixels(Handle window) const {
    const Window* w = state_->window(window);
    return w != nullptr ? viewOf(w->image) : PixelView{};
}

bool CairoSurface::saveWindowPng(Handle window, const char* path) const {
    const Window* w = state_->window(window);
    return w != nullptr && cairo_surface_write_to_png(w->image, path) == CAIRO_STATUS_SUCCESS;
}

PixelView CairoSurface::bitmapPixels(Handle bitmap) const {
    // Waiting lines belong in the picture the caller is about to read. A const method can do this
    // because constness does not pass through the unique_ptr to the state.
    state_->strokePendingLines();
    const Object* object = state_->get(bitmap, Kind::Bitmap);
    return object != nullptr ? viewOf(object->image) : PixelView{};
}

bool CairoSurface::saveBitmapPng(Handle bitmap, const char* path) const {
    state_->strokePendingLines();
    const Object* object = state_->get(bitmap, Kind::Bitmap);
    return object != nullptr && cairo_surface_write_to_png(object->image, path) == CAIRO_STATUS_SUCCESS;
}

// The text lives inside the stored object, so use the pointer before creating another object,
// which may move the table.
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
    // Fontconfig answers with its nearest font even when the family is missing. Such a substitute
    // is refused in favour of DejaVu Sans; the result of that second search is taken whatever its
    // family.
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
        // Copied, because the text belongs to the pattern, which is destroyed below.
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
    // The sign of the height is ignored, so -20 and 20 both mean a cell of 20 pixels.
    const double cell = std::abs(static_cast<double>(spec.height));
    // With a cellPerEm of 1.25, a cell of 20 pixels needs an em of 16.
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
    // A whole ascent puts the baseline on a whole pixel row, which the mask path in drawText
    // requires. A cell of 20 at 0.8 gives 16.
    font.ascent = std::round(cell * metrics.ascentPerCell);
    font.cellHeight = cell;
    return state_->add(std::move(font));
}

Handle CairoSurface::getDC(Handle window) {
    if (state_->window(window) == nullptr && !attachWindow(window, backBufferWidth, backBufferHeight)) {
        return 0;
    }
    // The lookup is repeated because attachWindow has just added the entry; it cannot be null
    // here.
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
    // These settings last as long as the bitmap, since its one context serves every drawing on it.
    // Drawing code that changes the clip or matrix must restore it.
    cairo_set_antialias(bitmap.cr, CAIRO_ANTIALIAS_NONE);
    // Under this rule an area that a self-crossing polygon encloses twice stays unfilled.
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
    // A negative width becomes 0 and then strokes as one pixel; a width of 100 becomes 64.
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
    // Made on first use and then shared, so repeated calls do not grow the table.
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
    // The object's kind decides which selection it replaces. Contexts cannot be selected and are
    // ignored.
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
    // The stencil path takes the caller's integer points, so a polygon that needs clipping goes
    // straight to cairo with the clipped points instead.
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
            // The half pixel moves the point from a pixel's corner to its centre. On an empty path
            // the first cairo_line_to acts as a move, so no separate start is needed.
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

// Unlike the other shapes, a line does not stroke the waiting ones at once; it does so only when
// it cannot join them.
void CairoSurface::polyline(Handle dc, Point from, Point to) {
    cairo_t* cr = state_->target(dc);
    if (cr == nullptr) {
        return;
    }
    DPoint a{static_cast<double>(from.x), static_cast<double>(from.y)};
    DPoint b{static_cast<double>(to.x), static_cast<double>(to.y)};
    // clipLine shortens a and b in place and returns false when nothing of the line is left to
    // draw.
    if ((outsideGuard(a.x) || outsideGuard(a.y) || outsideGuard(b.x) || outsideGuard(b.y)) &&
        !clipLine(a, b)) {
        return;
    }
    const Object& context = *state_->get(dc, Kind::MemoryDC);
    if (state_->batched) {
        const Object* pen = state_->get(context.pen, Kind::Pen);
        // Two pixels beyond the widest reach of the pen's round or square ends.
        const double reach = (pen != nullptr ? std::max(pen->width, 1) : 1) + 2.0;
        // For a pen of width 3 the reach is 5, so a line from (10, 10) to (20, 15) gets the box
        // from (5, 5) to (25, 20).
        const InkBox box{std::min(a.x, b.x) - reach, std::min(a.y, b.y) - reach, std::max(a.x, b.x) + reach,
                         std::max(a.y, b.y) + reach};
        if (!state_->joinsPending(cr, context.pen, a, b, box)) {
            // This must come before the new group's fields are set, because it strokes with the
            // old ones and resets the count to 0.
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
    // The corners may come in any order. Ordering them keeps the scale in emitEllipse positive,
    // and the test below drops boxes without width or height: a scale of 0 would put the cairo
    // context into a lasting error state.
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
    // Waiting lines can stay, because the text colour has no effect on how they are stroked.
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
        shaped = shapeText(state_->texts, context.selectedFont, font->font, font->cellHeight, utf8.data(),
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
    // Rounded down to keep the text on whole pixels: a width of 100 and an advance of 41 give an
    // offset of 29. Text wider than its rectangle gets a negative offset and is clipped at both
    // sides.
    const double x = align == TextAlign::Center ? left + std::floor((width - advance) * 0.5) : left;

    // Save and restore confine the clip to this text; without them later drawing on the bitmap
    // would stay inside the rectangle.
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
    // The kept mask is placed by integer coordinates, so it serves only when x and the baseline
    // are whole; otherwise the glyphs are drawn by cairo below.
    if (shaped != nullptr && shaped->masked && wholeWithinGuard(x) && wholeWithinGuard(baseline) &&
        drawsOnArgb32(cr)) {
        // Restoring first drops the clip, so paintCoverage is given the rectangle to keep the text
        // inside it.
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
            // Kept glyphs are placed relative to the text's origin, so they are shifted into a
            // scratch array and the cached ones stay unchanged for the next use.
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
    // The smallest of the three sizes keeps the copy inside both images: a window 200 wide and 320
    // high receives 200 by 300 pixels from a full back buffer.
    const std::int32_t width =
        std::min({backBufferWidth, from.width, cairo_image_surface_get_width(window->image)});
    const std::int32_t height =
        std::min({backBufferHeight, from.height, cairo_image_surface_get_height(window->image)});
    for (std::int32_t y = 0; y < height; ++y) {
        // Copied row by row, because the two images may have different strides.
        std::memcpy(to + static_cast<std::ptrdiff_t>(y) * toStride,
                    from.pixels + static_cast<std::ptrdiff_t>(y) * from.stride,
                    static_cast<std::size_t>(width) * sizeof(std::uint32_t));
    }
    // Cairo must be told that the pixels were changed behind its back, or it could go on using
    // stale contents.
    cairo_surface_mark_dirty(window->image);
}

}  // namespace talvorn
