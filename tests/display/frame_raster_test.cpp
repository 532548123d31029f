// Whole frames on the raster surface: colours at chosen pixels, and one
// reviewed golden picture per attitude. TALVORN_UPDATE_GOLDENS=1 rewrites
// the goldens from the current rendering (review the diff before committing).
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cairo/cairo_surface.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "support/every_readout.h"

namespace talvorn {
namespace {

constexpr Handle window = 3;

// The family the goldens were drawn with; other fonts change the text only.
constexpr const char* goldenFontFamily = "Tahoma";

// A store with its drawing objects on a real raster surface. The store lives as long as the
// struct, so gauge state and countdowns carry over from one draw to the next.
struct RasterFrame {
    std::unique_ptr<FlightData> owned = std::make_unique<FlightData>();
    FlightData& data = *owned;
    CairoSurface surface;
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};

    explicit RasterFrame(const CairoSurfaceOptions& options = {}) : surface(options) {
        // The window is attached first, because creating the drawing objects already asks the
        // surface for that window's context.
        surface.attachWindow(window, backBufferWidth, backBufferHeight);
        createDrawingObjects(data, surface, window);
    }

    // Draws the given number of frames in a row and returns the pixels after the last one. Use
    // more than one where the picture depends on state built up over frames.
    PixelView draw(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            drawFrame(data, platform, window);
        }
        return surface.windowPixels(window);
    }
};

// Compares the three channels exactly, so probe points must lie clear of blended edges.
void expectColour(const PixelView& view, std::int32_t x, std::int32_t y, Rgb expected, const char* what) {
    const Rgb got = pixelAt(view, x, y);
    EXPECT_TRUE(got.red == expected.red && got.green == expected.green && got.blue == expected.blue)
        << what << " at (" << x << ", " << y << "): got " << int(got.red) << "," << int(got.green) << ","
        << int(got.blue);
}

constexpr Rgb sky{0, 0, 255};
constexpr Rgb ground{128, 0, 0};
constexpr Rgb orange{255, 170, 0};
constexpr Rgb white{255, 255, 255};
constexpr Rgb black{0, 0, 0};

bool inTextArea(std::int32_t x, std::int32_t y) {
    // Right and bottom are exclusive: (99, 49) is in the first area, (100, 49) is in none. A text
    // that is moved or widened past these areas counts as a difference outside text, which has the
    // far stricter limit.
    const Rect areas[] = {{0, 0, 100, 50}, {90, 0, 150, 30}, {0, 208, 240, 290}};
    for (const Rect& r : areas) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            return true;
        }
    }
    return false;
}

