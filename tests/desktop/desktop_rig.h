/*
 * Runs an EmulatedDesktop in virtual time. A test queues input on FakeHost, DesktopRig::run
 * fetches messages from the desktop and dispatches them, and Recorder::proc logs and answers those
 * for the main window. The test then reads the log, the host's counters or the composed screen.
 * DesktopRig's constructor does the start-up work and clears the log at its end, so a test sees
 * only what it caused itself.
 */
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "desktop/emulated_desktop.h"
#include "support/temp_folder.h"

// The emulated desktop's test rig: a host whose clock moves only when the
// desktop waits, procedures that record what reaches them, the instrument's
// menu and dialogs. Parts supplies the client images and the painter (fakes
// here, cairo in tests/desktop_cairo) and blit(window, colour), which fills
// the window's client area.
namespace talvorn::testing {

// The same number as the " Exit  " menu button below; the desktop's constructor receives it too,
// and Recorder::proc answers it by destroying the window.
inline constexpr std::uint32_t exitCommand = 40002;

// A clock that only moves when the desktop waits, and input at given times.
class FakeHost : public DesktopHost {
  public:
    std::int64_t nowMs() override { return now; }
    // A negative untilMs means no deadline. With untilMs 100, an event at 50 sets the clock to 50
    // and returns true; one at 150 stays queued, the clock goes to 100 and the result is false.
    bool waitForEvent(std::int64_t untilMs, HostEvent& event) override {
        ++waits;
        if (!events.empty() && (untilMs < 0 || events.front().first <= untilMs)) {
            // An event whose time has already passed is delivered now; the clock never runs
            // backwards.
            now = std::max(now, events.front().first);
            event = events.front().second;
            events.pop_front();
            return true;
        }
        // Without a deadline or any event the clock still gains a second, so time goes on for a
        // loop that keeps waiting.
        now = untilMs < 0 ? now + 1000 : std::max(now, untilMs);
        return false;
    }
    void messageBox(const char* text, const char* caption) override {
        boxes.push_back(std::string(caption) + ": " + text);
    }
    void present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                 std::int32_t stride) override {
        ++presents;
        // The stride counts pixels, and the size test keeps the sample at x 120, y 100 inside the
        // image. Smaller or null images still count as presents.
        if (pixels != nullptr && width > 120 && height > 100) {
            presentedAt120x100 = pixels[100 * static_cast<std::ptrdiff_t>(stride) + 120];
        }
        lastSize = {width, height};
        lastStride = stride;
    }
    void raise() override { ++raises; }

    // Add events in time order: nothing sorts them, and waitForEvent looks only at the front, so a
    // late one there holds back earlier ones behind it.
    void at(std::int64_t timeMs, HostEvent event) { events.emplace_back(timeMs, event); }
    void clickAt(std::int64_t timeMs, const ScreenRect& rect) {
        HostEvent event;
        event.kind = HostEventKind::Click;
        event.x = (rect.left + rect.right) / 2;
        event.y = (rect.top + rect.bottom) / 2;
        at(timeMs, event);
    }
    void keyAt(std::int64_t timeMs, std::uint32_t key, bool repeat) {
        HostEvent event;
        event.kind = HostEventKind::Key;
        event.key = key;
        event.repeat = repeat;
        at(timeMs, event);
    }

    std::int64_t now = 0;
    std::deque<std::pair<std::int64_t, HostEvent>> events;
    std::vector<std::string> boxes;
    int presents = 0;
    int raises = 0;
    int waits = 0;
    std::pair<std::int32_t, std::int32_t> lastSize{0, 0};
    std::int32_t lastStride = 0;
    std::uint32_t presentedAt120x100 = 0;
};

// The window procedure of these tests: records what reaches it.
struct Recorder {
    // Must be set before a message arrives that proc answers, because it is used without a null
    // check.
    EmulatedDesktop* desktop = nullptr;
    std::vector<Message> received;
    // Set to false to leave paint messages recorded but unanswered.
    bool validatePaint = true;

    static std::int32_t proc(void* context, Handle window, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t lParam) {
        auto* self = static_cast<Recorder*>(context);
        // Logged before any reaction, so messages the reaction causes come later in the list.
        self->received.push_back({window, message, wParam, lParam});
        if (message == messagePaint && self->validatePaint) {
            self->desktop->beginPaint(window);
            self->desktop->endPaint(window);
        }
        if (message == messageDestroy) {
            self->desktop->postQuitMessage(0);
        }
        // Exit takes two steps: this destroys the window, and the destroy message handled above
        // posts the quit.
        if (message == messageCommand && wParam == exitCommand) {
            self->desktop->destroyWindow(window);
        }
        return 0;
    }
    int count(std::uint32_t message) const {
        int n = 0;
        for (const Message& m : received) {
            n += m.message == message ? 1 : 0;
        }
        return n;
    }
};

