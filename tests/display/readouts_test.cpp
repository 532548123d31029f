/*
 * Checks the text readouts by drawing whole frames through drawReadouts and looking at the
 * recorded operations, either the complete list or the text of one rectangle. The fixture starts
 * with both countdowns running, so the GPS and waypoint items appear unless a test turns them off.
 * Drawing is not free of side effects: a frame counts the countdowns down and writes limited
 * ranges, tracks and the battery figure back into the shared data. Several tests therefore check
 * the stored value after the text, and the order of the draws matters.
 */
#include "display/readouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "display/wide_text.h"
#include "display_harness.h"

namespace talvorn {
namespace {

using testing::DisplayHarness;

// Readouts with every GPS and waypoint value current; each test changes
// what it looks at.
struct Readouts : ::testing::Test {
    DisplayHarness h;
    NavState& nav = h.data.nav;

    void SetUp() override {
        // High enough that no test runs the countdowns out by drawing; a test that wants an
        // expired one sets it itself.
        nav.gpsFixCountdown = 200;
        nav.waypointCountdown = 200;
        // Five bytes, so that the terminator is copied with the four letters.
        std::memcpy(nav.waypointName.data(), "HOME", 5);
        nav.waypointBearingTrueDeg = 87.0;
        nav.magVariationDeg = 2.5;
        nav.waypointRangeNm = 12.5;
        nav.rmcSpeedKt = 95.5;
        nav.rmcTrackTrueDeg = 271.0;
        nav.bodBearingMagDeg = 89.5;
        nav.altitudeFt = 980.7;
        nav.fixGroundSpeedKt = 31.3;
        nav.fixTrackDeg = 45.0;
    }

    // Draws one frame and returns only its operations. Each call also takes one off the running
    // countdowns.
    std::vector<std::string> draw() {
        h.surface.clearOps();
        drawReadouts(h.data, h.surface, h.power);
        return h.lines();
    }

