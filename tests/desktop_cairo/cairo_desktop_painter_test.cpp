#include "desktop_cairo/cairo_desktop_painter.h"

#include <gtest/gtest.h>

#include "cairo/cairo_surface.h"
#include "desktop/desktop_rig.h"
#include "desktop_cairo/cairo_client_images.h"

namespace talvorn {
namespace {

using namespace ::talvorn::testing;

struct CairoParts {
    CairoSurface surface;
    CairoClientImages images{surface};
    CairoDesktopPainter painter;

    // Fill the client area with one colour through the frame's own path: a
    // back buffer drawn and block-copied to the window.
    void blit(Handle window, Rgb colour) {
        const Handle dc = surface.getDC(window);
        const Handle back = surface.createCompatibleDC();
        const Handle bitmap = surface.createCompatibleBitmap(dc, 240, 300);
        const Handle brush = surface.createSolidBrush(colour);
        const Handle pen = surface.createPen(0, colour);
        surface.selectObject(back, bitmap);
        surface.selectObject(back, brush);
        surface.selectObject(back, pen);
        const Point box[] = {{0, 0}, {239, 0}, {239, 299}, {0, 299}, {0, 0}};
        surface.polygon(back, box, 5);
        surface.bitBlt(dc, back);
    }
};

using Rig = DesktopRig<CairoParts>;

TEST(CairoDesktop, EraseTurnsTheClientWhiteAndTheBlockCopyShows) {
    Rig rig;
    EXPECT_EQ(rig.screenAt(120, 100), rgb(255, 255, 255));
    rig.blit({0, 0, 255});
    EXPECT_EQ(rig.screenAt(120, 100), rgb(0, 0, 255));
    EXPECT_EQ(rig.screenAt(0, 26), rgb(0, 0, 255));     // the copy lands at the client's corner
    EXPECT_EQ(rig.screenAt(239, 293), rgb(0, 0, 255));  // and is clipped to its 268 rows
    EXPECT_NE(rig.screenAt(200, 318), rgb(0, 0, 255));  // under the menu bar

    rig.desktop.invalidateWindow(rig.main, false);
    rig.desktop.updateWindow(rig.main);
    EXPECT_EQ(rig.screenAt(120, 100), rgb(0, 0, 255));  // no erase asked

    rig.desktop.invalidateWindow(rig.main, true);
    rig.desktop.updateWindow(rig.main);
    EXPECT_EQ(rig.recorder.count(messagePaint), 2);
    EXPECT_EQ(rig.screenAt(120, 100), rgb(255, 255, 255));
}

TEST(CairoDesktop, FullScreenHidesTheTaskBar) {
    Rig rig;
    const std::uint32_t bar = rig.screenAt(120, 24);
    EXPECT_NE(bar, 0u);
    rig.desktop.fullScreen(rig.main, 42);
    EXPECT_EQ(rig.screenAt(120, 24), 0u);
    EXPECT_EQ(rig.screenAt(120, 2), 0u);
}

TEST(CairoDesktop, NoticeSitsOverTheClientArea) {
    Rig rig;
    rig.blit({128, 0, 0});
    DialogRecorder recorder;
    recorder.desktop = &rig.desktop;
    recorder.initFlags = initDialogSipDown;
    const Handle dialog = rig.desktop.createDialog(notice, rig.main, DialogRecorder::proc, &recorder);
    ASSERT_NE(dialog, 0u);
    const ScreenRect frame = rig.desktop.dialogRect(dialog);
    EXPECT_EQ(rig.screenAt(frame.left + 3, frame.bottom - 3), rgb(255, 255, 255));  // its white body
    EXPECT_EQ(rig.screenAt(10, 280), rgb(128, 0, 0));                               // the window beside it
    rig.desktop.destroyWindow(dialog);
    EXPECT_EQ(rig.screenAt(frame.left + 3, frame.bottom - 3), rgb(128, 0, 0));
}

TEST(CairoDesktop, MenuLabelsMeasuredInTheMenuFontFitTheScreen) {
    Rig rig;
    ASSERT_EQ(rig.desktop.menuButtonCount(), 3);
    const ScreenRect align = rig.desktop.menuButtonRect(0);
    const ScreenRect blank = rig.desktop.menuButtonRect(1);
    const ScreenRect exit = rig.desktop.menuButtonRect(2);
    EXPECT_GT(rig.painter.menuLabelWidth("Align"), 0.0);
    EXPECT_EQ(blank.left, align.right);
    EXPECT_GT(blank.right - blank.left, align.right - align.left);  // the spacer pushes Exit right
    EXPECT_LE(exit.right, 240);
    // The menu bar's grey behind the labels, the task bar's blue above the client.
    EXPECT_NE(rig.screenAt(exit.right - 2, 316), 0u);
    EXPECT_NE(rig.screenAt(230, 2), 0u);
}

// Every pixel's top byte stays clear, whatever cairo did with it.
TEST(CairoDesktop, ComposedPixelsCarryNoAlpha) {
    Rig rig;
    DialogRecorder recorder;
    recorder.desktop = &rig.desktop;
    rig.desktop.createDialog(about, rig.main, DialogRecorder::proc, &recorder);
    for (const std::uint32_t pixel : rig.desktop.composeScreen()) {
        ASSERT_EQ(pixel & 0xFF000000u, 0u);
    }
}

}  // namespace
}  // namespace talvorn
