/*
 * Runs EmulatedDesktop through message sequences with its host, window images and chrome painter
 * replaced by fakes, and reads the outcome as messages, rectangles and pixels. Events are queued
 * on the fake host with a time; getMessage, run or dialogBox then takes them up, moving the host's
 * clock forward instead of sleeping, so the expected times are exact. What reached the window
 * procedure is read from the recorder, and what reached the screen from screenAt, the composed
 * scene or the host's count of presents. Tests about window creation, label measuring and the
 * instance lock build the desktop by hand, because they need control over steps the rig has
 * already taken.
 */
#include "desktop/emulated_desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "desktop/desktop_rig.h"

namespace talvorn {
namespace {

using namespace ::talvorn::testing;

// Client images in plain memory: attaching gives a white image, blit fills
// it with one colour as the frame's block copy would.
class FakeImages final : public ClientImages {
  public:
    // assign rewrites the whole buffer, so attaching a handle again drops whatever was blitted
    // before and takes the new size. The factors are widened before the multiplication, so the
    // pixel count is computed in size_t.
    bool attachWindow(Handle window, std::int32_t width, std::int32_t height) override {
        Image& image = images_[window];
        image.width = width;
        image.height = height;
        image.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0x00FFFFFFu);
        ++attaches;
        return true;
    }
    // An unknown handle gives an empty view; find is used because operator[] would add an entry
    // and cannot be called on a const map. Rows are stored without padding, so the width also
    // serves as the last value. The view borrows the image's buffer, and attaching the same window
    // again may move it.
    PixelView windowPixels(Handle window) const override {
        const auto it = images_.find(window);
        if (it == images_.end()) {
            return {};
        }
        return {it->second.pixels.data(), it->second.width, it->second.height, it->second.width};
    }
    // Keeps the size set by attachWindow, so attach first: for an unknown handle operator[] makes
    // an image with no pixels and there is nothing to fill.
    void fill(Handle window, std::uint32_t colour) {
        Image& image = images_[window];
        std::fill(image.pixels.begin(), image.pixels.end(), colour);
    }

    int attaches = 0;

  private:
    struct Image {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::vector<std::uint32_t> pixels;
    };
    std::map<Handle, Image> images_;
};

// Measures every character 6 pixels wide and paints nothing, so the screen
// shows only what the desktop itself composed.
class FakePainter final : public DesktopPainter {
  public:
    // A negative width stands for a painter that has no font to measure with; the desktop then has
    // to estimate the label itself.
    double menuLabelWidth(const char* label) override {
        return measure ? 6.0 * static_cast<double>(std::strlen(label)) : -1.0;
    }
    // Keeps the address without owning the buffer and leaves the pixels as they were handed in.
    void paint(const DesktopScene&, std::uint32_t* screen) override {
        ++paints;
        lastScreen = screen;
    }

