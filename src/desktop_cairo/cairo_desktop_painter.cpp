/*
 * Draws the handheld's bars and dialogs with cairo, directly into the caller's 240 by 320 pixel
 * buffer. Fonts are loaded once at construction; if that fails, shapes are still drawn and text is
 * left out. paint wraps the buffer in a cairo surface that is kept between calls, then draws from
 * back to front: task bar, menu bar, dialogs. menuLabelWidth measures with the same face and size
 * that paint uses for menu labels, so the laid-out buttons fit their text.
 */
#include "desktop_cairo/cairo_desktop_painter.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cairo/font_matching.h"

namespace talvorn {

namespace {

// Components run from 0 to 1, as cairo takes them.
struct Colour {
    double red;
    double green;
    double blue;
};

constexpr Colour black{0.0, 0.0, 0.0};
constexpr Colour white{1.0, 1.0, 1.0};
constexpr Colour taskBarBlue{0.10, 0.20, 0.50};
constexpr Colour captionBlue{0.0, 0.20, 0.60};
constexpr Colour menuGrey{0.84, 0.83, 0.81};
constexpr Colour shadowGrey{0.50, 0.50, 0.50};

// Converts at 96 pixels per inch, 72 points to the inch: 9 points give 12 pixels, 8 give about
// 10.67. The clamp uses the same 1 to 72 range as the dialog layout.
double pixelsForPoints(std::int32_t points) {
    return static_cast<double>(std::clamp(points, 1, 72)) * 96.0 / 72.0;
}

// Returns a face the caller must destroy, or null if there is no configuration, no match or no
// usable face.
cairo_font_face_t* loadFace(FcConfig* config, int weight) {
    if (config == nullptr) {
        return nullptr;
    }
    FcPattern* match = matchFont(config, "Tahoma", weight);
    if (match == nullptr) {
        return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    // The face keeps what it needs of the pattern, so the match can be released here on both
    // paths.
    FcPatternDestroy(match);
    // cairo reports failure through an error object rather than a null pointer, so the status has
    // to be asked for.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        return nullptr;
    }
    return face;
}

void fillRect(cairo_t* cr, const ScreenRect& rect, Colour colour) {
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
    // Edges fall on whole pixels, so the fill is sharp and covers exactly the half-open rectangle.
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_fill(cr);
}

void outlineRect(cairo_t* cr, const ScreenRect& rect, Colour colour) {
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
    cairo_set_line_width(cr, 1.0);
    // A one-pixel line is centred on its path, so the path runs through pixel centres. For left 10
    // and right 20 it goes from 10.5 to 19.5 and covers columns 10 and 19, both inside the
    // rectangle.
    cairo_rectangle(cr, rect.left + 0.5, rect.top + 0.5, rect.right - rect.left - 1,
                    rect.bottom - rect.top - 1);
    cairo_stroke(cr);
}

double textWidth(cairo_t* cr, const char* text) {
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text, &extents);
    // The advance is used instead of the ink width, so spaces count and the result matches how far
    // the pen moves.
    return extents.x_advance;
}

// One line with its top at y.
void textLine(cairo_t* cr, double x, double y, const char* text, Colour colour) {
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
    // cairo places text by its baseline, so the ascent is added to turn the top into a baseline.
    cairo_move_to(cr, x, y + font.ascent);
    cairo_show_text(cr, text);
}

// Word-wrapped into rect, clipped to it.
void wrappedText(cairo_t* cr, const ScreenRect& rect, const char* text, bool centred, Colour colour) {
    // Saved so that the clip set below ends with this call.
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    cairo_clip(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    const double maxWidth = rect.right - rect.left;
    std::vector<std::string> lines;
    std::string current;
    std::string word;
    for (const char* at = text;; ++at) {
        // The terminator is handled like a space, which flushes the last word before the loop
        // ends. Runs of spaces collapse to one, and no other character breaks a line.
        if (*at == ' ' || *at == '\0') {
            if (!word.empty()) {
                const std::string candidate = current.empty() ? word : current + " " + word;
                // Wraps only when the line already holds something. A word wider than the box
                // therefore gets a line of its own and is cut by the clip, not split.
                if (!current.empty() && textWidth(cr, candidate.c_str()) > maxWidth) {
                    lines.push_back(current);
                    current = word;
                } else {
                    current = candidate;
                }
                word.clear();
            }
            if (*at == '\0') {
                break;
            }
        } else {
            word += *at;
        }
    }
    if (!current.empty()) {
        lines.push_back(current);
    }
    double y = rect.top;
    for (const std::string& text_line : lines) {
        const double x =
            centred ? rect.left + (maxWidth - textWidth(cr, text_line.c_str())) / 2.0 : rect.left;
        textLine(cr, x, y, text_line.c_str(), colour);
        // Lines past the bottom are still issued; the clip hides them.
        y += font.height;
    }
    cairo_restore(cr);
}

// The program icon: a small attitude indicator.
void drawProgramIcon(cairo_t* cr, const ScreenRect& box) {
    const double width = box.right - box.left;
    const double height = box.bottom - box.top;
    cairo_save(cr);
    cairo_rectangle(cr, box.left, box.top, width, height);
    cairo_clip(cr);
    // The upper half is cut to whole pixels and the lower fill starts at that same row, so no gap
    // appears: a height of 33 gives 16 rows above and 17 below.
    fillRect(cr, {box.left, box.top, box.right, box.top + static_cast<std::int32_t>(height / 2)},
             {0.0, 0.0, 1.0});
    fillRect(cr, {box.left, box.top + static_cast<std::int32_t>(height / 2), box.right, box.bottom},
             {0.5, 0.0, 0.0});
    cairo_set_source_rgb(cr, 1.0, 0.67, 0.0);
    cairo_set_line_width(cr, 2.0);
    const double midY = box.top + height / 2;
    cairo_move_to(cr, box.left + width * 0.15, midY);
    cairo_line_to(cr, box.left + width * 0.40, midY);
    cairo_move_to(cr, box.left + width * 0.60, midY);
    cairo_line_to(cr, box.left + width * 0.85, midY);
    cairo_stroke(cr);
    // Stroking the bars emptied the path, so the circle is not joined to them by a line.
    cairo_arc(cr, box.left + width / 2, midY, width * 0.1, 0, 6.2832);
    cairo_stroke(cr);
    cairo_restore(cr);
    outlineRect(cr, box, black);
}

}  // namespace

// Owns the font configuration, the faces and the drawing target. It has no destructor of its own;
// the painter's destructor releases them.
struct CairoDesktopPainter::State {
    FcConfig* config = nullptr;
    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* bold = nullptr;
    // The cairo target over the composed screen, made once for its pixels:
    // composing runs on every pass of the loop.
    std::uint32_t* pixels = nullptr;
    cairo_surface_t* screen = nullptr;
    cairo_t* screenContext = nullptr;