// Compares with the golden picture: away from the texts nearly exactly (a
// rasteriser update may move a few edge pixels), as a whole within 1 % when
// the golden font is present.
void compareWithGolden(const PixelView& view, const std::string& name, const std::string& fontFamily) {
    const std::string golden = std::string(TALVORN_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("TALVORN_UPDATE_GOLDENS");
    // In update mode the picture is written and nothing is compared, so a passing run then says
    // nothing about the rendering. Any value other than exactly 1 leaves the comparison on.
    if (update != nullptr && std::strcmp(update, "1") == 0) {
        // Cairo takes a non-const pointer, hence the casts; the image is only read here, to write
        // the PNG. Its stride is in bytes, while the view counts 32-bit pixels.
        cairo_surface_t* image = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(view.pixels)), CAIRO_FORMAT_ARGB32,
            view.width, view.height, view.stride * 4);
        EXPECT_EQ(cairo_surface_write_to_png(image, golden.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(image);
        return;
    }
    cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
    // The ASSERT macros return from this function only, which is why it returns void. The calling
    // test goes on, so the comparison belongs at its end.
    ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS)
        << "no golden " << golden << " (TALVORN_UPDATE_GOLDENS=1 makes it)";
    // This view points into the pixels of the loaded image and owns nothing, so the image must
    // live until the last pixel is compared. Cairo's stride in bytes is divided by 4 to get
    // pixels.
    const PixelView want{reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(expected)),
                         cairo_image_surface_get_width(expected), cairo_image_surface_get_height(expected),
                         cairo_image_surface_get_stride(expected) / 4};
    ASSERT_EQ(want.width, view.width);
    ASSERT_EQ(want.height, view.height);
    int outsideText = 0;
    int total = 0;
    for (std::int32_t y = 0; y < view.height; ++y) {
        for (std::int32_t x = 0; x < view.width; ++x) {
            const Rgb a = pixelAt(view, x, y);
            const Rgb b = pixelAt(want, x, y);
            if (a.red != b.red || a.green != b.green || a.blue != b.blue) {
                ++total;
                outsideText += inTextArea(x, y) ? 0 : 1;
            }
        }
    }
    cairo_surface_destroy(expected);
    const bool sameFont = fontFamily == goldenFontFamily;
    // At most 40 pixels may differ outside the text areas, whatever the font. The limit of 1 %,
    // 720 pixels for 240 by 300, counts text as well and so applies only when the golden font was
    // used.
    const bool good = outsideText <= 40 && (!sameFont || total <= view.width * view.height / 100);
    if (!good) {
        const std::string actual = std::string(TALVORN_ACTUAL_DIR) + "/" + name + ".actual.png";
        cairo_surface_t* image = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(view.pixels)), CAIRO_FORMAT_ARGB32,
            view.width, view.height, view.stride * 4);
        cairo_surface_write_to_png(image, actual.c_str());
        cairo_surface_destroy(image);
        // Marks the test failed without leaving it, after the picture has been saved for a side by
        // side look.
        ADD_FAILURE() << name << ": " << outsideText << " pixels differ away from text, " << total
                      << " in all; picture written to " << actual;
    }
    if (!sameFont) {
        std::printf("note: %s drawn with %s, not %s: text left out of the comparison\n", name.c_str(),
                    fontFamily.c_str(), goldenFontFamily);
    }
}

TEST(FrameRaster, FontsComeFromTheTahomaFaceWhenPresent) {
    RasterFrame f;
    const std::string family = f.surface.fontFamily(f.data.drawing.smallFont);
    // Either family is accepted, since the host may lack the first; both fonts must still resolve
    // to the same one.
    EXPECT_TRUE(family == "Tahoma" || family == "DejaVu Sans") << family;
    EXPECT_EQ(family, f.surface.fontFamily(f.data.drawing.largeFont));
}

TEST(FrameRaster, Level) {
    RasterFrame f;
    const PixelView view = f.draw();
    expectColour(view, 200, 100, sky, "sky");
    expectColour(view, 200, 250, ground, "ground");
    // Rows 150 and 151 are the touching outlines of the two regions, so the horizon is two black
    // rows with plain colour directly above and below.
    expectColour(view, 220, 150, black, "upper horizon outline");
    expectColour(view, 220, 151, black, "lower horizon outline");
    expectColour(view, 220, 149, sky, "sky just above the horizon");
    expectColour(view, 220, 152, ground, "ground just below the horizon");
    expectColour(view, 120, 0, black, "top edge outline");
    expectColour(view, 0, 100, black, "left edge outline");
    expectColour(view, 239, 100, black, "right edge outline");
    expectColour(view, 90, 151, orange, "inner left wing");
    expectColour(view, 190, 151, orange, "outer right wing");
    // The wing strokes cover columns 33 to 68 and 83 to 108; between them the outline in row 151
    // shows through.
    expectColour(view, 75, 151, black, "gap in the left wing shows the horizon");
    expectColour(view, 120, 151, orange, "centre stroke");
    // The circle is drawn with the hollow brush, so the horizon's colours must survive inside it.
    // Both points lie within its radius of 12 and clear of the centre cross.
    expectColour(view, 114, 145, sky, "inside the symbol's circle");
    expectColour(view, 114, 157, ground, "inside the symbol's circle");
    expectColour(view, 120, 45, white, "bank pointer");
    expectColour(view, 121, 200, white, "slip ball");
    expectColour(view, 100, 135, white, "ladder rung");
    compareWithGolden(view, "level", f.surface.fontFamily(f.data.drawing.smallFont));
}

