/*
 * Measures one status tick of the shell and one composition of the emulated screen, each with its
 * surroundings replaced by stubs that answer at once with fixed values. The tick runs against a
 * quiet window system, link and frame drawer; the composition runs the Cairo painter and the
 * desktop over a host without events. Each benchmark sets up its objects first, notes the
 * allocation count last, and reports the growth per iteration.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "alloc_counter.h"
#include "cairo/cairo_surface.h"
#include "common/flight_data.h"
#include "desktop/emulated_desktop.h"
#include "desktop_cairo/cairo_client_images.h"
#include "desktop_cairo/cairo_desktop_painter.h"
#include "platform/window_system.h"
#include "shell/main_window.h"
#include "shell/resources.h"
#include "shell/shell.h"

namespace talvorn {
namespace {

// A window system that does nothing: what is left is the status cycle itself.
class QuietWindowSystem final : public WindowSystem {
  public:
    Handle findWindow(const char*) override { return 0; }
    void setForegroundWindow(Handle) override {}
    void registerClass(const WindowClass&) override {}
    bool getSipInfo(SipInfo&) override { return true; }
    // Handles are fixed numbers: 1 for a window and 2 for a dialog, so the two stay apart and
    // differ from the 0 that findWindow gives.
    Handle createWindow(const char*, const char*, std::uint32_t, std::int32_t, std::int32_t,
                        Handle) override {
        return 1;
    }
    bool createMenuBar(const MenuBarRequest&) override { return true; }
    void showWindow(Handle, std::int32_t) override {}
    void updateWindow(Handle) override {}
    void invalidateWindow(Handle, bool) override {}
    void destroyWindow(Handle) override {}
    void fullScreen(Handle, std::uint32_t) override {}
    void beginPaint(Handle) override {}
    void endPaint(Handle) override {}
    void handleSettingChange(Handle, std::uint32_t, std::int32_t, const ShellActivationInfo&) override {}
    std::int32_t defWindowProc(Handle, std::uint32_t, std::uint32_t, std::int32_t) override { return 0; }
    std::int32_t messageBox(Handle, const char*, const char*) override { return 1; }
    void setTimer(Handle, std::uint32_t, std::uint32_t) override {}
    void killTimer(Handle, std::uint32_t) override {}
    bool getMessage(Message&) override { return false; }
    void translateMessage(const Message&) override {}
    std::int32_t dispatchMessage(const Message&) override { return 0; }
    void postQuitMessage(std::int32_t) override {}
    Handle createDialog(const DialogTemplate&, Handle, WindowProc, void*) override { return 2; }
    std::int32_t dialogBox(const DialogTemplate&, Handle, WindowProc, void*) override { return 1; }
    void endDialog(Handle, std::int32_t) override {}
    void initDialog(Handle, std::uint32_t, std::uint32_t) override {}
    Handle openFileForReading(const char*) override { return 0; }
    void closeFile(Handle) override {}
};

// Refuses every request, so no port or reader thread comes into the timing.
class QuietLink final : public LinkControl {
  public:
    bool stopLink() override { return false; }
    bool openPort() override { return false; }
    bool startReader() override { return false; }
};

// Empty drawing keeps the cost of a frame out of the tick.
class QuietFrames final : public FrameDrawer {
  public:
    void createDrawingObjects(Handle) override {}
    void drawFrame(Handle) override {}
};

// One running tick, frame drawing aside: the three reads, the draw call and
// the atomic subtraction.
void BM_RefreshTickRunning(benchmark::State& state) {
    auto data = std::make_unique<FlightData>();
    QuietWindowSystem windows;
    QuietLink link;
    QuietFrames frames;
    Shell shell{*data, windows, link, frames};
    // No window is created here; 1 is the handle QuietWindowSystem would have returned for one.
    data->shell.mainWindow = 1;
    const std::uint64_t before = newCallCount();
    for (auto _ : state) {
        // The tick counts this value down, so it is set again each time to keep every iteration in
        // the running state. The store is part of the measured time.
        store(data->shell.LinkWatchdog, 15);
        refreshTick(shell);
        benchmark::DoNotOptimize(data->shell.LinkWatchdog);
    }
    // The right side of an assignment is evaluated first, so the count is read before the
    // counter's name and map entry can allocate.
    state.counters["allocations per iteration"] =
        benchmark::Counter(static_cast<double>(newCallCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefreshTickRunning);

// The clock stands at 0 and no event arrives, so neither time nor input changes between
// compositions.
class IdleHost final : public DesktopHost {
  public:
    std::int64_t nowMs() override { return 0; }
    bool waitForEvent(std::int64_t, HostEvent&) override { return false; }
    void messageBox(const char*, const char*) override {}
    void present(const std::uint32_t*, std::int32_t, std::int32_t, std::int32_t) override {}
    void raise() override {}
};

// Serves as the procedure of both the window and the dialog, answering 0 to every message.
std::int32_t idleProc(void*, Handle, std::uint32_t, std::uint32_t, std::int32_t) { return 0; }

// The emulated screen as the loop shows it before each wait: client area,
// task bar, menu bar and the calibrating notice.
void BM_ComposeDeviceScreen(benchmark::State& state) {
    // Locals are destroyed in reverse order, so the desktop goes before the host, images and
    // painter it was given, and the images go before their surface.
    IdleHost host;
    CairoSurface surface;
    CairoClientImages clientImages(surface);
    CairoDesktopPainter painter;
    EmulatedDesktop desktop(host, clientImages, painter, "/nonexistent", nullptr, commandExit);
    WindowClass windowClass;
    windowClass.procedure = idleProc;
    windowClass.className = "TALVORN";
    // Registered under the same name that createWindow passes next, hence the order.
    desktop.registerClass(windowClass);
    const Handle window = desktop.createWindow("TALVORN", "TALVORN", windowStyleVisible, 240, 268, 0);
    MenuBarRequest request;
    request.parent = window;
    request.menu = &mainMenuBar();
    desktop.createMenuBar(request);
    desktop.createDialog(calibratingNoticeTemplate(), window, idleProc, nullptr);
    // Taken once the window, menu bar and notice exist, so building them is not counted.
    const std::uint64_t before = newCallCount();
    for (auto _ : state) {
        benchmark::DoNotOptimize(desktop.composeScreen().data());
    }
    state.counters["allocations per iteration"] =
        benchmark::Counter(static_cast<double>(newCallCount() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ComposeDeviceScreen);

}  // namespace
}  // namespace talvorn
