/*
 * Rebuilds the instrument's start-up objects on two surfaces, a recording one and a Cairo one, and
 * replays captured frames on them to produce text listings or a PNG. Each surface hands out its
 * own handles, so captured handles are translated through the map that belongs to the surface
 * being drawn on. The recorded operations are emptied around each listing, while objects and
 * selections carry over from frame to frame. The JSON for objects uses the same translated names
 * as the listings; the JSON for state depends on the tick's snapshot alone.
 */
#include "web/frame_mirror.h"

#include <cairo.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace talvorn {
namespace {

// An unknown handle gives 0, which the recording surface never hands out because its handles start
// at 1.
Handle mapped(const std::map<Handle, Handle>& map, Handle handle) {
    const auto found = map.find(handle);
    return found != map.end() ? found->second : 0;
}

// Makes one start-up object again and notes which new handle stands for the captured one. Calls
// must follow the order of creation, since a bitmap looks up its context in the entries made so
// far.
void replayCreation(const CreatedObject& created, DrawingSurface& surface, std::map<Handle, Handle>& map) {
    Handle handle = 0;
    switch (created.op) {
        case SurfaceOp::CreateFont: {
            FontSpec spec = created.font;
            // The copied spec's faceName can still point into the CreatedObject this one was
            // copied from, so it is aimed at this object's own array.
            spec.faceName = created.faceName.data();
            handle = surface.createFont(spec);
            break;
        }
        case SurfaceOp::GetDC:
            handle = surface.getDC(created.window);
            break;
        case SurfaceOp::CreateCompatibleBitmap:
            handle = surface.createCompatibleBitmap(mapped(map, created.dc), created.width, created.height);
            break;
        case SurfaceOp::CreateCompatibleDC:
            handle = surface.createCompatibleDC();
            break;
        case SurfaceOp::CreatePen:
            handle = surface.createPen(created.width, created.colour);
            break;
        case SurfaceOp::CreateSolidBrush:
            handle = surface.createSolidBrush(created.colour);
            break;
        case SurfaceOp::StockHollowBrush:
            handle = surface.stockHollowBrush();
            break;
        default:
            break;
    }
    // A captured handle of 0 gets no entry, so looking it up keeps giving 0.
    if (created.handle != 0) {
        map[created.handle] = handle;
    }
}

std::string hexColour(Rgb colour) {
    // Exactly room for '#', six digits and the ending zero with components up to 255: 255, 128, 0
    // gives #ff8000.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

// Cairo delivers the PNG in successive pieces, so each is appended to the string passed as the
// closure.
cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

FrameMirror::FrameMirror(const std::vector<CreatedObject>& created)
    : created_(created), cairo_(std::make_unique<CairoSurface>()) {
    for (const CreatedObject& object : created_) {
        replayCreation(object, recording_, toRecording_);
        replayCreation(object, *cairo_, toCairo_);
        // The first window to get a context becomes the one whose pixels png() encodes.
        if (object.op == SurfaceOp::GetDC && window_ == 0) {
            window_ = object.window;
        }
    }
    // Making the objects was recorded as well; those entries go, but the objects stay for the
    // frames to select.
    recording_.clearOps();
}

// Repeats a frame's calls in their captured order. The map must be the one filled for this
// surface. Contexts and objects are translated, but window values pass unchanged because both
// surfaces were given the same ones at start-up.
void FrameMirror::replay(const CapturedFrame& frame, DrawingSurface& surface, const HandleMap& map) {
    for (std::int32_t i = 0; i < frame.opCount; ++i) {
        const CapturedOp& op = frame.ops[static_cast<std::size_t>(i)];
        const Handle dc = mapped(map, op.dc);
        switch (op.op) {
            case SurfaceOp::GetDC:
                // The returned handle is not needed: later operations find their context through
                // the map.
                surface.getDC(op.window);
                break;
            case SurfaceOp::ReleaseDC:
                surface.releaseDC(op.window, dc);
                break;
            case SurfaceOp::SelectObject:
                surface.selectObject(dc, mapped(map, op.object));
                break;
            case SurfaceOp::Polygon:
                surface.polygon(dc, op.points.data(), op.pointCount);
                break;
            case SurfaceOp::Polyline:
                surface.polyline(dc, op.points[0], op.points[1]);
                break;
            case SurfaceOp::Ellipse:
                surface.ellipse(dc, op.box.left, op.box.top, op.box.right, op.box.bottom);
                break;
            case SurfaceOp::SetTextColor:
                surface.setTextColor(dc, op.colour);
                break;
            case SurfaceOp::SetTransparentBackground:
                surface.setTransparentBackground(dc);
                break;
            case SurfaceOp::DrawText: {
                // Captured text has no terminator. The extra unit and the zero fill supply one
                // even at the full 64 units; a text of 3 units ends at index 3.
                std::array<char16_t, capturedTextCapacity + 1> text{};
                for (std::int32_t c = 0; c < op.textLength; ++c) {
                    text[static_cast<std::size_t>(c)] = op.text[static_cast<std::size_t>(c)];
                }
                surface.drawText(dc, text.data(), op.box, op.align);
                break;
            }
            case SurfaceOp::BitBlt:
                surface.bitBlt(dc, mapped(map, op.object));
                break;
            // Creation operations belong to replayCreation and are passed over here.
            default:
                break;
        }
    }
}

// Translates the captured object handles into the recording surface's, because formatOp finds a
// name by comparing those. A field left out here would stay 0, and its object would be listed as
// #HANDLE instead of by name.
DrawingObjects FrameMirror::recordedNames(const DrawingObjects& objects) const {
    DrawingObjects names;
    names.windowDC = mapped(toRecording_, objects.windowDC);
    names.backDC = mapped(toRecording_, objects.backDC);
    names.backBitmap = mapped(toRecording_, objects.backBitmap);
    names.smallFont = mapped(toRecording_, objects.smallFont);
    names.largeFont = mapped(toRecording_, objects.largeFont);
    names.blackPen = mapped(toRecording_, objects.blackPen);
    names.whitePen1 = mapped(toRecording_, objects.whitePen1);
    names.whitePen4 = mapped(toRecording_, objects.whitePen4);
    names.orangePen3 = mapped(toRecording_, objects.orangePen3);
    names.skyBrush = mapped(toRecording_, objects.skyBrush);
    names.groundBrush = mapped(toRecording_, objects.groundBrush);
    names.whiteBrush = mapped(toRecording_, objects.whiteBrush);
    names.hollowBrush = mapped(toRecording_, objects.hollowBrush);
    return names;
}

// Gives the listing's lines plus the text colour and transparent background, which formatOp leaves
// out.
std::string FrameMirror::streamText(const CapturedFrame& frame) {
    recording_.clearOps();
    replay(frame, recording_, toRecording_);
    const DrawingObjects names = recordedNames(frame.objects);
    std::string text;
    text.reserve(4096);
    for (const RecordedOp& op : recording_.ops()) {
        std::string line = formatOp(op, recording_, names);
        if (line.empty()) {
            if (op.op == SurfaceOp::SetTextColor) {
                char colour[40];
                std::snprintf(colour, sizeof colour, "textcolour %u,%u,%u", op.colour.red, op.colour.green,
                              op.colour.blue);
                line = colour;
            } else if (op.op == SurfaceOp::SetTransparentBackground) {
                line = "transparent";
            } else {
                // What remains without a line, such as getting or releasing a context, adds
                // nothing to the text.
                continue;
            }
        }
        text += line;
        text += '\n';
    }
    // The loop reads the record in place, so it can be emptied only after the last line is built.
    recording_.clearOps();
    return text;
}

std::string FrameMirror::listing(const CapturedFrame& frame) {
    recording_.clearOps();
    replay(frame, recording_, toRecording_);
    std::string text = opsListing(recording_, recordedNames(frame.objects));
    recording_.clearOps();
    return text;
}

// Returns false when the window has no pixels, leaving `bytes` as it was, or when encoding fails,
// in which case `bytes` may hold part of a PNG.
bool FrameMirror::png(const CapturedFrame& frame, std::string& bytes) {
    replay(frame, *cairo_, toCairo_);
    // Read after the replay so that the view shows this frame. Its stride counts 32-bit pixels
    // while Cairo wants bytes, hence the factor 4 below: a stride of 640 becomes 2560.
    const PixelView view = cairo_->windowPixels(window_);
    if (view.pixels == nullptr) {
        return false;
    }
    // The surface's image, shared for the length of the encoding only.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(view.pixels)), CAIRO_FORMAT_RGB24,
        view.width, view.height, view.stride * 4);
    // appendPng only adds to the end, so an earlier picture has to be removed first.
    bytes.clear();
    const bool written = cairo_surface_write_to_png_stream(image, appendPng, &bytes) == CAIRO_STATUS_SUCCESS;
    // Frees only Cairo's wrapper; the pixels still belong to the mirror's surface.
    cairo_surface_destroy(image);
    return written;
}

// Adds a "file" URL to a font's entry and registers the file behind it. With any other extension
// the entry stays without one.
void FrameMirror::addFontFile(nlohmann::ordered_json& entry, const std::string& file) {
    // Only the formats a browser reads.
    const std::size_t dot = file.rfind('.');
    std::string extension = dot == std::string::npos ? std::string() : file.substr(dot + 1);
    for (char& c : extension) {
        // The cast matters: tolower is undefined for a negative char other than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (extension != "ttf" && extension != "otf") {
        return;
    }
    std::string url;
    // A file already registered keeps its URL, so repeated calls and fonts sharing a file do not
    // add entries.
    for (const FontFile& known : fontFiles_) {
        if (known.file == file) {
            url = known.url;
        }
    }
    if (url.empty()) {
        // The number is the entry's position counted from 1, such as /fonts/1.ttf for the first.
        // Removing entries could give a URL out twice.
        url = "/fonts/" + std::to_string(fontFiles_.size() + 1) + "." + extension;
        fontFiles_.push_back({url, file, extension == "ttf" ? "font/ttf" : "font/otf"});
    }
    entry["file"] = url;
}

// Describes the fonts, pens, brushes and bitmaps under the names that select lines use, so a
// reader of the stream can look up what a selection means.
std::string FrameMirror::objectsJson(const DrawingObjects& objects) {
    const DrawingObjects names = recordedNames(objects);
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const CreatedObject& created : created_) {
        const Handle handle = mapped(toRecording_, created.handle);
        if (handle == 0) {
            continue;
        }
        nlohmann::ordered_json entry;
        switch (created.op) {
            case SurfaceOp::CreateFont:
                entry["kind"] = "font";
                entry["height"] = created.font.height;
                entry["weight"] = created.font.weight;
                entry["face"] = created.faceName.data();
                break;
            case SurfaceOp::CreatePen:
                entry["kind"] = "pen";
                entry["colour"] = hexColour(created.colour);
                entry["width"] = created.width;
                break;
            case SurfaceOp::CreateSolidBrush:
                entry["kind"] = "brush";
                entry["colour"] = hexColour(created.colour);
                break;
            case SurfaceOp::StockHollowBrush:
                entry["kind"] = "brush";
                entry["hollow"] = true;
                break;
            case SurfaceOp::CreateCompatibleBitmap:
                entry["kind"] = "bitmap";
                break;
            default:
                // Contexts have no entry; this continues the loop over objects, not just the
                // switch.
                continue;
        }
        // The name as the listing's select lines give it.
        RecordedOp select;
        // Built by hand only to be formatted; nothing is selected or added to the record.
        select.op = SurfaceOp::SelectObject;
        select.object = handle;
        const std::string line = formatOp(select, recording_, names);
        if (created.op == SurfaceOp::CreateFont) {
            // The font file comes from the Cairo surface, so this lookup needs that surface's map,
            // unlike the name.
            addFontFile(entry, cairo_->fontFile(mapped(toCairo_, created.handle)));
        }
        // The key is what follows the last space: "select pen blackPen" gives blackPen. Two
        // objects with the same key would leave only the later one.
        json[line.substr(line.rfind(' ') + 1)] = std::move(entry);
    }
    // A face name is the caller's bytes: replace what is not UTF-8.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

const char* statusWord(InstrumentStatus status) {
    switch (status) {
        case InstrumentStatus::Flying:
            return "flying";
        case InstrumentStatus::CommError:
            return "commError";
        case InstrumentStatus::LowBattery:
            return "lowBattery";
        default:
            return "calibrating";
    }
}

// Turns one tick's readings into JSON, with `complete` passed on as given.
std::string stateJson(const InstrumentSnapshot& s, bool complete) {
    // Not-a-number and the infinities come out as null.
    const auto number = [](double value) -> nlohmann::ordered_json {
        return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
    };
    const InstrumentReadings& r = s.readings;
    const GpsReadouts& gps = r.gps;
    std::string name;
    // Stops at the zero byte or the array's end. Bytes outside printable ASCII become '?', whether
    // char is signed or not, so dump() never meets invalid UTF-8, on which it would throw.
    for (char c : gps.waypointName) {
        if (c == '\0') {
            break;
        }
        name += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    nlohmann::ordered_json json;
    // The status combines two readings: a valid link with the notice still open gives
    // "calibrating", and "flying" only once it has closed.
    json["status"] = statusWord(statusOf(r));
    json["tick"] = s.tick;
    json["frame"] = s.frame;
    json["drawn"] = s.drawn;
    // The whole division cuts to microseconds before the change to milliseconds: 1234567 ns
    // becomes 1234, then 1.234.
    json["tickTimeMs"] = static_cast<double>(s.tickTimeNs / 1000) / 1000.0;  // the instrument's steady clock
    json["complete"] = complete;
    json["linkWatchdog"] = r.linkWatchdog;
    json["moduleBattery"] = r.moduleBattery;
    json["attitude"] = {{"pitchRad", number(r.pitchRad)},
                        {"rollRad", number(r.rollRad)},
                        {"headingRad", number(r.headingRad)},
                        {"pitchTrim", number(r.pitchTrim)}};
    // The values are written whether or not the fix is valid, so a reader has to check fixValid
    // before using the position.
    json["gps"] = {{"fixValid", gps.fixValid != 0},
                   {"gpsFixCountdown", gps.gpsFixCountdown},
                   {"waypointCountdown", gps.waypointCountdown},
                   {"waypointName", name},
                   {"latDeg", number(gps.fixLatDeg)},
                   // East positive here, as maps take it; the store keeps west positive.
                   {"lonDeg", number(-gps.fixLonDeg)},
                   {"altitudeFt", number(gps.altitudeFt)},
                   {"fixGroundSpeedKt", number(gps.fixGroundSpeedKt)},
                   {"fixTrackDeg", number(gps.fixTrackDeg)},
                   {"rmcSpeedKt", number(gps.rmcSpeedKt)},
                   {"rmcTrackTrueDeg", number(gps.rmcTrackTrueDeg)},
                   {"magVariationDeg", number(gps.magVariationDeg)},
                   {"waypointBearingTrueDeg", number(gps.waypointBearingTrueDeg)},
                   {"waypointRangeNm", number(gps.waypointRangeNm)},
                   {"crossTrackNm", number(gps.crossTrackNm)},
                   {"bodBearingMagDeg", number(gps.bodBearingMagDeg)}};
    return json.dump();
}

}  // namespace talvorn
