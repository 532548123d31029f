#include "timestamping_surface.h"

#include <gtest/gtest.h>

#include <array>

#include "surfaces/recording_surface.h"

namespace talvorn {
namespace {

// The two polygons the frame draws for the horizon, for offsets P and B.
std::array<Point, 5> ground(std::int32_t p, std::int32_t b) {
    return {{{0, 151 + p + b}, {239, 151 + p - b}, {239, 300}, {0, 300}, {0, 151 + p + b}}};
}
std::array<Point, 5> sky(std::int32_t p, std::int32_t b) {
    return {{{0, 0}, {239, 0}, {239, 150 + p - b}, {0, 150 + p + b}, {0, 0}}};
}

TEST(TimestampingSurface, ReadsPitchAndBankBackFromTheGroundPolygon) {
    const struct {
        std::int32_t p;
        std::int32_t b;
    } cases[] = {{0, 0}, {9, 0}, {-9, 3}, {-300, 300}, {300, -300}, {149, 1}};
    for (const auto& c : cases) {
        const std::array<Point, 5> points = ground(c.p, c.b);
        HorizonReading reading;
        ASSERT_TRUE(readHorizon(points.data(), 5, reading)) << c.p << " " << c.b;
        EXPECT_EQ(reading.pitchPx, c.p);
        EXPECT_EQ(reading.bankPx, c.b);
    }
}

TEST(TimestampingSurface, OtherShapesAreNoHorizon) {
    HorizonReading reading;
    EXPECT_FALSE(readHorizon(sky(0, 0).data(), 5, reading));
    EXPECT_FALSE(readHorizon(ground(0, 0).data(), 4, reading));
    EXPECT_FALSE(readHorizon(nullptr, 5, reading));
    std::array<Point, 5> odd = ground(0, 0);
    odd[1].y += 1;  // edge heights that no P and B give
    EXPECT_FALSE(readHorizon(odd.data(), 5, reading));
    EXPECT_FALSE(reading.seen);
}

class SteppingClock final : public NanosecondClock {
  public:
    std::int64_t nowNs() override { return now += 1000; }
    std::int64_t now = 0;
};

TEST(TimestampingSurface, StampsEachPictureFromItsContextToItsBlockCopy) {
    RecordingSurface recording;
    SteppingClock clock;
    TimestampingSurface surface(recording, clock);
    const Handle window = 7;
    const Handle back = surface.createCompatibleDC();
    const std::array<Point, 5> down = ground(12, -4);
    const std::array<Point, 5> up = sky(12, -4);

    // A block copy outside a frame (no getDC before it) is no picture.
    surface.bitBlt(1, back);
    EXPECT_EQ(surface.pictures(), 0);

    const Handle dc = surface.getDC(window);  // clock 1000
    surface.polygon(back, up.data(), 5);      // not the ground: skipped
    surface.polygon(back, down.data(), 5);
    surface.polygon(back, ground(50, 50).data(), 5);  // later polygons do not count
    surface.bitBlt(dc, back);                         // clock 2000
    surface.releaseDC(window, dc);

    EXPECT_EQ(surface.pictures(), 1);
    EXPECT_EQ(surface.startNs(), 1000);
    EXPECT_EQ(surface.shownNs(), 2000);
    EXPECT_TRUE(surface.horizon().seen);
    EXPECT_EQ(surface.horizon().pitchPx, 12);
    EXPECT_EQ(surface.horizon().bankPx, -4);

    // Everything reached the real surface, in order.
    const std::vector<RecordedOp>& ops = recording.ops();
    ASSERT_EQ(ops.size(), 8u);
    EXPECT_EQ(ops[0].op, SurfaceOp::CreateCompatibleDC);
    EXPECT_EQ(ops[3].op, SurfaceOp::Polygon);
    EXPECT_EQ(ops[4].points[0].y, 151 + 12 - 4);
    EXPECT_EQ(ops[6].op, SurfaceOp::BitBlt);
    EXPECT_EQ(ops[7].op, SurfaceOp::ReleaseDC);

    // A picture without a horizon says so.
    surface.getDC(window);
    surface.bitBlt(dc, back);
    EXPECT_EQ(surface.pictures(), 2);
    EXPECT_FALSE(surface.horizon().seen);
}

}  // namespace
}  // namespace talvorn
