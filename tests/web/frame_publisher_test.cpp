// The tee keeps exactly what the display draws: replayed on the server's side
// it gives the recording surface's listing and the cairo surface's picture.
#include "web/frame_publisher.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cairo/cairo_surface.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "surfaces/recording_surface.h"
#include "web/frame_mirror.h"

namespace talvorn {
namespace {

constexpr Handle window = 3;

// One frame's input, with both angles in radians. The waypoint must not be null, since draw()
// reads its first character; an empty string means none.
struct Attitude {
    double pitchRad;
    double rollRad;
    const char* waypoint;
};

// The frames are drawn in this order through one display, so each one also checks that nothing is
// left over from the attitude before. A roll of 2.5 rad is about 143 degrees, well past the
// vertical.
const Attitude attitudes[] = {
    {0.0, 0.0, ""},       // level, no GPS
    {0.1, -0.6, "HOME"},  // banked left, climbing, a waypoint
    {-0.3, 2.5, "BRAV"},  // inverted
    {0.05, 0.9, "FLD"},
};

// The instrument's display drawing through the tee onto a real surface.
template <typename Target>
struct TeedDisplay {
    // Member order matters: publisher takes target, and platform takes the publisher's surface, so
    // each must be built after what it refers to.
    std::unique_ptr<FlightData> data = std::make_unique<FlightData>();
    Target target;
    FramePublisher publisher{target};
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{publisher.surface(), power, sound};