TEST(FrameRaster, BankedRightAndPitchedUp) {
    RasterFrame f;
    store(f.data.attitude.rollRad, 0.5);
    store(f.data.attitude.pitchRad, 0.1);
    const PixelView view = f.draw();
    // P = 20 and B = 65 put the horizon at row 235 on the left edge and 105 on the right. It
    // crosses column 200 near row 126 and column 30 near row 219, so each pair of points lies well
    // to either side of it.
    expectColour(view, 200, 60, sky, "sky");
    expectColour(view, 200, 200, ground, "ground, right");
    expectColour(view, 30, 150, sky, "sky, left");
    expectColour(view, 30, 280, ground, "ground, left");
    expectColour(view, 200, 151, orange, "outer right wing");
    expectColour(view, 120, 45, white, "bank pointer");
    compareWithGolden(view, "banked", f.surface.fontFamily(f.data.drawing.smallFont));
}

TEST(FrameRaster, InvertedSwapsTheColours) {
    RasterFrame f;
    // Past a right angle the lower region takes the sky brush. tan(3.0) is small, so B is only -17
    // and the horizon stays between rows 133 and 167, far from both points.
    store(f.data.attitude.rollRad, 3.0);
    const PixelView view = f.draw();
    expectColour(view, 200, 60, ground, "ground above");
    expectColour(view, 200, 280, sky, "sky below");
    compareWithGolden(view, "inverted", f.surface.fontFamily(f.data.drawing.smallFont));
}

TEST(FrameRaster, HorizonBelowTheSurfaceLeavesOnlySky) {
    RasterFrame f;
    // P = 400 moves the horizon to row 550, below the last row of the surface.
    store(f.data.attitude.pitchRad, 2.0);
    const PixelView view = f.draw();
    for (std::int32_t y : {20, 100, 250, 298}) {
        expectColour(view, 200, y, sky, "sky everywhere");
    }
}

TEST(FrameRaster, HorizonNearlyVertical) {
    RasterFrame f;
    store(f.data.attitude.rollRad, 1.570795);  // B = 90443519, clipped by the surface
    const PixelView view = f.draw();
    // The line falls so steeply that it crosses the surface near column 120. To its left the
    // boundary is far below the picture and to its right far above, and at this roll the brushes
    // are not yet swapped.
    expectColour(view, 60, 100, sky, "left of the horizon: the upper region's sky");
    expectColour(view, 200, 100, ground, "right of the horizon, raised end: the lower region's ground");
}

TEST(FrameRaster, EveryReadoutShown) {
    RasterFrame f;
    testing::showEveryReadout(f.data, f.power);
    const PixelView view = f.draw(6);
    expectColour(view, 145, 220, white, "course deviation needle");
    int whiteInHeading = 0;
    for (std::int32_t y = 1; y < 30; ++y) {
        for (std::int32_t x = 90; x < 150; ++x) {
            const Rgb c = pixelAt(view, x, y);
            // Only full white counts, so blended edges of the figures do not help to reach the
            // limit.
            whiteInHeading += c.red == 255 && c.green == 255 && c.blue == 255 ? 1 : 0;
        }
    }
    EXPECT_GT(whiteInHeading, 40) << "the heading figures";
    compareWithGolden(view, "readouts", f.surface.fontFamily(f.data.drawing.smallFont));
}

