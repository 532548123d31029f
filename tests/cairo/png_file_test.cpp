/*
 * Writes small pixel views with writePng and checks the outcome. One test reads the file back
 * through cairo and compares it pixel by pixel; the other passes views and paths that must make
 * writePng return false.
 */
#include "cairo/png_file.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "support/temp_folder.h"

namespace talvorn {
namespace {

// The file holds the view's colours, row by row, whatever the stride and top byte.
TEST(PngFile, HoldsTheColoursOfTheView) {
    // Rows are 3 words apart but 2 wide, so row 1 starts at index 3 and 0xDEADBEEF must not reach
    // the file.
    const std::array<std::uint32_t, 6> pixels{0xFF0000FFu, 0x0000FF00u, 0xDEADBEEFu,  // third: beyond width
                                              0x12FF0000u, 0x00FFFFFFu, 0x00000000u};
    const testing::TempFolder folder("png");
    const std::string path = folder / "view.png";
    ASSERT_TRUE(writePng({pixels.data(), 2, 2, 3}, path.c_str()));
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    // On failure cairo returns a surface in an error state, not null, so the status is checked
    // before the data is read.
    ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(image), 2);
    EXPECT_EQ(cairo_image_surface_get_height(image), 2);
    cairo_surface_flush(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    const std::uint32_t expected[2][2] = {{0x0000FFu, 0x00FF00u}, {0xFF0000u, 0xFFFFFFu}};
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            // Cairo's stride counts bytes, unlike the view's, so the offset is added before the
            // cast.
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            EXPECT_EQ(row[x] & 0x00FFFFFFu, expected[y][x]) << x << "," << y;
        }
    }
    cairo_surface_destroy(image);
}

TEST(PngFile, RefusesAnEmptyViewOrAnUnwritablePath) {
    const std::uint32_t pixel = 0;
    struct Case {
        PixelView view;
        const char* path;
    };
    // Each row spoils one thing: the pixels, a dimension, the stride, the folder or the path.
    const Case cases[] = {
        {{nullptr, 1, 1, 1}, "/tmp/unused.png"},
        {{&pixel, 0, 1, 1}, "/tmp/unused.png"},
        {{&pixel, 1, 1, 0}, "/tmp/unused.png"},
        {{&pixel, 1, 1, 1}, "/nonexistent/screen.png"},
        {{&pixel, 1, 1, 1}, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(writePng(c.view, c.path)) << (c.path != nullptr ? c.path : "(null)");
    }
}

}  // namespace
}  // namespace talvorn