    // Creating the objects through the tee lets the publisher record them; createdObjects() later
    // hands them to the FrameMirror. The tick published here draws nothing, so the tests take() it
    // first and expect drawn frames only after it.
    TeedDisplay() {
        createDrawingObjects(*data, publisher.surface(), window);
        publisher.afterTick(tickSnapshotOf(*data, std::chrono::steady_clock::now()),
                            data->drawing);  // the notice's tick
    }
    // Sets the flight data, draws one frame and publishes it as one tick. afterTick() must come
    // last, because it closes the tick with the operations captured since the previous one.
    void draw(const Attitude& attitude) {
        store(data->attitude.pitchRad, attitude.pitchRad);
        store(data->attitude.rollRad, attitude.rollRad);
        data->nav.gpsFixCountdown = 200;
        data->nav.waypointCountdown = attitude.waypoint[0] != '\0' ? 200 : 0;
        std::snprintf(data->nav.waypointName.data(), data->nav.waypointName.size(), "%s", attitude.waypoint);
        data->nav.rmcSpeedKt = 95.5;
        data->shell.LinkWatchdog.store(15);
        drawFrame(*data, platform, window);
        publisher.afterTick(tickSnapshotOf(*data, std::chrono::steady_clock::now()), data->drawing);
    }
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(FramePublisher, StreamEqualsTheRecordingSurfacesListingFrameByFrame) {
    TeedDisplay<RecordingSurface> display;
    ASSERT_TRUE(display.publisher.take());
    EXPECT_FALSE(display.publisher.latest().snapshot.drawn) << "the notice's tick draws nothing";
    FrameMirror mirror(display.publisher.createdObjects());
    for (const Attitude& attitude : attitudes) {
        // The target would otherwise still list the creation calls and earlier frames, while the
        // captured frame holds one tick only.
        display.target.clearOps();
        display.draw(attitude);
        ASSERT_TRUE(display.publisher.take());
        const CapturedFrame& frame = display.publisher.latest();
        ASSERT_TRUE(frame.snapshot.drawn);
        EXPECT_TRUE(frame.complete);
        const std::string expected = opsListing(display.target, display.data->drawing);
        EXPECT_EQ(mirror.listing(frame), expected) << "roll " << attitude.rollRad;

        // The stream adds the two settings the listing leaves out, nothing else.
        std::vector<std::string> streamed;
        std::vector<std::string> extras;
        // rfind at position 0 is a prefix test. Lines with the two settings go to extras, the
        // others to streamed, each in stream order.
        for (const std::string& line : linesOf(mirror.streamText(frame))) {
            (line.rfind("textcolour ", 0) == 0 || line == "transparent" ? extras : streamed).push_back(line);
        }
        EXPECT_EQ(streamed, linesOf(expected));
        // Comparing whole vectors also fixes the count and order: one text colour, then one
        // transparent line per frame.
        EXPECT_EQ(extras, (std::vector<std::string>{"textcolour 255,255,255", "transparent"}));
    }
    // Only drawn ticks raise the frame number: four draws after the notice's tick end at 4.
    EXPECT_EQ(display.publisher.latest().snapshot.frame, std::size(attitudes));
}

TEST(FramePublisher, ReplayedPictureIsTheInstrumentsPicture) {
    TeedDisplay<CairoSurface> display;
    display.target.attachWindow(window, backBufferWidth, backBufferHeight);
    ASSERT_TRUE(display.publisher.take());
    FrameMirror mirror(display.publisher.createdObjects());
    for (const Attitude& attitude : attitudes) {
        display.draw(attitude);
        ASSERT_TRUE(display.publisher.take());
        std::string png;
        ASSERT_TRUE(mirror.png(display.publisher.latest(), png));
        // A PNG file opens with an eight-byte signature that has the letters PNG at offsets 1 to
        // 3, so a file with any content is longer than 8.
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(png.substr(1, 3), "PNG");

        // Compare pixels: decode through cairo.
        struct Reader {
            const std::string& bytes;
            std::size_t at = 0;
        } reader{png};
        // The lambda captures nothing, so it converts to cairo's plain function pointer; the read
        // position travels through the closure instead.
        cairo_surface_t* image = cairo_image_surface_create_from_png_stream(
            [](void* closure, unsigned char* data, unsigned int length) {
                auto* r = static_cast<Reader*>(closure);
                // cairo wants exactly length bytes or an error, so a request past the end fails
                // before anything is copied.
                if (r->at + length > r->bytes.size()) {
                    return CAIRO_STATUS_READ_ERROR;
                }
                std::memcpy(data, r->bytes.data() + r->at, length);
                r->at += length;
                return CAIRO_STATUS_SUCCESS;
            },
            &reader);
        ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(image), backBufferWidth);
        ASSERT_EQ(cairo_image_surface_get_height(image), backBufferHeight);
        // cairo gives the stride in bytes, while PixelView is given it in 32-bit pixels, hence the
        // division by 4.
        const PixelView decoded{reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image)),
                                backBufferWidth, backBufferHeight, cairo_image_surface_get_stride(image) / 4};
        const PixelView shown = display.target.windowPixels(window);
        std::int32_t differing = 0;
        for (std::int32_t y = 0; y < backBufferHeight; ++y) {
            for (std::int32_t x = 0; x < backBufferWidth; ++x) {
                const Rgb a = pixelAt(decoded, x, y);
                const Rgb b = pixelAt(shown, x, y);
                differing += (a.red != b.red || a.green != b.green || a.blue != b.blue) ? 1 : 0;
            }
        }
        // decoded points into the image's memory, so the image may only go once the loop is done.
        cairo_surface_destroy(image);
        EXPECT_EQ(differing, 0) << "roll " << attitude.rollRad;
    }
}

