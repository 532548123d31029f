#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "desktop/client_images.h"
#include "desktop/desktop_host.h"
#include "desktop/desktop_painter.h"
#include "desktop/device_screen.h"
#include "platform/window_system.h"
#include "posix/instance_lock.h"

namespace talvorn {

// Handle the single-instance check gives for a window of another process.
inline constexpr Handle otherInstanceWindow = 0x7FFF0001;

// The window manager and shell of the handheld, emulated on one 240 x 320
// screen: the task bar with the title until full-screen mode hides it, the
// main window below it (its client pixels live in the drawing surface, where
// the frame's block copy lands), the menu bar at the bottom, and the dialogs
// over the client area. The desktop lays them out; the painter draws them.
// Timers are kept against the host's clock and come out of getMessage as
// timer messages; input from the host becomes commands, keys and dialog
// buttons. One thread, the user-interface thread.
class EmulatedDesktop final : public WindowSystem {
  public:
    // documentsDir stands for "\My Documents"; lock may be null (no
    // single-instance check); closing the desktop window sends closeCommand
    // to the main window.
    EmulatedDesktop(DesktopHost& host, ClientImages& images, DesktopPainter& painter,
                    std::string documentsDir, InstanceLock* lock, std::uint32_t closeCommand);
    ~EmulatedDesktop() override;
    EmulatedDesktop(const EmulatedDesktop&) = delete;
    EmulatedDesktop& operator=(const EmulatedDesktop&) = delete;

    Handle findWindow(const char* className) override;
    void setForegroundWindow(Handle window) override;
    void registerClass(const WindowClass& windowClass) override;
    bool getSipInfo(SipInfo& info) override;
    Handle createWindow(const char* className, const char* title, std::uint32_t style, std::int32_t width,
                        std::int32_t height, Handle instance) override;
    bool createMenuBar(const MenuBarRequest& request) override;
    void showWindow(Handle window, std::int32_t showCommand) override;
    void updateWindow(Handle window) override;
    void invalidateWindow(Handle window, bool erase) override;
    void destroyWindow(Handle window) override;
    void fullScreen(Handle window, std::uint32_t flags) override;
    void beginPaint(Handle window) override;
    void endPaint(Handle window) override;
    void handleSettingChange(Handle window, std::uint32_t wParam, std::int32_t lParam,
                             const ShellActivationInfo& info) override;
    std::int32_t defWindowProc(Handle window, std::uint32_t message, std::uint32_t wParam,
                               std::int32_t lParam) override;
    std::int32_t messageBox(Handle owner, const char* text, const char* caption) override;
    void setTimer(Handle window, std::uint32_t id, std::uint32_t periodMs) override;
    void killTimer(Handle window, std::uint32_t id) override;
    bool getMessage(Message& message) override;
    void translateMessage(const Message& message) override;
    std::int32_t dispatchMessage(const Message& message) override;
    void postQuitMessage(std::int32_t exitCode) override;
    Handle createDialog(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                        void* context) override;
    std::int32_t dialogBox(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                           void* context) override;
    void endDialog(Handle dialog, std::int32_t result) override;
    void initDialog(Handle dialog, std::uint32_t mask, std::uint32_t flags) override;
    Handle openFileForReading(const char* path) override;
    void closeFile(Handle file) override;

    // Inspection, for the hosts and tests.
    Handle mainWindow() const { return main_.handle; }
    bool taskBarShown() const { return !fullScreen_; }
    bool menuBarShown() const { return !menuButtons_.empty(); }
    std::int32_t menuButtonCount() const { return static_cast<std::int32_t>(menuButtons_.size()); }
    ScreenRect menuButtonRect(std::int32_t index) const;
    ScreenRect clientRect() const;
    // The dialog's whole frame (caption included); empty when there is none.
    ScreenRect dialogRect(Handle dialog) const;
    ScreenRect dialogOkButtonRect(Handle dialog) const;
    std::vector<Handle> openDialogs() const;
    bool timerRunning(std::uint32_t id) const { return timers_.count(id) != 0; }
    std::int32_t openFileCount() const { return static_cast<std::int32_t>(files_.size()); }
    // Composes the screen now and returns it (0x00RRGGBB, 240 x 320, stride 240).
    const std::vector<std::uint32_t>& composeScreen();
    // What composeScreen last gave the painter.
    const DesktopScene& scene() const { return scene_; }

  private:
    struct MainWindow {
        Handle handle = 0;
        std::string title;
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool visible = false;
        bool destroyed = false;
        bool invalid = false;
        bool erasePending = false;
    };
    struct Dialog {
        Handle handle = 0;
        const DialogTemplate* dialog = nullptr;
        WindowProc procedure = nullptr;
        void* context = nullptr;
        bool modal = false;
        bool visible = true;
        bool ended = false;
        bool sizedToScreen = false;
        bool okButton = false;
        std::int32_t result = 0;
    };
    struct Timer {
        std::uint32_t periodMs = 0;
        std::int64_t dueMs = 0;
    };
    struct MenuButton {
        std::uint32_t command = 0;
        std::string label;
        ScreenRect rect;
    };

    Dialog* findDialog(Handle handle);
    const Dialog* findDialog(Handle handle) const;
    Dialog* activeModal();
    bool isMain(Handle window) const { return window != 0 && window == main_.handle && !main_.destroyed; }
    void eraseClient();
    void paintMain();
    void post(Handle window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam);
    void takeInput(const HostEvent& event);
    void present();
    void layoutMenuBar();
    void layoutScene();

    DesktopHost& host_;
    ClientImages& images_;
    DesktopPainter& painter_;
    std::string documentsDir_;
    InstanceLock* lock_;
    std::uint32_t closeCommand_;

    WindowClass class_{};
    std::string className_;
    bool classRegistered_ = false;
    MainWindow main_;
    bool fullScreen_ = false;
    std::vector<MenuButton> menuButtons_;
    std::vector<Dialog> dialogs_;
    Handle nextHandle_ = 1;
    std::map<std::uint32_t, Timer> timers_;
    std::deque<Message> posted_;
    bool quitPosted_ = false;
    std::int32_t quitCode_ = 0;
    std::set<int> files_;
    std::vector<std::uint32_t> screen_;  // never resized: the painter draws into it
    DesktopScene scene_;
};

}  // namespace talvorn