    bool measure = true;
    int paints = 0;
    const std::uint32_t* lastScreen = nullptr;
};

// The parts DesktopRig is instantiated with. CairoParts in the cairo tests offers the same images,
// painter and blit, which lets both suites use one rig.
struct FakeParts {
    FakeImages images;
    FakePainter painter;
    void blit(Handle window, Rgb colour) { images.fill(window, rgb(colour.red, colour.green, colour.blue)); }
};

using Rig = DesktopRig<FakeParts>;

TEST(EmulatedDesktop, VisibleDesktopIsTheScreenBelowTheTaskBar) {
    Rig rig;
    SipInfo sip;
    // A value the call must overwrite: if getSipInfo left the flags alone, the check for 0 would
    // fail.
    sip.flags = 99;
    EXPECT_TRUE(rig.desktop.getSipInfo(sip));
    EXPECT_EQ(sip.flags, 0u);
    EXPECT_EQ(sip.visibleDesktop.left, 0);
    EXPECT_EQ(sip.visibleDesktop.top, 26);
    EXPECT_EQ(sip.visibleDesktop.right, 240);
    EXPECT_EQ(sip.visibleDesktop.bottom, 320);
    const ScreenRect client = rig.desktop.clientRect();
    EXPECT_EQ(client.top, 26);
    // 26 + 268 = 294. The visible desktop above runs on to 320 because it includes the 26 rows of
    // the menu bar, which the client area leaves out.
    EXPECT_EQ(client.bottom, 294);
    EXPECT_EQ(client.right, 240);
}

TEST(EmulatedDesktop, CreationSendsTheCreateMessageToTheClassProcedure) {
    // Built without the rig, whose main window already exists when a test begins; here the state
    // before any class is registered matters.
    FakeHost host;
    FakeParts parts;
    EmulatedDesktop desktop{host, parts.images, parts.painter, "/nonexistent", nullptr, exitCommand};
    Recorder recorder;
    recorder.desktop = &desktop;
    EXPECT_EQ(desktop.createWindow("TALVORN", "T", 0, 240, 268, 0), 0u);  // no class yet
    WindowClass windowClass;
    windowClass.procedure = Recorder::proc;
    windowClass.context = &recorder;
    windowClass.className = "TALVORN";
    desktop.registerClass(windowClass);
    EXPECT_EQ(desktop.createWindow("OTHER", "T", 0, 240, 268, 0), 0u);
    const Handle window = desktop.createWindow("TALVORN", "T", 0, 240, 268, 0);
    ASSERT_NE(window, 0u);
    // No loop has run, so the message was delivered inside createWindow. The procedure therefore
    // sees the handle before the caller gets it back.
    ASSERT_EQ(recorder.received.size(), 1u);
    EXPECT_EQ(recorder.received[0].message, messageCreate);
    EXPECT_EQ(recorder.received[0].window, window);
    EXPECT_EQ(desktop.findWindow("TALVORN"), window);
    EXPECT_EQ(desktop.findWindow("OTHER"), 0u);
}

TEST(EmulatedDesktop, TimerMessagesFollowTheHostClock) {
    Rig rig;
    rig.desktop.setTimer(rig.main, 1, 100);
    std::vector<std::int64_t> times;
    Message message;
    for (int i = 0; i < 5; ++i) {
        // With nothing else queued, each call moves the host's clock on to the next due tick: 100,
        // 200 and so on.
        ASSERT_TRUE(rig.desktop.getMessage(message));
        EXPECT_EQ(message.message, messageTimer);
        EXPECT_EQ(message.window, rig.main);
        EXPECT_EQ(message.wParam, 1u);
        times.push_back(rig.host.now);
    }
    EXPECT_EQ(times, (std::vector<std::int64_t>{100, 200, 300, 400, 500}));

    // Setting the same identifier again replaces the timer.
    rig.desktop.setTimer(rig.main, 1, 250);
    // Due at 500 + 250 = 750. Had the old 100 ms timer survived, this call would have returned at
    // 600.
    ASSERT_TRUE(rig.desktop.getMessage(message));
    EXPECT_EQ(rig.host.now, 750);

    rig.desktop.killTimer(rig.main, 1);
    EXPECT_FALSE(rig.desktop.timerRunning(1));
    // A default HostEvent is a close, and it arrives as the exit command. A timer still alive
    // would have come first, at 750 + 250 = 1000.
    rig.host.at(5000, HostEvent{});  // a close, long after
    ASSERT_TRUE(rig.desktop.getMessage(message));
    EXPECT_EQ(message.message, messageCommand);
    EXPECT_EQ(message.wParam, exitCommand);
    EXPECT_EQ(rig.host.now, 5000);
}

TEST(EmulatedDesktop, MissedTicksAreNotMadeUp) {
    Rig rig;
    rig.desktop.setTimer(rig.main, 1, 100);
    // The ticks due at 100 to 1000 collapse into one message, and the next period counts from its
    // delivery: 1050 + 100 = 1150, not the 1100 of the original grid.
    rig.host.now = 1050;  // busy for ten periods
    Message message;
    ASSERT_TRUE(rig.desktop.getMessage(message));
    EXPECT_EQ(message.message, messageTimer);
    ASSERT_TRUE(rig.desktop.getMessage(message));
    EXPECT_EQ(rig.host.now, 1150);
}

TEST(EmulatedDesktop, MenuBarButtonsSendTheirCommandsLeftToRight) {
    Rig rig;
    ASSERT_EQ(rig.desktop.menuButtonCount(), 3);
    const ScreenRect align = rig.desktop.menuButtonRect(0);
    const ScreenRect blank = rig.desktop.menuButtonRect(1);
    const ScreenRect exit = rig.desktop.menuButtonRect(2);
    EXPECT_EQ(align.left, 0);
    EXPECT_EQ(align.top, 294);
    EXPECT_EQ(align.bottom, 320);
    EXPECT_EQ(blank.left, align.right);
    EXPECT_EQ(exit.left, blank.right);
    EXPECT_GT(blank.right - blank.left, align.right - align.left);  // the spacer pushes Exit right
    EXPECT_LE(exit.right, 240);

    rig.host.clickAt(10, align);
    rig.host.clickAt(20, blank);
    rig.host.clickAt(30, {0, 100, 10, 110});  // the client area: nothing
    rig.host.clickAt(40, exit);
    // No close is queued here: the click on the last button leads to the window's destruction, and
    // that lets run return.
    rig.run();
    std::vector<std::uint32_t> commands;
    for (const Message& m : rig.recorder.received) {
        if (m.message == messageCommand) {
            commands.push_back(m.wParam);
        }
    }
    // The spacer is a button like the others and sends its own command, 64, between the two
    // labelled ones.
    EXPECT_EQ(commands, (std::vector<std::uint32_t>{40009, 64, 40002}));
    EXPECT_EQ(rig.recorder.count(messageDestroy), 1);
}

TEST(EmulatedDesktop, KeysCarryTheRepeatRuleAndF1IsTheHelpRequest) {
    Rig rig;
    rig.host.keyAt(10, keyUp, false);
    rig.host.keyAt(20, keyUp, true);
    rig.host.keyAt(30, keyDown, true);
    rig.host.keyAt(40, keyF1, false);
    // The close ends run. Its messages follow the four keys, hence "at least four" below.
    rig.host.at(50, HostEvent{});
    rig.run();
    const std::vector<Message>& got = rig.recorder.received;
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0].message, messageKeyDown);
    EXPECT_EQ(got[0].wParam, keyUp);
    EXPECT_EQ(got[0].lParam, 1);
    // Laid out as in Win32: the low word is the repeat count, 1, and bit 30 says the key was
    // already down.
    EXPECT_EQ(got[1].lParam, 0x40000001);
    EXPECT_EQ(got[2].wParam, keyDown);
    EXPECT_EQ(got[2].lParam, 0x40000001);
    EXPECT_EQ(got[3].message, messageHelp);
}

