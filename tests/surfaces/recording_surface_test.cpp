/*
 * Drives a RecordingSurface through its drawing calls and checks what it remembers: the text
 * listing of its operations, the selection stored with each one, and the arguments of created
 * objects. The fixture makes a memory context and a set of drawing objects, notes their handles in
 * `names`, then empties the operation list, so that a test sees the calls it makes itself. Some
 * tests compare the whole listing, in which handles appear under the names given to them; others
 * read ops() by index, so adding a call to such a test shifts the indexes after it.
 */
#include "surfaces/recording_surface.h"

#include <gtest/gtest.h>

#include <string>

namespace talvorn {
namespace {

struct Recorded : ::testing::Test {
    RecordingSurface surface;
    DrawingObjects names;
    Handle dc = 0;

    void SetUp() override {
        names.backDC = dc = surface.createCompatibleDC();
        names.backBitmap = surface.createCompatibleBitmap(0, 240, 300);
        names.blackPen = surface.createPen(0, {0, 0, 0});
        names.skyBrush = surface.createSolidBrush({0, 0, 255});
        names.hollowBrush = surface.stockHollowBrush();
        FontSpec spec;
        spec.height = 20;
        spec.faceName = "Tahoma";
        names.smallFont = surface.createFont(spec);
        // Drops the records of the creations above, while the handles stay usable. Without this
        // the indexes into ops() in the tests would be shifted.
        surface.clearOps();
    }

    std::string listing() const { return opsListing(surface, names); }
};

TEST_F(Recorded, EveryListedOperationFormat) {
    // The smallest int is spelled as a subtraction because 2147483648 does not fit an int, so its
    // negation would have a wider type.
    const Point triangle[] = {{1, 2}, {-3, 4}, {5, -2147483647 - 1}};
    surface.selectObject(dc, names.backBitmap);
    surface.selectObject(dc, names.blackPen);
    surface.selectObject(dc, names.skyBrush);
    surface.selectObject(dc, names.smallFont);
    // Of the thirteen calls, setTextColor and setTransparentBackground give no line of their own,
    // which leaves the eleven lines expected below.
    surface.polygon(dc, triangle, 3);
    surface.polyline(dc, {10, 65}, {20, 65});
    surface.ellipse(dc, 116, 205, 126, 195);
    surface.setTextColor(dc, {255, 255, 255});
    surface.setTransparentBackground(dc);
    surface.drawText(dc, u"o  O", {1, 210, 240, 230}, TextAlign::Center);
    surface.drawText(dc, u"57%iBat", {2, 26, 70, 50}, TextAlign::Left);
    // One UTF-16 unit, U+00E9, is listed as its two UTF-8 bytes C3 A9.
    surface.drawText(dc, u"\u00e9", {0, 0, 1, 1}, TextAlign::Left);
    surface.bitBlt(1234, dc);
    EXPECT_EQ(listing(),
              "select bitmap backBitmap\n"
              "select pen blackPen\n"
              "select brush skyBrush\n"
              "select font smallFont\n"
              "polygon 1,2 -3,4 5,-2147483648\n"
              "line 10,65 20,65\n"
              "ellipse 116,205,126,195\n"
              "text 1,210,240,230 center o  O\n"
              "text 2,26,70,50 left 57%iBat\n"
              "text 0,0,1,1 left \xc3\xa9\n"
              "blit\n");
}

TEST_F(Recorded, ObjectsWithoutNameAreListedByHandle) {
    // The surface knows this handle's kind but `names` has no entry for it, so the listing says
    // "pen" with the number. For 0 and 999 not even a kind is known, hence "object".
    const Handle stray = surface.createPen(2, {1, 2, 3});
    surface.clearOps();
    surface.selectObject(dc, stray);
    surface.selectObject(dc, 0);
    surface.selectObject(dc, 999);
    EXPECT_EQ(listing(), "select pen #" + std::to_string(stray) + "\nselect object #0\nselect object #999\n");
}

TEST_F(Recorded, KeepsWhatIsSelectedWithEachOperation) {
    surface.selectObject(dc, names.blackPen);
    surface.selectObject(dc, names.hollowBrush);
    surface.polyline(dc, {0, 0}, {1, 1});
    surface.selectObject(dc, names.skyBrush);
    surface.setTextColor(dc, {1, 2, 3});
    surface.ellipse(dc, 0, 0, 4, 4);
    const auto& ops = surface.ops();
    // Operation 2 is the line and 5 the ellipse. The line still shows the hollow brush although
    // the sky brush was selected later: each record keeps the selection as it stood then.
    EXPECT_EQ(ops[2].after.pen, names.blackPen);
    EXPECT_EQ(ops[2].after.brush, names.hollowBrush);
    EXPECT_EQ(ops[5].after.brush, names.skyBrush);
    EXPECT_EQ(ops[5].after.textColour.blue, 3);
    EXPECT_FALSE(ops[5].after.transparent);
    EXPECT_EQ(surface.selection(dc).pen, names.blackPen);
}

TEST_F(Recorded, OneContextPerWindowAndOneStockHollowBrush) {
    const Handle a = surface.getDC(7);
    const Handle b = surface.getDC(8);
    EXPECT_NE(a, b);
    EXPECT_EQ(surface.getDC(7), a);
    EXPECT_EQ(surface.kindOf(a), ObjectKind::WindowDC);
    EXPECT_EQ(surface.stockHollowBrush(), names.hollowBrush);
    surface.releaseDC(7, a);
    EXPECT_EQ(surface.ops().back().op, SurfaceOp::ReleaseDC);
    EXPECT_EQ(listing(), "");  // contexts are left out of the listing
}

TEST_F(Recorded, CreationKeepsTheArguments) {
    // A surface of its own rather than the fixture's, because the handles are expected to count up
    // from 1 in order of creation.
    RecordingSurface fresh;
    FontSpec spec;
    spec.height = 30;
    spec.weight = 800;
    spec.pitchAndFamily = 0x22;
    spec.faceName = "Tahoma";
    const Handle font = fresh.createFont(spec);
    const Handle pen = fresh.createPen(3, {255, 170, 0});
    const auto& ops = fresh.ops();
    EXPECT_EQ(font, 1u);
    EXPECT_EQ(pen, 2u);
    EXPECT_EQ(ops[0].font.height, 30);
    EXPECT_EQ(ops[0].font.weight, 800);
    EXPECT_EQ(ops[0].faceName, "Tahoma");
    EXPECT_EQ(ops[1].width, 3);
    EXPECT_EQ(ops[1].colour.green, 170);
    EXPECT_EQ(fresh.kindOf(font), ObjectKind::Font);
    EXPECT_EQ(fresh.kindOf(pen), ObjectKind::Pen);
}

}  // namespace
}  // namespace talvorn
