#include "desktop/emulated_desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <deque>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cairo/cairo_surface.h"

namespace talvorn {
namespace {

constexpr std::uint32_t exitCommand = 40002;

// A clock that only moves when the desktop waits, and input at given times.
class FakeHost : public DesktopHost {
public:
    std::int64_t nowMs() override { return now; }
    bool waitForEvent(std::int64_t untilMs, HostEvent& event) override {
        ++waits;
        if (!events.empty() && (untilMs < 0 || events.front().first <= untilMs)) {
            now = std::max(now, events.front().first);
            event = events.front().second;
            events.pop_front();
            return true;
        }
        now = untilMs < 0 ? now + 1000 : std::max(now, untilMs);
        return false;
    }
    void messageBox(const char* text, const char* caption) override {
        boxes.push_back(std::string(caption) + ": " + text);
    }
    void present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t stride) override {
        ++presents;
        if (pixels != nullptr && width > 120 && height > 100) {
            presentedAt120x100 = pixels[100 * static_cast<std::ptrdiff_t>(stride) + 120];
        }
        lastSize = {width, height};
        lastStride = stride;
    }
    void raise() override { ++raises; }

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
    EmulatedDesktop* desktop = nullptr;
    std::vector<Message> received;
    bool validatePaint = true;

    static std::int32_t proc(void* context, Handle window, std::uint32_t message, std::uint32_t wParam,
                             std::int32_t lParam) {
        auto* self = static_cast<Recorder*>(context);
        self->received.push_back({window, message, wParam, lParam});
        if (message == messagePaint && self->validatePaint) {
            self->desktop->beginPaint(window);
            self->desktop->endPaint(window);
        }
        if (message == messageDestroy) {
            self->desktop->postQuitMessage(0);
        }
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

const std::string spacer(22, ' ');
const MenuBarButton buttons[] = {{40009, "Align", false}, {64, spacer.c_str(), true}, {40002, " Exit  ", false}};
const MenuBarTemplate menu{450, buttons, 3};

const DialogItem noticeItems[] = {{DialogItemKind::Text, 13, 14, 59, 32, "KEEP LEVEL", true, 0}};
const DialogTemplate notice{104, "Calibrating", "Tahoma", 10, false, false, 25, 40, 87, 61, noticeItems, 1};
const DialogItem aboutItems[] = {{DialogItemKind::Icon, 11, 17, 21, 20, "", false, 101}};
const DialogTemplate about{103, "About", "Tahoma", 8, true, true, 0, 0, 119, 68, aboutItems, 1};

std::string makeTempDir() {
    char pattern[] = "/tmp/talvorn-desktop-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir != nullptr ? dir : "";
}

void removeTempDir(const std::string& dir) {
    if (!dir.empty()) {
        std::filesystem::remove_all(dir);
    }
}

struct Rig {
    FakeHost host;
    CairoSurface surface;
    std::string documents = makeTempDir();
    EmulatedDesktop desktop{host, surface, documents, nullptr, exitCommand};
    Recorder recorder;
    Handle main = 0;

    explicit Rig(bool withMenu = true) {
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
        desktop.updateWindow(main);
        recorder.received.clear();
    }
    ~Rig() { removeTempDir(documents); }

    // Fetch and dispatch until the loop ends or `limit` messages went by.
    void run(int limit = 1000) {
        Message message;
        for (int i = 0; i < limit && desktop.getMessage(message); ++i) {
            desktop.dispatchMessage(message);
        }
    }

    // Fill the client area with one colour through the frame's own path: a back
    // buffer drawn and block-copied to the window.
    void blit(Rgb colour) {
        const Handle dc = surface.getDC(main);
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

    std::uint32_t screenAt(std::int32_t x, std::int32_t y) {
        return desktop.composeScreen()[static_cast<std::size_t>(y * deviceScreenWidth + x)];
    }
};

std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(g) << 8) | b;
}

TEST(EmulatedDesktop, VisibleDesktopIsTheScreenBelowTheTaskBar) {
    Rig rig;
    SipInfo sip;
    sip.flags = 99;
    EXPECT_TRUE(rig.desktop.getSipInfo(sip));
    EXPECT_EQ(sip.flags, 0u);
    EXPECT_EQ(sip.visibleDesktop.left, 0);
    EXPECT_EQ(sip.visibleDesktop.top, 26);
    EXPECT_EQ(sip.visibleDesktop.right, 240);
    EXPECT_EQ(sip.visibleDesktop.bottom, 320);
    const ScreenRect client = rig.desktop.clientRect();
    EXPECT_EQ(client.top, 26);
    EXPECT_EQ(client.bottom, 294);
    EXPECT_EQ(client.right, 240);
}

TEST(EmulatedDesktop, CreationSendsTheCreateMessageToTheClassProcedure) {
    FakeHost host;
    CairoSurface surface;
    EmulatedDesktop desktop{host, surface, "/nonexistent", nullptr, exitCommand};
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
        ASSERT_TRUE(rig.desktop.getMessage(message));
        EXPECT_EQ(message.message, messageTimer);
        EXPECT_EQ(message.window, rig.main);
        EXPECT_EQ(message.wParam, 1u);
        times.push_back(rig.host.now);
    }
    EXPECT_EQ(times, (std::vector<std::int64_t>{100, 200, 300, 400, 500}));

    // Setting the same identifier again replaces the timer.
    rig.desktop.setTimer(rig.main, 1, 250);
    ASSERT_TRUE(rig.desktop.getMessage(message));
    EXPECT_EQ(rig.host.now, 750);

