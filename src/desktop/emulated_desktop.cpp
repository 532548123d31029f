/*
 * Emulates a handheld's windowing for a single-threaded caller: one main window, one menu bar, and
 * a list of dialogs stacked in creation order. Host input is turned into posted messages by
 * takeInput, getMessage hands them out together with quit, paint and timer messages, and
 * dispatchMessage calls the owning procedure. Procedures call back into this class while it is
 * still running, so state is set before a procedure is called and dialogs are looked up again by
 * handle afterwards. Whenever nothing is pending the whole screen is recomposed from the client
 * pixels and the laid-out scene, then given to the host. A class must be registered before
 * createWindow, and the main window must exist before menus, timers or dialogs are accepted.
 */
#include "desktop/emulated_desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "posix/user_documents.h"

namespace talvorn {

namespace {

constexpr std::uint32_t messageQuit = 0x0012;
constexpr std::uint32_t messageClose = 0x0010;
// Shared by the frame height, the ok button and the caption strip, so the three stay in step when
// it changes.
constexpr std::int32_t captionHeight = 18;
// setTimer raises shorter periods, zero included, to this. With a period of zero a timer would be
// due again at once and getMessage would never get as far as waiting for input.
constexpr std::int32_t minimumTimerMs = 10;
// Longest wait for input, so raise requests from a second start are served.
constexpr std::int64_t pollMs = 250;

// Dialog base units of a template font: dialog units to pixels.
struct DialogUnits {
    // Width of 4 horizontal dialog units, in pixels; users multiply by it and divide by 4.
    std::int32_t x;
    // Height of 8 vertical dialog units, in pixels; users multiply by it and divide by 8.
    std::int32_t y;
};

// Scales with the font size and rounds to the nearest pixel in integer arithmetic. For 8 points, x
// is (56 + 5) / 10 = 6 and y is (128 + 5) / 10 = 13. The clamp keeps both values above zero for a
// template with no usable size.
DialogUnits dialogUnitsFor(std::int32_t points) {
    const std::int32_t size = std::clamp(points, 1, 72);
    return {(size * 7 + 5) / 10, (size * 16 + 5) / 10};
}

}  // namespace

// The host, images, painter and lock are borrowed and are not released here. The screen buffer
// gets its full size now, because the painter keeps a drawing target on its address.
EmulatedDesktop::EmulatedDesktop(DesktopHost& host, ClientImages& images, DesktopPainter& painter,
                                 std::string documentsDir, InstanceLock* lock, std::uint32_t closeCommand)
    : host_(host),
      images_(images),
      painter_(painter),
      documentsDir_(std::move(documentsDir)),
      lock_(lock),
      closeCommand_(closeCommand),
      screen_(static_cast<std::size_t>(deviceScreenWidth) * deviceScreenHeight, 0) {}

// Closes the descriptors that were opened through openFileForReading and not given back through
// closeFile.
EmulatedDesktop::~EmulatedDesktop() {
    for (int fd : files_) {
        close(fd);
    }
}

// Looks for a live window of this process first, and only then tries the instance lock, so calling
// this before the window exists also attempts to take the lock. A result of otherInstanceWindow is
// a marker that setForegroundWindow understands, not a window that can be sent messages.
Handle EmulatedDesktop::findWindow(const char* className) {
    if (className != nullptr && classRegistered_ && className_ == className && isMain(main_.handle)) {
        return main_.handle;
    }
    if (lock_ != nullptr && acquireInstanceLock(*lock_) == InstanceState::AlreadyRunning) {
        return otherInstanceWindow;
    }
    return 0;
}

// For the other process's window the raise is passed on through the lock; that process picks it up
// in its own getMessage loop.
void EmulatedDesktop::setForegroundWindow(Handle window) {
    if (window == otherInstanceWindow && lock_ != nullptr) {
        requestRaise(*lock_);
    } else if (isMain(window)) {
        host_.raise();
    }
}

void EmulatedDesktop::registerClass(const WindowClass& windowClass) {
    class_ = windowClass;
    // The name is copied and the stored class pointed at the copy, so the caller's string need not
    // outlive this call.
    className_ = windowClass.className != nullptr ? windowClass.className : "";
    class_.className = className_.c_str();
    // Without a procedure the class counts as unregistered, and createWindow then refuses it. That
    // is why class_.procedure can be called unchecked once a window exists.
    classRegistered_ = windowClass.procedure != nullptr;
}

bool EmulatedDesktop::getSipInfo(SipInfo& info) {
    // The panel is never shown: the visible desktop is the screen below the task bar.
    info.flags = 0;
    info.visibleDesktop = {0, taskBarHeight, deviceScreenWidth, deviceScreenHeight};
    return true;
}

Handle EmulatedDesktop::createWindow(const char* className, const char* title, std::uint32_t style,
                                     std::int32_t width, std::int32_t height, Handle /*instance*/) {
    // A single main window is allowed per desktop. The handle is not reset on destruction, so a
    // second call fails even after the first window is gone.
    if (!classRegistered_ || className == nullptr || className_ != className || main_.handle != 0) {
        return 0;
    }
    // The handle, size and image are in place before messageCreate is sent, so the procedure can
    // already use the window, for instance to set timers or create the menu bar.
    main_.handle = nextHandle_++;
    main_.title = title != nullptr ? title : "";
    // The emulated screen is all there is: a larger window is clipped to it.
    main_.width = std::clamp(width, 0, deviceScreenWidth);
    main_.height = std::clamp(height, 0, deviceScreenHeight - taskBarHeight);
    main_.visible = (style & windowStyleVisible) != 0;
    main_.invalid = true;
    // The first paint therefore starts from an erased client area.
    main_.erasePending = true;
    images_.attachWindow(main_.handle, std::max(main_.width, 1), std::max(main_.height, 1));
    // A procedure vetoes the creation by returning -1. The window then counts as destroyed, so
    // isMain rejects its handle from here on.
    if (class_.procedure(class_.context, main_.handle, messageCreate, 0, 0) == -1) {
        main_.destroyed = true;
        return 0;
    }
    return main_.handle;
}

// Replaces the previous buttons entirely. Labels are copied, so the request may be temporary; an
// invalid or empty request leaves the existing bar untouched.
bool EmulatedDesktop::createMenuBar(const MenuBarRequest& request) {
    if (!isMain(request.parent) || request.menu == nullptr || request.menu->buttons == nullptr ||
        request.menu->count <= 0) {
        return false;
    }
    menuButtons_.clear();
    for (std::int32_t i = 0; i < request.menu->count; ++i) {
        const MenuBarButton& button = request.menu->buttons[i];
        menuButtons_.push_back({button.command, button.label != nullptr ? button.label : "", {}});
    }
    layoutMenuBar();
    return true;
}

// Places the buttons from left to right with 10 pixels added to the text width, 5 on either side,
// which matches the offset the painter draws labels at. A painter without a font reports a
// negative width, and 6 pixels a character are assumed: a 4-letter label gets 24 + 10 = 34 pixels.
// Right edges stop at 240, so buttons beyond a full row become zero pixels wide and cannot be
// clicked.
void EmulatedDesktop::layoutMenuBar() {
    std::int32_t x = 0;
    for (MenuButton& button : menuButtons_) {
        const double measured = painter_.menuLabelWidth(button.label.c_str());
        const double textWidth = measured >= 0.0 ? measured : 6.0 * static_cast<double>(button.label.size());
        const std::int32_t width = static_cast<std::int32_t>(textWidth + 0.5) + 10;
        button.rect = {x, deviceScreenHeight - deviceMenuBarHeight, std::min(x + width, deviceScreenWidth),
                       deviceScreenHeight};
        x = button.rect.right;
    }
}

// The main window's change is put on the screen at once, while a dialog's only sets the flag and
// shows with the next present.
void EmulatedDesktop::showWindow(Handle window, std::int32_t showCommand) {
    if (isMain(window)) {
        main_.visible = showCommand != 0;
        present();
    } else if (Dialog* dialog = findDialog(window)) {
        dialog->visible = showCommand != 0;
    }
}

// Painting now means on the screen now: the link's wake-up can hold the
// thread for seconds before the loop would show it.
void EmulatedDesktop::updateWindow(Handle window) {
    if (isMain(window) && main_.invalid) {
        paintMain();
        present();
    }
}

void EmulatedDesktop::paintMain() {
    // The procedure is expected to call beginPaint and endPaint itself, or to leave that to
    // defWindowProc. It may also destroy the window, hence the isMain check after the call.
    class_.procedure(class_.context, main_.handle, messagePaint, 0, 0);
    // A procedure that does not validate still gets its background.
    if (isMain(main_.handle) && main_.invalid) {
        beginPaint(main_.handle);
        endPaint(main_.handle);
    }
}

void EmulatedDesktop::invalidateWindow(Handle window, bool erase) {
    if (isMain(window)) {
        main_.invalid = true;
        // A pending erase is kept: a later call without erase does not cancel an earlier one that
        // asked for it.
        main_.erasePending = main_.erasePending || erase;
    }
}

void EmulatedDesktop::eraseClient() {
    // Re-attaching gives the window a fresh white image under the same context.
    images_.attachWindow(main_.handle, std::max(main_.width, 1), std::max(main_.height, 1));
}

// Destroying the main window takes its dialogs, timers and menu with it. messageDestroy is sent
// while the handle is still valid, so the procedure can use it a last time; the destroyed flag is
// set afterwards. A handle that matches nothing is ignored.
void EmulatedDesktop::destroyWindow(Handle window) {
    if (isMain(window)) {
        dialogs_.clear();
        timers_.clear();
        menuButtons_.clear();
        class_.procedure(class_.context, main_.handle, messageDestroy, 0, 0);
        main_.destroyed = true;
        main_.visible = false;
        return;
    }
    dialogs_.erase(std::remove_if(dialogs_.begin(), dialogs_.end(),
                                  [window](const Dialog& dialog) { return dialog.handle == window; }),
                   dialogs_.end());
}

void EmulatedDesktop::fullScreen(Handle window, std::uint32_t flags) {
    if (!isMain(window)) {
        return;
    }
    // Hiding wins when both flags are given, and flags with neither bit leave the task bar as it
    // is.
    if ((flags & fullScreenHideTaskBar) != 0) {
        fullScreen_ = true;
    } else if ((flags & 1u) != 0) {  // show the task bar again
        fullScreen_ = false;
    }
}

// Erases at most once per request: the flag is cleared here, so a second beginPaint keeps what has
// been drawn since.
void EmulatedDesktop::beginPaint(Handle window) {
    if (isMain(window) && main_.erasePending) {
        eraseClient();
        main_.erasePending = false;
    }
}

// Clearing invalid is what stops getMessage from producing further paint messages.
void EmulatedDesktop::endPaint(Handle window) {
    if (isMain(window)) {
        main_.invalid = false;
    }
}

void EmulatedDesktop::handleSettingChange(Handle, std::uint32_t, std::int32_t, const ShellActivationInfo&) {}

// Default handling validates the window on paint and destroys it on close; other messages are
// ignored and give 0.
std::int32_t EmulatedDesktop::defWindowProc(Handle window, std::uint32_t message, std::uint32_t,
                                            std::int32_t) {
    if (message == messagePaint) {
        beginPaint(window);
        endPaint(window);
    } else if (message == messageClose) {
        destroyWindow(window);
    }
    return 0;
}

std::int32_t EmulatedDesktop::messageBox(Handle, const char* text, const char* caption) {
    // Brings the screen up to date first, since the loop does not present while the host shows its
    // box.
    present();
    host_.messageBox(text != nullptr ? text : "", caption != nullptr ? caption : "");
    return static_cast<std::int32_t>(dialogOk);
}

// Timers are keyed by id alone, so setting a running id again replaces its period and restarts it
// from now.
void EmulatedDesktop::setTimer(Handle window, std::uint32_t id, std::uint32_t periodMs) {
    if (!isMain(window)) {
        return;
    }
    const std::uint32_t period = std::max<std::uint32_t>(periodMs, minimumTimerMs);
    timers_[id] = {period, host_.nowMs() + period};
}

void EmulatedDesktop::killTimer(Handle window, std::uint32_t id) {
    if (isMain(window)) {
        timers_.erase(id);
    }
}

// Gives out one message per call in a fixed priority: posted messages, quit, paint, then timers.
// The screen is presented and the host waited on only when none of these is ready. Input is not
// returned directly; takeInput posts it and the next pass of the loop picks it up.
bool EmulatedDesktop::getMessage(Message& message) {
    for (;;) {
        if (lock_ != nullptr && takeRaiseRequest(*lock_)) {
            host_.raise();
        }
        if (!posted_.empty()) {
            message = posted_.front();
            posted_.pop_front();
            return true;
        }
        // Checked after the queue, so messages already posted are still delivered. The flag stays
        // set, which makes each nested loop end in turn.
        if (quitPosted_) {
            message = {0, messageQuit, static_cast<std::uint32_t>(quitCode_), 0};
            return false;
        }
        // The message does not clear the flag. Paint keeps coming, ahead of timers, until endPaint
        // has run.
        if (isMain(main_.handle) && main_.invalid) {
            message = {main_.handle, messagePaint, 0, 0};
            return true;
        }
        const std::int64_t now = host_.nowMs();
        // Finds the timer due soonest. On a tie the lower id wins, since the map is walked in id
        // order and the comparison is strict.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (next == timers_.end() || it->second.dueMs < next->second.dueMs) {
                next = it;
            }
        }
        if (next != timers_.end() && next->second.dueMs <= now) {
            Timer& timer = next->second;
            // Advancing from the due time rather than from now avoids drift. With a period of 100
            // due at 1000, a call at 1050 makes it 1100; a call at 1350 finds 1100 already past
            // and sets 1450 instead.
            timer.dueMs += timer.periodMs;
            if (timer.dueMs <= now) {
                timer.dueMs = now + timer.periodMs;  // ticks missed while busy are not made up
            }
            message = {main_.handle, messageTimer, next->first, 0};
            return true;
        }
        present();
        std::int64_t until = now + pollMs;
        // Wakes for the next timer if it comes before the poll limit: with now at 1000 and a timer
        // due at 1100, the wait ends at 1100 instead of 1250.
        if (next != timers_.end()) {
            until = std::min(until, next->second.dueMs);
        }
        HostEvent event;
        if (host_.waitForEvent(until, event)) {
            takeInput(event);
        }
    }
}

