/*
 * Checks the creation of the drawing objects and the order of work within a frame: window context
 * taken, picture drawn into the back context, copy to the window, context given back, and a GPS
 * sentence parsed after the copy. Most tests change the store through DisplayHarness, draw one or
 * more frames, and compare either the text listing or the raw recorded operations. The store
 * carries gauge state and countdowns between frames, so the number of frames drawn is part of each
 * expectation. The last test fills the store with extreme values and checks that coordinates and
 * state stay in range.
 */
#include "display/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "display/attitude_indicator.h"
#include "display/drawing_objects.h"
#include "display_harness.h"

namespace talvorn {
namespace {

using testing::DisplayHarness;

TEST(DrawingObjects, CreatedOnceInStartUpOrder) {
    auto data = std::make_unique<FlightData>();
    RecordingSurface surface;
    createDrawingObjects(*data, surface, 5);
    const std::vector<RecordedOp>& ops = surface.ops();
    // Two fonts, the window context, the bitmap, the back context and eight paints. The fixed
    // indices below depend on this order.
    ASSERT_EQ(ops.size(), 13u);

    EXPECT_EQ(ops[0].op, SurfaceOp::CreateFont);
    EXPECT_EQ(ops[0].font.height, 20);
    EXPECT_EQ(ops[0].font.weight, 300);
    EXPECT_EQ(ops[0].font.pitchAndFamily, 0x22);
    EXPECT_EQ(ops[0].faceName, "Tahoma");
    EXPECT_EQ(ops[1].op, SurfaceOp::CreateFont);
    EXPECT_EQ(ops[1].font.height, 30);
    EXPECT_EQ(ops[1].font.weight, 800);
    EXPECT_EQ(ops[1].faceName, "Tahoma");
    EXPECT_EQ(ops[2].op, SurfaceOp::GetDC);
    EXPECT_EQ(ops[2].window, 5u);
    EXPECT_EQ(ops[3].op, SurfaceOp::CreateCompatibleBitmap);
    // The bitmap is made from the window's context, so that context has to be fetched first.
    EXPECT_EQ(ops[3].dc, data->drawing.windowDC);
    EXPECT_EQ(ops[3].width, 240);
    EXPECT_EQ(ops[3].height, 300);
    EXPECT_EQ(ops[4].op, SurfaceOp::CreateCompatibleDC);

    struct Paint {
        SurfaceOp op;
        std::int32_t width;
        Rgb colour;
        // A pointer to member lets the loop check the kind of paint and also that its handle went
        // into the right field; two swapped handles would otherwise pass unnoticed.
        Handle DrawingObjects::*field;
    };
    const Paint paints[] = {
        {SurfaceOp::CreatePen, 0, {0, 0, 0}, &DrawingObjects::blackPen},
        {SurfaceOp::CreateSolidBrush, 0, {0, 0, 255}, &DrawingObjects::skyBrush},
        {SurfaceOp::CreateSolidBrush, 0, {128, 0, 0}, &DrawingObjects::groundBrush},
        {SurfaceOp::CreatePen, 3, {255, 170, 0}, &DrawingObjects::orangePen3},
        {SurfaceOp::StockHollowBrush, 0, {0, 0, 0}, &DrawingObjects::hollowBrush},
        {SurfaceOp::CreatePen, 1, {255, 255, 255}, &DrawingObjects::whitePen1},
        {SurfaceOp::CreatePen, 4, {255, 255, 255}, &DrawingObjects::whitePen4},
        {SurfaceOp::CreateSolidBrush, 0, {255, 255, 255}, &DrawingObjects::whiteBrush},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        // The paints follow the five operations checked above, so paint i is operation 5 + i.
        const RecordedOp& op = ops[5 + i];
        EXPECT_EQ(op.op, paints[i].op) << i;
        EXPECT_EQ(op.width, paints[i].width) << i;
        EXPECT_EQ(op.colour.red, paints[i].colour.red) << i;
        EXPECT_EQ(op.colour.green, paints[i].colour.green) << i;
        EXPECT_EQ(op.colour.blue, paints[i].colour.blue) << i;
        EXPECT_EQ(op.object, data->drawing.*paints[i].field) << i;
    }
    EXPECT_EQ(ops[0].object, data->drawing.smallFont);
    EXPECT_EQ(ops[1].object, data->drawing.largeFont);
    EXPECT_EQ(ops[3].object, data->drawing.backBitmap);
    EXPECT_EQ(ops[4].object, data->drawing.backDC);
}

TEST(DrawFrame, LevelFrameInStepOrder) {
    DisplayHarness h;
    // The order matters as much as the shapes: later operations paint over earlier ones, and a
    // shape uses the pen and brush selected last. The pointer triangle near the end, for example,
    // is filled by the white brush selected for the ball. Other tests index into this listing, so
    // a change here moves their indices too.
    const std::vector<std::string> expected = {
        "select bitmap backBitmap",
        "select pen blackPen",
        "select brush groundBrush",
        "polygon 0,151 239,151 239,300 0,300 0,151",
        "select brush skyBrush",
        "polygon 0,0 239,0 239,150 0,150 0,0",
        "select pen orangePen3",
        "select brush hollowBrush",
        "ellipse 108,163,132,139",
        "line 83,151 108,151",
        "line 120,139 120,131",
        "line 119,150 121,152",
        "line 121,150 119,152",
        "line 132,151 157,151",
        "line 172,151 207,151",
        "line 68,151 33,151",
        "select pen whitePen1",
        "line 93,135 147,135",
        "line 65,120 175,120",
        "line 93,165 147,165",
        "line 65,180 175,180",
        "line 189,111 206,101",
        "line 160,81 170,64",
        "line 150,66 154,57",
        "line 135,62 137,52",
        "line 120,71 120,51",
        "line 105,62 103,52",
        "line 90,66 86,57",
        "line 81,81 71,64",
        "line 51,110 34,100",
        "line 95,191 145,191",
        "line 10,65 20,65",
        "line 120,207 120,191",
        "select brush whiteBrush",
        "ellipse 116,205,126,195",
        "polygon 120,50 113,42 128,42",
        "select font smallFont",
        "text 2,2,60,26 left 0.8",
        "blit",
    };
    EXPECT_EQ(h.frame(), expected);
}

TEST(DrawFrame, WindowContextTakenEachFrameAndGivenBackAfterTheCopy) {
    DisplayHarness h;
    h.frame();
    const std::vector<RecordedOp>& ops = h.surface.ops();
    // Guards the size() - 2 below, which would wrap on a shorter list.
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops.front().op, SurfaceOp::GetDC);
    EXPECT_EQ(ops.front().window, DisplayHarness::window);
    // The store still holds the handle after its release; the next frame replaces it with the one
    // it fetches.
    EXPECT_EQ(h.data.drawing.windowDC, ops.front().object);
    // The copy must come before the release, because it draws into the window context.
    const RecordedOp& copy = ops[ops.size() - 2];
    EXPECT_EQ(copy.op, SurfaceOp::BitBlt);
    EXPECT_EQ(copy.dc, h.data.drawing.windowDC);
    EXPECT_EQ(copy.object, h.data.drawing.backDC);
    EXPECT_EQ(ops.back().op, SurfaceOp::ReleaseDC);
    EXPECT_EQ(ops.back().window, DisplayHarness::window);
    EXPECT_EQ(ops.back().dc, h.data.drawing.windowDC);
    // Leaves out the first operation and the last two, which are the ones that deal with the
    // window. Everything between must go to the back context, so that no half-drawn picture
    // reaches the window.
    for (std::size_t i = 1; i + 2 < ops.size(); ++i) {
        EXPECT_EQ(ops[i].dc, h.data.drawing.backDC) << "operation " << i << " draws elsewhere";
    }
}

TEST(DrawFrame, TextIsWhiteOnTransparentBackground) {
    DisplayHarness h;
    // Countdowns above zero make the GPS and waypoint readouts appear, so more than the one text
    // of a level frame is checked.
    h.data.nav.gpsFixCountdown = 5;
    h.data.nav.waypointCountdown = 5;
    h.frame();
    bool sawText = false;
    for (const RecordedOp& op : h.surface.ops()) {
        if (op.op == SurfaceOp::DrawText) {
            // Without this flag the test would pass even if no text were drawn, since the checks
            // sit inside the loop.
            sawText = true;
            // The recorded state is the one in force once the operation is done, so it shows what
            // the text was drawn with.
            EXPECT_TRUE(op.after.transparent);
            EXPECT_EQ(op.after.textColour.red, 255);
            EXPECT_EQ(op.after.textColour.green, 255);
            EXPECT_EQ(op.after.textColour.blue, 255);
            EXPECT_NE(op.after.font, 0u);
        }
    }
    EXPECT_TRUE(sawText);
}

// Moves the attitude under the frame's feet as soon as drawing starts.
class AttitudeShaker final : public DrawingSurface {
  public:
    // Keeps references only; the surface and the store must outlive it.
    AttitudeShaker(RecordingSurface& inner, FlightData& data) : inner_(inner), data_(data) {}
    Handle createFont(const FontSpec& spec) override { return inner_.createFont(spec); }
    Handle getDC(Handle window) override { return inner_.getDC(window); }
    void releaseDC(Handle window, Handle dc) override { inner_.releaseDC(window, dc); }
    Handle createCompatibleBitmap(Handle dc, std::int32_t w, std::int32_t h) override {
        return inner_.createCompatibleBitmap(dc, w, h);
    }
    Handle createCompatibleDC() override { return inner_.createCompatibleDC(); }
    Handle createPen(std::int32_t width, Rgb colour) override { return inner_.createPen(width, colour); }
    Handle createSolidBrush(Rgb colour) override { return inner_.createSolidBrush(colour); }
    Handle stockHollowBrush() override { return inner_.stockHollowBrush(); }
    void selectObject(Handle dc, Handle object) override {
        // The attitude changes before the call is passed on. Selecting the bitmap is the first
        // listed operation of a frame, so any later reading of the attitude would see 1.0 instead
        // of 0.
        store(data_.attitude.rollRad, 1.0);
        store(data_.attitude.pitchRad, 1.0);
        inner_.selectObject(dc, object);
    }
    void polygon(Handle dc, const Point* points, std::int32_t count) override {
        inner_.polygon(dc, points, count);
    }
    void polyline(Handle dc, Point from, Point to) override { inner_.polyline(dc, from, to); }
    void ellipse(Handle dc, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) override {
        inner_.ellipse(dc, l, t, r, b);
    }
    void setTextColor(Handle dc, Rgb colour) override { inner_.setTextColor(dc, colour); }
    void setTransparentBackground(Handle dc) override { inner_.setTransparentBackground(dc); }
    void drawText(Handle dc, const char16_t* text, Rect rect, TextAlign align) override {
        inner_.drawText(dc, text, rect, align);
    }
    void bitBlt(Handle windowDC, Handle sourceDC) override { inner_.bitBlt(windowDC, sourceDC); }

