// One frame of the instrument on the raster surface with every readout shown,
// against a minimal cairo program drawing the same operation list.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "cairo/cairo_surface.h"
#include "common/flight_data.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "support/every_readout.h"
#include "surfaces/recording_surface.h"

namespace {

using namespace talvorn;

// Every readout, a little pitch, the turn needle off centre and the alert armed.
void showEverything(FlightData& d, FixedPowerStatus& power) {
    // Comes first, so the three values set below stand whatever it has written.
    testing::showEveryReadout(d, power);
    store(d.attitude.pitchRad, 0.05);
    store(d.link.rollRateAvg, -300.0);
    d.shell.alertSoundPresent = 1;
}

// Still: the same frame over and over, as while the aircraft holds its
// attitude. Rolling: a new roll and pitch every frame, none of the attitude's
// drawings (horizon, ladder, bank pointer) seen lately.
enum class Attitude { Still, Rolling };

// Times drawFrame on a cairo surface; `batched` goes straight into the surface's options. The
// scene is built once and the draw lambda then serves both the warm-up and the timed loop, so the
// frame number runs on and the first timed frame is number 8.
void runDrawFrame(benchmark::State& state, bool batched, Attitude attitude = Attitude::Still) {
    constexpr Handle window = 1;
    auto data = std::make_unique<FlightData>();
    CairoSurfaceOptions options;
    options.batched = batched;
    CairoSurface surface(options);
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};
    surface.attachWindow(window, backBufferWidth, backBufferHeight);
    createDrawingObjects(*data, surface, window);
    showEverything(*data, power);
    std::uint64_t frame = 0;
    const auto draw = [&] {
        if (attitude == Attitude::Rolling) {
            // Golden-ratio steps: the values do not come back for thousands of frames.
            const double step = std::fmod(static_cast<double>(frame) * 0.6180339887498949, 1.0);
            // The roll runs from -0.8 to just under 0.8: frame 1 has step 0.618 and roll 0.189,
            // frame 2 has step 0.236 and roll -0.422. The pitch follows a sine of its own within
            // 0.3 either way.
            store(data->attitude.rollRad, -0.8 + 1.6 * step);
            store(data->attitude.pitchRad, 0.3 * std::sin(static_cast<double>(frame) * 0.7));
        }
        ++frame;
        // Set again before every frame, so that whatever a frame does to the countdowns, the next
        // one starts from the same values and shows the same readouts however long the run.
        data->nav.gpsFixCountdown = 200;
        data->nav.waypointCountdown = 200;
        drawFrame(*data, platform, window);
    };
    // Warm the glyph caches, as the first seconds of a flight do. A drawing
    // seen a second time is kept: the slip ball settles on its six-frame
    // mean and the activity tick comes round every three frames.
    for (int i = 0; i < 8; ++i) {
        draw();
    }

    // Both counters are read after the warm-up, which keeps the creation of the drawing objects
    // and the first rendering of the glyphs out of the per-frame figures.
    const std::uint64_t before = newCallCount();
    const std::uint64_t mallocsBefore = processMallocCount();
    for (auto _ : state) {
        draw();
    }
    const std::uint64_t allocations = newCallCount() - before;
    const std::uint64_t mallocs = processMallocCount() - mallocsBefore;
    // Equals the number of timed draws; the eight warm-up frames are not in it.
    const double frames = static_cast<double>(state.iterations());
    state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(allocations) / frames);
    // Every malloc, cairo's own included.
    state.counters["mallocs_per_frame"] = benchmark::Counter(static_cast<double>(mallocs) / frames);
    benchmark::DoNotOptimize(surface.windowPixels(window).pixels);
}

void BM_DrawFrameCairoAllReadouts(benchmark::State& state) { runDrawFrame(state, true); }
BENCHMARK(BM_DrawFrameCairoAllReadouts)->Unit(benchmark::kMicrosecond);

// What cairo still allocates when every attitude drawing is new: its scan
// converter for each slanted fill and stroke (see the cairo surface).
void BM_DrawFrameCairoRolling(benchmark::State& state) { runDrawFrame(state, true, Attitude::Rolling); }
BENCHMARK(BM_DrawFrameCairoRolling)->Unit(benchmark::kMicrosecond);