TEST(EmulatedDesktop, ModalDialogRunsUntilItsOkButtonAndTicksGoOnBeneath) {
    Rig rig;
    DialogRecorder dialog;
    dialog.desktop = &rig.desktop;
    rig.desktop.setTimer(rig.main, 1, 100);
    // While the box runs: a menu tap (ignored), a key (ignored), then the OK button.
    rig.host.clickAt(150, rig.desktop.menuButtonRect(0));
    rig.host.keyAt(160, keyUp, false);
    rig.host.at(450, HostEvent{HostEventKind::Click, 226, 35, 0, false});
    // Blocks in a message loop of its own until the dialog ends, so all input has to be queued
    // beforehand.
    const std::int32_t result = rig.desktop.dialogBox(about, rig.main, DialogRecorder::proc, &dialog);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog.commands, (std::vector<std::uint32_t>{dialogOk}));
    // Ticks at 100, 200, 300 and 400 come before the click at 450. They still reach the main
    // window's procedure, while its menu and key input is dropped.
    EXPECT_EQ(rig.recorder.count(messageTimer), 4);
    EXPECT_EQ(rig.recorder.count(messageCommand), 0);
    EXPECT_EQ(rig.recorder.count(messageKeyDown), 0);
    EXPECT_TRUE(rig.desktop.openDialogs().empty());
}

TEST(EmulatedDesktop, EscapeCancelsTheModalDialog) {
    Rig rig;
    DialogRecorder dialog;
    dialog.desktop = &rig.desktop;
    rig.host.keyAt(10, keyEscape, false);
    // The results follow Win32: 1 for OK, 2 for cancel.
    EXPECT_EQ(rig.desktop.dialogBox(about, rig.main, DialogRecorder::proc, &dialog), 2);
}