// A surface call beyond the fixed room still reaches the screen; the frame is
// marked incomplete instead of growing.
TEST(FramePublisher, OverlongTextAndTooManyOperationsAreCutNotGrown) {
    TeedDisplay<RecordingSurface> display;
    ASSERT_TRUE(display.publisher.take());
    DrawingSurface& tee = display.publisher.surface();
    // 200 characters exceed capturedTextCapacity, so the captured text stops at that length and
    // the frame counts as incomplete.
    const std::u16string longText(200, u'x');
    tee.drawText(display.data->drawing.backDC, longText.c_str(), {0, 0, 240, 20}, TextAlign::Left);
    display.publisher.afterTick(tickSnapshotOf(*display.data, std::chrono::steady_clock::now()),
                                display.data->drawing);
    ASSERT_TRUE(display.publisher.take());
    EXPECT_FALSE(display.publisher.latest().complete);
    EXPECT_EQ(display.publisher.latest().ops[0].textLength, capturedTextCapacity);

    // The last 50 calls find no room: opCount stays at the capacity, yet the target still receives
    // each of them.
    for (int i = 0; i < capturedOpCapacity + 50; ++i) {
        tee.polyline(display.data->drawing.backDC, {0, 0}, {1, 1});
    }
    display.publisher.afterTick(tickSnapshotOf(*display.data, std::chrono::steady_clock::now()),
                                display.data->drawing);
    ASSERT_TRUE(display.publisher.take());
    EXPECT_EQ(display.publisher.latest().opCount, capturedOpCapacity);
    EXPECT_FALSE(display.publisher.latest().complete);
    std::size_t drawnOnScreen = 0;
    // The target was never cleared here, so its list also holds the creation calls and the long
    // text; counting polylines alone leaves those out.
    for (const RecordedOp& op : display.target.ops()) {
        drawnOnScreen += op.op == SurfaceOp::Polyline ? 1 : 0;
    }
    EXPECT_EQ(drawnOnScreen, std::size_t{capturedOpCapacity + 50});

    // The next tick starts afresh.
    tee.polyline(display.data->drawing.backDC, {0, 0}, {1, 1});
    display.publisher.afterTick(tickSnapshotOf(*display.data, std::chrono::steady_clock::now()),
                                display.data->drawing);
    ASSERT_TRUE(display.publisher.take());
    EXPECT_EQ(display.publisher.latest().opCount, 1);
    EXPECT_TRUE(display.publisher.latest().complete);
}

TEST(FramePublisher, StatusFollowsTheWatchdogAndTheNotice) {
    struct Case {
        std::int32_t watchdog;
        std::int32_t noticeOpen;
        InstrumentStatus status;
    };
    // A positive watchdog means flying and 0 calibrating; -1 is a communication error, -2 and
    // below a low battery. The last row shows that an open notice wins over a positive watchdog.
    const Case cases[] = {
        {15, 0, InstrumentStatus::Flying},      {1, 0, InstrumentStatus::Flying},
        {0, 1, InstrumentStatus::Calibrating},  {0, 0, InstrumentStatus::Calibrating},
        {-1, 0, InstrumentStatus::CommError},   {-2, 0, InstrumentStatus::LowBattery},
        {-40, 0, InstrumentStatus::LowBattery}, {15, 1, InstrumentStatus::Calibrating},
    };
    for (const Case& c : cases) {
        auto data = std::make_unique<FlightData>();
        store(data->shell.LinkWatchdog, c.watchdog);
        data->shell.noticeOpen = c.noticeOpen;
        EXPECT_EQ(statusOf(readInstrumentReadings(*data)), c.status) << c.watchdog << " " << c.noticeOpen;
    }
}

TEST(FramePublisher, StateJsonCarriesAttitudeGpsAndStatus) {
    InstrumentSnapshot snapshot;
    snapshot.readings.rollRad = 0.25;
    snapshot.readings.linkWatchdog = -1;
    snapshot.readings.linkStatus = LinkStatus::CommError;
    // West is positive in the readings but negative in the JSON: 1.5 becomes -1.5.
    snapshot.readings.gps.fixLonDeg = 1.5;  // west
    // JSON has no NaN, so such an altitude must come out as null.
    snapshot.readings.gps.altitudeFt = std::numeric_limits<double>::quiet_NaN();
    // The control byte becomes a question mark, and the text ends at the null.
    snapshot.readings.gps.waypointName = {'H', '\x01', 'M', 'E', '\0'};
    const std::string json = stateJson(snapshot, true);
    EXPECT_NE(json.find("\"status\":\"commError\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"rollRad\":0.25"), std::string::npos) << json;
    EXPECT_NE(json.find("\"lonDeg\":-1.5"), std::string::npos) << json;
    EXPECT_NE(json.find("\"altitudeFt\":null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"waypointName\":\"H?ME\""), std::string::npos) << json;
}

}  // namespace
}  // namespace talvorn