void EmulatedDesktop::translateMessage(const Message&) {}

// Messages whose window has gone since they were posted are dropped with 0.
std::int32_t EmulatedDesktop::dispatchMessage(const Message& message) {
    if (isMain(message.window)) {
        return class_.procedure(class_.context, message.window, message.message, message.wParam,
                                message.lParam);
    }
    if (Dialog* dialog = findDialog(message.window)) {
        // The dialog record is not touched once the call has begun, because the procedure may add
        // or remove dialogs and so move or free it.
        const WindowProc procedure = dialog->procedure;
        return procedure(dialog->context, message.window, message.message, message.wParam, message.lParam);
    }
    return 0;
}

// Sets a flag rather than queuing a message, so quit is delivered only once the posted messages
// have run out.
void EmulatedDesktop::postQuitMessage(std::int32_t exitCode) {
    quitPosted_ = true;
    quitCode_ = exitCode;
}

void EmulatedDesktop::post(Handle window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
    posted_.push_back({window, message, wParam, lParam});
}

// Turns host input into posted messages, so procedures run from dispatchMessage and not from
// inside the wait. Input is dropped when there is no live main window.
void EmulatedDesktop::takeInput(const HostEvent& event) {
    if (!isMain(main_.handle)) {
        return;
    }
    Dialog* modal = activeModal();
    switch (event.kind) {
        case HostEventKind::Close:
            // Goes to the main window even while a modal dialog is open, as an ordinary command,
            // so the window's procedure decides what closing does.
            post(main_.handle, messageCommand, closeCommand_, 0);
            return;
        case HostEventKind::Click:
            // With a modal dialog open, only a click inside its ok button has an effect. A dialog
            // without that button has an empty rectangle, which contains no point.
            if (modal != nullptr) {
                if (dialogOkButtonRect(modal->handle).contains(event.x, event.y)) {
                    post(modal->handle, messageCommand, dialogOk, 0);
                }
                return;  // the owner is disabled while a modal dialog runs
            }
            for (const MenuButton& button : menuButtons_) {
                if (button.rect.contains(event.x, event.y)) {
                    post(main_.handle, messageCommand, button.command, 0);
                    return;
                }
            }
            return;
        case HostEventKind::Key:
            // A modal dialog takes the whole keyboard: Escape cancels, Return accepts, and other
            // keys are swallowed.
            if (modal != nullptr) {
                if (event.key == keyEscape) {
                    post(modal->handle, messageCommand, dialogCancel, 0);
                } else if (event.key == keyReturn) {
                    post(modal->handle, messageCommand, dialogOk, 0);
                }
                return;
            }
            if (event.key == keyF1) {
                post(main_.handle, messageHelp, 0, 0);
                return;
            }
            post(main_.handle, messageKeyDown, event.key,
                 event.repeat ? keyDataAutoRepeat : keyDataFirstPress);
            return;
    }
}

