/*
 * Keeps recently shaped strings with their glyphs, advance and, where possible, a pixel mask.
 * shapeText looks a string up by font handle and bytes; on a miss it shapes the text, overwrites
 * the least recently used slot and has buildMask render it. toUtf8 stands apart and fills a fixed
 * buffer with terminated UTF-8.
 */
#include "cairo/text_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "cairo/guard_clipping.h"
#include "surfaces/utf8_text.h"

namespace talvorn {

namespace {

// Shows the glyphs once into an alpha image and keeps what they cover; the
// text stays unmasked (drawn by cairo) when a pixel is partly covered or ink
// reaches the image's edge.
void buildMask(ShapedText& text, cairo_scaled_font_t* font, double cellHeight) {
    // The slot may hold an older text's mask, so each early return must leave it marked unusable.
    text.masked = false;
    const std::size_t count = text.glyphs.size();
    for (const cairo_glyph_t& glyph : text.glyphs) {
        if (!wholeWithinGuard(glyph.x) || !wholeWithinGuard(glyph.y)) {
            return;
        }
    }
    // The negated comparisons also reject NaN. The caps limit the image to 5128 by 1548 pixels, so
    // run positions fit in 16 bits.
    if (count == 0 || !(text.advance >= 0.0) || text.advance > maxBitmapSide || !(cellHeight > 0.0) ||
        cellHeight > 512.0) {
        return;
    }
    // Room for ink a cell beyond the advance on either side and above and
    // below the cell.
    const std::int32_t pad = static_cast<std::int32_t>(std::ceil(cellHeight)) + 4;
    // A cell height of 15.2 gives a pad of 20; with an advance of 50.5 the image is 91 by 60 and
    // the origin (20, 40).
    const std::int32_t width = static_cast<std::int32_t>(std::ceil(text.advance)) + 2 * pad;
    const std::int32_t height = 3 * pad;
    const std::int32_t originX = pad;
    const std::int32_t originY = 2 * pad;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(image);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_scaled_font(cr, font);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    // A copy is shifted, so the cached glyphs stay relative to the text's own origin.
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

}  // namespace

// The key leaves out font and cellHeight, so both must stay the same for a given handle. The
// returned pointer refers to a cache slot, whose contents a later miss may replace.
const ShapedText* shapeText(TextCache& cache, Handle fontHandle, cairo_scaled_font_t* font, double cellHeight,
                            const char* utf8, std::size_t length) {
    // Counting up first gives used slots a nonzero lastUse; zero marks a free slot, which also
    // makes it the first choice for replacement.
    ++cache.clock;
    ShapedText* oldest = &cache.shaped[0];
    for (ShapedText& entry : cache.shaped) {
        if (entry.lastUse != 0 && entry.font == fontHandle && entry.utf8.size() == length &&
            std::memcmp(entry.utf8.data(), utf8, length) == 0) {
            entry.lastUse = cache.clock;
            return &entry;
        }
        if (entry.lastUse < oldest->lastUse) {
            oldest = &entry;
        }
    }
    cairo_glyph_t* glyphs = nullptr;
    int count = 0;
    // Shaping comes before any change to the slot, so a failure leaves the old entry intact.
    if (cairo_scaled_font_text_to_glyphs(font, 0.0, 0.0, utf8, static_cast<int>(length), &glyphs, &count,
                                         nullptr, nullptr, nullptr) != CAIRO_STATUS_SUCCESS) {
        cairo_glyph_free(glyphs);
        return nullptr;
    }
    // Glyphs past maxGlyphs are dropped, and the advance is measured over the kept ones only.
    const std::size_t kept = std::min(static_cast<std::size_t>(std::max(count, 0)), maxGlyphs);
    cairo_text_extents_t extents;
    cairo_scaled_font_glyph_extents(font, glyphs, static_cast<int>(kept), &extents);
    oldest->font = fontHandle;
    oldest->utf8.assign(utf8, length);
    oldest->glyphs.assign(glyphs, glyphs + kept);
    oldest->advance = extents.x_advance;
    oldest->lastUse = cache.clock;
    cairo_glyph_free(glyphs);
    buildMask(*oldest, font, cellHeight);
    return oldest;
}

void toUtf8(const char16_t* text, std::array<char, 256>& out) {
    std::size_t used = 0;
    for (const char16_t* unit = text; *unit != u'\0'; ++unit) {
        std::array<char, 3> bytes{};
        const std::size_t n = utf8ForUnit(*unit, bytes);
        // The 1 reserves the terminator. Three bytes still fit after 252 used, but after 253 the
        // text ends there, without a partial sequence.
        if (used + n + 1 > out.size()) {
            break;
        }
        for (std::size_t i = 0; i < n; ++i) {
            out[used++] = bytes[i];
        }
    }
    out[used] = '\0';
}

}  // namespace talvorn