// The same surface sending every operation to cairo on its own.
void BM_DrawFrameCairoOperationByOperation(benchmark::State& state) { runDrawFrame(state, false); }
BENCHMARK(BM_DrawFrameCairoOperationByOperation)->Unit(benchmark::kMicrosecond);

// Reference: a minimal cairo program drawing the frame's operation list (as
// the recording surface lists it) straight onto an image: no handles, no
// guard clipping, each line stroked and each text measured and shown through
// cairo's text calls, the scaled fonts made once before.
struct MinimalPen {
    // Colours are on cairo's 0 to 1 scale. The same struct describes brushes and the text colour,
    // for which the width is no line width.
    double width = 1.0;
    double red = 0.0, green = 0.0, blue = 0.0;
};

// The recorded frame in replayable form: the operations in order, and the objects they select,
// keyed by the handles the recording gave them. It owns its cairo objects and is passed by
// reference, since a copy would release them a second time.
struct MinimalProgram {
    std::vector<RecordedOp> ops;
    std::map<Handle, MinimalPen> pens;
    std::map<Handle, MinimalPen> brushes;  // width < 0: hollow
    std::map<Handle, cairo_scaled_font_t*> fonts;
    cairo_surface_t* back = nullptr;
    cairo_surface_t* screen = nullptr;
    cairo_t* cr = nullptr;
    cairo_t* screenCr = nullptr;

    ~MinimalProgram() {
        // Cairo counts references and a context holds one on its target, so each surface is freed
        // by the last release. The destroy functions for contexts and surfaces accept null, which
        // covers a program that was never set up.
        for (auto& [handle, font] : fonts) {
            cairo_scaled_font_destroy(font);
        }
        cairo_destroy(screenCr);
        cairo_destroy(cr);
        cairo_surface_destroy(screen);
        cairo_surface_destroy(back);
    }
};

// Scales 8-bit channels, so 255 becomes 1.0 and 128 about 0.502. The width is passed through, and
// its meaning is the caller's: a line width for pens, 0 for solid brushes and text.
MinimalPen colourOf(const RecordedOp& op, double width) {
    return {width, op.colour.red / 255.0, op.colour.green / 255.0, op.colour.blue / 255.0};
}