// Creates a modeless dialog, visible from the start. Only the template's address is kept, so the
// template must outlive the dialog.
Handle EmulatedDesktop::createDialog(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                                     void* context) {
    if (!isMain(owner) || procedure == nullptr) {
        return 0;
    }
    Dialog record;
    record.handle = nextHandle_++;
    record.dialog = &dialog;
    record.procedure = procedure;
    record.context = context;
    record.okButton = dialog.captionOkButton;
    const Handle handle = record.handle;
    // Stored before messageInitDialog is sent, so the procedure can already call initDialog or
    // endDialog with this handle. The local handle is returned because the list may have changed
    // by then.
    dialogs_.push_back(record);
    procedure(context, handle, messageInitDialog, 0, 0);
    return handle;
}

// Runs a nested message loop until the dialog ends, the main window is destroyed or a quit is
// posted. Main window messages and timers are still dispatched meanwhile. Returns -1 when no
// dialog could be created.
std::int32_t EmulatedDesktop::dialogBox(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                                        void* context) {
    const Handle handle = createDialog(dialog, owner, procedure, context);
    if (handle == 0) {
        return -1;
    }
    findDialog(handle)->modal = true;
    Message message;
    for (;;) {
        // Looked up again on every pass, since a dispatched message may change the list and
        // invalidate earlier pointers. The check comes before getMessage, so a dialog that ended
        // itself during messageInitDialog does not wait for input.
        const Dialog* record = findDialog(handle);
        if (record == nullptr || record->ended || quitPosted_ || !isMain(main_.handle)) {
            break;
        }
        if (!getMessage(message)) {
            break;  // the quit stays posted for the outer loop
        }
        dispatchMessage(message);
    }
    const Dialog* record = findDialog(handle);
    // The record is gone if the main window was destroyed meanwhile; the result is then 0, and the
    // destroyWindow call finds nothing to remove.
    const std::int32_t result = record != nullptr ? record->result : 0;
    destroyWindow(handle);
    return result;
}