TEST(EmulatedDesktop, ClosingDuringAModalDialogEndsItAndTheLoop) {
    Rig rig;
    DialogRecorder dialog;
    dialog.desktop = &rig.desktop;
    rig.host.at(10, HostEvent{});
    rig.desktop.dialogBox(about, rig.main, DialogRecorder::proc, &dialog);
    Message message;
    // The dialog's loop has already destroyed the main window, so the outer loop finds the quit
    // state at once, without another message to dispatch.
    EXPECT_FALSE(rig.desktop.getMessage(message));
    EXPECT_EQ(rig.recorder.count(messageDestroy), 1);
}

TEST(EmulatedDesktop, EraseTurnsTheClientWhiteAndTheBlockCopyShows) {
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
    // Both invalidations brought a paint message; the erase flag alone decides whether the old
    // picture is wiped.
    EXPECT_EQ(rig.recorder.count(messagePaint), 2);
    EXPECT_EQ(rig.screenAt(120, 100), rgb(255, 255, 255));
}

// The link's wake-up holds the thread for seconds after a repaint: the white
// window must be on the screen by then, not when the loop next runs.
TEST(EmulatedDesktop, RepaintAndShowReachTheScreenAtOnce) {
    Rig rig;
    rig.blit({0, 0, 255});
    int before = rig.host.presents;
    rig.desktop.invalidateWindow(rig.main, true);
    rig.desktop.updateWindow(rig.main);
    EXPECT_EQ(rig.host.presents, before + 1);
    // This is the pixel the host was last given, not a fresh composition as with screenAt, so it
    // shows that the white really was presented.
    EXPECT_EQ(rig.host.presentedAt120x100, rgb(255, 255, 255));

    rig.blit({0, 0, 255});
    // Read again after the blit, so that just the present made by showWindow is counted. Showing
    // does not erase, and the blue stays.
    before = rig.host.presents;
    rig.desktop.showWindow(rig.main, showNormal);
    EXPECT_EQ(rig.host.presents, before + 1);
    EXPECT_EQ(rig.host.presentedAt120x100, rgb(0, 0, 255));
}

TEST(EmulatedDesktop, AnInvalidWindowGetsAPaintMessageFromTheLoop) {
    Rig rig;
    rig.recorder.validatePaint = false;
    rig.blit({0, 0, 255});
    rig.desktop.invalidateWindow(rig.main, true);
    Message message;
    ASSERT_TRUE(rig.desktop.getMessage(message));
    EXPECT_EQ(message.message, messagePaint);
    // The message is handed straight to the default procedure instead of being dispatched;
    // afterwards the client shows the erase asked for at invalidation.
    rig.desktop.defWindowProc(message.window, message.message, 0, 0);
    EXPECT_EQ(rig.screenAt(120, 100), rgb(255, 255, 255));
}

TEST(EmulatedDesktop, FullScreenHidesTheTaskBar) {
    Rig rig;
    rig.desktop.composeScreen();
    EXPECT_TRUE(rig.desktop.scene().taskBarShown);
    EXPECT_STREQ(rig.desktop.scene().title, "TALVORN");
    EXPECT_TRUE(rig.desktop.taskBarShown());
    rig.desktop.fullScreen(rig.main, 42);
    EXPECT_FALSE(rig.desktop.taskBarShown());
    // The scene describes the last composition, so it has to be composed again before the change
    // shows there; taskBarShown() above answers without that.
    rig.desktop.composeScreen();
    EXPECT_FALSE(rig.desktop.scene().taskBarShown);
    EXPECT_TRUE(rig.desktop.scene().menuBarShown);
}

