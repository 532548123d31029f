/*
 * Draws through CairoSurface's GDI-like handles and reads pixels back to pin down fills, line
 * ends, pen widths, clipping, text boxes and copies to a window. The bitmap tests share a fixture
 * that selects a new 240 x 300 bitmap into a memory context before each test; the text fixture
 * adds two fonts to it. The window tests build their own surface, since a window's image is
 * separate from any bitmap. The last part plays one list of drawing steps on two surfaces, with
 * batching on and off, and demands equal pixels after each step.
 */
#include "cairo/cairo_surface.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "support/temp_folder.h"

namespace talvorn {
namespace {

constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};
constexpr Rgb blue{0, 0, 255};
constexpr Rgb red{128, 0, 0};

bool same(Rgb a, Rgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// A back buffer with one memory context and a few pens and brushes.
struct Raster : ::testing::Test {
    CairoSurface surface;
    Handle dc = 0;
    Handle bitmap = 0;

    // Handles belong to the surface that issued them, and drawing shows up only once a bitmap is
    // selected into the context.
    void SetUp() override {
        bitmap = surface.createCompatibleBitmap(0, 240, 300);
        dc = surface.createCompatibleDC();
        surface.selectObject(dc, bitmap);
    }

    // The view is fetched anew for each pixel read, so a check also sees what was drawn since the
    // last one.
    PixelView pixels() const { return surface.bitmapPixels(bitmap); }
    Rgb at(std::int32_t x, std::int32_t y) const { return pixelAt(pixels(), x, y); }

    int countInRow(std::int32_t y, Rgb colour) const {
        int n = 0;
        for (std::int32_t x = 0; x < 240; ++x) {
            n += same(at(x, y), colour) ? 1 : 0;
        }
        return n;
    }
    int countInColumn(std::int32_t x, Rgb colour) const {
        int n = 0;
        for (std::int32_t y = 0; y < 300; ++y) {
            n += same(at(x, y), colour) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(Raster, BitmapStartsBlackAndOpaque) {
    EXPECT_TRUE(same(at(0, 0), black));
    // same() compares the colours only, so opacity is read from the top byte of the raw pixel.
    EXPECT_EQ(pixels().pixels[0] >> 24, 0xFFu);
    EXPECT_EQ(pixels().width, 240);
    EXPECT_EQ(pixels().height, 300);
}

TEST_F(Raster, PolygonFillsEvenOddAndOutlinesWithThePen) {
    surface.selectObject(dc, surface.createPen(1, white));
    surface.selectObject(dc, surface.createSolidBrush(blue));
    Point star[5];
    for (int i = 0; i < 5; ++i) {
        // The factor 2 * i % 5 visits the corners in the order 0, 2, 4, 1, 3, which joins every
        // second one into a star that crosses itself. Corner 0 points up, as y grows downwards,
        // and lands on (100, 70).
        const double a = -std::acos(-1.0) / 2 + (2 * i % 5) * 2 * std::acos(-1.0) / 5;
        star[i] = {static_cast<std::int32_t>(std::lround(100 + 80 * std::cos(a))),
                   static_cast<std::int32_t>(std::lround(150 + 80 * std::sin(a)))};
    }
    surface.polygon(dc, star, 5);
    EXPECT_TRUE(same(at(100, 150), black)) << "the centre is covered twice: outside by even-odd";
    EXPECT_TRUE(same(at(100, 80), blue)) << "the top point is filled";
    EXPECT_TRUE(same(at(100, 70), white)) << "the top vertex is outlined";
}

TEST_F(Raster, PenWidths) {
    struct Case {
        std::int32_t width;
        int pixels;
    };
    // Width 0 still draws one pixel. An even width has to give exactly four full pixels, so no
    // edge may be smeared over a fifth in a paler colour.
    const Case cases[] = {{0, 1}, {1, 1}, {3, 3}, {4, 4}};
    std::int32_t x = 20;
    for (const Case& c : cases) {
        surface.selectObject(dc, surface.createPen(c.width, white));
        surface.polyline(dc, {x, 100}, {x, 200});
        int wide = 0;
        // The lines stand 40 apart and the window reaches only 5 to each side, so no earlier line
        // is counted.
        for (std::int32_t dx = -5; dx <= 5; ++dx) {
            wide += same(at(x + dx, 150), white) ? 1 : 0;
        }
        EXPECT_EQ(wide, c.pixels) << "pen width " << c.width;
        x += 40;
    }
}

TEST_F(Raster, OnePixelLineCoversBothEnds) {
    surface.selectObject(dc, surface.createPen(1, white));
    surface.polyline(dc, {10, 65}, {20, 65});
    EXPECT_EQ(countInRow(65, white), 11);
    EXPECT_TRUE(same(at(10, 65), white));
    EXPECT_TRUE(same(at(20, 65), white));
    // The neighbouring rows must stay clean: the line sits on whole pixels and does not straddle
    // two rows.
    EXPECT_EQ(countInRow(64, white) + countInRow(66, white), 0);
}

TEST_F(Raster, EllipseBoxInEitherOrderIsTheSameBox) {
    surface.selectObject(dc, surface.createPen(1, white));
    surface.selectObject(dc, surface.createSolidBrush(blue));
    // Given with the bottom above the top; the loop below tries the other three orders of the same
    // box.
    surface.ellipse(dc, 116, 205, 126, 195);
    const PixelView first = pixels();
    // A copy of the whole image, any padding at the row ends included, so a stray pixel far from
    // the ellipse is found as well.
    std::vector<std::uint32_t> expected(first.pixels, first.pixels + first.stride * first.height);

    for (const Rect& box : {Rect{116, 195, 126, 205}, Rect{126, 195, 116, 205}, Rect{126, 205, 116, 195}}) {
        CairoSurface other;
        const Handle b = other.createCompatibleBitmap(0, 240, 300);
        const Handle d = other.createCompatibleDC();
        other.selectObject(d, b);
        other.selectObject(d, other.createPen(1, white));
        other.selectObject(d, other.createSolidBrush(blue));
        other.ellipse(d, box.left, box.top, box.right, box.bottom);
        const PixelView view = other.bitmapPixels(b);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), view.pixels));
    }
    EXPECT_TRUE(same(at(121, 200), blue));
    // The outline runs through both 116 and 126, so the box's right edge is drawn on and not left
    // out.
    EXPECT_TRUE(same(at(116, 200), white));
    EXPECT_TRUE(same(at(126, 200), white));
    EXPECT_TRUE(same(at(121, 195), white));
}

TEST_F(Raster, HollowBrushLeavesTheInside) {
    surface.selectObject(dc, surface.createPen(3, {255, 170, 0}));
    surface.selectObject(dc, surface.stockHollowBrush());
    surface.ellipse(dc, 108, 163, 132, 139);
    // The centre of the box, (108 + 132) / 2 and (163 + 139) / 2. It keeps the black of a new
    // bitmap, so the brush painted nothing.
    EXPECT_TRUE(same(at(120, 151), black));
    EXPECT_TRUE(same(at(108, 151), Rgb{255, 170, 0}));
    EXPECT_TRUE(same(at(132, 151), Rgb{255, 170, 0}));
    EXPECT_TRUE(same(at(120, 139), Rgb{255, 170, 0}));
}

TEST_F(Raster, FarCoordinatesAreClippedNotWrapped) {
    surface.selectObject(dc, surface.createPen(0, black));
    surface.selectObject(dc, surface.createSolidBrush(red));
    const std::int32_t far = 1 << 30;
    // The slanted edge crosses row 151 at x = 119.5 and moves less than a thousandth of a pixel
    // over the 300 visible rows. So the right half is red and the left half black, although the
    // end points lie about 2^30 rows away.
    const Point lower[] = {{0, 151 + far}, {239, 151 - far}, {239, 300}, {0, 300}, {0, 151 + far}};
    surface.polygon(dc, lower, 5);
    EXPECT_TRUE(same(at(200, 100), red)) << "right of the near-vertical edge";
    EXPECT_TRUE(same(at(200, 10), red));
    EXPECT_TRUE(same(at(40, 100), black)) << "left of it";

    surface.selectObject(dc, surface.createPen(1, white));
    // The distance between these ends does not fit 32 bits, so a width computed in int32 would
    // overflow. The lowest value is written as a subtraction because the literal 2147483648 is no
    // int.
    surface.polyline(dc, {-2147483647 - 1, 50}, {2147483647, 50});
    EXPECT_EQ(countInRow(50, white), 240);
    surface.polyline(dc, {30, 2147483647}, {30, -2147483647 - 1});
    EXPECT_EQ(countInColumn(30, white), 300);
    surface.ellipse(dc, -far, -far, far, far);  // far beyond the surface: left out
    EXPECT_TRUE(same(at(120, 200), red));
}

TEST_F(Raster, DrawingWithoutBitmapOrWithBadHandlesIsIgnored) {
    // A context without a bitmap has nothing to draw on, and 12345 was never handed out; both have
    // to be passed over without a crash, like the missing font and the null points below.
    const Handle bare = surface.createCompatibleDC();
    surface.polyline(bare, {0, 0}, {10, 10});
    surface.selectObject(dc, 12345);
    surface.selectObject(12345, bitmap);
    surface.polyline(12345, {0, 0}, {10, 10});
    surface.drawText(dc, u"no font", {0, 0, 100, 30}, TextAlign::Left);
    surface.polygon(dc, nullptr, 3);
    EXPECT_EQ(countInRow(5, white), 0);
    // A size that is zero or negative yields handle 0 and no bitmap.
    EXPECT_EQ(surface.createCompatibleBitmap(0, 0, 300), 0u);
    EXPECT_EQ(surface.createCompatibleBitmap(0, 240, -1), 0u);
}

struct Text : Raster {
    Handle small = 0;
    Handle large = 0;

    void SetUp() override {
        // Must run first, since it creates the context that the text colour and background are set
        // on.
        Raster::SetUp();
        FontSpec spec;
        spec.height = 20;
        spec.weight = 300;
        spec.pitchAndFamily = 0x22;
        spec.faceName = "Tahoma";
        small = surface.createFont(spec);
        spec.height = 30;
        spec.weight = 800;
        large = surface.createFont(spec);
        surface.setTextColor(dc, white);
        // Without this the white default background would count as ink and hide the extent of the
        // glyphs.
        surface.setTransparentBackground(dc);
    }

    // Bounding box of the white pixels; left > right when there are none.
    Rect ink() const {
        // Starts inside out, so the first white pixel sets all four sides. Only pure white counts,
        // which leaves out the paler pixels at a glyph's edges, so the box can be slightly smaller
        // than the letters.
        Rect box{240, 300, -1, -1};
        for (std::int32_t y = 0; y < 300; ++y) {
            for (std::int32_t x = 0; x < 240; ++x) {
                if (same(at(x, y), white)) {
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
                           std::max(box.bottom, y)};
                }
            }
        }
        return box;
    }
};

TEST_F(Text, TahomaFromFontsWineLightAndExtraBoldFaces) {
    if (access("/usr/share/wine/fonts/tahoma.ttf", R_OK) != 0) {
        GTEST_SKIP() << "fonts-wine is not installed";
    }
    EXPECT_STREQ(surface.fontFamily(small), "Tahoma");
    EXPECT_EQ(std::filesystem::path(surface.fontFile(small)).filename(), "tahoma.ttf");
    // Weight 300 picks the regular file and weight 800 the bold one, though both fonts ask for the
    // same face name.
    EXPECT_EQ(std::filesystem::path(surface.fontFile(large)).filename(), "tahomabd.ttf");
}

TEST_F(Text, DejaVuSansWithoutTahoma) {
    CairoSurfaceOptions options;
    options.tahomaDir = "";
    CairoSurface plain(options);
    FontSpec spec;
    spec.height = 20;
    spec.weight = 300;
    spec.faceName = "Tahoma";
    const Handle font = plain.createFont(spec);
    const std::string family = plain.fontFamily(font);
    if (family != "Tahoma") {  // unless the system itself has Tahoma
        EXPECT_EQ(family, "DejaVu Sans");
    }
}

TEST_F(Text, OneLineAtTheTopOfItsRectangleWithinTheCellHeight) {
    surface.selectObject(dc, large);
    // The accented capital reaches high and the g low, so the line uses much of its cell. The
    // rectangle is 60 rows tall but the ink must stay within the first 30, the font's height.
    surface.drawText(dc, u"\u00c9g57", {20, 40, 200, 100}, TextAlign::Left);
    const Rect box = ink();
    EXPECT_GE(box.left, 20);
    EXPECT_LE(box.left, 24);
    EXPECT_GE(box.top, 40);
    EXPECT_LT(box.bottom, 40 + 30);
    EXPECT_GT(box.bottom - box.top, 15);
}

TEST_F(Text, ClippedToTheRectangle) {
    surface.selectObject(dc, small);
    surface.drawText(dc, u"WWWWWWWWWWWW", {10, 10, 40, 20}, TextAlign::Left);
    const Rect box = ink();
    EXPECT_GE(box.left, 10);
    // Right and bottom are exclusive: a rectangle ending at 40 and 20 may be inked up to column 39
    // and row 19. The text is far wider than the 30 columns and the font taller than the 10 rows,
    // so both sides really cut.
    EXPECT_LE(box.right, 39);
    EXPECT_GE(box.top, 10);
    EXPECT_LE(box.bottom, 19);
    EXPECT_GT(box.right, box.left);
}

TEST_F(Text, CentredTextSitsInTheMiddle) {
    surface.selectObject(dc, small);
    surface.drawText(dc, u"IIII", {40, 100, 200, 130}, TextAlign::Center);
    const Rect box = ink();
    // The middle is (40 + 200) / 2 = 120. The tolerance allows for the blank space beside the
    // glyphs and for the pale edge pixels that ink() skips.
    EXPECT_NEAR((box.left + box.right) / 2.0, 120.0, 3.0);
}

TEST_F(Text, OpaqueBackgroundFillsTheTextBox) {
    // Background mode belongs to the context. The fixture made its own context transparent, so a
    // new one is needed to see the default.
    const Handle other = surface.createCompatibleDC();
    surface.selectObject(other, bitmap);
    surface.selectObject(other, small);
    surface.setTextColor(other, blue);
    surface.drawText(other, u"ab", {0, 0, 100, 40}, TextAlign::Left);
    EXPECT_TRUE(same(at(0, 0), white));  // GDI's default background
    EXPECT_TRUE(same(at(1, 19), white));
    // The background covers the text's box and not the rectangle: the font is 20 rows high, so row
    // 19 is filled, while row 25 stays black although the rectangle reaches to 40.
    EXPECT_TRUE(same(at(0, 25), black));
}

TEST(CairoWindow, BlockCopyGoesToTheWindowsOwnImage) {
    CairoSurface surface;
    ASSERT_TRUE(surface.attachWindow(9, 240, 320));
    const Handle windowDC = surface.getDC(9);
    EXPECT_EQ(surface.getDC(9), windowDC);
    const Handle bitmap = surface.createCompatibleBitmap(windowDC, 240, 300);
    const Handle dc = surface.createCompatibleDC();
    surface.selectObject(dc, bitmap);
    surface.selectObject(dc, surface.createPen(0, blue));
    surface.polyline(dc, {0, 299}, {239, 299});
    // Drawing so far went to the bitmap; the window must not change until the copy.
    EXPECT_TRUE(same(pixelAt(surface.windowPixels(9), 5, 5), white)) << "windows start white";
    surface.bitBlt(windowDC, dc);
    surface.releaseDC(9, windowDC);
    const PixelView window = surface.windowPixels(9);
    EXPECT_EQ(window.height, 320);
    EXPECT_TRUE(same(pixelAt(window, 5, 5), black));
    EXPECT_TRUE(same(pixelAt(window, 100, 299), blue));
    EXPECT_TRUE(same(pixelAt(window, 100, 300), white)) << "below the 300 copied rows";

    // Attaching the same window again replaces its image. The context handle obtained earlier
    // still works, even after releaseDC, and the copy now ends at row 267, the last of 268.
    ASSERT_TRUE(surface.attachWindow(9, 240, 268));  // a smaller client area takes what fits
    surface.bitBlt(windowDC, dc);
    EXPECT_TRUE(same(pixelAt(surface.windowPixels(9), 5, 267), black));
    EXPECT_FALSE(surface.attachWindow(9, 0, 10));
}

TEST(CairoWindow, UnattachedWindowGetsABackBufferSizedImage) {
    CairoSurface surface;
    // An unknown window has no pixels until getDC is called for it, which then creates an image
    // the size of the back buffer.
    EXPECT_EQ(surface.windowPixels(4).pixels, nullptr);
    EXPECT_NE(surface.getDC(4), 0u);
    EXPECT_EQ(surface.windowPixels(4).width, 240);
    EXPECT_EQ(surface.windowPixels(4).height, 300);
}

TEST(CairoWindow, SavesPng) {
    CairoSurface surface;
    // Gives window 4 an image to save. Window 5 never gets one, so saving it fails below.
    surface.getDC(4);
    const Handle bitmap = surface.createCompatibleBitmap(0, 240, 300);
    const ::talvorn::testing::TempFolder folder("cairo");
    const std::string windowPath = folder / "window.png";
    const std::string bitmapPath = folder / "bitmap.png";
    ASSERT_TRUE(surface.saveWindowPng(4, windowPath.c_str()));
    ASSERT_TRUE(surface.saveBitmapPng(bitmap, bitmapPath.c_str()));
    // Aims at the file just written; the refused save must leave it readable, as the loop then
    // checks.
    EXPECT_FALSE(surface.saveWindowPng(5, windowPath.c_str()));
    for (const std::string& path : {windowPath, bitmapPath}) {
        cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
        EXPECT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_width(image), 240);
        EXPECT_EQ(cairo_image_surface_get_height(image), 300);
        cairo_surface_destroy(image);
        std::remove(path.c_str());
    }
}