// Only marks the record. It has to stay in the list so that dialogBox can read the result before
// removing it.
void EmulatedDesktop::endDialog(Handle dialog, std::int32_t result) {
    if (Dialog* record = findDialog(dialog)) {
        record->ended = true;
        record->visible = false;
        record->result = result;
    }
}

void EmulatedDesktop::initDialog(Handle dialog, std::uint32_t mask, std::uint32_t flags) {
    Dialog* record = findDialog(dialog);
    if (record == nullptr || (mask & initDialogFlagsValid) == 0) {
        return;
    }
    record->sizedToScreen = (flags & initDialogSizeToScreen) != 0;
    // The flag can add the ok button but not take away one the template asks for.
    record->okButton = record->okButton || (flags & initDialogDoneButton) != 0;
}

// Maps a handheld path into the documents directory and returns 0 on any failure.
Handle EmulatedDesktop::openFileForReading(const char* path) {
    std::string hostPath;
    if (!mapHandheldPath(path, documentsDir_, hostPath)) {
        return 0;
    }
    const int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    struct stat info;
    // Opening a directory read-only succeeds on POSIX systems, so the file type is checked on the
    // descriptor afterwards.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return 0;
    }
    files_.insert(fd);
    // Shifted by one so that descriptor 0 does not become handle 0, which means failure.
    return static_cast<Handle>(fd) + 1;
}