// A dialog procedure that logs command ids. OK and Cancel close the dialog with their own id as
// the result; other commands leave it open. It returns 1 for messages it handled and 0 for the
// rest.
struct DialogRecorder {
    EmulatedDesktop* desktop = nullptr;
    std::vector<std::uint32_t> commands;
    std::uint32_t initFlags = initDialogDoneButton | initDialogSizeToScreen;
    static std::int32_t proc(void* context, Handle dialog, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t) {
        auto* self = static_cast<DialogRecorder*>(context);
        if (message == messageInitDialog) {
            self->desktop->initDialog(dialog, initDialogFlagsValid, self->initFlags);
            return 1;
        }
        if (message == messageCommand) {
            self->commands.push_back(wParam);
            if (wParam == dialogOk || wParam == dialogCancel) {
                self->desktop->endDialog(dialog, static_cast<std::int32_t>(wParam));
            }
            return 1;
        }
        return 0;
    }
};

// Must stay defined before buttons, which stores a pointer into this string.
inline const std::string spacer(22, ' ');
inline const MenuBarButton buttons[] = {
    {40009, "Align", false}, {64, spacer.c_str(), true}, {40002, " Exit  ", false}};
// The 3 must match the number of buttons, and 450 is the id the rig requests below.
inline const MenuBarTemplate menu{450, buttons, 3};

inline const DialogItem noticeItems[] = {{DialogItemKind::Text, 13, 14, 59, 32, "KEEP LEVEL", true, 0}};
inline const DialogTemplate notice{104, "Calibrating", "Tahoma", 10, false, false, 25, 40, 87,
                                   61,  noticeItems,   1};
inline const DialogItem aboutItems[] = {{DialogItemKind::Icon, 11, 17, 21, 20, "", false, 101}};
inline const DialogTemplate about{103, "About", "Tahoma", 8, true, true, 0, 0, 119, 68, aboutItems, 1};

// Parts is a base class so that its images and painter exist before the desktop and outlive it.
// Member order matters too: the desktop's initializer uses host and documents, and documents comes
// from the folder.
template <typename Parts>
struct DesktopRig : Parts {
    FakeHost host;
    TempFolder documentsFolder{"desktop"};
    std::string documents = documentsFolder.path;
    EmulatedDesktop desktop{host, Parts::images, Parts::painter, documents, nullptr, exitCommand};
    Recorder recorder;
    Handle main = 0;

    explicit DesktopRig(bool withMenu = true) {
        // Set before the window is created, since its messages go to this recorder.
        recorder.desktop = &desktop;
        WindowClass windowClass;
        windowClass.procedure = Recorder::proc;
        windowClass.context = &recorder;
        windowClass.className = "TALVORN";
        desktop.registerClass(windowClass);
        SipInfo sip;
        desktop.getSipInfo(sip);
        main = desktop.createWindow("TALVORN", "TALVORN", windowStyleVisible, 240, 268, 0);
        if (withMenu) {
            MenuBarRequest request;
            request.parent = main;
            request.menuBarId = 450;
            request.menu = &menu;
            desktop.createMenuBar(request);
        }
        // Updating before the log is cleared keeps start-up messages out of a test's counts.
        desktop.updateWindow(main);
        recorder.received.clear();
    }

    // Fetch and dispatch until the loop ends or `limit` messages went by.
    void run(int limit = 1000) {
        // The limit stops a test whose desktop never quits. It is tested first, so run(0) fetches
        // nothing.
        Message message;
        for (int i = 0; i < limit && desktop.getMessage(message); ++i) {
            desktop.dispatchMessage(message);
        }
    }

    void blit(Rgb colour) { Parts::blit(main, colour); }

    // Composes the screen anew on each call and does not check bounds, so x and y must lie on the
    // screen.
    std::uint32_t screenAt(std::int32_t x, std::int32_t y) {
        return desktop.composeScreen()[static_cast<std::size_t>(y * deviceScreenWidth + x)];
    }
};

// The top byte stays zero: rgb(0x12, 0x34, 0x56) gives 0x00123456.
inline std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
}

}  // namespace talvorn::testing