// The surface keeps what it drew before (texts, and lines, outlines and
// fills seen again) and sets those pixels itself; they must be cairo's to
// the pixel, at the image's edges, through text rectangles and with every
// pen, in any order, the first time and every time after.
struct Scene {
    CairoSurface surface;
    Handle dc = 0;
    Handle bitmap = 0;
    Handle thin = 0;
    Handle orange3 = 0;
    Handle wide = 0;
    Handle blueBrush = 0;
    Handle hollow = 0;
    Handle small = 0;
    Handle large = 0;

    // options() is static because it runs while the surface member is still being built. The
    // handles made here are reused in each round, so repeated steps present the same pens and
    // fonts to the surface.
    explicit Scene(bool batched) : surface(options(batched)) {
        bitmap = surface.createCompatibleBitmap(0, 240, 300);
        dc = surface.createCompatibleDC();
        surface.selectObject(dc, bitmap);
        thin = surface.createPen(1, white);
        orange3 = surface.createPen(3, {255, 170, 0});
        wide = surface.createPen(7, {0, 200, 90});
        blueBrush = surface.createSolidBrush(blue);
        hollow = surface.stockHollowBrush();
        FontSpec spec;
        spec.height = 20;
        spec.weight = 300;
        spec.faceName = "Tahoma";
        small = surface.createFont(spec);
        spec.height = 30;
        spec.weight = 800;
        large = surface.createFont(spec);
    }
    static CairoSurfaceOptions options(bool batched) {
        CairoSurfaceOptions o;
        o.batched = batched;
        return o;
    }
};