void EmulatedDesktop::closeFile(Handle file) {
    // Keeps the conversion back to a descriptor within the range of int.
    if (file == 0 || file > static_cast<Handle>(INT32_MAX)) {
        return;
    }
    const int fd = static_cast<int>(file - 1);
    // Only descriptors in files_ are closed, so an unknown handle or one already closed has no
    // effect on the process's other descriptors.
    if (files_.erase(fd) != 0) {
        close(fd);
    }
}

// The returned pointer holds only until dialogs_ next changes. Handle 0 gives null.
EmulatedDesktop::Dialog* EmulatedDesktop::findDialog(Handle handle) {
    for (Dialog& dialog : dialogs_) {
        if (dialog.handle == handle && handle != 0) {
            return &dialog;
        }
    }
    return nullptr;
}

const EmulatedDesktop::Dialog* EmulatedDesktop::findDialog(Handle handle) const {
    for (const Dialog& dialog : dialogs_) {
        if (dialog.handle == handle && handle != 0) {
            return &dialog;
        }
    }
    return nullptr;
}

// Searches from the newest dialog back, so with nested modal dialogs the innermost one gets the
// input. Dialogs that have ended but are not yet removed are skipped.
EmulatedDesktop::Dialog* EmulatedDesktop::activeModal() {
    for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it) {
        if (it->modal && !it->ended) {
            return &*it;
        }
    }
    return nullptr;
}

