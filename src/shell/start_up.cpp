/*
 * Brings the program up and keeps it running until the quit message. shellMain first gives way to
 * an instance already running, then creates the window, probes the alert sound, starts the timer
 * and the link, and enters the message loop. Everything after createMainWindow relies on the
 * window handle it leaves in ShellState.
 */
#include "shell/start_up.h"

#include <array>
#include <limits>

#include "shell/main_window.h"
#include "shell/resources.h"

namespace talvorn {
namespace {

// The sizes are worked out in 64 bits and cut back here: a right edge of 2147483647 with a left
// edge of -1 gives 2147483648, which becomes 2147483647.
std::int32_t clampToInt32(std::int64_t value) {
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

WindowSize mainWindowSize(const SipInfo& sip) {
    const Rect& desktop = sip.visibleDesktop;
    std::int64_t height = static_cast<std::int64_t>(desktop.bottom) - desktop.top;
    // The task bar is taken off the visible desktop while the input panel is hidden.
    if ((sip.flags & sipShown) == 0) {
        height -= taskBarHeight;
    }
    return {clampToInt32(static_cast<std::int64_t>(desktop.right) - desktop.left), clampToInt32(height)};
}

bool createMainWindow(Shell& shell, Handle appInstance, std::int32_t showCommand) {
    ShellState& state = shell.data.shell;
    WindowSystem& windows = shell.windows;
    // Must be set before createWindow, because onCreate reads it for the menu bar request.
    state.appInstance = appInstance;

    std::array<char, 100> className{};
    std::array<char, 100> title{};
    // The loaded class name has to equal mainWindowClassName, or shellMain would no longer find a
    // running instance.
    loadString(stringWindowClass, className.data(), static_cast<std::int32_t>(className.size()));
    loadString(stringWindowTitle, title.data(), static_cast<std::int32_t>(title.size()));

    WindowClass windowClass;
    windowClass.style = classStyleRedrawOnResize;
    windowClass.procedure = mainWindowEntry;
    // The window procedure gets this pointer back with each message, so the Shell must outlive the
    // window.
    windowClass.context = &shell;
    windowClass.instance = appInstance;
    windowClass.iconId = iconProgram;
    windowClass.className = className.data();
    windows.registerClass(windowClass);

    SipInfo sip;
    if (!windows.getSipInfo(sip)) {
        sip = SipInfo{};  // unreadable: the size comes from a zero rectangle
    }
    const WindowSize size = mainWindowSize(sip);

    // Only this handle decides whether start-up goes on.
    state.mainWindow =
        windows.createWindow(className.data(), title.data(), windowStyleVisible | windowStyleBorder,
                             size.width, size.height, appInstance);
    if (state.mainWindow == 0) {
        return false;
    }
    shell.frames.createDrawingObjects(state.mainWindow);
    windows.updateWindow(state.mainWindow);
    windows.showWindow(state.mainWindow, showCommand);
    return true;
}

// The file is opened only to see whether it can be, and closed at once; a handle of 0 means it
// could not.
void probeAlertSound(Shell& shell) {
    const Handle file = shell.windows.openFileForReading(alertSoundPath);
    if (file == 0) {
        shell.data.shell.alertSoundPresent = 0;
        return;
    }
    shell.data.shell.alertSoundPresent = 1;
    shell.windows.closeFile(file);
}

std::int32_t runMessageLoop(WindowSystem& windows) {
    Message message;
    while (windows.getMessage(message)) {
        windows.translateMessage(message);
        windows.dispatchMessage(message);
    }
    // The quit message ends the loop and carries the exit code given to postQuitMessage in its
    // wParam.
    return static_cast<std::int32_t>(message.wParam);
}

std::int32_t shellMain(Shell& shell, Handle appInstance, std::int32_t showCommand) {
    WindowSystem& windows = shell.windows;
    const Handle running = windows.findWindow(mainWindowClassName);
    if (running != 0) {
        windows.setForegroundWindow(running);
        return 0;
    }
    if (!createMainWindow(shell, appInstance, showCommand)) {
        return 0;
    }
    probeAlertSound(shell);

    ShellState& state = shell.data.shell;
    // The same order as in restartLink. Ticks are dispatched only once the message loop runs, so
    // the first one finds the watchdog and the notice flags already set.
    shell.link.stopLink();
    windows.setTimer(state.mainWindow, refreshTimerId, timerPeriodMs(state));
    store(state.LinkWatchdog, 0);
    state.noticePending = 1;
    state.noticeOpen = 0;
    shell.link.openPort();
    shell.link.startReader();
    return runMessageLoop(windows);
}

}  // namespace talvorn
