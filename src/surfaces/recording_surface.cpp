/*
 * Stands in for a real drawing surface by logging each call instead of drawing, and renders the
 * log as text. Creation calls append to objects_ and hand out handles; selecting and text settings
 * change the Selection kept for a context. The calls add an entry to ops_, and those acting on an
 * existing context, apart from bitmap creation, store a copy of its state in `after`, taken once
 * any change is made. opsListing walks the log and formatOp words each entry, using the surface
 * for object kinds and DrawingObjects for names.
 */
#include "surfaces/recording_surface.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "surfaces/utf8_text.h"

namespace talvorn {

Handle RecordingSurface::add(ObjectKind kind) {
    Object object;
    object.kind = kind;
    objects_.push_back(object);
    // The size after the push is the new handle, so the first object gets 1 and 0 stays free to
    // mean no object. Objects are not removed, which keeps handles valid as indexes.
    return static_cast<Handle>(objects_.size());
}

ObjectKind RecordingSurface::kindOf(Handle object) const {
    // Handles run from 1 to the number of objects; anything else yields None, so the callers below
    // can pass unchecked handles.
    if (object == 0 || object > objects_.size()) {
        return ObjectKind::None;
    }
    return objects_[object - 1].kind;
}

// Null for anything but a context. The pointer goes into objects_, so do not keep it across add,
// which may move the elements.
Selection* RecordingSurface::selectionOf(Handle dc) {
    const ObjectKind kind = kindOf(dc);
    if (kind != ObjectKind::MemoryDC && kind != ObjectKind::WindowDC) {
        return nullptr;
    }
    return &objects_[dc - 1].selection;
}

Selection RecordingSurface::selection(Handle dc) const {
    const ObjectKind kind = kindOf(dc);
    if (kind != ObjectKind::MemoryDC && kind != ObjectKind::WindowDC) {
        // An unknown handle or one that is no context reads as an empty selection, so `after` can
        // be filled without a check.
        return {};
    }
    return objects_[dc - 1].selection;
}

// The reference goes into ops_ and is good only until the next record call, which may move the
// entries. Callers fill it in at once; add is harmless to it because objects are kept in a
// separate vector.
RecordedOp& RecordingSurface::record(SurfaceOp op, Handle dc) {
    RecordedOp entry;
    entry.op = op;
    entry.dc = dc;
    ops_.push_back(std::move(entry));
    return ops_.back();
}

Handle RecordingSurface::createFont(const FontSpec& spec) {
    const Handle font = add(ObjectKind::Font);
    RecordedOp& op = record(SurfaceOp::CreateFont, 0);
    op.object = font;
    op.font = spec;
    // The name is copied into the entry's own string, with a null name stored as empty text.
    op.faceName = spec.faceName != nullptr ? spec.faceName : "";
    op.font.faceName = "";  // the caller's text need not outlive the call
    return font;
}

Handle RecordingSurface::getDC(Handle window) {
    Handle dc = 0;
    // Looks for a context made earlier for this window. Since one is created only when none is
    // found, at most one can match, and its selections carry over from the previous use.
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i].kind == ObjectKind::WindowDC && objects_[i].window == window) {
            dc = static_cast<Handle>(i + 1);
        }
    }
    if (dc == 0) {
        dc = add(ObjectKind::WindowDC);
        objects_[dc - 1].window = window;
    }
    RecordedOp& op = record(SurfaceOp::GetDC, dc);
    op.window = window;
    op.object = dc;
    op.after = selection(dc);
    return dc;
}

// Only logged: the context and its selection stay, so the next getDC for the window returns the
// same handle in the same state.
void RecordingSurface::releaseDC(Handle window, Handle dc) {
    RecordedOp& op = record(SurfaceOp::ReleaseDC, dc);
    op.window = window;
    op.after = selection(dc);
}

Handle RecordingSurface::createCompatibleBitmap(Handle dc, std::int32_t width, std::int32_t height) {
    const Handle bitmap = add(ObjectKind::Bitmap);
    RecordedOp& op = record(SurfaceOp::CreateCompatibleBitmap, dc);
    op.object = bitmap;
    op.width = width;
    op.height = height;
    return bitmap;
}