std::vector<Handle> EmulatedDesktop::openDialogs() const {
    std::vector<Handle> handles;
    for (const Dialog& dialog : dialogs_) {
        if (dialog.visible && !dialog.ended) {
            handles.push_back(dialog.handle);
        }
    }
    return handles;
}

ScreenRect EmulatedDesktop::menuButtonRect(std::int32_t index) const {
    if (index < 0 || index >= menuButtonCount()) {
        return {};
    }
    return menuButtons_[static_cast<std::size_t>(index)].rect;
}

// In screen coordinates. Hiding the task bar does not move it: the client area starts below the
// bar's height either way.
ScreenRect EmulatedDesktop::clientRect() const {
    if (main_.handle == 0 || main_.destroyed) {
        return {};
    }
    return {0, taskBarHeight, main_.width, taskBarHeight + main_.height};
}

ScreenRect EmulatedDesktop::dialogRect(Handle dialog) const {
    const Dialog* record = findDialog(dialog);
    if (record == nullptr) {
        return {};
    }
    // A dialog sized to the screen ignores the template's position and size and fills the space
    // between the task bar and the menu bar.
    if (record->sizedToScreen) {
        return {0, taskBarHeight, deviceScreenWidth, deviceScreenHeight - deviceMenuBarHeight};
    }
    // The template places the window and sizes its client area; one-pixel border round both.
    const DialogTemplate& t = *record->dialog;
    const DialogUnits units = dialogUnitsFor(t.fontPoints);
    // With an 8-point font (units 6 and 13), a template 120 wide and 40 high gives 120 * 6 / 4 + 2
    // = 182 pixels by 40 * 13 / 8 + 18 + 2 = 85. The vertical position counts from below the task
    // bar.
    const std::int32_t left = t.x * units.x / 4;
    const std::int32_t top = taskBarHeight + t.y * units.y / 8;
    const std::int32_t width = t.width * units.x / 4 + 2;
    const std::int32_t height = t.height * units.y / 8 + captionHeight + 2;
    return {left, top, left + width, top + height};
}

ScreenRect EmulatedDesktop::dialogOkButtonRect(Handle dialog) const {
    const Dialog* record = findDialog(dialog);
    if (record == nullptr || !record->okButton) {
        return {};
    }
    const ScreenRect frame = dialogRect(dialog);
    // A 25 by 15 pixel box inside the caption: for a frame ending at x = 240 it spans 212 to 237.
    // Clicks and drawing both use this rectangle.
    return {frame.right - 28, frame.top + 2, frame.right - 3, frame.top + captionHeight - 1};
}

void EmulatedDesktop::present() {
    const std::vector<std::uint32_t>& screen = composeScreen();
    host_.present(screen.data(), deviceScreenWidth, deviceScreenHeight, deviceScreenWidth);
}