  private:
    RecordingSurface& inner_;
    FlightData& data_;
};

TEST(DrawFrame, AttitudeIsReadOnceForTheWholeFrameAndTheAlert) {
    DisplayHarness h;
    // Set so that a missing sound is not what keeps the alert silent.
    h.data.shell.alertSoundPresent = 1;
    AttitudeShaker shaker(h.surface, h.data);
    // The harness's own platform draws straight to the recording surface, so a second one is
    // needed to put the shaker in between. The shaker passes the calls on, so h.lines() still
    // lists this frame.
    DisplayPlatform platform{shaker, h.power, h.sound};
    h.surface.clearOps();
    drawFrame(h.data, platform, DisplayHarness::window);
    // An undisturbed fresh store gives the reference; any difference means the frame read the
    // attitude again after drawing began.
    DisplayHarness level;
    const std::vector<std::string> expected = level.frame();
    EXPECT_EQ(h.lines(), expected);
    EXPECT_TRUE(h.sound.played.empty());  // roll 1.0 arrived after the frame's reading
}

TEST(DrawFrame, BatteryMonitorRunsInEveryFrame) {
    DisplayHarness h;
    store(h.data.shell.LinkWatchdog, 15);
    store(h.data.link.moduleBattery, 121);
    // The monitor judges a window of 60 frames, so 59 must leave the watchdog alone. The 60th
    // brings the sum to 60 * 121 = 7260, low enough to set -2.
    for (int frame = 0; frame < 59; ++frame) {
        h.frame();
    }
    EXPECT_EQ(load(h.data.shell.LinkWatchdog), 15);
    h.frame();
    EXPECT_EQ(load(h.data.shell.LinkWatchdog), -2);
}

TEST(DrawFrame, GpsSentenceParsedAfterTheCopyIsShownNextFrame) {
    DisplayHarness h;
    const char* sentence = "$GPGGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n";
    // The loop stops at the terminating zero, which does not enter the ring; the line end does.
    for (const char* c = sentence; *c != '\0'; ++c) {
        appendGpsByte(h.data.link.gpsRing, static_cast<std::uint8_t>(*c));
    }
    const auto first = h.frame();
    // The sentence is already in the ring, yet this frame ends with the copy and has no large
    // text: parsing comes after drawing.
    EXPECT_EQ(first.back(), "blit");
    EXPECT_TRUE(DisplayHarness::only(first, "select font largeFont").empty());
    // Parsing sets the countdown to its full 200. The next frame uses the fix and takes one off,
    // hence 199 below.
    EXPECT_EQ(h.data.nav.gpsFixCountdown, 200);
    const auto second = h.frame();
    EXPECT_EQ(DisplayHarness::only(second, "select font largeFont").size(), 1u);
    EXPECT_EQ(h.data.nav.gpsFixCountdown, 199);
}

TEST(DrawFrame, GaugeStateCarriesFromFrameToFrame) {
    DisplayHarness h;
    store(h.data.link.lateralAccelAvg, -200.0);
    h.frame();
    h.frame();
    // A fresh store would start the ball at 104; the ring kept two samples.
    EXPECT_EQ(DisplayHarness::only(h.frame(), "ellipse").back(), "ellipse 66,205,76,195");
}

// Every value the display reads, set to something hostile: nothing may trap
// (the sanitizer build checks for undefined behaviour) and every coordinate
// stays far inside the 32-bit range.
TEST(DrawFrame, HostileStoreValuesStayDefined) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and the infinities defeat plain range checks, 1e308 overflows when multiplied, the two
    // right angles give enormous tangents, and 4e9 is an ordinary number that just does not fit 32
    // bits.
    const double values[] = {nan, inf, -inf, 1e308, -1e308, 1.5707963267948966, -1.5707963267948966, 4e9};
    for (double v : values) {
        // A new harness for each value, because frames write back to the display state and would
        // soften the next round.
        DisplayHarness h;
        FlightData& d = h.data;
        h.power.available = true;
        h.power.status = {7, 200};
        d.shell.alertSoundPresent = 1;
        for (std::atomic<double>* field :
             {&d.attitude.pitchRad, &d.attitude.rollRad, &d.attitude.headingRad, &d.link.rollRateAvg,
              &d.link.yawRateAvg, &d.link.lateralAccelAvg}) {
            store(*field, v);
        }
        for (double* field :
             {&d.nav.altitudeFt, &d.nav.fixGroundSpeedKt, &d.nav.fixTrackDeg, &d.nav.rmcSpeedKt,
              &d.nav.rmcTrackTrueDeg, &d.nav.magVariationDeg, &d.nav.waypointBearingTrueDeg,
              &d.nav.waypointRangeNm, &d.nav.crossTrackNm, &d.nav.bodBearingMagDeg, &d.display.turnSampleSum,
              &d.display.turnSampleCount, &d.display.turnNeedleAngle, &d.display.batterySum}) {
            *field = v;
        }
        d.display.slipRing.fill(v);
        // A negative index and the out-of-range counters below must be brought back into range
        // before use, not merely after it.
        d.display.slipRingIndex = -3;
        d.display.alertCooldown = std::numeric_limits<std::int32_t>::min();
        d.display.batteryFrameCount = std::numeric_limits<std::int32_t>::max();
        d.display.activityTickPhase = 0xFFFFFFFFu;
        store(d.link.moduleBattery, std::numeric_limits<std::int32_t>::min());
        d.nav.gpsFixCountdown = std::numeric_limits<std::int32_t>::max();
        d.nav.waypointCountdown = 255;
        // The fifth byte is a zero, so the name still ends inside its array.
        std::memcpy(d.nav.waypointName.data(), "\xff\x01\x7f\x80\x00", 5);
        d.shell.timerPeriodTenths = std::numeric_limits<std::int32_t>::min();

        // Computed once from the same roll the frames read, to know which end of the horizon must
        // be the lower one on screen. NaN and the infinities give 0, which makes both ends equal.
        const std::int32_t bank = bankOffsetPx(v);
        // Enough frames to go round the six-slot slip ring several times, so repaired state is
        // used again and not just written.
        for (int frame = 0; frame < 25; ++frame) {
            h.frame();
            int polygons = 0;
            for (const RecordedOp& op : h.surface.ops()) {
                // The increment happens after the comparison, so inside the block polygons is 1
                // for the lower region and 2 for the upper. The third polygon, the bank pointer,
                // fails the test and gets the ordinary bound below.
                if (op.op == SurfaceOp::Polygon && polygons++ < 2) {
                    // The horizon ends may sit at the 32-bit edge, but never
                    // wrap past it: the left end stays on the side B puts it.
                    const bool lower = polygons == 1;
                    // The lower polygon starts with its horizon ends, left then right. The upper
                    // one starts with the two top corners, so its right end is point 2 and its
                    // left end point 3.
                    const std::int64_t left = op.points.at(lower ? 0 : 3).y;
                    const std::int64_t right = op.points.at(lower ? 1 : 2).y;
                    EXPECT_TRUE(bank >= 0 ? left >= right : left <= right) << v;
                    continue;
                }
                for (const Point& p : op.points) {
                    // Widened before abs, since the smallest 32-bit value has no positive
                    // counterpart in 32 bits.
                    EXPECT_LE(std::abs(static_cast<std::int64_t>(p.x)), (std::int64_t{1} << 30)) << v;
                    EXPECT_LE(std::abs(static_cast<std::int64_t>(p.y)), (std::int64_t{1} << 30)) << v;
                }
                for (std::int32_t c : {op.box.left, op.box.top, op.box.right, op.box.bottom}) {
                    EXPECT_LE(std::abs(static_cast<std::int64_t>(c)), (std::int64_t{1} << 30)) << v;
                }
            }
        }
        // The track must be finite even when the values it comes from are not, or the bad value
        // would stay in the store.
        const double track = load(d.display.gpsTrackRad);
        EXPECT_TRUE(std::isfinite(track)) << v;
        EXPECT_GE(d.display.slipRingIndex, 0);
        EXPECT_LT(d.display.slipRingIndex, 6);
        EXPECT_LE(d.display.activityTickPhase, 2u);
    }
}

}  // namespace
}  // namespace talvorn