    // Selects the face on cr; false when no font could be had (nothing is drawn).
    bool use(cairo_t* cr, bool useBold, double sizePx) const {
        // Bold falls back to the regular face, but regular does not fall back to bold.
        cairo_font_face_t* face = useBold && bold != nullptr ? bold : regular;
        if (face == nullptr) {
            return false;
        }
        cairo_set_font_face(cr, face);
        cairo_set_font_size(cr, sizePx);
        return true;
    }

    // Leaves the state as if no target had been made, so the next targetFor builds a new one. Safe
    // to repeat, as each pointer is cleared once released.
    void dropTarget() {
        if (screenContext != nullptr) {
            cairo_destroy(screenContext);
            screenContext = nullptr;
        }
        if (screen != nullptr) {
            cairo_surface_destroy(screen);
            screen = nullptr;
        }
        pixels = nullptr;
    }

    // Reuses the target as long as the buffer address is the same. The surface draws into the
    // buffer without copying it, so the buffer must stay allocated and hold 240 by 320 pixels for
    // as long as the target exists.
    bool targetFor(std::uint32_t* to) {
        if (to == pixels && screenContext != nullptr) {
            return true;
        }
        dropTarget();
        screen =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(to), CAIRO_FORMAT_RGB24,
                                                deviceScreenWidth, deviceScreenHeight, deviceScreenWidth * 4);
        // On failure the address is not recorded and no context is made, so the next call drops
        // the failed surface and tries again.
        if (cairo_surface_status(screen) == CAIRO_STATUS_SUCCESS) {
            screenContext = cairo_create(screen);
            pixels = to;
        }
        return screenContext != nullptr;
    }
};

// Failures are not reported: a null configuration gives null faces, and State::use then returns
// false for every text.
CairoDesktopPainter::CairoDesktopPainter(const char* tahomaDir) : state_(std::make_unique<State>()) {
    state_->config = loadFontConfig(tahomaDir);
    state_->regular = loadFace(state_->config, FC_WEIGHT_REGULAR);
    state_->bold = loadFace(state_->config, FC_WEIGHT_BOLD);
}

// Releases in reverse order of creation. Faces and configuration are tested because loading them
// may have failed.
CairoDesktopPainter::~CairoDesktopPainter() {
    state_->dropTarget();
    if (state_->regular != nullptr) {
        cairo_font_face_destroy(state_->regular);
    }
    if (state_->bold != nullptr) {
        cairo_font_face_destroy(state_->bold);
    }
    if (state_->config != nullptr) {
        FcConfigDestroy(state_->config);
    }
}