// Rebuilds the scene from current state. It borrows pointers to the title, the labels and the
// dialog templates, so it is valid only until one of those changes.
void EmulatedDesktop::layoutScene() {
    scene_.taskBarShown = !fullScreen_;
    scene_.title = isMain(main_.handle) ? main_.title.c_str() : nullptr;
    scene_.menuBarShown = !menuButtons_.empty();
    scene_.menuButtons.clear();
    for (const MenuButton& button : menuButtons_) {
        scene_.menuButtons.push_back({button.label.c_str(), button.rect});
    }
    scene_.dialogs.clear();
    scene_.items.clear();
    for (const Dialog& dialog : dialogs_) {
        if (!dialog.visible || dialog.ended) {
            continue;
        }
        const DialogTemplate& t = *dialog.dialog;
        ChromeDialog chrome;
        chrome.title = t.title != nullptr ? t.title : "";
        chrome.fontPoints = t.fontPoints;
        chrome.frame = dialogRect(dialog.handle);
        const ScreenRect& frame = chrome.frame;
        chrome.caption = {frame.left + 1, frame.top + 1, frame.right - 1, frame.top + 1 + captionHeight};
        chrome.okButton = dialog.okButton;
        if (dialog.okButton) {
            chrome.okButtonRect = dialogOkButtonRect(dialog.handle);
        }
        const DialogUnits units = dialogUnitsFor(t.fontPoints);
        const std::int32_t bodyLeft = frame.left + 1;
        const std::int32_t bodyTop = chrome.caption.bottom;
        // Items of all dialogs share one list; each dialog records where its run starts and how
        // long it is.
        chrome.firstItem = scene_.items.size();
        for (std::int32_t i = 0; i < t.itemCount; ++i) {
            const DialogItem& item = t.items[i];
            // Right and bottom edges are scaled from the summed units, so neighbours meet exactly.
            // With 6-pixel units, an item at 1 of width 1 ends at 2 * 6 / 4 = 3, where an item at
            // 2 begins; scaling the width separately would end it at 2.
            const ScreenRect box{bodyLeft + item.x * units.x / 4, bodyTop + item.y * units.y / 8,
                                 bodyLeft + (item.x + item.width) * units.x / 4,
                                 bodyTop + (item.y + item.height) * units.y / 8};
            // Text is kept inside the frame's one-pixel border, while the full box is passed on
            // unclipped for icons.
            const ScreenRect textBox{box.left, box.top, std::min(box.right, frame.right - 1),
                                     std::min(box.bottom, frame.bottom - 1)};
            scene_.items.push_back({&item, box, textBox});
        }
        chrome.itemCount = scene_.items.size() - chrome.firstItem;
        scene_.dialogs.push_back(chrome);
    }
}

const std::vector<std::uint32_t>& EmulatedDesktop::composeScreen() {
    // Starts from black, which stays visible wherever neither the client area nor the painter
    // draws.
    std::fill(screen_.begin(), screen_.end(), 0u);
    // The main window's client area, as the drawing surface holds it.
    if (isMain(main_.handle) && main_.visible) {
        const PixelView client = images_.windowPixels(main_.handle);
        // The image and the window can differ in size, for a window of zero width is given an
        // image one pixel wide. The smallest extent keeps both the reads and the writes in bounds.
        const std::int32_t rows = std::min({client.height, main_.height, deviceScreenHeight - taskBarHeight});
        const std::int32_t columns = std::min({client.width, main_.width, deviceScreenWidth});
        if (client.pixels != nullptr && columns > 0) {
            for (std::int32_t y = 0; y < rows; ++y) {
                const std::uint32_t* from = client.pixels + static_cast<std::ptrdiff_t>(y) * client.stride;
                std::uint32_t* to =
                    screen_.data() + static_cast<std::ptrdiff_t>(y + taskBarHeight) * deviceScreenWidth;
                for (std::int32_t x = 0; x < columns; ++x) {
                    // Drops the top byte to keep the screen's 0x00RRGGBB form.
                    to[x] = from[x] & 0x00FFFFFFu;
                }
            }
        }
    }
    // Runs after the copy, so the bars and dialogs are painted over the client pixels.
    layoutScene();
    painter_.paint(scene_, screen_.data());
    return screen_;
}

}  // namespace talvorn