// Frame i of a sweep of attitudes, needles, the slip ball and changing
// readouts, with texts coming and going from the shaping cache.
void sweepFrame(RasterFrame& f, int i) {
    const double t = static_cast<double>(i);
    FlightData& d = f.data;
    // Over 400 frames the roll runs from -3.2 to 3.184 and passes a right angle twice, between
    // frames 101 and 102 and between 298 and 299, so the sweep covers both brush orders.
    store(d.attitude.rollRad, -3.2 + t * 0.016);
    store(d.attitude.pitchRad, std::sin(t * 0.7) * 1.7);
    store(d.attitude.headingRad, std::fmod(t * 0.05, 6.283185307179586));
    // The remainders below use different periods, such as 11, 13, 17 and 23, so that needle
    // positions and hidden readouts meet in changing combinations. Here the rate steps from -600
    // to 600.
    store(d.link.rollRateAvg, (i % 11 - 5) * 120.0);
    store(d.link.lateralAccelAvg, (i % 13 - 6) * 15.0);
    store(d.link.moduleBattery, i % 50 == 0 ? 100 : 200);
    f.power.status = {static_cast<std::uint8_t>(i % 3 == 0 ? 1 : 0),
                      static_cast<std::uint8_t>(100 - i % 101)};
    d.nav.gpsFixCountdown = i % 17 == 0 ? 0 : 200;
    d.nav.waypointCountdown = i % 23 == 0 ? 0 : 200;
    d.nav.waypointBearingTrueDeg = std::fmod(t * 7.3, 360.0);
    d.nav.magVariationDeg = (i % 7 - 3) * 1.5;
    d.nav.waypointRangeNm = t * 0.37;
    d.nav.rmcSpeedKt = t * 1.7;
    d.nav.rmcTrackTrueDeg = std::fmod(t * 3.1, 360.0);
    d.nav.bodBearingMagDeg = std::fmod(t * 5.9, 360.0);
    d.nav.altitudeFt = t * 37.0;
    d.nav.crossTrackNm = (i % 9 - 4) * 0.3;
}

// Draws frames of the sweep (frame i showing sweep state state(i)) batched
// and operation by operation; the pictures must be the same to the pixel.
template <typename State>
void expectSweepMatchesOperationByOperation(int frames, State state) {
    // Each surface has its own store, and gauges carry state between frames. Both stores must
    // therefore get the same inputs and the same number of draws, or the pictures would drift
    // apart for reasons unrelated to batching.
    RasterFrame batched;
    CairoSurfaceOptions reference;
    reference.batched = false;
    RasterFrame plain(reference);
    for (RasterFrame* f : {&batched, &plain}) {
        f->power.available = true;
        // Five bytes, so that the terminating zero is copied too.
        std::memcpy(f->data.nav.waypointName.data(), "HOME", 5);
    }
    for (int i = 0; i < frames; ++i) {
        for (RasterFrame* f : {&batched, &plain}) {
            sweepFrame(*f, state(i));
        }
        const PixelView a = batched.draw();
        const PixelView b = plain.draw();
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        for (std::int32_t y = 0; y < a.height; ++y) {
            for (std::int32_t x = 0; x < a.width; ++x) {
                const Rgb p = pixelAt(a, x, y);
                const Rgb q = pixelAt(b, x, y);
                // Stops at the first differing pixel, with no tolerance, since both pictures come
                // from the same rasteriser and fonts.
                ASSERT_TRUE(p.red == q.red && p.green == q.green && p.blue == q.blue)
                    << "frame " << i << " differs at (" << x << ", " << y << ")";
            }
        }
    }
}

// The surface shapes each text once and strokes runs of lines as one path;
// drawn operation by operation the pictures must be the same to the pixel.
TEST(FrameRaster, BatchedDrawingMatchesOperationByOperationToThePixel) {
    // One new state per frame, so little can be reused from the frame before.
    expectSweepMatchesOperationByOperation(400, [](int i) { return i; });
}

// Held a few frames, every drawing is seen again and drawn from what the
// surface kept of it; and some states come back after others.
TEST(FrameRaster, KeptDrawingsMatchOperationByOperationToThePixel) {
    // Each state is held for four frames. Even groups step through new states 0, 1, 2 and so on,
    // odd groups go round 7, 6, 5, 4, 3: frames 0 to 3 show state 0, 4 to 7 state 7, 8 to 11 state
    // 1, 12 to 15 state 6. States 3 to 7 thus keep returning after others.
    expectSweepMatchesOperationByOperation(480, [](int i) { return i / 4 % 2 == 0 ? i / 8 : 7 - i / 8 % 5; });
}

}  // namespace
}  // namespace talvorn
