/*
 * Replaces the link, the frame drawer and the window system with recording fakes, so the shell
 * runs in a test without a real display or port. All three append text to one log owned by the
 * rig, which makes the log order the order of calls across them. The fake window system keeps the
 * procedure handed to registerClass and calls it directly for creation, destruction and dispatched
 * messages, so registration has to come first. A test sets public fields to script the outcome,
 * runs the start-up or sends messages, then reads the log and the recorded state.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/flight_data.h"
#include "platform/window_system.h"
#include "shell/frame_drawer.h"
#include "shell/link_control.h"
#include "shell/shell.h"
#include "shell/start_up.h"

namespace talvorn::testing {

// One log shared by the fakes, so the order of calls across link, display and
// window system can be checked in one place.
using CallLog = std::vector<std::string>;

// Compares whole entries, arguments included: "drawFrame 100" is found, while "drawFrame" alone is
// not.
inline bool contains(const CallLog& log, const std::string& call) {
    for (const std::string& entry : log) {
        if (entry == call) {
            return true;
        }
    }
    return false;
}

// Uses the same whole-entry match as contains, so calls that differ in one argument are counted
// apart.
inline int countOf(const CallLog& log, const std::string& call) {
    int count = 0;
    for (const std::string& entry : log) {
        count += entry == call ? 1 : 0;
    }
    return count;
}

class FakeLink : public LinkControl {
  public:
    explicit FakeLink(CallLog& log) : log_(log) {}
    bool stopLink() override {
        log_.push_back("stopLink");
        return false;
    }
    bool openPort() override {
        log_.push_back("openPort");
        return portOpens;
    }
    bool startReader() override {
        log_.push_back("startReader");
        return true;
    }
    // Read at each openPort call, so a test can flip it between two attempts of the same run.
    bool portOpens = true;

  private:
    CallLog& log_;
};

class FakeFrameDrawer : public FrameDrawer {
  public:
    FakeFrameDrawer(CallLog& log, FlightData& data) : log_(log), data_(data) {}
    void createDrawingObjects(Handle window) override {
        log_.push_back("createDrawingObjects " + std::to_string(window));
    }
    void drawFrame(Handle window) override {
        log_.push_back("drawFrame " + std::to_string(window));
        // Sampled before the hook below runs: a hook that changes the watchdog shows up in the
        // entry of the next frame, not in this one.
        watchdogAtFrame.push_back(load(data_.shell.LinkWatchdog));
        // Calling an empty std::function throws, so an unset hook has to be skipped.
        if (duringFrame) {
            duringFrame();
        }
    }
    std::vector<std::int32_t> watchdogAtFrame;
    std::function<void()> duringFrame;

  private:
    CallLog& log_;
    FlightData& data_;
};

class FakeWindowSystem : public WindowSystem {
  public:
    // The handle ranges are kept apart so that a number in the log shows its kind: 100 is the main
    // window, dialogs count up from 500 and files from 900.
    static constexpr Handle mainHandle = 100;
    // An unusual value, so a test can tell that a result was passed on from defWindowProc and not
    // made up by the shell.
    static constexpr std::int32_t defaultResult = 77;

    explicit FakeWindowSystem(CallLog& log) : log_(log) {}

    Handle findWindow(const char* className) override {
        log_.push_back(std::string("findWindow ") + className);
        return runningInstance;
    }
    void setForegroundWindow(Handle window) override {
        log_.push_back("setForegroundWindow " + std::to_string(window));
    }
    void registerClass(const WindowClass& windowClass) override {
        // The whole structure is kept, because its procedure and context are what later messages
        // are delivered through.
        registered = windowClass;
        registeredClassName = windowClass.className;
        log_.push_back("registerClass " + registeredClassName);
    }
    bool getSipInfo(SipInfo& info) override {
        log_.push_back("getSipInfo");
        // On failure the caller's structure stays exactly as it was passed in.
        if (!sipReadable) {
            return false;
        }
        info = sip;
        return true;
    }
    Handle createWindow(const char* className, const char* title, std::uint32_t style, std::int32_t width,
                        std::int32_t height, Handle instance) override {
        log_.push_back("createWindow " + std::string(className) + " " + title + " " + std::to_string(width) +
                       "x" + std::to_string(height));
        // Style and instance are missing from the log entry, so a test has to check them through
        // these two fields.
        windowStyle = style;
        windowInstance = instance;
        // A failed creation returns before the procedure is called, so the shell gets no
        // messageCreate for it.
        if (windowCreationFails) {
            return 0;
        }
        // The create message arrives while createWindow is still running, so the shell handles it
        // before it has the returned handle. The procedure's result is ignored.
        registered.procedure(registered.context, mainHandle, messageCreate, 0, 0);
        return mainHandle;
    }
    bool createMenuBar(const MenuBarRequest& request) override {
        log_.push_back("createMenuBar " + std::to_string(request.menuBarId));
        // Stored even when the call is about to report failure, so the request can be checked in
        // both cases.
        menuRequest = request;
        return !menuBarFails;
    }
    void showWindow(Handle window, std::int32_t showCommand) override {
        log_.push_back("showWindow " + std::to_string(window) + " " + std::to_string(showCommand));
    }
    void updateWindow(Handle window) override {
        log_.push_back("updateWindow " + std::to_string(window));
        // An erase request is used up by the next update of the main window. Two erasing
        // invalidations followed by one update therefore count as one white repaint, and a further
        // update adds none.
        if (window == mainHandle && eraseRequested) {
            eraseRequested = false;
            ++whiteRepaints;
        }
    }
    void invalidateWindow(Handle window, bool erase) override {
        log_.push_back("invalidateWindow " + std::to_string(window) + (erase ? " erase" : ""));
        // An invalidation without erase leaves an earlier erase request pending; it does not
        // cancel it.
        if (window == mainHandle && erase) {
            eraseRequested = true;
        }
    }
    void destroyWindow(Handle window) override {
        log_.push_back("destroyWindow " + std::to_string(window));
        // The main window gets messageDestroy before this call returns, so anything the shell does
        // in reply is logged after the destroyWindow entry. Other handles are taken as dialogs,
        // and erasing an unknown one does nothing.
        if (window == mainHandle) {
            registered.procedure(registered.context, mainHandle, messageDestroy, 0, 0);
        } else {
            dialogs.erase(window);
        }
    }
    void fullScreen(Handle window, std::uint32_t flags) override {
        log_.push_back("fullScreen " + std::to_string(window) + " " + std::to_string(flags));
    }
    void beginPaint(Handle window) override { log_.push_back("beginPaint " + std::to_string(window)); }
    void endPaint(Handle window) override { log_.push_back("endPaint " + std::to_string(window)); }
    void handleSettingChange(Handle window, std::uint32_t wParam, std::int32_t lParam,
                             const ShellActivationInfo& info) override {
        log_.push_back("handleSettingChange " + std::to_string(window) + " " + std::to_string(wParam) + " " +
                       std::to_string(lParam) + " " + std::to_string(info.size) + " " +
                       std::to_string(info.lastFocusWindow) + " " + std::to_string(info.flags));
    }
    std::int32_t defWindowProc(Handle window, std::uint32_t message, std::uint32_t wParam,
                               std::int32_t lParam) override {
        log_.push_back("defWindowProc " + std::to_string(window) + " " + std::to_string(message) + " " +
                       std::to_string(wParam) + " " + std::to_string(lParam));
        return defaultResult;
    }
    std::int32_t messageBox(Handle owner, const char* text, const char* caption) override {
        log_.push_back("messageBox " + std::to_string(owner) + " " + caption + ": " + text);
        // Runs while the box counts as open, after its log entry and before the result, so a test
        // can send messages to the shell in the middle of a modal call.
        if (duringMessageBox) {
            duringMessageBox();
        }
        return dialogOk;
    }
    void setTimer(Handle window, std::uint32_t id, std::uint32_t periodMs) override {
        log_.push_back("setTimer " + std::to_string(window) + " " + std::to_string(id) + " " +
                       std::to_string(periodMs));
        // One flag stands for every timer: window and id are logged but not told apart, so killing
        // one id marks them all as stopped.
        timerRunning = true;
    }
    void killTimer(Handle window, std::uint32_t id) override {
        log_.push_back("killTimer " + std::to_string(window) + " " + std::to_string(id));
        timerRunning = false;
    }
    // Scripted messages first; once they run out the loop ends as if quit with 0.
    bool getMessage(Message& message) override {
        log_.push_back("getMessage");
        // A posted quit wins over the script, and messages still queued stay unread. Nothing here
        // clears the quit flag, so a later loop on the same fake ends at its first call.
        if (quitPosted || script.empty()) {
            message = Message{};
            // The exit code travels in wParam as an unsigned value, so -1 arrives as 4294967295
            // and has to be cast back.
            message.wParam = quitPosted ? static_cast<std::uint32_t>(quitCode) : 0u;
            return false;
        }
        message = script.front();
        script.pop_front();
        return true;
    }
    // Not logged, so the call does not appear when a test compares log entries.
    void translateMessage(const Message&) override {}
    std::int32_t dispatchMessage(const Message& message) override {
        // A timer message only exists while the timer runs.
        if (message.message == messageTimer && !timerRunning) {
            return 0;
        }
        // The window handle in the message is not looked at: whatever is dispatched goes to the
        // main window procedure.
        return send(message.message, message.wParam, message.lParam);
    }
    void postQuitMessage(std::int32_t exitCode) override {
        log_.push_back("postQuitMessage " + std::to_string(exitCode));
        quitPosted = true;
        quitCode = exitCode;
    }
    Handle createDialog(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                        void* context) override {
        const Handle handle = nextDialog++;
        log_.push_back("createDialog " + std::to_string(dialog.resourceId) + " " + std::to_string(owner));
        // Entered before the init message, so a procedure that destroys its dialog while
        // initialising leaves no stale handle in the set.
        dialogs.insert(handle);
        procedure(context, handle, messageInitDialog, 0, 0);
        return handle;
    }
    // The modal dialog is closed at once with its OK button.
    std::int32_t dialogBox(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                           void* context) override {
        const Handle handle = nextDialog++;
        log_.push_back("dialogBox " + std::to_string(dialog.resourceId) + " " + std::to_string(owner));
        // Both messages are delivered before the call returns, and the handle never enters the set
        // of open dialogs because a modal dialog is over by then. The result is dialogOk whatever
        // the procedure passes to endDialog.
        procedure(context, handle, messageInitDialog, 0, 0);
        procedure(context, handle, messageCommand, dialogOk, 0);
        return dialogOk;
    }
    void endDialog(Handle dialog, std::int32_t result) override {
        log_.push_back("endDialog " + std::to_string(dialog) + " " + std::to_string(result));
    }
    void initDialog(Handle dialog, std::uint32_t mask, std::uint32_t flags) override {
        log_.push_back("initDialog " + std::to_string(dialog) + " " + std::to_string(mask) + " " +
                       std::to_string(flags));
    }
    Handle openFileForReading(const char* path) override {
        log_.push_back(std::string("openFileForReading ") + path);
        // A path that was not set up yields handle 0. Opening the same path twice gives two
        // handles, so one left in openFiles reveals a missing close.
        if (existingFiles.count(path) == 0) {
            return 0;
        }
        const Handle file = nextFile++;
        openFiles.insert(file);
        return file;
    }
    void closeFile(Handle file) override {
        log_.push_back("closeFile " + std::to_string(file));
        openFiles.erase(file);
    }

    // Send a message straight to the main window procedure.
    std::int32_t send(std::uint32_t message, std::uint32_t wParam = 0, std::int32_t lParam = 0) {
        // Skips the timer check in dispatchMessage, so a timer message sent this way arrives even
        // when no timer runs.
        return registered.procedure(registered.context, mainHandle, message, wParam, lParam);
    }

    // Set-up.
    Handle runningInstance = 0;
    bool sipReadable = true;
    SipInfo sip{0, {0, 26, 240, 320}};
    bool windowCreationFails = false;
    bool menuBarFails = false;
    std::set<std::string> existingFiles;
    std::deque<Message> script;
    std::function<void()> duringMessageBox;

    // Observed state.
    WindowClass registered;
    std::string registeredClassName;
    std::uint32_t windowStyle = 0;
    Handle windowInstance = 0;
    MenuBarRequest menuRequest;
    bool timerRunning = false;
    bool eraseRequested = false;
    int whiteRepaints = 0;
    bool quitPosted = false;
    std::int32_t quitCode = -1;
    std::set<Handle> dialogs;
    std::set<Handle> openFiles;

  private:
    CallLog& log_;
    Handle nextDialog = 500;
    Handle nextFile = 900;
};

// A fresh store, the three fakes and the shell that binds them.
struct ShellRig {
    // Declared first because the fakes keep references to it, and the store comes before the
    // drawer and the shell for the same reason. Members are destroyed in reverse order, so the
    // references stay valid to the end.
    CallLog log;
    std::unique_ptr<FlightData> data = std::make_unique<FlightData>();
    FakeWindowSystem windows{log};
    FakeLink link{log};
    FakeFrameDrawer frames{log, *data};
    Shell shell{*data, windows, link, frames};

    ShellState& state() { return data->shell; }
    void setWatchdog(std::int32_t value) { store(data->shell.LinkWatchdog, value); }
    std::int32_t watchdog() { return load(data->shell.LinkWatchdog); }
    // Start-up with nothing queued: the loop ends at once and leaves the shell
    // running, ready for messages sent by the test.
    void start() {
        shellMain(shell, 7, showNormal);
        // Drops the start-up entries so that a test sees just its own calls. Recorded state such
        // as the menu request, the style and the timer flag is kept.
        log.clear();
    }
    std::int32_t tick() {
        // Goes through dispatchMessage and not send, so a tick has no effect once the shell has
        // killed its timer.
        return windows.dispatchMessage({FakeWindowSystem::mainHandle, messageTimer, 1, 0});
    }
    std::int32_t command(std::uint32_t id) { return windows.send(messageCommand, id, 0); }
    // Log entries from index `from` on.
    CallLog since(std::size_t from) const {
        // Meant for a log size noted before an action: with 5 entries then and 8 now, it returns
        // the last three. The index must not exceed the current size.
        return CallLog(log.begin() + static_cast<std::ptrdiff_t>(from), log.end());
    }
};

}  // namespace talvorn::testing