    // The text drawn in the rectangle that starts with "l,t,r,b", or "-" if none.
    std::string textAt(const std::string& box) {
        // Draws a new frame for every lookup, so two textAt calls in a row see two different
        // frames and any value the first one wrote back.
        for (const std::string& line : draw()) {
            const std::string head = "text " + box + ",";
            if (line.rfind(head, 0) == 0) {
                // Position 5 is just past "text ", so the inner find stops after the rectangle and
                // the outer one after the alignment word. What follows is the text itself, even if
                // it has spaces of its own: "text 2,2,60,26 left 17.0" gives "17.0".
                const std::size_t space = line.find(' ', line.find(' ', 5) + 1);
                return line.substr(space + 1);
            }
        }
        return "-";
    }
};

// The boxes name left, top and right only; textAt adds the comma, so that 60 cannot match 600.
constexpr const char* batteryBox = "2,2,60";
constexpr const char* bearingBox = "82,228,120";
constexpr const char* rangeBox = "120,228,184";
constexpr const char* timeBox = "185,228,240";
constexpr const char* trackBox = "82,248,120";
constexpr const char* turnBox = "120,248,180";
constexpr const char* speedBox = "185,248,240";
constexpr const char* headingBox = "90,1,150";

TEST_F(Readouts, EveryItemInOrderWhileWaypointIsCurrent) {
    store(h.data.attitude.headingRad, 1.0);
    h.power.available = true;
    h.power.status = {0, 57};
    store(h.data.link.moduleBattery, 200);
    // The figures follow from the fixture: bearing 87 + 2.5 = 89.5 is cut to B089, track 271 + 2.5
    // to T273, and 12.5 NM at 95.5 kt is 7.85 minutes, shown as 00:07. The turn is 89.5 less a
    // heading of about 57.3, so 32 to the right. A cross track of -0.25 puts the needle at 120 -
    // 25 = 95.
    const std::vector<std::string> expected = {
        "text 2,2,60,26 left 17.0",
        "text 2,26,70,50 left 57%iBat",
        "text 1,228,30,268 left TO:",
        "text 30,228,80,268 left HOME",
        "text 82,228,120,268 center B089",
        "text 120,228,184,268 center 12.5NM",
        "text 185,228,240,268 center 00:07",
        "text 82,248,120,288 center T273",
        "text 120,248,180,288 center 32->",
        "text 1,210,240,230 center o      o      O      o      o",
        "select pen whitePen4",
        "line 95,230 95,210",
        "text 1,248,75,288 center 00980FT",
        "text 185,248,240,288 left 095GS",
        "select font largeFont",
        "text 90,1,150,30 center 57",
    };
    nav.crossTrackNm = -0.25;
    EXPECT_EQ(draw(), expected);
    EXPECT_EQ(nav.gpsFixCountdown, 199);
    EXPECT_EQ(nav.waypointCountdown, 199);
}

TEST_F(Readouts, ModuleBatteryFigures) {
    struct Case {
        std::int32_t battery;
        const char* text;
        double figure;
    };
    // Up to 170 the figure is (battery + 10) * 0.05 + 0.25, so 151 gives 8.3. From 171 on it is
    // (battery - 170) * 0.25 + 9.5, so 172 gives 10.0. The text is rounded to one decimal, while
    // the stored reading keeps 9.75.
    const Case cases[] = {
        {151, "8.3", 8.3}, {172, "10.0", 10.0}, {200, "17.0", 17.0},
        {1, "0.8", 0.8},   {171, "9.8", 9.75},  {0, "0.8", 0.75},
    };
    for (const Case& c : cases) {
        store(h.data.link.moduleBattery, c.battery);
        EXPECT_EQ(textAt(batteryBox), c.text) << "battery " << c.battery;
        EXPECT_NEAR(h.data.display.moduleBatteryReading, c.figure, 1e-12);
    }
    // The two sides of the change of formula: 180 * 0.05 + 0.25 and 1 * 0.25 + 9.5.
    EXPECT_EQ(moduleBatteryFigure(170), 9.25);
    EXPECT_EQ(moduleBatteryFigure(171), 9.75);
}

TEST_F(Readouts, ModuleBatteryFigureOfCorruptByteStaysDefined) {
    // Both ends of the integer range follow the same two formulas, worked out in double. The
    // figure itself is not limited.
    EXPECT_EQ(moduleBatteryFigure(std::numeric_limits<std::int32_t>::min()),
              (-2147483648.0 + 10.0) * 0.05 + 0.25);
    EXPECT_EQ(moduleBatteryFigure(std::numeric_limits<std::int32_t>::max()),
              (2147483647.0 - 170.0) * 0.25 + 9.5);
}

TEST_F(Readouts, HandheldPowerTexts) {
    struct Case {
        bool available;
        PowerStatus status;
        const char* line;  // nullptr: no power text at all
    };
    // A first value of 1 shows external power whatever the percentage is. Otherwise 0 to 100 is
    // printed, and a percentage above that, such as 101 or 255, becomes a question mark.
    const Case cases[] = {
        {true, {1, 57}, "text 2,26,100,50 left iExtON"},
        {true, {1, 255}, "text 2,26,100,50 left iExtON"},
        {true, {0, 255}, "text 2,26,60,50 left iBat?"},
        {true, {255, 101}, "text 2,26,60,50 left iBat?"},
        {true, {0, 100}, "text 2,26,70,50 left 100%iBat"},
        {true, {0, 0}, "text 2,26,70,50 left 0%iBat"},
        {false, {1, 57}, nullptr},
    };
    // Without GPS a frame holds just the module battery and, where available, this power line,
    // which makes the counts of 1 and 2 below exact.
    nav.gpsFixCountdown = 0;
    for (const Case& c : cases) {
        h.power.available = c.available;
        h.power.status = c.status;
        const auto lines = draw();
        if (c.line == nullptr) {
            EXPECT_EQ(lines.size(), 1u);
        } else {
            ASSERT_EQ(lines.size(), 2u);
            EXPECT_EQ(lines[1], c.line);
        }
    }
}

TEST_F(Readouts, GpsCountdownOfOneShowsThisFrameOnly) {
    nav.gpsFixCountdown = 1;
    // The item is still drawn with the countdown at 1 and the frame then takes it to 0, so the
    // next frame is the first one without it.
    EXPECT_EQ(textAt(headingBox), "0");
    EXPECT_EQ(nav.gpsFixCountdown, 0);
    EXPECT_EQ(nav.waypointCountdown, 199);
    EXPECT_EQ(draw().size(), 1u);           // only the module battery
    EXPECT_EQ(nav.waypointCountdown, 199);  // stands still without GPS
}

TEST_F(Readouts, NegativeGpsCountdownCountsAsRunOut) {
    // The lowest integer cannot be counted down without overflow, so the countdown has to be set
    // to 0 rather than decremented.
    nav.gpsFixCountdown = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(draw().size(), 1u);
    EXPECT_EQ(nav.gpsFixCountdown, 0);
}

TEST_F(Readouts, WaypointCountdownOfOneDrawsBlockButSpeedFromFixes) {
    nav.waypointCountdown = 1;
    const auto lines = draw();
    EXPECT_EQ(DisplayHarness::only(lines, "text 1,228,30,268").size(), 1u);
    // The speed is chosen as if the countdown had already run out: it shows 31.3 kt from the fix,
    // not the 95.5 kt of the RMC values, although the waypoint block is still in the same frame.
    EXPECT_EQ(DisplayHarness::only(lines, "text 185,248,240,288").at(0), "text 185,248,240,288 left 031GS");
    EXPECT_EQ(nav.waypointCountdown, 0);
}

TEST_F(Readouts, MagneticBearingWraps) {
    struct Case {
        double trueDeg;
        double variationDeg;
        const char* text;
    };
    // A negative sum gets 360 added, so 2 - 5 = -3 reads B357. A sum past 360 reads B000, as 358 +
    // 5 does. 359.9 is cut to 359, not rounded up.
    const Case cases[] = {
        {358.0, 5.0, "B000"}, {2.0, -5.0, "B357"}, {2.0, 3.0, "B005"}, {355.0, 4.9, "B359"}};
    for (const Case& c : cases) {
        nav.waypointBearingTrueDeg = c.trueDeg;
        nav.magVariationDeg = c.variationDeg;
        EXPECT_EQ(textAt(bearingBox), c.text) << c.trueDeg << " " << c.variationDeg;
    }
}

TEST_F(Readouts, MagneticTrackWritesTheTrackBack) {
    struct Case {
        double speedKt;
        double trueDeg;
        double variationDeg;
        const char* text;
        double trackRad;  // expected gpsTrackRad; -1: unchanged
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A speed of 2.0 is enough for the track to be used and stored, while 1.5 shows T000 and
    // leaves the stored track alone. A sum past 360, a negative one and NaN are all stored as 0.
    const Case cases[] = {
        {2.0, 358.0, 5.0, "T000", 0.0},
        {2.0, 2.0, -5.0, "T000", 0.0},  // negative tracks are not wrapped
        {95.5, 271.0, 2.5, "T273", 273.5 * trackDegToRad},
        {1.5, 271.0, 2.5, "T000", -1.0},
        {95.5, nan, 2.5, "T000", 0.0},  // an NMEA field reading "nan"
    };
    for (const Case& c : cases) {
        // A value that no case produces, so an untouched track can be told from one that was
        // written as 0.
        store(h.data.display.gpsTrackRad, 1.25);
        nav.rmcSpeedKt = c.speedKt;
        nav.rmcTrackTrueDeg = c.trueDeg;
        nav.magVariationDeg = c.variationDeg;
        EXPECT_EQ(textAt(trackBox), c.text) << c.trueDeg;
        EXPECT_EQ(load(h.data.display.gpsTrackRad), c.trackRad < 0.0 ? 1.25 : c.trackRad) << c.trueDeg;
    }
}

TEST_F(Readouts, DistanceFormatsAndLimits) {
    struct Case {
        double rangeNm;
        const char* text;
        double storedNm;
    };
    // Below 99.9 there is one decimal, from 99.9 on there is none. 1500 is first limited to 999.9,
    // which then rounds to 1000 in the text; negative and NaN ranges become 0. The limited range
    // is also what stays in nav.
    const Case cases[] = {
        {12.34, "12.3NM", 12.34}, {99.89, "99.9NM", 99.89},
        {99.9, "100NM", 99.9},    {1500.0, "1000NM", 999.9},
        {-3.0, "0.0NM", 0.0},     {std::numeric_limits<double>::quiet_NaN(), "0.0NM", 0.0},
    };
    for (const Case& c : cases) {
        nav.waypointRangeNm = c.rangeNm;
        EXPECT_EQ(textAt(rangeBox), c.text) << c.rangeNm;
        EXPECT_EQ(nav.waypointRangeNm, c.storedNm);
    }
}

TEST_F(Readouts, TimeEnRoute) {
    struct Case {
        double rangeNm;
        double speedKt;
        const char* text;
    };
    // Hours are range over speed: 150 / 100 = 1.5 gives 01:30. 999.9 / 2 is 499.95, whose fraction
    // times 60 falls just short of 57 in double and is cut to 56. Below 2 kt the fixed text 99:00
    // stands in for a time.
    const Case cases[] = {
        {150.0, 100.0, "01:30"}, {10.0, 120.0, "00:05"},  {999.9, 2.0, "499:56"},
        {12.0, 1.9, "99:00"},    {1500.0, 2.0, "499:56"},  // the limited range counts
    };
    for (const Case& c : cases) {
        nav.waypointRangeNm = c.rangeNm;
        nav.rmcSpeedKt = c.speedKt;
        EXPECT_EQ(textAt(timeBox), c.text) << c.rangeNm << " at " << c.speedKt;
    }
}

TEST_F(Readouts, HeadingInLargeFigures) {
    struct Case {
        double headingRad;
        const char* text;
    };
    // The heading is rounded to whole degrees: 6.275 rad is about 359.5, which would round to 360
    // and is shown as 0. A negative heading has a full turn added, so -0.5 rad, about -28.6
    // degrees, reads 331.
    const Case cases[] = {{1.0, "57"}, {6.27, "359"}, {6.275, "0"}, {-0.5, "331"}};
    for (const Case& c : cases) {
        store(h.data.attitude.headingRad, c.headingRad);
        EXPECT_EQ(textAt(headingBox), c.text) << c.headingRad;
        // The heading is the last thing drawn in a frame, so the last operation carries the font
        // it was drawn with.
        EXPECT_EQ(h.surface.kindOf(h.surface.ops().back().after.font), ObjectKind::Font);
        EXPECT_EQ(h.surface.ops().back().after.font, h.data.drawing.largeFont);
    }
}

TEST_F(Readouts, TurnTowardsTheCourse) {
    struct Case {
        double headingDeg;
        double courseDeg;
        const char* text;
    };
    // The turn is course minus heading, brought to the shorter way round: 10 - 350 = -340 becomes
    // 20 to the right, and 180.5 becomes -179.5, rounded to 180 to the left. A turn that rounds to
    // 0 has no arrow.
    const Case cases[] = {
        {350.0, 10.0, "20->"}, {10.0, 350.0, "<-20"}, {100.4, 100.0, "0"},
        {90.0, 100.0, "10->"}, {100.0, 90.0, "<-10"}, {0.0, 180.5, "<-180"},
    };
    for (const Case& c : cases) {
        store(h.data.attitude.headingRad, c.headingDeg / 57.3);
        nav.bodBearingMagDeg = c.courseDeg;
        EXPECT_EQ(textAt(turnBox), c.text) << c.headingDeg << " to " << c.courseDeg;
    }
}

TEST_F(Readouts, AltitudeKeepsItsSign) {
    nav.altitudeFt = -50.7;
    // The fraction is cut and the sign stands in front of the five digits instead of taking the
    // place of one.
    EXPECT_EQ(textAt("1,248,75"), "-00050FT");
    nav.altitudeFt = 1e300;  // corrupt field: limited, not undefined
    EXPECT_EQ(textAt("1,248,75"), "2147483647FT");
}

TEST_F(Readouts, GroundSpeedFromFixesWritesTrueTrackAboveTwoKnots) {
    // With the waypoint countdown at 0, speed and track come from the fix values instead of the
    // RMC ones.
    nav.waypointCountdown = 0;
    struct Case {
        double speedKt;
        double trackDeg;
        const char* text;
        double storedTrackDeg;
        double trackRad;  // -1: unchanged
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The track is written only above 2.0 kt, whereas 2.0 itself is enough for the RMC track. When
    // it is written, 360 and NaN are stored as 0; at 0.5 kt even an impossible 400 is left as it
    // was.
    const Case cases[] = {
        {31.3, 45.0, "031GS", 45.0, 45.0 * trackDegToRad},
        {2.0, 45.0, "002GS", 45.0, -1.0},  // exclusive limit
        {2.1, 360.0, "002GS", 0.0, 0.0},
        {2.1, 0.0, "002GS", 0.0, 0.0},
        {2.1, nan, "002GS", 0.0, 0.0},
        {0.5, 400.0, "000GS", 400.0, -1.0},
    };
    for (const Case& c : cases) {
        store(h.data.display.gpsTrackRad, 1.25);
        nav.fixGroundSpeedKt = c.speedKt;
        nav.fixTrackDeg = c.trackDeg;
        EXPECT_EQ(textAt(speedBox), c.text) << c.speedKt;
        EXPECT_EQ(nav.fixTrackDeg, c.storedTrackDeg) << c.speedKt;
        EXPECT_EQ(load(h.data.display.gpsTrackRad), c.trackRad < 0.0 ? 1.25 : c.trackRad) << c.speedKt;
    }
}

TEST_F(Readouts, SlowRmcSpeedLeavesTrackAndShowsNoTime) {
    nav.rmcSpeedKt = 1.5;
    store(h.data.display.gpsTrackRad, 0.75);
    const auto lines = draw();
    EXPECT_EQ(DisplayHarness::only(lines, "text 82,248,120,288").at(0), "text 82,248,120,288 center T000");
    EXPECT_EQ(DisplayHarness::only(lines, "text 185,228,240,268").at(0), "text 185,228,240,268 center 99:00");
    EXPECT_EQ(load(h.data.display.gpsTrackRad), 0.75);
}

TEST_F(Readouts, WaypointNameIsDrawnAsItStands) {
    // The bytes after the inner zero must not show.
    std::memcpy(nav.waypointName.data(), "AB\0CD", 5);
    EXPECT_EQ(textAt("30,228,80"), "AB");
    std::memcpy(nav.waypointName.data(), "ABCDE", 5);  // no terminator: five bytes at most
    EXPECT_EQ(textAt("30,228,80"), "ABCDE");
}

TEST_F(Readouts, CorruptGpsNumbersGiveBoundedTexts) {
    // The two huge values cancel to 0, which is why the bearing below reads B000.
    nav.waypointBearingTrueDeg = 1e308;
    nav.magVariationDeg = -1e308;
    nav.rmcTrackTrueDeg = std::numeric_limits<double>::infinity();
    nav.bodBearingMagDeg = -1e308;
    nav.rmcSpeedKt = std::numeric_limits<double>::infinity();
    store(h.data.attitude.headingRad, 1.0);
    for (const std::string& line : draw()) {
        EXPECT_LT(line.size(), 100u) << line;
    }
    const std::string turn = textAt(turnBox);
    // The turn is too large for one added or subtracted circle to change it, so its digits run on
    // until the text buffer is full, with one place kept for the terminator.
    EXPECT_EQ(turn.substr(0, 5), "-1000");
    EXPECT_EQ(turn.size(), screenTextCapacity - 1);
    EXPECT_EQ(textAt(bearingBox), "B000");
    // Any range divided by an infinite speed is 0 hours.
    EXPECT_EQ(textAt(timeBox), "00:00");
    EXPECT_EQ(load(h.data.display.gpsTrackRad), 0.0);
}

TEST_F(Readouts, HeadingThatIsNotANumberShowsZero) {
    store(h.data.attitude.headingRad, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(textAt(headingBox), "0");
    EXPECT_EQ(textAt(turnBox), "0");
}

}  // namespace
}  // namespace talvorn
