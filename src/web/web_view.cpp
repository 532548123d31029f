/*
 * Hands drawn frames to the publisher when the program has no tick observer of its own, by putting
 * forwarding wrappers around the frame drawer and the window system. The two share one flag in the
 * view: the drawer sets it after a draw, and the window system clears it once a refresh tick has
 * been dispatched and handed over. A draw that finds the flag still set hands over the earlier
 * picture first. The wrappers hold references to the wrapped objects and to the view, which must
 * outlive their use.
 */
#include "web/web_view.h"

#include "shell/resources.h"

namespace talvorn {

class WebView::Frames final : public FrameDrawer {
  public:
    Frames(WebView& view, FrameDrawer& inner) : view_(view), inner_(inner) {}
    void createDrawingObjects(Handle window) override { inner_.createDrawingObjects(window); }
    void drawFrame(Handle window) override {
        // A frame drawn inside a modal box's own message loop never comes
        // back through the tick below: hand the one before over now.
        if (view_.drewSinceTick_) {
            // With two frames in a row inside a box, the first finds the flag clear and sets it,
            // and the second hands the first over before drawing.
            view_.afterTick(std::chrono::steady_clock::now());
        }
        inner_.drawFrame(window);
        view_.drewSinceTick_ = true;
    }

  private:
    WebView& view_;
    FrameDrawer& inner_;
};

class WebView::Windows final : public WindowSystem {
  public:
    Windows(WebView& view, WindowSystem& inner) : view_(view), inner_(inner) {}

    // The store is read once the whole tick is handled: a fault the tick
    // found shows in the link watchdog only after the frame.
    std::int32_t dispatchMessage(const Message& message) override {
        // Drawing caused by the tick happens inside this call, so the flag and the picture are
        // settled only after it returns.
        const std::int32_t result = inner_.dispatchMessage(message);
        // Other timers and messages publish nothing. A refresh tick reaches afterTick() even when
        // it drew no frame.
        if (message.message == messageTimer && message.wParam == refreshTimerId) {
            view_.afterTick(std::chrono::steady_clock::now());
            // Cleared only after the handover; left set, it would make the next draw hand the same
            // picture over again.
            view_.drewSinceTick_ = false;
        }
        return result;
    }

    Handle findWindow(const char* className) override { return inner_.findWindow(className); }
    void setForegroundWindow(Handle window) override { inner_.setForegroundWindow(window); }
    void registerClass(const WindowClass& windowClass) override { inner_.registerClass(windowClass); }
    bool getSipInfo(SipInfo& info) override { return inner_.getSipInfo(info); }
    Handle createWindow(const char* className, const char* title, std::uint32_t style, std::int32_t width,
                        std::int32_t height, Handle instance) override {
        return inner_.createWindow(className, title, style, width, height, instance);
    }
    bool createMenuBar(const MenuBarRequest& request) override { return inner_.createMenuBar(request); }
    void showWindow(Handle window, std::int32_t showCommand) override { inner_.showWindow(window, showCommand); }
    void updateWindow(Handle window) override { inner_.updateWindow(window); }
    void invalidateWindow(Handle window, bool erase) override { inner_.invalidateWindow(window, erase); }
    void destroyWindow(Handle window) override { inner_.destroyWindow(window); }
    void fullScreen(Handle window, std::uint32_t flags) override { inner_.fullScreen(window, flags); }
    void beginPaint(Handle window) override { inner_.beginPaint(window); }
    void endPaint(Handle window) override { inner_.endPaint(window); }
    void handleSettingChange(Handle window, std::uint32_t wParam, std::int32_t lParam,
                             const ShellActivationInfo& info) override {
        inner_.handleSettingChange(window, wParam, lParam, info);
    }
    std::int32_t defWindowProc(Handle window, std::uint32_t message, std::uint32_t wParam,
                               std::int32_t lParam) override {
        return inner_.defWindowProc(window, message, wParam, lParam);
    }
    std::int32_t messageBox(Handle owner, const char* text, const char* caption) override {
        return inner_.messageBox(owner, text, caption);
    }
    void setTimer(Handle window, std::uint32_t id, std::uint32_t periodMs) override {
        inner_.setTimer(window, id, periodMs);
    }
    void killTimer(Handle window, std::uint32_t id) override { inner_.killTimer(window, id); }
    bool getMessage(Message& message) override { return inner_.getMessage(message); }
    void translateMessage(const Message& message) override { inner_.translateMessage(message); }
    void postQuitMessage(std::int32_t exitCode) override { inner_.postQuitMessage(exitCode); }
    Handle createDialog(const DialogTemplate& dialog, Handle owner, WindowProc procedure, void* context) override {
        return inner_.createDialog(dialog, owner, procedure, context);
    }
    std::int32_t dialogBox(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                           void* context) override {
        return inner_.dialogBox(dialog, owner, procedure, context);
    }
    void endDialog(Handle dialog, std::int32_t result) override { inner_.endDialog(dialog, result); }
    void initDialog(Handle dialog, std::uint32_t mask, std::uint32_t flags) override {
        inner_.initDialog(dialog, mask, flags);
    }
    Handle openFileForReading(const char* path) override { return inner_.openFileForReading(path); }
    void closeFile(Handle file) override { inner_.closeFile(file); }

  private:
    WebView& view_;
    WindowSystem& inner_;
};

// publisher_ is declared before server_, so it exists when the server takes its reference and is
// destroyed after it. The flight data is held by reference and must outlive the view.
WebView::WebView(const FlightData& data, const WebOptions& options, DrawingSurface& screen)
    : data_(data), publisher_(screen), server_(publisher_, options) {}

// Joins the server thread before any member goes; a stop() made earlier does no harm.
WebView::~WebView() { server_.stop(); }

// The view owns the wrapper. A second call destroys the first one and leaves a reference returned
// earlier dangling. Without windows() nothing clears the flag, and each picture is handed over
// only at the next draw.
FrameDrawer& WebView::frames(FrameDrawer& display) {
    frames_ = std::make_unique<Frames>(*this, display);
    return *frames_;
}

// Replaces an earlier wrapper as frames() does. Without frames() the flag stays clear: refresh
// ticks still hand over, but frames drawn in a modal box are missed.
WindowSystem& WebView::windows(WindowSystem& windows) {
    windows_ = std::make_unique<Windows>(*this, windows);
    return *windows_;
}

}  // namespace talvorn
