/*
 * Runs shellMain against the faked platform and checks the start-up sequence, its early exits and
 * its handling of failures. Each test sets switches or queued messages on a ShellRig, calls
 * shellMain once per rig, then reads the call log and the shell state. shellMain returns because
 * the fake message loop ends when its script is empty or a quit is posted. Switches must be set
 * before the call, since start-up reads them on its way.
 */
#include "shell/start_up.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/main_window.h"
#include "shell/resources.h"
#include "shell_fakes.h"

namespace talvorn {
namespace {

using testing::CallLog;
using testing::contains;
using testing::countOf;
using testing::FakeWindowSystem;
using testing::ShellRig;

// The main window's handle as it appears in log lines, "100".
const std::string mainWindow = std::to_string(FakeWindowSystem::mainHandle);
const std::string soundFile = "\\My Documents\\attitude.wav";

// Carries timer id 1, the id that start-up passes to setTimer.
Message timerMessage() { return {FakeWindowSystem::mainHandle, messageTimer, 1, 0}; }

TEST(StartUp, RunsEveryStepInOrderAndReachesTheLoop) {
    ShellRig rig;
    // With the file present, start-up opens and closes it and turns the alert sound on.
    rig.windows.existingFiles.insert(soundFile);
    EXPECT_EQ(shellMain(rig.shell, 7, showNormal), 0);
    // The log is compared as a whole, so an extra, missing or moved call fails the test. The menu
    // bar and the drawing objects come right after createWindow because the fake delivers
    // messageCreate inside that call.
    const CallLog expected = {
        "findWindow TALVORN",
        "registerClass TALVORN",
        "getSipInfo",
        "createWindow TALVORN TALVORN 240x268",
        "createMenuBar 450",
        "createDrawingObjects " + mainWindow,
        "updateWindow " + mainWindow,
        "showWindow " + mainWindow + " 1",
        "openFileForReading " + soundFile,
        "closeFile 900",
        "stopLink",
        "setTimer " + mainWindow + " 1 100",
        "openPort",
        "startReader",
        "getMessage",
    };
    EXPECT_EQ(rig.log, expected);

    const ShellState& state = rig.state();
    EXPECT_EQ(state.appInstance, 7u);
    EXPECT_EQ(state.mainWindow, FakeWindowSystem::mainHandle);
    EXPECT_EQ(rig.watchdog(), 0);
    // The notice is waiting but not yet open: it opens on the first timer tick, and no tick was
    // queued here.
    EXPECT_EQ(state.noticePending, 1);
    EXPECT_EQ(state.noticeOpen, 0);
    EXPECT_EQ(state.alertSoundPresent, 1);
    EXPECT_TRUE(rig.windows.openFiles.empty());

    EXPECT_EQ(rig.windows.registered.style, 3u);
    EXPECT_EQ(rig.windows.registered.iconId, 101);
    EXPECT_EQ(rig.windows.registered.instance, 7u);
    EXPECT_EQ(rig.windows.windowStyle, windowStyleVisible | windowStyleBorder);
    EXPECT_EQ(rig.windows.windowInstance, 7u);

    const MenuBarRequest& menu = rig.windows.menuRequest;
    EXPECT_EQ(menu.size, 32u);
    EXPECT_EQ(menu.parent, FakeWindowSystem::mainHandle);
    EXPECT_EQ(menu.flags, 0u);
    EXPECT_EQ(menu.resourceInstance, 7u);
    EXPECT_EQ(menu.bitmapId, 0);
    EXPECT_EQ(menu.bitmapImages, 0);
    // Compared by address: the request must point at the very object that mainMenuBar() returns.
    EXPECT_EQ(menu.menu, &mainMenuBar());
}

TEST(StartUp, SecondInstanceRaisesTheFirstAndExitsWithNothingCreated) {
    ShellRig rig;
    rig.windows.runningInstance = 4242;
    EXPECT_EQ(shellMain(rig.shell, 7, showNormal), 0);
    // Comparing the whole log proves that nothing was registered, created or opened after the
    // first window was raised.
    EXPECT_EQ(rig.log, (CallLog{"findWindow TALVORN", "setForegroundWindow 4242"}));
    EXPECT_EQ(rig.state().mainWindow, 0u);
    EXPECT_FALSE(rig.windows.timerRunning);
}

TEST(StartUp, NoWindowMeansExitZeroWithNoTimerLinkOrLoop) {
    ShellRig rig;
    rig.windows.windowCreationFails = true;
    EXPECT_EQ(shellMain(rig.shell, 7, showNormal), 0);
    // As the last entry, createWindow shows that start-up stopped there, without showing a window
    // or looking for the sound file.
    EXPECT_EQ(rig.log.back(), "createWindow TALVORN TALVORN 240x268");
    EXPECT_FALSE(contains(rig.log, "stopLink"));
    EXPECT_FALSE(contains(rig.log, "getMessage"));
    EXPECT_FALSE(rig.windows.timerRunning);
}

// One reading of the input panel and the window size it must lead to.
struct SizeCase {
    SipInfo sip;
    bool readable;
    std::int32_t width;
    std::int32_t height;
};

TEST(StartUp, WindowSizeComesFromTheInputPanelRule) {
    // Width is right minus left. Height is bottom minus top, less another 26 when sipShown is
    // clear or the reading failed: 320 - 26 - 26 = 268, but 320 - 26 = 294 with the panel shown.
    // In the last case the width exceeds 32 bits and is held at 2147483647.
    const SizeCase cases[] = {
        {{0, {0, 26, 240, 320}}, true, 240, 268},
        {{sipShown, {0, 26, 240, 320}}, true, 240, 294},
        {{sipShown | 6u, {0, 26, 240, 200}}, true, 240, 174},
        {{2u, {10, 26, 240, 320}}, true, 230, 268},
        // Unreadable: whatever the platform left, the size comes from a zero rectangle.
        {{sipShown, {0, 26, 240, 320}}, false, 0, -26},
        {{0, {-2147483647 - 1, 0, 2147483647, 0}}, true, 2147483647, -26},
    };
    for (const SizeCase& c : cases) {
        // A fresh rig for each case, since contains searches the whole log and would also find
        // sizes from earlier cases.
        ShellRig rig;
        rig.windows.sip = c.sip;
        rig.windows.sipReadable = c.readable;
        shellMain(rig.shell, 7, showNormal);
        const std::string expected =
            "createWindow TALVORN TALVORN " + std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_TRUE(contains(rig.log, expected)) << expected;
    }
}

TEST(StartUp, MissingSoundFileLeavesTheAlertOffAndNoHandleOpen) {
    ShellRig rig;
    // Starts at 1, so the 0 checked below must have been written by start-up.
    rig.state().alertSoundPresent = 1;
    shellMain(rig.shell, 7, showNormal);
    EXPECT_EQ(rig.state().alertSoundPresent, 0);
    EXPECT_TRUE(contains(rig.log, "openFileForReading " + soundFile));
    EXPECT_EQ(countOf(rig.log, "closeFile 900"), 0);
    EXPECT_TRUE(rig.windows.openFiles.empty());
    EXPECT_TRUE(contains(rig.log, "getMessage"));
}

TEST(StartUp, FailingMenuBarGivesOneErrorBoxAndTheLoopStillRuns) {
    ShellRig rig;
    rig.windows.menuBarFails = true;
    // One tick gives the loop something to handle, which shows through the opened notice that it
    // ran.
    rig.windows.script.push_back(timerMessage());
    EXPECT_EQ(shellMain(rig.shell, 7, showNormal), 0);
    EXPECT_EQ(countOf(rig.log, "messageBox " + mainWindow + " Error: SHCreateMenuBar Failed"), 1);
    int boxes = 0;
    for (const std::string& call : rig.log) {
        // rfind with position 0 tests for a prefix, so this counts boxes with any text and would
        // catch a second, different one.
        boxes += call.rfind("messageBox", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(boxes, 1);
    // The box comes during creation, before the drawing objects.
    EXPECT_TRUE(contains(rig.log, "createDrawingObjects " + mainWindow));
    EXPECT_EQ(rig.state().noticeOpen, 1);  // the loop ran the first tick
}

// With no port the reader gets nothing: the notice opens on the first tick,
// stays, and no lost-link report ever appears.
TEST(StartUp, NoSerialPortShowsTheNoticeAndNeverALostLink) {
    ShellRig rig;
    rig.link.portOpens = false;
    // Fifty ticks stand for five seconds at the 100 ms period set by start-up.
    for (int i = 0; i < 50; ++i) {
        rig.windows.script.push_back(timerMessage());
    }
    EXPECT_EQ(shellMain(rig.shell, 7, showNormal), 0);
    // Once over all fifty ticks: an open notice is not created again.
    EXPECT_EQ(countOf(rig.log, "createDialog 104 " + mainWindow), 1);
    EXPECT_EQ(rig.state().noticeOpen, 1);
    for (const std::string& call : rig.log) {
        EXPECT_NE(call.rfind("messageBox", 0), 0u) << call;
        EXPECT_NE(call.rfind("drawFrame", 0), 0u) << call;
    }
    // A failed open is not retried on later ticks, and the reader is started all the same.
    EXPECT_EQ(countOf(rig.log, "openPort"), 1);
    EXPECT_EQ(countOf(rig.log, "startReader"), 1);
}

TEST(StartUp, TheLoopReturnsTheQuitCodeOfTheExitCommand) {
    ShellRig rig;
    // The last of the three messages lies behind the exit command and must stay in the script.
    rig.windows.script.push_back(timerMessage());
    rig.windows.script.push_back({FakeWindowSystem::mainHandle, messageCommand, commandExit, 0});
    rig.windows.script.push_back(timerMessage());
    EXPECT_EQ(shellMain(rig.shell, 7, showNormal), 0);
    EXPECT_TRUE(rig.windows.quitPosted);
    EXPECT_EQ(rig.windows.script.size(), 1u);  // nothing after the quit is dispatched
}

}  // namespace
}  // namespace talvorn
