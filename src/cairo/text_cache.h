#pragma once

#include <cairo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cairo/pixel_coverage.h"
#include "platform/handle.h"

namespace talvorn {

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
inline constexpr std::size_t shapedTextSlots = 64;
inline constexpr std::size_t maxGlyphs = 256;  // a text is at most 255 UTF-8 bytes

// Texts shaped once per font and kept, the least recently used giving way;
// only a text not seen before allocates.
struct TextCache {
    std::array<ShapedText, shapedTextSlots> shaped;
    std::uint64_t clock = 0;
};

// The text shaped in font, from the cache or shaped now into the least
// recently used slot; nullptr when cairo cannot shape it.
const ShapedText* shapeText(TextCache& cache, Handle fontHandle, cairo_scaled_font_t* font, double cellHeight,
                            const char* utf8, std::size_t length);

// UTF-16 to UTF-8 into a fixed buffer; the instrument's texts are short.
void toUtf8(const char16_t* text, std::array<char, 256>& out);

}  // namespace talvorn
