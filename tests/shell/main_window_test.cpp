#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/resources.h"
#include "shell_fakes.h"

namespace talvorn {
namespace {

using testing::CallLog;
using testing::contains;
using testing::countOf;
using testing::FakeWindowSystem;
using testing::ShellRig;

// The fake logs window handles as decimal text, so the expected lines are built from this string.
const std::string mainWindow = std::to_string(FakeWindowSystem::mainHandle);

// Running with the notice open: the state every calibration ends in.
void startAndOpenNotice(ShellRig& rig) {
    // The tick is needed because starting alone does not open the notice. This first dialog gets
    // handle 500, the number that later expectations use, and the next one gets 501. A failed
    // ASSERT in here leaves this helper, not the test that called it. Clearing the log at the end
    // lets a test list just the calls it causes itself.
    rig.start();
    rig.tick();
    ASSERT_EQ(rig.state().noticeOpen, 1);
    rig.log.clear();
}

// With the watchdog at zero and no notice open, the tick first wipes the window and then creates,
// initialises and shows the dialog. Both flags matter afterwards: open is 1 and pending is back to
// 0, so the next tick does not create a second notice.
TEST(RefreshTick, FirstTickOpensTheCalibratingNotice) {
    ShellRig rig;
    rig.start();
    rig.tick();
    const CallLog expected = {
        "invalidateWindow " + mainWindow + " erase",
        "updateWindow " + mainWindow,
        "createDialog 104 " + mainWindow,
        "initDialog 500 1 8",
        "showWindow 500 1",
        "updateWindow 500",
    };
    EXPECT_EQ(rig.log, expected);
    EXPECT_EQ(rig.state().noticeWindow, 500u);
    EXPECT_EQ(rig.state().noticeOpen, 1);
    EXPECT_EQ(rig.state().noticePending, 0);
}

// Zero means that the link is not running yet, so the value must not be counted down here. If
// these ticks subtracted 2 as a drawing tick does, the first would leave -2 and the next would
// report a fault during calibration.
TEST(RefreshTick, TicksAtZeroAfterTheNoticeOpenedDoNothing) {
    ShellRig rig;
    startAndOpenNotice(rig);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(rig.tick(), 0);
    }
    EXPECT_TRUE(rig.log.empty());
    EXPECT_EQ(rig.watchdog(), 0);
    EXPECT_EQ(rig.windows.dialogs.size(), 1u);
}

TEST(RefreshTick, FirstRunningTickClosesNoticeEntersFullScreenAndDraws) {
    ShellRig rig;
    startAndOpenNotice(rig);
    rig.setWatchdog(15);
    rig.tick();
    const CallLog first = {
        "destroyWindow 500",          "invalidateWindow " + mainWindow + " erase",
        "updateWindow " + mainWindow, "fullScreen " + mainWindow + " 42",
        "drawFrame " + mainWindow,
    };
    EXPECT_EQ(rig.log, first);
    EXPECT_EQ(rig.state().noticeOpen, 0);
    EXPECT_EQ(rig.state().noticePending, 0);
    EXPECT_TRUE(rig.windows.dialogs.empty());
    EXPECT_EQ(rig.watchdog(), 13);

    rig.log.clear();
    rig.setWatchdog(15);
    rig.tick();
    EXPECT_EQ(rig.log, CallLog{"drawFrame " + mainWindow});
}

// Without a refresh from the reader, 15 lasts for eight frames: they see 15, 13, 11 and so on down
// to 1, and the last subtraction gives 1 - 2 = -1.
TEST(RefreshTick, EightFramesThenCommErrorOnTheNinthTick) {
    ShellRig rig;
    startAndOpenNotice(rig);
    rig.setWatchdog(15);
    for (int i = 0; i < 8; ++i) {
        rig.tick();
    }
    EXPECT_EQ(rig.frames.watchdogAtFrame, (std::vector<std::int32_t>{15, 13, 11, 9, 7, 5, 3, 1}));
    EXPECT_EQ(rig.watchdog(), -1);
    // The tick that brings the value to -1 still ends normally. The fault is looked for at the
    // start of a tick, so the report comes with the next one.
    EXPECT_FALSE(contains(rig.log, "messageBox " + mainWindow + " COMM ERROR: CHECK MODULE & COMM CABLE"));

    rig.log.clear();
    rig.tick();
    // Link and timer are stopped before the box opens, so no timer tick is due while it waits for
    // an answer. The first wipe and the new timer belong to the restart, the second wipe to the
    // opening of the notice. No destroyWindow appears, because the first drawn frame had already
    // closed notice 500.
    const CallLog expected = {
        "stopLink",
        "killTimer " + mainWindow + " 1",
        "messageBox " + mainWindow + " COMM ERROR: CHECK MODULE & COMM CABLE",
        "invalidateWindow " + mainWindow + " erase",
        "updateWindow " + mainWindow,
        "setTimer " + mainWindow + " 1 100",
        "openPort",
        "startReader",
        "invalidateWindow " + mainWindow + " erase",
        "updateWindow " + mainWindow,
        "createDialog 104 " + mainWindow,
        "initDialog 501 1 8",
        "showWindow 501 1",
        "updateWindow 501",
    };
    EXPECT_EQ(rig.log, expected);
    // The reporting tick draws nothing, so the count stays at eight.
    EXPECT_EQ(rig.frames.watchdogAtFrame.size(), 8u);
}

// One watchdog value and the text of the box it must lead to.
struct ReportCase {
    std::int32_t watchdog;
    const char* box;
};

// Every fault value is reported by the tick that sees it, restarts the link
// and leaves the notice open at the end of that same tick; a frame from the
// reader in between cannot hide the fault.
TEST(RefreshTick, FaultIsReportedAndNoticeOpenAtEndOfSameTick) {
    // Of the negative values here, -1 alone means a lost link and the others mean a flat battery.
    // The last row is the smallest 32-bit value, written as a subtraction because 2147483648 does
    // not fit a 32-bit int.
    const ReportCase cases[] = {
        {-1, "COMM ERROR: CHECK MODULE & COMM CABLE"},
        {-2, "LOW BATTERY ERROR: REPLACE BATTERY"},
        {-4, "LOW BATTERY ERROR: REPLACE BATTERY"},
        {-2147483647 - 1, "LOW BATTERY ERROR: REPLACE BATTERY"},
    };
    for (const ReportCase& c : cases) {
        ShellRig rig;
        startAndOpenNotice(rig);
        rig.setWatchdog(c.watchdog);
        // The refresh has to leave a negative value alone. If it put a positive count back, the
        // tick would draw a frame and the fault would go unreported.
        refreshLinkWatchdog(rig.data->shell.LinkWatchdog);  // a frame arrives just before the tick
        rig.tick();
        EXPECT_EQ(countOf(rig.log, "messageBox " + mainWindow + " " + c.box), 1) << c.watchdog;
        EXPECT_EQ(countOf(rig.log, "openPort"), 1) << c.watchdog;
        EXPECT_EQ(countOf(rig.log, "drawFrame " + mainWindow), 0) << c.watchdog;
        EXPECT_TRUE(contains(rig.log, "destroyWindow 500")) << c.watchdog;  // the old notice
        // The old notice is destroyed before its successor is created, so one dialog is left and
        // not two.
        EXPECT_EQ(rig.windows.dialogs.size(), 1u) << c.watchdog;
        EXPECT_EQ(rig.state().noticeOpen, 1) << c.watchdog;
        EXPECT_EQ(rig.state().noticePending, 0) << c.watchdog;
        EXPECT_EQ(rig.watchdog(), 0) << c.watchdog;
        EXPECT_TRUE(rig.windows.timerRunning) << c.watchdog;
    }
}

// The battery monitor sets -2 inside a frame; the tick's subtraction makes it
// -4 and the next tick reports the flat battery.
TEST(RefreshTick, FlatBatteryFromTheMonitorIsReportedOnTheNextTick) {
    ShellRig rig;
    startAndOpenNotice(rig);
    rig.setWatchdog(15);
    // The hook runs while the frame is being drawn, between the tick's test of the value and its
    // subtraction.
    rig.frames.duringFrame = [&rig] { rig.setWatchdog(-2); };
    rig.tick();
    // The tick subtracts from the value as it stands after the frame: -2 - 2 = -4. Had it stored
    // 15 - 2 from a copy taken earlier, 13 would overwrite the fault.
    EXPECT_EQ(rig.watchdog(), -4);
    EXPECT_FALSE(contains(rig.log, "messageBox " + mainWindow + " LOW BATTERY ERROR: REPLACE BATTERY"));

    rig.frames.duringFrame = nullptr;
    rig.log.clear();
    rig.tick();
    EXPECT_EQ(countOf(rig.log, "messageBox " + mainWindow + " LOW BATTERY ERROR: REPLACE BATTERY"), 1);
    EXPECT_EQ(countOf(rig.log, "messageBox " + mainWindow + " COMM ERROR: CHECK MODULE & COMM CABLE"), 0);
    EXPECT_EQ(rig.state().noticeOpen, 1);
}

// Unlike a fault report, a realign does not open the new notice itself. It closes the old one,
// restarts timer, port and reader, and leaves the pending flag at 1 for the next tick to act on.
// Closing notice 500 here is what keeps two from being open at once.
TEST(Commands, RealignWithTheNoticeOpenLeavesExactlyOneNotice) {
    ShellRig rig;
    startAndOpenNotice(rig);
    EXPECT_EQ(rig.command(commandRealign), 0);
    const CallLog expected = {
        "stopLink",
        "killTimer " + mainWindow + " 1",
        "invalidateWindow " + mainWindow + " erase",
        "updateWindow " + mainWindow,
        "setTimer " + mainWindow + " 1 100",
        "destroyWindow 500",
        "openPort",
        "startReader",
    };
    EXPECT_EQ(rig.log, expected);
    EXPECT_TRUE(rig.windows.dialogs.empty());
    EXPECT_EQ(rig.state().noticePending, 1);

    rig.tick();
    EXPECT_EQ(rig.windows.dialogs.size(), 1u);
    EXPECT_EQ(rig.state().noticeOpen, 1);
}

// The tick leaves the watchdog at 13. The realign must clear it to 0, or the next tick would go on
// drawing frames instead of opening the notice.
TEST(Commands, RealignResetsTheStatusValuesWhileRunning) {
    ShellRig rig;
    startAndOpenNotice(rig);
    rig.setWatchdog(15);
    rig.tick();
    rig.command(commandRealign);
    EXPECT_EQ(rig.watchdog(), 0);
    EXPECT_EQ(rig.state().noticePending, 1);
    EXPECT_EQ(rig.state().noticeOpen, 0);
    EXPECT_FALSE(contains(rig.log, "messageBox " + mainWindow + " COMM ERROR: CHECK MODULE & COMM CABLE"));
}

// Stop takes down link and timer and wipes the window, but does not end the program: a realign
// sets the timer again and the notice returns with the next tick.
TEST(Commands, StopLeavesAWhiteWindowWithNoTicksUntilRealign) {
    ShellRig rig;
    startAndOpenNotice(rig);
    rig.setWatchdog(15);
    rig.tick();
    rig.log.clear();
    // Taken as a difference, so that white repaints made before the stop do not matter.
    const int whiteBefore = rig.windows.whiteRepaints;

    EXPECT_EQ(rig.command(commandStop), 0);
    const CallLog expected = {
        "stopLink",
        "killTimer " + mainWindow + " 1",
        "invalidateWindow " + mainWindow + " erase",
        "updateWindow " + mainWindow,
    };
    EXPECT_EQ(rig.log, expected);
    EXPECT_EQ(rig.windows.whiteRepaints, whiteBefore + 1);
    EXPECT_FALSE(rig.windows.timerRunning);

    rig.log.clear();
    for (int i = 0; i < 5; ++i) {
        rig.tick();
    }
    EXPECT_TRUE(rig.log.empty());

    rig.command(commandRealign);
    EXPECT_TRUE(rig.windows.timerRunning);
    rig.tick();
    EXPECT_EQ(rig.state().noticeOpen, 1);
    EXPECT_EQ(countOf(rig.log, "createDialog 104 " + mainWindow), 1);
}

// The command itself stops the link and destroys the window. The quit message follows from the
// destroy message that this brings about, as CreationAndDestroyAnswerZero shows on its own.
TEST(Commands, ExitStopsTheLinkAndDestroysTheWindowWhichQuitsWithZero) {
    ShellRig rig;
    startAndOpenNotice(rig);
    EXPECT_EQ(rig.command(commandExit), 0);
    const CallLog expected = {"stopLink", "destroyWindow " + mainWindow, "postQuitMessage 0"};
    EXPECT_EQ(rig.log, expected);
    EXPECT_TRUE(rig.windows.quitPosted);
    EXPECT_EQ(rig.windows.quitCode, 0);
}

// The help message carries no command id, so its wParam is 0, yet it must lead to the same box.
// The box gets handle 501 because the open notice holds 500.
TEST(Commands, AboutAndHelpRunTheModalAboutBox) {
    for (std::uint32_t message : {messageCommand, messageHelp}) {
        ShellRig rig;
        startAndOpenNotice(rig);
        const std::uint32_t wParam = message == messageCommand ? commandAbout : 0u;
        EXPECT_EQ(rig.windows.send(message, wParam, 0), 0);
        const CallLog expected = {"dialogBox 103 " + mainWindow, "initDialog 501 1 3", "endDialog 501 1"};
        EXPECT_EQ(rig.log, expected) << message;
    }
}

// With the high word set to 1, a comparison of all 32 bits would not recognise the stop command
// and the timer would go on running.
TEST(Commands, OnlyTheLowWordOfWParamNamesTheCommand) {
    ShellRig rig;
    startAndOpenNotice(rig);
    rig.command(0x00010000u | commandStop);
    EXPECT_FALSE(rig.windows.timerRunning);
}

// The default procedure must get message, wParam and lParam as they came, and its result is the
// answer. Up and down are in the list too: they move the trim and are still passed on.
TEST(Commands, UnlistedCommandsAndKeysReachTheDefaultProcedureUnchanged) {
    struct Case {
        std::uint32_t message;
        std::uint32_t wParam;
        std::int32_t lParam;
    };
    const Case cases[] = {
        {messageCommand, commandSpacer, 0},
        {messageCommand, 12345, 99},
        {messageCommand, 40001, -5},
        {messageKeyDown, 0x41, 1},
        {messageKeyDown, keyLeft, keyDataAutoRepeat},
        {messageKeyDown, keyUp, 1},
        {messageKeyDown, keyDown, 1},
        {0x0200, 7, 8},
    };
    for (const Case& c : cases) {
        ShellRig rig;
        startAndOpenNotice(rig);
        EXPECT_EQ(rig.windows.send(c.message, c.wParam, c.lParam), FakeWindowSystem::defaultResult);
        const std::string call = "defWindowProc " + mainWindow + " " + std::to_string(c.message) + " " +
                                 std::to_string(c.wParam) + " " + std::to_string(c.lParam);
        EXPECT_EQ(rig.log, CallLog{call});
    }
}

// Paint is answered by a begin and end pair with no drawing in between, since frames are drawn by
// the ticks. The 5 and 6 sent with the setting change do not show up in the logged call.
TEST(Messages, PaintOnlyValidatesAndSettingChangeUsesAZeroActivationRecord) {
    ShellRig rig;
    startAndOpenNotice(rig);
    EXPECT_EQ(rig.windows.send(messagePaint), 0);
    EXPECT_EQ(rig.windows.send(messageSettingChange, 5, 6), 0);
    const CallLog expected = {"beginPaint " + mainWindow, "endPaint " + mainWindow,
                              "handleSettingChange " + mainWindow + " 4294967295 0 0 0 0"};
    EXPECT_EQ(rig.log, expected);
}

// Creation answers 0 even when the menu bar fails (anything else would abort
// the window); destroy answers 0 and ends the loop with exit code 0.
TEST(Messages, CreationAndDestroyAnswerZero) {
    for (const bool menuBarFails : {false, true}) {
        ShellRig rig;
        startAndOpenNotice(rig);
        // Set after the start, so the failure meets the creation message sent below and not the
        // one that built the rig.
        rig.windows.menuBarFails = menuBarFails;
        EXPECT_EQ(rig.windows.send(messageCreate), 0) << menuBarFails;
        EXPECT_EQ(countOf(rig.log, "messageBox " + mainWindow + " Error: SHCreateMenuBar Failed"),
                  menuBarFails ? 1 : 0);
        rig.log.clear();
        EXPECT_EQ(rig.windows.send(messageDestroy), 0) << menuBarFails;
        EXPECT_EQ(rig.log, CallLog{"postQuitMessage 0"});
        EXPECT_EQ(rig.windows.quitCode, 0);
    }
}

// Trim before and after one key message, and whether that message must raise the changed flag.
struct TrimCase {
    double before;
    std::uint32_t key;
    std::int32_t keyData;
    double after;
    bool changed;
};

TEST(TrimKeys, LimitIsTestedBeforeTheStep) {
    const TrimCase cases[] = {
        {0.0, keyUp, keyDataFirstPress, 1.0, true},
        {0.0, keyDown, keyDataFirstPress, -1.0, true},
        {40.0, keyUp, keyDataFirstPress, 41.0, true},
        {41.0, keyUp, keyDataFirstPress, 41.0, false},
        {40.0, keyUp, keyDataAutoRepeat, 44.0, true},
        {44.0, keyUp, keyDataAutoRepeat, 44.0, false},
        {-38.0, keyDown, keyDataAutoRepeat, -42.0, true},
        {-42.0, keyDown, keyDataFirstPress, -42.0, false},
        {-40.0, keyDown, keyDataFirstPress, -41.0, true},
        {-41.0, keyDown, keyDataAutoRepeat, -41.0, false},
        {40.5, keyUp, keyDataFirstPress, 40.5, false},
        // The step comes from the whole key data word: 2 or less steps 1.0.
        {0.0, keyUp, 2, 1.0, true},
        {0.0, keyUp, 3, 4.0, true},
        {0.0, keyUp, 0x00480001, 4.0, true},  // a first press carrying a scan code
        {0.0, keyUp, -2147483647 - 1, 1.0, true},
        {0.0, keyLeft, keyDataFirstPress, 0.0, false},
        {0.0, keyRight, keyDataAutoRepeat, 0.0, false},
    };
    for (const TrimCase& c : cases) {
        ShellRig rig;
        startAndOpenNotice(rig);
        store(rig.state().pitchTrim, c.before);
        rig.windows.send(messageKeyDown, c.key, c.keyData);
        EXPECT_EQ(load(rig.state().pitchTrim), c.after)
            << c.before << " key " << c.key << " data " << c.keyData;
        EXPECT_EQ(load(rig.state().pitchTrimChanged), c.changed ? 1 : 0)
            << c.before << " key " << c.key << " data " << c.keyData;
        EXPECT_EQ(rig.log.size(), 1u);  // the default procedure, whatever the key did
    }
}

TEST(TrimKeys, AutoRepeatDownFromMinus38StopsAtMinus42) {
    ShellRig rig;
    startAndOpenNotice(rig);
    store(rig.state().pitchTrim, -38.0);
    rig.windows.send(messageKeyDown, keyDown, keyDataAutoRepeat);
    EXPECT_EQ(load(rig.state().pitchTrim), -42.0);
    // Cleared by hand, because the accepted step has raised it. It must stay 0 through the two
    // refused presses, whatever their step size.
    store(rig.state().pitchTrimChanged, 0);
    rig.windows.send(messageKeyDown, keyDown, keyDataAutoRepeat);
    rig.windows.send(messageKeyDown, keyDown, keyDataFirstPress);
    EXPECT_EQ(load(rig.state().pitchTrim), -42.0);
    EXPECT_EQ(load(rig.state().pitchTrimChanged), 0);
}

// A realign dispatched while a report's box is open must not start a second,
// overlapping restart: the one under way does the realign's work.
TEST(OneRestartAtATime, RealignDuringAReportDoesNotRestartTwice) {
    ShellRig rig;
    startAndOpenNotice(rig);
    // The fake runs this hook while the box is open, so the command arrives nested inside the tick
    // that is reporting.
    rig.windows.duringMessageBox = [&rig] { rig.command(commandRealign); };
    rig.setWatchdog(-1);
    rig.tick();
    EXPECT_EQ(countOf(rig.log, "stopLink"), 1);
    EXPECT_EQ(countOf(rig.log, "openPort"), 1);
    EXPECT_EQ(countOf(rig.log, "startReader"), 1);
    EXPECT_EQ(countOf(rig.log, "setTimer " + mainWindow + " 1 100"), 1);
    EXPECT_EQ(rig.windows.dialogs.size(), 1u);
    EXPECT_EQ(rig.state().noticeOpen, 1);

    // Once the restart is over a realign works as before.
    rig.windows.duringMessageBox = nullptr;
    rig.log.clear();
    rig.command(commandRealign);
    EXPECT_EQ(countOf(rig.log, "openPort"), 1);
}

// Exit chosen while the box is open: the link and the timer stay down and
// the loop ends, instead of reopening the port for a window that is gone.
TEST(OneRestartAtATime, ExitDuringAReportLeavesTheLinkDown) {
    ShellRig rig;
    startAndOpenNotice(rig);
    // When the box closes, control returns to the reporting tick, which must notice the exit
    // before it goes on with its restart.
    rig.windows.duringMessageBox = [&rig] { rig.command(commandExit); };
    rig.setWatchdog(-2);
    rig.tick();
    EXPECT_TRUE(rig.windows.quitPosted);
    EXPECT_EQ(countOf(rig.log, "messageBox " + mainWindow + " LOW BATTERY ERROR: REPLACE BATTERY"), 1);
    EXPECT_EQ(countOf(rig.log, "openPort"), 0);
    EXPECT_EQ(countOf(rig.log, "startReader"), 0);
    // The report killed the timer before it opened the box, and after an exit it must not be set
    // again.
    EXPECT_FALSE(rig.windows.timerRunning);
    EXPECT_FALSE(contains(rig.log, "createDialog 104 " + mainWindow));
}

}  // namespace
}  // namespace talvorn
