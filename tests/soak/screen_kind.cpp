// Names what each saved device screen shows, for the fault soak: "instrument"
// when the horizon's sky and ground colours fill much of it, "notice" when it
// is mostly the white window behind the calibrating notice, else "other".
// Prints one line per file: KIND FRACTION_HORIZON FRACTION_WHITE PATH.
#include <cairo.h>

#include <cstdint>
#include <cstdio>

namespace {

struct Counts {
    double horizon = 0.0;
    double white = 0.0;
};

bool countColours(const char* path, Counts& counts) {
    cairo_surface_t* image = cairo_image_surface_create_from_png(path);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return false;
    }
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    long horizon = 0;
    long white = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<long>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = row[x] & 0xFFFFFFU;
            if (rgb == 0x0000FFU || rgb == 0x800000U) {
                ++horizon;
            } else if (rgb == 0xFFFFFFU) {
                ++white;
            }
        }
    }
    const double total = static_cast<double>(width) * static_cast<double>(height);
    counts.horizon = total > 0.0 ? static_cast<double>(horizon) / total : 0.0;
    counts.white = total > 0.0 ? static_cast<double>(white) / total : 0.0;
    cairo_surface_destroy(image);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        Counts counts;
        if (!countColours(argv[i], counts)) {
            std::fprintf(stderr, "screen_kind: cannot read '%s'\n", argv[i]);
            status = 2;
            continue;
        }
        const char* kind = counts.horizon > 0.4 ? "instrument" : counts.white > 0.6 ? "notice" : "other";
        std::printf("%s %.3f %.3f %s\n", kind, counts.horizon, counts.white, argv[i]);
    }
    return status;
}