// Returns -1 when there is no font, which tells the desktop to estimate the width. The face and
// size must match those paint uses for menu labels, or buttons and text drift apart. The one-pixel
// surface exists only because cairo needs a context to measure text.
double CairoDesktopPainter::menuLabelWidth(const char* label) {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    const double width = state_->use(cr, true, pixelsForPoints(8)) ? textWidth(cr, label) : -1.0;
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return width;
}

void CairoDesktopPainter::paint(const DesktopScene& scene, std::uint32_t* screen) {
    if (screen == nullptr || !state_->targetFor(screen)) {
        return;
    }
    cairo_surface_t* target = state_->screen;
    cairo_t* cr = state_->screenContext;
    // The desktop wrote the client area into the pixels.
    cairo_surface_mark_dirty(target);

    // The context lives on between calls; saving it keeps this call's font, colours and line width
    // from reaching the next.
    cairo_save(cr);
    if (scene.taskBarShown) {
        fillRect(cr, {0, 0, deviceScreenWidth, taskBarHeight}, taskBarBlue);
        // The start flag.
        fillRect(cr, {5, 6, 12, 12}, {0.9, 0.2, 0.1});
        fillRect(cr, {13, 6, 20, 12}, {0.2, 0.7, 0.2});
        fillRect(cr, {5, 13, 12, 19}, {0.1, 0.4, 0.9});
        fillRect(cr, {13, 13, 20, 19}, {1.0, 0.8, 0.1});
        if (scene.title != nullptr && state_->use(cr, true, pixelsForPoints(9))) {
            textLine(cr, 28, 5, scene.title, white);
        }
    }

    if (scene.menuBarShown) {
        const std::int32_t top = deviceScreenHeight - deviceMenuBarHeight;
        fillRect(cr, {0, top, deviceScreenWidth, deviceScreenHeight}, menuGrey);
        fillRect(cr, {0, top, deviceScreenWidth, top + 1}, shadowGrey);
        if (state_->use(cr, true, pixelsForPoints(8))) {
            for (const ChromeMenuButton& button : scene.menuButtons) {
                // The 5 pixels are the left half of the 10 the desktop adds to each label's width.
                textLine(cr, button.rect.left + 5, top + 6, button.label, black);
            }
        }
        // The input panel button at the right: a small keyboard.
        const ScreenRect keyboard{deviceScreenWidth - 26, top + 7, deviceScreenWidth - 6, top + 20};
        outlineRect(cr, keyboard, black);
        // With the keyboard from 214 to 234, x takes 217, 221, 225 and 229: two rows of four keys,
        // each two pixels wide with two between.
        for (std::int32_t x = keyboard.left + 3; x < keyboard.right - 2; x += 4) {
            fillRect(cr, {x, keyboard.top + 3, x + 2, keyboard.top + 5}, black);
            fillRect(cr, {x, keyboard.top + 7, x + 2, keyboard.top + 9}, black);
        }
    }

    // Drawn in list order, so a later dialog covers an earlier one.
    for (const ChromeDialog& dialog : scene.dialogs) {
        const ScreenRect& frame = dialog.frame;
        fillRect(cr, frame, white);
        outlineRect(cr, frame, black);
        const ScreenRect& caption = dialog.caption;
        fillRect(cr, caption, captionBlue);
        if (state_->use(cr, true, pixelsForPoints(8))) {
            textLine(cr, caption.left + 4, caption.top + 3, dialog.title, white);
        }
        if (dialog.okButton) {
            const ScreenRect& ok = dialog.okButtonRect;
            fillRect(cr, ok, white);
            outlineRect(cr, ok, black);
            if (state_->use(cr, true, pixelsForPoints(8))) {
                const double okWidth = textWidth(cr, "ok");
                textLine(cr, ok.left + (ok.right - ok.left - okWidth) / 2.0, ok.top + 2, "ok", black);
            }
        }
        for (std::size_t i = dialog.firstItem;
             i < dialog.firstItem + dialog.itemCount && i < scene.items.size(); ++i) {
            const ChromeDialogItem& placed = scene.items[i];
            const DialogItem& item = *placed.item;
            // Icons are drawn in the full box, text in the one clipped to the dialog's frame.
            if (item.kind == DialogItemKind::Icon) {
                drawProgramIcon(cr, placed.box);
            } else if (state_->use(cr, false, pixelsForPoints(dialog.fontPoints))) {
                wrappedText(cr, placed.textBox, item.text != nullptr ? item.text : "", item.centred, black);
            }
        }
    }
    cairo_restore(cr);
    // Finishes pending drawing before the loop below reads and writes the pixels directly.
    cairo_surface_flush(target);
    // cairo may fill the unused top byte of its 24-bit pixels.
    for (std::size_t i = 0; i < static_cast<std::size_t>(deviceScreenWidth) * deviceScreenHeight; ++i) {
        screen[i] &= 0x00FFFFFFu;
    }
}

}  // namespace talvorn