    rig.desktop.killTimer(rig.main, 1);
    EXPECT_FALSE(rig.desktop.timerRunning(1));
    rig.host.at(5000, HostEvent{});  // a close, long after
    ASSERT_TRUE(rig.desktop.getMessage(message));
    EXPECT_EQ(message.message, messageCommand);
    EXPECT_EQ(message.wParam, exitCommand);
    EXPECT_EQ(rig.host.now, 5000);
}

TEST(EmulatedDesktop, MissedTicksAreNotMadeUp) {
    Rig rig;
    rig.desktop.setTimer(rig.main, 1, 100);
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
    rig.run();
    std::vector<std::uint32_t> commands;
    for (const Message& m : rig.recorder.received) {
        if (m.message == messageCommand) {
            commands.push_back(m.wParam);
        }
    }
    EXPECT_EQ(commands, (std::vector<std::uint32_t>{40009, 64, 40002}));
    EXPECT_EQ(rig.recorder.count(messageDestroy), 1);
}

TEST(EmulatedDesktop, KeysCarryTheRepeatRuleAndF1IsTheHelpRequest) {
    Rig rig;
    rig.host.keyAt(10, keyUp, false);
    rig.host.keyAt(20, keyUp, true);
    rig.host.keyAt(30, keyDown, true);
    rig.host.keyAt(40, keyF1, false);
    rig.host.at(50, HostEvent{});
    rig.run();
    const std::vector<Message>& got = rig.recorder.received;
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0].message, messageKeyDown);
    EXPECT_EQ(got[0].wParam, keyUp);
    EXPECT_EQ(got[0].lParam, 1);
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
    const std::int32_t result = rig.desktop.dialogBox(about, rig.main, DialogRecorder::proc, &dialog);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog.commands, (std::vector<std::uint32_t>{dialogOk}));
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
    EXPECT_EQ(rig.desktop.dialogBox(about, rig.main, DialogRecorder::proc, &dialog), 2);
}

TEST(EmulatedDesktop, ClosingDuringAModalDialogEndsItAndTheLoop) {
    Rig rig;
    DialogRecorder dialog;
    dialog.desktop = &rig.desktop;
    rig.host.at(10, HostEvent{});
    rig.desktop.dialogBox(about, rig.main, DialogRecorder::proc, &dialog);
    Message message;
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
    EXPECT_EQ(rig.host.presentedAt120x100, rgb(255, 255, 255));

    rig.blit({0, 0, 255});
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
    rig.desktop.defWindowProc(message.window, message.message, 0, 0);
    EXPECT_EQ(rig.screenAt(120, 100), rgb(255, 255, 255));
}

TEST(EmulatedDesktop, FullScreenHidesTheTaskBar) {
    Rig rig;
    const std::uint32_t bar = rig.screenAt(120, 24);
    EXPECT_NE(bar, 0u);
    EXPECT_TRUE(rig.desktop.taskBarShown());
    rig.desktop.fullScreen(rig.main, 42);
    EXPECT_FALSE(rig.desktop.taskBarShown());
    EXPECT_EQ(rig.screenAt(120, 24), 0u);
    EXPECT_EQ(rig.screenAt(120, 2), 0u);
}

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
    EXPECT_EQ(frame.left, 25 * 7 / 4);
    EXPECT_EQ(frame.top, 26 + 40 * 2);
    EXPECT_EQ(rig.screenAt(frame.left + 3, frame.bottom - 3), rgb(255, 255, 255));  // its white body
    EXPECT_EQ(rig.screenAt(10, 280), rgb(128, 0, 0));                                // the window beside it
    rig.desktop.destroyWindow(dialog);
    EXPECT_TRUE(rig.desktop.openDialogs().empty());
    EXPECT_EQ(rig.screenAt(frame.left + 3, frame.bottom - 3), rgb(128, 0, 0));
}

TEST(EmulatedDesktop, MessageBoxGoesToTheHostWithTheScreenShownFirst) {
    Rig rig;
    const int before = rig.host.presents;
    EXPECT_EQ(rig.desktop.messageBox(rig.main, "CHECK MODULE & COMM CABLE", "COMM ERROR"), 1);
    EXPECT_EQ(rig.host.boxes, (std::vector<std::string>{"COMM ERROR: CHECK MODULE & COMM CABLE"}));
    EXPECT_EQ(rig.host.presents, before + 1);
    EXPECT_EQ(rig.host.lastSize, (std::pair<std::int32_t, std::int32_t>{240, 320}));
}

TEST(EmulatedDesktop, SoundFileProbeOpensOnlyARegularFileUnderMyDocuments) {
    Rig rig;
    const char* path = "\\My Documents\\attitude.wav";
    EXPECT_EQ(rig.desktop.openFileForReading(path), 0u);
    ASSERT_EQ(mkdir((rig.documents + "/attitude.wav").c_str(), 0700), 0);
    EXPECT_EQ(rig.desktop.openFileForReading(path), 0u);  // a folder is not the sound
    rmdir((rig.documents + "/attitude.wav").c_str());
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
    const std::string dir = makeTempDir();
    InstanceLock firstLock = instanceLockIn(dir, "talvorn");
    InstanceLock secondLock = instanceLockIn(dir, "talvorn");
    FakeHost firstHost;
    FakeHost secondHost;
    CairoSurface surface;
    EmulatedDesktop first{firstHost, surface, dir, &firstLock, exitCommand};
    EmulatedDesktop second{secondHost, surface, dir, &secondLock, exitCommand};
    EXPECT_EQ(first.findWindow("TALVORN"), 0u);
    const Handle running = second.findWindow("TALVORN");
    EXPECT_EQ(running, otherInstanceWindow);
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
    releaseInstanceLock(firstLock);
    releaseInstanceLock(secondLock);
    removeTempDir(dir);
}

}  // namespace
}  // namespace talvorn