// Draws one frame through the real drawFrame onto a recording surface, then sorts what was
// recorded. Creations become table entries here, once, so that a replay pays only for selecting
// and drawing. The scene and the countdowns are those of runDrawFrame, so both benchmarks show the
// same readouts.
void setupMinimal(MinimalProgram& program) {
    auto data = std::make_unique<FlightData>();
    RecordingSurface recording;
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{recording, power, sound};
    createDrawingObjects(*data, recording, 1);
    showEverything(*data, power);
    data->nav.gpsFixCountdown = 200;
    data->nav.waypointCountdown = 200;
    drawFrame(*data, platform, 1);
    cairo_font_options_t* fontOptions = cairo_font_options_create();
    cairo_font_options_set_antialias(fontOptions, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(fontOptions, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(fontOptions, CAIRO_HINT_METRICS_ON);
    for (const RecordedOp& op : recording.ops()) {
        switch (op.op) {
            case SurfaceOp::CreatePen:
                // Widths below 1 are raised to 1, so a pen recorded with width 0 still draws a
                // one-pixel line.
                program.pens[op.object] = colourOf(op, op.width < 1 ? 1.0 : op.width);
                break;
            case SurfaceOp::CreateSolidBrush:
                program.brushes[op.object] = colourOf(op, 0.0);
                break;
            case SurfaceOp::StockHollowBrush:
                program.brushes[op.object] = MinimalPen{-1.0};
                break;
            case SurfaceOp::CreateFont: {
                cairo_font_face_t* face = cairo_toy_font_face_create(
                    "Tahoma", CAIRO_FONT_SLANT_NORMAL,
                    op.font.weight >= 700 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
                cairo_matrix_t size;
                // The sign of the height is dropped and the rest divided by 1.2 to get the em
                // size: a height of -24 gives 20.
                const double em = std::abs(static_cast<double>(op.font.height)) / 1.2;
                cairo_matrix_init_scale(&size, em, em);
                cairo_matrix_t identity;
                cairo_matrix_init_identity(&identity);
                // The scaled font keeps its own reference to the face, so the face can be released
                // right away. The identity matrix fits the replay, which shows text with an
                // unscaled context.
                program.fonts[op.object] = cairo_scaled_font_create(face, &size, &identity, fontOptions);
                cairo_font_face_destroy(face);
                break;
            }
            case SurfaceOp::SelectObject:
            case SurfaceOp::Polygon:
            case SurfaceOp::Polyline:
            case SurfaceOp::Ellipse:
            case SurfaceOp::SetTextColor:
            case SurfaceOp::SetTransparentBackground:
            case SurfaceOp::DrawText:
            case SurfaceOp::BitBlt:
                // Kept in recorded order, because selections, text colour and background mode are
                // state that later drawings depend on. Operations handled by no case are left out
                // of the replay.
                program.ops.push_back(op);
                break;
            default:
                break;
        }
    }
    cairo_font_options_destroy(fontOptions);
    program.back = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, backBufferWidth, backBufferHeight);
    program.screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, backBufferWidth, backBufferHeight);
    program.cr = cairo_create(program.back);
    program.screenCr = cairo_create(program.screen);
    // Set once for all replays: the save and restore pairs in drawMinimal return to these
    // settings.
    cairo_set_antialias(program.cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(program.cr, CAIRO_FILL_RULE_EVEN_ODD);
}

// cairo_stroke consumes the path, so a shape with a filling has to go through fillWith first.
// Square caps carry a one-pixel line half a pixel past each end, through the whole of its end
// pixels.
void strokeWith(cairo_t* cr, const MinimalPen& pen) {
    cairo_set_source_rgb(cr, pen.red, pen.green, pen.blue);
    cairo_set_line_width(cr, pen.width);
    cairo_set_line_cap(cr, pen.width > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(cr, pen.width > 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
}

// The path survives in either case, for the outline that strokeWith draws next. A hollow brush,
// marked by a negative width, paints nothing.
void fillWith(cairo_t* cr, const MinimalPen& brush) {
    if (brush.width < 0.0) {
        return;
    }
    cairo_set_source_rgb(cr, brush.red, brush.green, brush.blue);
    cairo_fill_preserve(cr);
}

// Replays the list with the selected pen, brush, font and text colour held in locals, so every
// replay starts from the same defaults. The list must select a font before its first text, since
// the pointer starts out null.
void drawMinimal(MinimalProgram& program) {
    cairo_t* cr = program.cr;
    MinimalPen pen;
    MinimalPen brush;
    cairo_scaled_font_t* font = nullptr;
    MinimalPen text;
    bool transparent = false;
    char utf8[256];
    for (const RecordedOp& op : program.ops) {
        switch (op.op) {
            case SurfaceOp::SelectObject:
                // A handle does not tell what kind of object it names, so the tables are tried in
                // turn. One found in none of them leaves the selection as it was.
                if (auto p = program.pens.find(op.object); p != program.pens.end()) {
                    pen = p->second;
                } else if (auto b = program.brushes.find(op.object); b != program.brushes.end()) {
                    brush = b->second;
                } else if (auto f = program.fonts.find(op.object); f != program.fonts.end()) {
                    font = f->second;
                }
                break;
            case SurfaceOp::Polygon:
                cairo_new_path(cr);
                for (const Point& point : op.points) {
                    // The half moves the point from the pixel's corner to its centre: (10, 20)
                    // becomes (10.5, 20.5). On an empty path cairo_line_to acts as cairo_move_to,
                    // so the first point needs no special case.
                    cairo_line_to(cr, point.x + 0.5, point.y + 0.5);
                }
                cairo_close_path(cr);
                fillWith(cr, brush);
                strokeWith(cr, pen);
                break;
            case SurfaceOp::Polyline:
                cairo_new_path(cr);
                // Draws the segment between the first two points, so both must be present.
                cairo_move_to(cr, op.points[0].x + 0.5, op.points[0].y + 0.5);
                cairo_line_to(cr, op.points[1].x + 0.5, op.points[1].y + 0.5);
                strokeWith(cr, pen);
                break;
            case SurfaceOp::Ellipse: {
                const Rect& box = op.box;
                cairo_new_path(cr);
                cairo_save(cr);
                // A unit circle is scaled to half the box: a box from 10 to 30 across and 40 to 50
                // down gives the centre (20.5, 45.5) and radii 10 and 5. The matrix is restored
                // before the stroke, since otherwise the pen would be stretched along with the
                // circle; the path already built keeps its shape.
                cairo_translate(cr, (box.left + box.right) * 0.5 + 0.5, (box.top + box.bottom) * 0.5 + 0.5);
                cairo_scale(cr, std::abs(box.right - box.left) * 0.5, std::abs(box.bottom - box.top) * 0.5);
                cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * std::numbers::pi);
                cairo_restore(cr);
                cairo_close_path(cr);
                fillWith(cr, brush);
                strokeWith(cr, pen);
                break;
            }
            case SurfaceOp::SetTextColor:
                text = colourOf(op, 0.0);
                break;
            case SurfaceOp::SetTransparentBackground:
                transparent = true;
                break;
            case SurfaceOp::DrawText: {
                std::size_t used = 0;
                for (const char16_t unit : op.text) {
                    // Leaves room for the terminator: at most 255 characters are stored and longer
                    // text is cut. Units outside ASCII become a question mark, so each takes one
                    // byte.
                    if (used + 1 < sizeof utf8) {
                        utf8[used++] = static_cast<char>(unit < 0x80 ? unit : '?');
                    }
                }
                utf8[used] = '\0';
                const Rect& r = op.box;
                cairo_text_extents_t extents;
                cairo_scaled_font_text_extents(font, utf8, &extents);
                // The start is rounded down to a whole pixel. In a box 100 wide from 20, text with
                // an advance of 41 starts at 20 + floor(29.5) = 49.
                const double x = op.align == TextAlign::Center
                                     ? r.left + std::floor((r.right - r.left - extents.x_advance) * 0.5)
                                     : r.left;
                cairo_save(cr);
                cairo_new_path(cr);
                // The clip cuts text that is wider than its box. It lies inside the save and
                // restore, because cairo can only narrow a clip and the next text would otherwise
                // inherit this one.
                cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
                cairo_clip(cr);
                // Until the list sets a transparent background, a white strip as wide as the
                // text's advance is painted behind it.
                if (!transparent) {
                    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
                    cairo_rectangle(cr, x, r.top, extents.x_advance, r.bottom - r.top);
                    cairo_fill(cr);
                }
                cairo_set_scaled_font(cr, font);
                cairo_set_source_rgb(cr, text.red, text.green, text.blue);
                // Cairo takes this y as the baseline, here the middle of the box rounded to a
                // whole pixel: from 10 to 31 it is 10 + round(10.5) = 21.
                cairo_move_to(cr, x, r.top + std::round((r.bottom - r.top) * 0.5));
                cairo_show_text(cr, utf8);
                cairo_restore(cr);
                break;
            }
            case SurfaceOp::BitBlt:
                // Copies the whole back buffer, which has the same size as the screen image,
                // through the screen's own context, so the settings of `cr` stay untouched.
                cairo_set_source_surface(program.screenCr, program.back, 0.0, 0.0);
                cairo_paint(program.screenCr);
                break;
            default:
                break;
        }
    }
}

void BM_MinimalCairoSameOperations(benchmark::State& state) {
    MinimalProgram program;
    setupMinimal(program);
    // One replay ahead of the count fills cairo's glyph caches, as the warm-up does for the
    // instrument.
    drawMinimal(program);
    const std::uint64_t mallocsBefore = processMallocCount();
    for (auto _ : state) {
        drawMinimal(program);
    }
    const std::uint64_t mallocs = processMallocCount() - mallocsBefore;
    state.counters["mallocs_per_frame"] =
        benchmark::Counter(static_cast<double>(mallocs) / static_cast<double>(state.iterations()));
    // Length of the replayed list, with selections and colour changes counted along with the
    // drawings.
    state.counters["operations"] = static_cast<double>(program.ops.size());
    // Cairo requires a flush before the pixels of an image are read directly.
    cairo_surface_flush(program.screen);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(program.screen));
}
BENCHMARK(BM_MinimalCairoSameOperations)->Unit(benchmark::kMicrosecond);

}  // namespace