// The pixels of the chrome are the painter's (tests/desktop_cairo); here the
// layout it is given.
TEST(EmulatedDesktop, NoticeSitsOverTheClientAreaAtItsTemplatePosition) {
    Rig rig;
    rig.blit({128, 0, 0});
    DialogRecorder recorder;
    recorder.desktop = &rig.desktop;
    recorder.initFlags = initDialogSipDown;
    const Handle dialog = rig.desktop.createDialog(notice, rig.main, DialogRecorder::proc, &recorder);
    ASSERT_NE(dialog, 0u);
    const ScreenRect frame = rig.desktop.dialogRect(dialog);
    const ScreenRect client = rig.desktop.clientRect();
    EXPECT_GT(frame.left, client.left);
    EXPECT_GT(frame.top, client.top);
    EXPECT_LT(frame.right, client.right);
    EXPECT_LT(frame.bottom, client.bottom);
    // Integer arithmetic, rounded down: 25 units across give 175 / 4 = 43. Downwards each unit is
    // 2 pixels, so 40 units below the client's top make 26 + 80 = 106.
    EXPECT_EQ(frame.left, 25 * 7 / 4);
    EXPECT_EQ(frame.top, 26 + 40 * 2);
    EXPECT_EQ(rig.screenAt(10, 280), rgb(128, 0, 0));  // the window beside it

    const DesktopScene& scene = rig.desktop.scene();
    ASSERT_EQ(scene.dialogs.size(), 1u);
    // A reference into the scene's own list, which the composition at the end of this test
    // empties; use it before then.
    const ChromeDialog& shown = scene.dialogs[0];
    EXPECT_STREQ(shown.title, "Calibrating");
    EXPECT_EQ(shown.fontPoints, 10);
    EXPECT_EQ(shown.frame.left, frame.left);
    EXPECT_EQ(shown.frame.bottom, frame.bottom);
    EXPECT_EQ(shown.caption.top, frame.top + 1);
    // Inside a one-pixel border the caption is 18 rows high: 107 up to 125.
    EXPECT_EQ(shown.caption.bottom, frame.top + 19);
    EXPECT_FALSE(shown.okButton);
    ASSERT_EQ(shown.itemCount, 1u);
    // Items of the dialogs lie in one shared list; a dialog marks its share by first index and
    // count.
    const ChromeDialogItem& text = scene.items[shown.firstItem];
    EXPECT_STREQ(text.item->text, "KEEP LEVEL");
    // Dialog units of a 10-point font: 7 by 16 pixels per 4 by 8 units.
    EXPECT_EQ(text.box.left, frame.left + 1 + 13 * 7 / 4);
    // The item's origin is the body below the caption: 125 + 28 = 153 down, and 43 + 1 + 22 = 66
    // across.
    EXPECT_EQ(text.box.top, shown.caption.bottom + 14 * 16 / 8);
    EXPECT_LE(text.textBox.right, frame.right - 1);
    EXPECT_LE(text.textBox.bottom, frame.bottom - 1);

    rig.desktop.destroyWindow(dialog);
    EXPECT_TRUE(rig.desktop.openDialogs().empty());
    rig.desktop.composeScreen();
    EXPECT_TRUE(rig.desktop.scene().dialogs.empty());
}

TEST(EmulatedDesktop, MenuButtonsAreAsWideAsThePainterMeasuresTheirLabels) {
    struct Case {
        bool measured;
        std::int32_t alignWidth;  // "Align": 5 characters
    };
    // Without a font the desktop assumes 6 pixels a character itself.
    for (const Case& c : {Case{true, 5 * 6 + 10}, Case{false, 5 * 6 + 10}}) {
        FakeHost host;
        FakeParts parts;
        parts.painter.measure = c.measured;
        EmulatedDesktop desktop{host, parts.images, parts.painter, "/nonexistent", nullptr, exitCommand};
        Recorder recorder;
        recorder.desktop = &desktop;
        WindowClass windowClass;
        windowClass.procedure = Recorder::proc;
        windowClass.context = &recorder;
        windowClass.className = "TALVORN";
        desktop.registerClass(windowClass);
        MenuBarRequest request;
        request.parent = desktop.createWindow("TALVORN", "TALVORN", windowStyleVisible, 240, 268, 0);
        request.menu = &menu;
        ASSERT_TRUE(desktop.createMenuBar(request));
        const ScreenRect align = desktop.menuButtonRect(0);
        EXPECT_EQ(align.right - align.left, c.alignWidth) << c.measured;
        EXPECT_EQ(desktop.menuButtonRect(1).left, align.right) << c.measured;
        // Each button is its label plus 10 pixels: 40 + 142 + 52 = 234, which still fits the
        // 240-pixel screen.
        EXPECT_EQ(desktop.menuButtonRect(2).right, 40 + (22 * 6 + 10) + (7 * 6 + 10)) << c.measured;
    }
}

