/*
 * Handles the main window's messages and runs the status cycle that each timer message advances.
 * refreshTick reads LinkWatchdog and then reports a fault and restarts the link, draws a frame, or
 * puts up the calibrating notice. restartLink serves both the faults and the Align command: it
 * marks the notice as pending, a tick without a valid link opens it, and the first valid tick
 * closes it again. Message boxes dispatch further messages while they are open, so the two flags
 * in Shell guard against a nested restart and a window already destroyed.
 */
#include "shell/main_window.h"

#include "common/link_status.h"
#include "shell/dialog_procs.h"
#include "shell/resources.h"

namespace talvorn {
namespace {

// Whole client area erased to the white class background, now.
void repaintWhite(WindowSystem& windows, Handle window) {
    // Invalidating only marks the area; updateWindow then has it painted before the caller goes
    // on, so the white is there before a notice opens on top.
    windows.invalidateWindow(window, true);
    windows.updateWindow(window);
}

void openAboutBox(Shell& shell) {
    // The context must be the WindowSystem, not the Shell, because aboutDialogEntry casts it back
    // to that type.
    shell.windows.dialogBox(aboutBoxTemplate(), shell.data.shell.mainWindow, aboutDialogEntry,
                            &shell.windows);
}

// The notice is modeless: its handle is kept in noticeWindow so that a later tick or restart can
// destroy it. Setting noticeOpen and clearing noticePending keeps the next tick from opening a
// second one.
void openCalibratingNotice(Shell& shell) {
    ShellState& state = shell.data.shell;
    WindowSystem& windows = shell.windows;
    repaintWhite(windows, state.mainWindow);
    state.noticeWindow = windows.createDialog(calibratingNoticeTemplate(), state.mainWindow,
                                              noticeDialogEntry, &shell.windows);
    windows.showWindow(state.noticeWindow, showNormal);
    windows.updateWindow(state.noticeWindow);
    state.noticeOpen = 1;
    state.noticePending = 0;
}

// Runs while createWindow is still at work, before state.mainWindow has been assigned, so the
// parent must be the handle passed in. A failure is only reported; the window stays without its
// menu bar.
void onCreate(Shell& shell, Handle window) {
    MenuBarRequest request;
    request.parent = window;
    request.menuBarId = menuBarMain;
    request.resourceInstance = shell.data.shell.appInstance;
    request.menu = &mainMenuBar();
    if (!shell.windows.createMenuBar(request)) {
        shell.windows.messageBox(window, menuBarFailedReport.text, menuBarFailedReport.caption);
    }
}

std::int32_t onCommand(Shell& shell, Handle window, std::uint32_t wParam, std::int32_t lParam) {
    ShellState& state = shell.data.shell;
    switch (wParam & 0xFFFFu) {
        case commandExit:
            // The link goes down first; destroying the window then brings messageDestroy, which
            // ends the message loop.
            shell.link.stopLink();
            shell.windows.destroyWindow(state.mainWindow);
            return 0;
        case commandAbout:
            openAboutBox(shell);
            return 0;
        case commandRealign:
            restartLink(shell, nullptr);
            return 0;
        case commandStop:
            shell.link.stopLink();
            // Without the timer no tick can draw or open the notice, so the window stays white
            // until Align sets the timer again through restartLink.
            shell.windows.killTimer(state.mainWindow, refreshTimerId);
            repaintWhite(shell.windows, state.mainWindow);
            return 0;
        default:
            return shell.windows.defWindowProc(window, messageCommand, wParam, lParam);
    }
}

}  // namespace

// The upper limit keeps the product within 32 bits: 42949672 x 100 = 4294967200 fits, while one
// more tenth would wrap round to a period of 4 ms.
std::uint32_t timerPeriodMs(const ShellState& state) {
    const std::int32_t tenths = state.timerPeriodTenths;
    // Only the built-in 1 is ever set; anything unusable still gives a valid period.
    if (tenths <= 0 || tenths > 42949672) {
        return 100;
    }
    return static_cast<std::uint32_t>(tenths) * 100u;
}

void trimKey(ShellState& state, std::uint32_t key, std::int32_t keyData) {
    // A trim of 40 still takes a step of 4 and ends at 44; from there only the down key has an
    // effect.
    const double step = keyData <= 2 ? 1.0 : 4.0;
    const double trim = load(state.pitchTrim);
    // The limit is tested before the step, so the trim may end one step beyond it.
    if (key == keyUp) {
        if (trim <= 40.0) {
            store(state.pitchTrim, trim + step);
            store(state.pitchTrimChanged, 1);
        }
    } else if (key == keyDown) {
        if (trim >= -40.0) {
            store(state.pitchTrim, trim - step);
            store(state.pitchTrimChanged, 1);
        }
    }
}

void restartLink(Shell& shell, const Report* report) {
    if (shell.restartInProgress || shell.mainWindowDestroyed) {
        return;
    }
    shell.restartInProgress = true;
    ShellState& state = shell.data.shell;
    WindowSystem& windows = shell.windows;

    // The link and the timer stop before the box opens, as the box would otherwise go on
    // dispatching ticks while the report is being read.
    shell.link.stopLink();
    windows.killTimer(state.mainWindow, refreshTimerId);
    if (report != nullptr) {
        windows.messageBox(state.mainWindow, report->text, report->caption);
    }
    // Exit may have been chosen while the box was open: the link stays down.
    if (!shell.mainWindowDestroyed) {
        repaintWhite(windows, state.mainWindow);
        windows.setTimer(state.mainWindow, refreshTimerId, timerPeriodMs(state));
        if (state.noticeOpen == 1) {
            windows.destroyWindow(state.noticeWindow);
        }
        // Cleared before the reader starts, so the old fault is not reported again and nothing
        // stored by the new reader is overwritten.
        store(state.LinkWatchdog, 0);
        state.noticePending = 1;
        state.noticeOpen = 0;
        shell.link.openPort();
        shell.link.startReader();
    }
    shell.restartInProgress = false;
}

// The watchdog is loaded afresh for each test because restartLink resets it: after a report, the
// rest of the tick goes by the present status and not by the fault that was just handled.
void refreshTick(Shell& shell) {
    ShellState& state = shell.data.shell;
    WindowSystem& windows = shell.windows;

    if (linkStatusOf(load(state.LinkWatchdog)) == LinkStatus::CommError) {
        restartLink(shell, &commErrorReport);
    }
    if (linkStatusOf(load(state.LinkWatchdog)) == LinkStatus::LowBattery) {
        restartLink(shell, &lowBatteryReport);
    }
    if (shell.mainWindowDestroyed) {
        return;  // exit was chosen during a report
    }
    if (linkStatusOf(load(state.LinkWatchdog)) == LinkStatus::Valid) {
        // A link that is already valid also cancels a notice that was pending but never opened.
        state.noticePending = 0;
        if (state.noticeOpen == 1) {
            windows.destroyWindow(state.noticeWindow);
            repaintWhite(windows, state.mainWindow);
            windows.fullScreen(state.mainWindow, fullScreenInstrument);
            state.noticeOpen = 0;
        }
        shell.frames.drawFrame(state.mainWindow);
        tickLinkWatchdog(state.LinkWatchdog);
    } else if (state.noticePending == 1 && state.noticeOpen == 0) {
        openCalibratingNotice(shell);
    }
}

std::int32_t mainWindowProc(Shell& shell, Handle window, std::uint32_t message, std::uint32_t wParam,
                            std::int32_t lParam) {
    WindowSystem& windows = shell.windows;
    switch (message) {
        case messageCreate:
            onCreate(shell, window);
            return 0;
        case messageDestroy:
            // Set before anything else, so a restartLink waiting on its message box finds it on
            // return and leaves the link down.
            shell.mainWindowDestroyed = true;
            windows.postQuitMessage(0);
            return 0;
        case messagePaint:
            // Validates the window only: the picture arrives by the frame's block copy.
            windows.beginPaint(window);
            windows.endPaint(window);
            return 0;
        case messageSettingChange: {
            const ShellActivationInfo activation{};
            // The handler gets fixed arguments and a fresh activation record; the message's own
            // wParam and lParam are not passed on.
            windows.handleSettingChange(window, 0xFFFFFFFFu, 0, activation);
            return 0;
        }
        case messageHelp:
            openAboutBox(shell);
            return 0;
        case messageKeyDown:
            trimKey(shell.data.shell, wParam, lParam);
            return windows.defWindowProc(window, message, wParam, lParam);
        case messageCommand:
            return onCommand(shell, window, wParam, lParam);
        case messageTimer:
            refreshTick(shell);
            // Every timer message runs the cycle, but the listener hears only of the refresh
            // timer, and only after the tick's work is done.
            if (wParam == refreshTimerId && shell.tickListener != nullptr) {
                shell.tickListener->tickDone(window);
            }
            return 0;
        default:
            return windows.defWindowProc(window, message, wParam, lParam);
    }
}

std::int32_t mainWindowEntry(void* context, Handle window, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t lParam) {
    return mainWindowProc(*static_cast<Shell*>(context), window, message, wParam, lParam);
}

}  // namespace talvorn