Handle RecordingSurface::createCompatibleDC() {
    const Handle dc = add(ObjectKind::MemoryDC);
    record(SurfaceOp::CreateCompatibleDC, 0).object = dc;
    return dc;
}

Handle RecordingSurface::createPen(std::int32_t width, Rgb colour) {
    const Handle pen = add(ObjectKind::Pen);
    RecordedOp& op = record(SurfaceOp::CreatePen, 0);
    op.object = pen;
    op.width = width;
    op.colour = colour;
    return pen;
}

Handle RecordingSurface::createSolidBrush(Rgb colour) {
    const Handle brush = add(ObjectKind::Brush);
    RecordedOp& op = record(SurfaceOp::CreateSolidBrush, 0);
    op.object = brush;
    op.colour = colour;
    return brush;
}

Handle RecordingSurface::stockHollowBrush() {
    // Created on the first request and reused afterwards, so only that request uses up a handle;
    // each request is still logged.
    if (hollowBrush_ == 0) {
        hollowBrush_ = add(ObjectKind::Brush);
    }
    record(SurfaceOp::StockHollowBrush, 0).object = hollowBrush_;
    return hollowBrush_;
}

// Files the object in the slot for its kind, so selecting a pen leaves the brush and font alone.
// The change comes before the record, so `after` includes it.
void RecordingSurface::selectObject(Handle dc, Handle object) {
    if (Selection* current = selectionOf(dc)) {
        switch (kindOf(object)) {
            case ObjectKind::Font:
                current->font = object;
                break;
            case ObjectKind::Pen:
                current->pen = object;
                break;
            case ObjectKind::Brush:
                current->brush = object;
                break;
            case ObjectKind::Bitmap:
                current->bitmap = object;
                break;
            // Contexts and unknown handles have no slot. The selection stays as it was, but the
            // call is still logged.
            default:
                break;
        }
    }
    RecordedOp& op = record(SurfaceOp::SelectObject, dc);
    op.object = object;
    op.after = selection(dc);
}

void RecordingSurface::polygon(Handle dc, const Point* points, std::int32_t count) {
    RecordedOp& op = record(SurfaceOp::Polygon, dc);
    // A null pointer or a count of 0 or less is logged as a polygon without points, which formatOp
    // prints as the bare word "polygon".
    if (points != nullptr && count > 0) {
        op.points.assign(points, points + count);
    }
    op.after = selection(dc);
}

void RecordingSurface::polyline(Handle dc, Point from, Point to) {
    RecordedOp& op = record(SurfaceOp::Polyline, dc);
    op.points = {from, to};
    op.after = selection(dc);
}

void RecordingSurface::ellipse(Handle dc, std::int32_t left, std::int32_t top, std::int32_t right,
                               std::int32_t bottom) {
    RecordedOp& op = record(SurfaceOp::Ellipse, dc);
    op.box = {left, top, right, bottom};
    op.after = selection(dc);
}

void RecordingSurface::setTextColor(Handle dc, Rgb colour) {
    if (Selection* current = selectionOf(dc)) {
        current->textColour = colour;
    }
    RecordedOp& op = record(SurfaceOp::SetTextColor, dc);
    op.colour = colour;
    op.after = selection(dc);
}

void RecordingSurface::setTransparentBackground(Handle dc) {
    if (Selection* current = selectionOf(dc)) {
        current->transparent = true;
    }
    record(SurfaceOp::SetTransparentBackground, dc).after = selection(dc);
}

void RecordingSurface::drawText(Handle dc, const char16_t* text, Rect rect, TextAlign align) {
    RecordedOp& op = record(SurfaceOp::DrawText, dc);
    // Null text leaves the entry's text empty.
    if (text != nullptr) {
        op.text = text;
    }
    op.box = rect;
    op.align = align;
    op.after = selection(dc);
}

void RecordingSurface::bitBlt(Handle windowDC, Handle sourceDC) {
    RecordedOp& op = record(SurfaceOp::BitBlt, windowDC);
    op.object = sourceDC;
    // The state kept is that of the window context, the target; the source is known only by its
    // handle.
    op.after = selection(windowDC);
}

