// Any sequence of drawing calls through the web view's tee, with any handles,
// points and texts, and any store values: the frames handed over replay on
// the server's side into a listing, a stream text and a state document
// without fault (the picture is left out: fontconfig keeps memory for each
// new character it is asked to match, which LeakSanitizer reports); the tee
// never holds more than its fixed room; the stream's lines are the listing's
// lines plus the two context settings.
//
// Input, read in order (missing bytes read as zero): one byte per call, its
// low four bits the operation (15: end the tick), then its arguments as raw
// bytes: handles as one byte picking a known object or a wild value,
// coordinates as 4 bytes, texts as a length byte and two bytes per unit.
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/flight_data.h"
#include "display/drawing_objects.h"
#include "surfaces/recording_surface.h"
#include "web/frame_mirror.h"
#include "web/frame_publisher.h"

namespace talvorn {
namespace {

constexpr Handle window = 1000;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool done() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::int32_t int32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            value |= static_cast<std::uint32_t>(byte()) << (8 * i);
        }
        return static_cast<std::int32_t>(value);
    }
};

// Made once: the objects, the tee and the server's mirror of them.
struct Fixture {
    std::unique_ptr<FlightData> data = std::make_unique<FlightData>();
    RecordingSurface target;
    FramePublisher publisher{target};
    std::unique_ptr<FrameMirror> mirror;
    std::vector<Handle> handles;

    Fixture() {
        createDrawingObjects(*data, publisher.surface(), window);
        publisher.afterTick(tickSnapshotOf(*data, std::chrono::steady_clock::now()), data->drawing);
        publisher.take();
        mirror = std::make_unique<FrameMirror>(publisher.createdObjects());
        const DrawingObjects& o = data->drawing;
        handles = {0,           o.windowDC,    o.backDC,     o.backBitmap,  o.smallFont,
                   o.largeFont, o.blackPen,    o.whitePen1,  o.whitePen4,   o.orangePen3,
                   o.skyBrush,  o.groundBrush, o.whiteBrush, o.hollowBrush, 77777,
                   ~Handle{0}};
    }
    Handle handle(Input& in) {
        const std::uint8_t pick = in.byte();
        return pick < handles.size() ? handles[pick] : static_cast<Handle>(pick) * 0x10001u;
    }
};

void endTick(Fixture& f, Input& in) {
    f.publisher.afterTick(tickSnapshotOf(*f.data, std::chrono::steady_clock::now()), f.data->drawing);
    require(f.publisher.take());
    const CapturedFrame& frame = f.publisher.latest();
    require(frame.opCount >= 0 && frame.opCount <= capturedOpCapacity);
    const std::string listing = f.mirror->listing(frame);
    const std::string stream = f.mirror->streamText(frame);
    // The stream less its context settings is the listing.
    std::string filtered;
    std::size_t start = 0;
    while (start < stream.size()) {
        const std::size_t end = stream.find('\n', start);
        require(end != std::string::npos);
        const std::string line = stream.substr(start, end - start);
        if (line.rfind("textcolour ", 0) != 0 && line != "transparent") {
            filtered += line + "\n";
        }
        start = end + 1;
    }
    require(filtered == listing);
    InstrumentSnapshot snapshot = frame.snapshot;
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(in.int32())) |
                               (static_cast<std::uint64_t>(static_cast<std::uint32_t>(in.int32())) << 32);
    snapshot.readings.rollRad = std::bit_cast<double>(bits);  // NaN, infinities, anything
    snapshot.readings.linkWatchdog = in.int32();
    snapshot.readings.linkStatus = linkStatusOf(snapshot.readings.linkWatchdog);
    require(!stateJson(snapshot, frame.complete).empty());
    f.target.clearOps();
}

}  // namespace
}  // namespace talvorn

namespace {
// Ends with the program, so that the surfaces give fontconfig's memory back.
std::unique_ptr<talvorn::Fixture> fixture;
}  // namespace

// Made before the first input: fontconfig's and cairo's own start-up
// allocations are not the inputs' leaks.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fixture = std::make_unique<talvorn::Fixture>();
    std::string png;
    fixture->publisher.afterTick(tickSnapshotOf(*fixture->data, std::chrono::steady_clock::now()),
                                 fixture->data->drawing);
    fixture->publisher.take();
    fixture->mirror->png(fixture->publisher.latest(), png);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace talvorn;
    Fixture& f = *fixture;
    DrawingSurface& tee = f.publisher.surface();
    Input in{data, size};
    int calls = 0;
    while (!in.done() && calls < 2000) {
        ++calls;
        const std::uint8_t op = in.byte() & 15;
        switch (op) {
            case 0:
                tee.selectObject(f.handle(in), f.handle(in));
                break;
            case 1: {
                const Handle dc = f.handle(in);
                std::vector<Point> points(in.byte() % 40);
                for (Point& p : points) {
                    p = {in.int32(), in.int32()};
                }
                tee.polygon(dc, points.empty() ? nullptr : points.data(),
                            static_cast<std::int32_t>(points.size()));
                break;
            }
            case 2: {
                const Handle dc = f.handle(in);
                const Point a{in.int32(), in.int32()};
                tee.polyline(dc, a, {in.int32(), in.int32()});
                break;
            }
            case 3: {
                const Handle dc = f.handle(in);
                const std::int32_t l = in.int32(), t = in.int32(), r = in.int32(), b = in.int32();
                tee.ellipse(dc, l, t, r, b);
                break;
            }
            case 4: {
                const Handle dc = f.handle(in);
                std::u16string text(in.byte(), u'a');
                for (char16_t& unit : text) {
                    unit = static_cast<char16_t>(in.byte() | (in.byte() << 8));
                    if (unit == 0) {
                        unit = u' ';
                    }
                }
                const Rect box{in.int32(), in.int32(), in.int32(), in.int32()};
                tee.drawText(dc, text.c_str(), box, (in.byte() & 1) ? TextAlign::Center : TextAlign::Left);
                break;
            }
            case 5:
                tee.setTextColor(f.handle(in), {in.byte(), in.byte(), in.byte()});
                break;
            case 6:
                tee.setTransparentBackground(f.handle(in));
                break;
            case 7:
                tee.bitBlt(f.handle(in), f.handle(in));
                break;
            case 8:
                tee.getDC(in.byte() & 1 ? window : f.handle(in));
                break;
            case 9:
                tee.releaseDC(window, f.handle(in));
                break;
            case 10:
                tee.drawText(f.handle(in), nullptr, {0, 0, 10, 10}, TextAlign::Left);
                break;
            default:
                endTick(f, in);
                break;
        }
    }
    endTick(f, in);
    return 0;
}