struct SceneStep {
    const char* what;
    // A plain function pointer, so the lambdas can capture nothing and anything a step needs comes
    // from the Scene.
    void (*draw)(Scene&);
};

void drawPolygon(Scene& s, std::initializer_list<Point> points) {
    s.surface.polygon(s.dc, points.begin(), static_cast<std::int32_t>(points.size()));
}

// Font and colour stay selected in the context afterwards.
void drawText(Scene& s, Handle font, Rgb colour, const char16_t* text, Rect rect, TextAlign align) {
    s.surface.selectObject(s.dc, font);
    s.surface.setTextColor(s.dc, colour);
    s.surface.drawText(s.dc, text, rect, align);
}

// The order matters: pens and brushes carry over, and several steps select nothing or only one of
// them. "upright lines", for example, draws with the thin pen chosen one step earlier. Moving or
// removing a step can therefore change what later ones draw.
const SceneStep sceneSteps[] = {
    {"whole background",
     [](Scene& s) {
         s.surface.selectObject(s.dc, s.thin);
         s.surface.selectObject(s.dc, s.blueBrush);
         // The corners lie outside the 240 x 300 image, so the fill covers all of it and the
         // outline falls outside. Each round thus starts from the same plain blue.
         drawPolygon(s, {{-5, -5}, {250, -5}, {250, 310}, {-5, 310}});
     }},
    {"triangle, default brush",
     [](Scene& s) {
         s.surface.selectObject(s.dc, 0);
         drawPolygon(s, {{20, 30}, {90, 45}, {40, 110}});
     }},
    {"the triangle with a wide pen",
     [](Scene& s) {
         s.surface.selectObject(s.dc, s.wide);
         s.surface.selectObject(s.dc, s.hollow);
         // The same points as in the step before with another pen: a drawing kept by its points
         // alone would come back with the thin outline.
         drawPolygon(s, {{20, 30}, {90, 45}, {40, 110}});
     }},
    {"slanted polygon across every edge",
     [](Scene& s) {
         s.surface.selectObject(s.dc, s.blueBrush);
         // A diamond around (120, 150) that sticks out on all four sides, so the outline is cut at
         // each edge of the image.
         drawPolygon(s, {{-40, 150}, {120, -30}, {280, 150}, {120, 330}});
     }},
    {"self-crossing, even-odd",
     [](Scene& s) {
         // The two diagonals cross at (80, 240), which leaves a triangle on the left and one on
         // the right of that point.
         drawPolygon(s, {{30, 200}, {130, 280}, {130, 200}, {30, 280}});
     }},
    {"sharp one-pixel miter",
     [](Scene& s) {
         s.surface.selectObject(s.dc, s.hollow);
         // The tip at (230, 44) opens by under 6 degrees. A full miter there would be about 20
         // times the pen's width, so the result hinges on where the join is cut off.
         drawPolygon(s, {{150, 40}, {230, 44}, {150, 48}});
     }},
    {"wide hollow outline over the right edge",
     [](Scene& s) {
         s.surface.selectObject(s.dc, s.wide);
         drawPolygon(s, {{180, 120}, {260, 135}, {200, 190}});
     }},
    {"filled ellipse",
     [](Scene& s) {
         s.surface.selectObject(s.dc, s.orange3);
         s.surface.selectObject(s.dc, s.blueBrush);
         s.surface.ellipse(s.dc, 60, 60, 85, 80);
     }},
    {"hollow ellipse off the bottom left",
     [](Scene& s) {
         s.surface.selectObject(s.dc, s.hollow);
         s.surface.ellipse(s.dc, -20, 270, 40, 320);
     }},
    {"slanted one-pixel lines",
     [](Scene& s) {
         s.surface.selectObject(s.dc, s.thin);
         s.surface.polyline(s.dc, {10, 10}, {60, 25});
         s.surface.polyline(s.dc, {100, 10}, {140, 60});
         s.surface.polyline(s.dc, {200, 250}, {260, 290});
     }},
    {"upright lines",
     [](Scene& s) {
         s.surface.polyline(s.dc, {5, 120}, {5, 180});
         // Row 299 and column 239 are the last ones in the image, where a line shifted by one
         // would disappear.
         s.surface.polyline(s.dc, {0, 299}, {239, 299});
         s.surface.polyline(s.dc, {239, 0}, {239, 50});
     }},
    {"thick lines, one far outside",
     [](Scene& s) {
         s.surface.selectObject(s.dc, s.orange3);
         s.surface.polyline(s.dc, {70, 150}, {170, 170});
         // Over the visible columns this line is practically level at y = 50, halfway between its
         // ends, so nearly all of its length must be clipped away.
         s.surface.polyline(s.dc, {-100000, 40}, {100000, 60});
     }},
    {"texts",
     [](Scene& s) {
         s.surface.setTransparentBackground(s.dc);
         drawText(s, s.small, white, u"N 123\u00b0", {0, 0, 100, 20}, TextAlign::Left);
         drawText(s, s.large, {255, 170, 0}, u"\u00c9g57", {40, 100, 200, 140}, TextAlign::Center);
         // The rectangles take turns at being too small for the text, starting above and left of
         // the image, and running past its lower right corner. Glyphs set from kept pixels have to
         // be cut in each of these ways.
         drawText(s, s.small, black, u"WWWWWWWWWWWW", {10, 60, 40, 70}, TextAlign::Left);
         drawText(s, s.large, white, u"Wg", {-12, -9, 60, 40}, TextAlign::Left);
         drawText(s, s.large, {0, 200, 90}, u"jy", {225, 285, 260, 330}, TextAlign::Left);
         drawText(s, s.small, white, u"", {0, 0, 100, 20}, TextAlign::Left);
     }},
    {"text on its opaque background",
     [](Scene& s) {
         // The step before made dc transparent, and that lasts. A new context still has the opaque
         // default.
         const Handle other = s.surface.createCompatibleDC();
         s.surface.selectObject(other, s.bitmap);
         s.surface.selectObject(other, s.small);
         s.surface.setTextColor(other, red);
         s.surface.drawText(other, u"12.5 nm", {100, 200, 200, 230}, TextAlign::Center);
     }},
};

TEST(KeptDrawings, MatchCairoToThePixelEveryTime) {
    Scene kept(true);
    Scene reference(false);
    // The first round draws everything new, while the later two repeat drawings the surface has
    // already seen.
    for (int round = 0; round < 3; ++round) {
        for (const SceneStep& step : sceneSteps) {
            // Both scenes take each step before they are compared. Checking after every step names
            // the one that went wrong, and catches a difference that a later step would paint
            // over.
            step.draw(kept);
            step.draw(reference);
            const PixelView a = kept.surface.bitmapPixels(kept.bitmap);
            const PixelView b = reference.surface.bitmapPixels(reference.bitmap);
            for (std::int32_t y = 0; y < a.height; ++y) {
                for (std::int32_t x = 0; x < a.width; ++x) {
                    ASSERT_TRUE(same(pixelAt(a, x, y), pixelAt(b, x, y)))
                        << step.what << ", round " << round << ": differs at (" << x << ", " << y << ")";
                }
            }
        }
    }
}

}  // namespace
}  // namespace talvorn