namespace {

const char* kindWord(ObjectKind kind) {
    switch (kind) {
        case ObjectKind::Font:
            return "font";
        case ObjectKind::Pen:
            return "pen";
        case ObjectKind::Brush:
            return "brush";
        case ObjectKind::Bitmap:
            return "bitmap";
        default:
            return "object";
    }
}

std::string objectName(Handle object, const DrawingObjects& objects) {
    // The first match wins if two fields hold the same handle. The array size must equal the
    // number of entries: a spare slot would hold handle 0 with a null name.
    const std::array<std::pair<Handle, const char*>, 13> names{{
        {objects.backBitmap, "backBitmap"},
        {objects.smallFont, "smallFont"},
        {objects.largeFont, "largeFont"},
        {objects.blackPen, "blackPen"},
        {objects.whitePen1, "whitePen1"},
        {objects.whitePen4, "whitePen4"},
        {objects.orangePen3, "orangePen3"},
        {objects.skyBrush, "skyBrush"},
        {objects.groundBrush, "groundBrush"},
        {objects.whiteBrush, "whiteBrush"},
        {objects.hollowBrush, "hollowBrush"},
        {objects.backDC, "backDC"},
        {objects.windowDC, "windowDC"},
    }};
    // Fields not yet filled in may be 0, so handle 0 skips the search and prints as "#0" instead
    // of taking the name of such a field.
    if (object != 0) {
        for (const auto& [handle, name] : names) {
            if (handle == object) {
                return name;
            }
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "#%" PRIuPTR, object);
    return text;
}

void appendPoint(std::string& line, Point point) {
    // Room for the worst case: two numbers of 11 characters such as -2147483648, a comma and the
    // terminator make 24.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId32 ",%" PRId32, point.x, point.y);
    line += text;
}

void appendBox(std::string& line, Rect box) {
    char text[64];
    std::snprintf(text, sizeof text, "%" PRId32 ",%" PRId32 ",%" PRId32 ",%" PRId32, box.left, box.top,
                  box.right, box.bottom);
    line += text;
}

void appendUtf8(std::string& line, const std::u16string& text) {
    for (char16_t unit : text) {
        // Three bytes are enough for one 16-bit unit in UTF-8, and the returned length says how
        // many of them to append.
        std::array<char, 3> bytes{};
        line.append(bytes.data(), utf8ForUnit(unit, bytes));
    }
}

}  // namespace

// Pass the surface that recorded the operation, because a handle means something only there. A
// triangle reads "polygon 0,0 10,0 10,5".
std::string formatOp(const RecordedOp& op, const RecordingSurface& surface, const DrawingObjects& objects) {
    std::string line;
    switch (op.op) {
        case SurfaceOp::Polygon:
            line = "polygon";
            for (Point point : op.points) {
                line += ' ';
                appendPoint(line, point);
            }
            break;
        case SurfaceOp::Polyline:
            line = "line ";
            // Reads two points without a check, relying on polyline, which stores exactly from and
            // to.
            appendPoint(line, op.points[0]);
            line += ' ';
            appendPoint(line, op.points[1]);
            break;
        case SurfaceOp::Ellipse:
            line = "ellipse ";
            appendBox(line, op.box);
            break;
        case SurfaceOp::DrawText:
            line = "text ";
            appendBox(line, op.box);
            line += op.align == TextAlign::Center ? " center " : " left ";
            // The text goes last on its line because it may itself contain spaces.
            appendUtf8(line, op.text);
            break;
        case SurfaceOp::SelectObject:
            line = "select ";
            line += kindWord(surface.kindOf(op.object));
            line += ' ';
            line += objectName(op.object, objects);
            break;
        case SurfaceOp::BitBlt:
            line = "blit";
            break;
        // The remaining operations keep an empty line, which opsListing takes as the sign to leave
        // them out.
        default:
            break;
    }
    return line;
}

std::string opsListing(const RecordingSurface& surface, const DrawingObjects& objects) {
    std::string listing;
    for (const RecordedOp& op : surface.ops()) {
        const std::string line = formatOp(op, surface, objects);
        if (!line.empty()) {
            listing += line;
            listing += '\n';
        }
    }
    return listing;
}

}  // namespace talvorn