TEST(EmulatedDesktop, MessageBoxGoesToTheHostWithTheScreenShownFirst) {
    Rig rig;
    const int before = rig.host.presents;
    EXPECT_EQ(rig.desktop.messageBox(rig.main, "CHECK MODULE & COMM CABLE", "COMM ERROR"), 1);
    // The arguments are text, then caption; the host's record puts the caption first.
    EXPECT_EQ(rig.host.boxes, (std::vector<std::string>{"COMM ERROR: CHECK MODULE & COMM CABLE"}));
    EXPECT_EQ(rig.host.presents, before + 1);
    EXPECT_EQ(rig.host.lastSize, (std::pair<std::int32_t, std::int32_t>{240, 320}));
}

TEST(EmulatedDesktop, SoundFileProbeOpensOnlyARegularFileUnderMyDocuments) {
    Rig rig;
    const char* path = "\\My Documents\\attitude.wav";
    EXPECT_EQ(rig.desktop.openFileForReading(path), 0u);
    ASSERT_EQ(mkdir((rig.documents + "/attitude.wav").c_str(), 0700), 0);
    // On POSIX, opening a directory for reading succeeds, so a plain open would not be enough to
    // tell it from the sound file.
    EXPECT_EQ(rig.desktop.openFileForReading(path), 0u);  // a folder is not the sound
    rmdir((rig.documents + "/attitude.wav").c_str());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before it is opened.
    std::ofstream(rig.documents + "/attitude.wav") << "RIFF";
    const Handle file = rig.desktop.openFileForReading(path);
    EXPECT_NE(file, 0u);
    EXPECT_EQ(rig.desktop.openFileCount(), 1);
    rig.desktop.closeFile(file);
    EXPECT_EQ(rig.desktop.openFileCount(), 0);
    rig.desktop.closeFile(file);  // twice is harmless
    EXPECT_EQ(rig.desktop.openFileForReading("\\Windows\\attitude.wav"), 0u);
}

TEST(EmulatedDesktop, SecondInstanceFindsTheFirstAndAsksItToRaise) {
    const testing::TempFolder folder("desktop");
    const std::string& dir = folder.path;
    // Two locks on the same folder and name stand in for two running programs within one process.
    InstanceLock firstLock = instanceLockIn(dir, "talvorn");
    InstanceLock secondLock = instanceLockIn(dir, "talvorn");
    FakeHost firstHost;
    FakeHost secondHost;
    FakeParts parts;
    EmulatedDesktop first{firstHost, parts.images, parts.painter, dir, &firstLock, exitCommand};
    EmulatedDesktop second{secondHost, parts.images, parts.painter, dir, &secondLock, exitCommand};
    EXPECT_EQ(first.findWindow("TALVORN"), 0u);
    // Neither desktop has a window yet, so the answer comes from the lock: the first desktop gets
    // 0 and may go on, the second gets a marker handle for the other instance.
    const Handle running = second.findWindow("TALVORN");
    EXPECT_EQ(running, otherInstanceWindow);
    // Sent before the first desktop has a window; the request must wait until that one runs its
    // loop, which then raises once.
    second.setForegroundWindow(running);

    Recorder recorder;
    recorder.desktop = &first;
    WindowClass windowClass;
    windowClass.procedure = Recorder::proc;
    windowClass.context = &recorder;
    windowClass.className = "TALVORN";
    first.registerClass(windowClass);
    const Handle window = first.createWindow("TALVORN", "TALVORN", 0, 240, 268, 0);
    first.updateWindow(window);
    firstHost.at(10, HostEvent{});
    Message message;
    while (first.getMessage(message)) {
        first.dispatchMessage(message);
    }
    EXPECT_EQ(firstHost.raises, 1);
    // The desktops were given pointers to the locks, so releasing them is left to the test.
    releaseInstanceLock(firstLock);
    releaseInstanceLock(secondLock);
}

}  // namespace
}  // namespace talvorn
