#pragma once

#include <cstdint>

#include "platform/drawing_surface.h"
#include "platform/handle.h"

namespace talvorn {

// Window messages, with the numbers the window procedure is written against.
inline constexpr std::uint32_t messageCreate = 1;
inline constexpr std::uint32_t messageDestroy = 2;
inline constexpr std::uint32_t messagePaint = 15;
inline constexpr std::uint32_t messageSettingChange = 26;
inline constexpr std::uint32_t messageHelp = 83;
inline constexpr std::uint32_t messageKeyDown = 256;
inline constexpr std::uint32_t messageCommand = 273;
inline constexpr std::uint32_t messageTimer = 275;
inline constexpr std::uint32_t messageInitDialog = 272;

// Virtual key codes delivered with a key-down message.
inline constexpr std::uint32_t keyReturn = 0x0D;
inline constexpr std::uint32_t keyEscape = 0x1B;
inline constexpr std::uint32_t keySpace = 0x20;
inline constexpr std::uint32_t keyLeft = 0x25;
inline constexpr std::uint32_t keyUp = 0x26;
inline constexpr std::uint32_t keyRight = 0x27;
inline constexpr std::uint32_t keyDown = 0x28;

// Key data word of a key-down message: repeat count in bits 0-15, scan code in
// bits 16-23, previous key state (auto-repeat) in bit 30.
inline constexpr std::int32_t keyDataFirstPress = 1;
inline constexpr std::int32_t keyDataAutoRepeat = 0x40000001;

// Dialog results and the commands a dialog's own buttons send.
inline constexpr std::uint32_t dialogOk = 1;
inline constexpr std::uint32_t dialogCancel = 2;

// Window styles and show commands used by the shell.
inline constexpr std::uint32_t classStyleRedrawOnResize = 3;
inline constexpr std::uint32_t windowStyleBorder = 0x00800000;
inline constexpr std::uint32_t windowStyleVisible = 0x10000000;
inline constexpr std::int32_t showNormal = 1;

// Full-screen flags: hide the task bar, the input-panel button, the start icon.
inline constexpr std::uint32_t fullScreenHideTaskBar = 2;
inline constexpr std::uint32_t fullScreenHideSipButton = 8;
inline constexpr std::uint32_t fullScreenHideStartIcon = 32;

// Height of the task bar across the top of the screen, in screen pixels.
inline constexpr std::int32_t taskBarHeight = 26;

// Dialog initialisation: mask bit 0 says the flags are valid.
inline constexpr std::uint32_t initDialogFlagsValid = 1;
inline constexpr std::uint32_t initDialogDoneButton = 1;
inline constexpr std::uint32_t initDialogSizeToScreen = 2;
inline constexpr std::uint32_t initDialogSipDown = 8;

// Soft input panel flags: bit 0 set while the panel is shown.
inline constexpr std::uint32_t sipShown = 1;

// A window or dialog procedure: context, window, message, wParam, lParam.
using WindowProc = std::int32_t (*)(void* context, Handle window, std::uint32_t message, std::uint32_t wParam,
                                    std::int32_t lParam);

struct WindowClass {
    std::uint32_t style = 0;
    WindowProc procedure = nullptr;
    void* context = nullptr;
    Handle instance = 0;
    std::int32_t iconId = 0;
    const char* className = "";  // the background is the stock white brush
};

struct SipInfo {
    std::uint32_t flags = 0;
    Rect visibleDesktop{};
};

struct MenuBarButton {
    std::uint32_t command = 0;
    const char* label = "";
    bool fixedWidth = false;  // a plain button as wide as its label; others size to the label
};

struct MenuBarTemplate {
    std::int32_t resourceId = 0;
    const MenuBarButton* buttons = nullptr;
    std::int32_t count = 0;
};

// The record a menu bar is created from: the shell fills every field.
struct MenuBarRequest {
    std::uint32_t size = 32;
    Handle parent = 0;
    std::uint32_t flags = 0;
    std::int32_t menuBarId = 0;
    Handle resourceInstance = 0;
    std::int32_t bitmapId = 0;
    std::int32_t bitmapImages = 0;
    const MenuBarTemplate* menu = nullptr;
};

enum class DialogItemKind : std::int32_t { Icon, Text };

// Positions and sizes in dialog units.
struct DialogItem {
    DialogItemKind kind = DialogItemKind::Text;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const char* text = "";
    bool centred = false;
    std::int32_t iconId = 0;
};

struct DialogTemplate {
    std::int32_t resourceId = 0;
    const char* title = "";
    const char* fontFace = "";
    std::int32_t fontPoints = 0;
    bool systemMenu = false;
    bool captionOkButton = false;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    const DialogItem* items = nullptr;
    std::int32_t itemCount = 0;
};

struct Message {
    Handle window = 0;
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::int32_t lParam = 0;
};

// The shell's activation record for a settings change: 12 bytes, all zero.
struct ShellActivationInfo {
    std::uint32_t size = 0;
    std::uint32_t lastFocusWindow = 0;
    std::uint32_t flags = 0;
};
static_assert(sizeof(ShellActivationInfo) == 12);

// Everything the shell asks of the window manager and the handheld's shell.
// One implementation draws an emulated handheld screen in a desktop window,
// another runs the same program off screen; tests use a recording fake.
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // Single instance: a top-level window of that class in any process, or 0.
    virtual Handle findWindow(const char* className) = 0;
    virtual void setForegroundWindow(Handle window) = 0;

    virtual void registerClass(const WindowClass& windowClass) = 0;
    virtual bool getSipInfo(SipInfo& info) = 0;
    // Sends the creation message to the class procedure before it returns; 0 on failure.
    virtual Handle createWindow(const char* className, const char* title, std::uint32_t style,
                                std::int32_t width, std::int32_t height, Handle instance) = 0;
    virtual bool createMenuBar(const MenuBarRequest& request) = 0;
    virtual void showWindow(Handle window, std::int32_t showCommand) = 0;
    virtual void updateWindow(Handle window) = 0;
    // The whole client area, erased to the class background on the next update when asked.
    virtual void invalidateWindow(Handle window, bool erase) = 0;
    // Destroying the main window sends it the destroy message.
    virtual void destroyWindow(Handle window) = 0;
    virtual void fullScreen(Handle window, std::uint32_t flags) = 0;
    virtual void beginPaint(Handle window) = 0;
    virtual void endPaint(Handle window) = 0;
    virtual void handleSettingChange(Handle window, std::uint32_t wParam, std::int32_t lParam,
                                     const ShellActivationInfo& info) = 0;
    virtual std::int32_t defWindowProc(Handle window, std::uint32_t message, std::uint32_t wParam,
                                       std::int32_t lParam) = 0;

    // Modal box with an OK button; returns when the user has closed it.
    virtual std::int32_t messageBox(Handle owner, const char* text, const char* caption) = 0;

    // Periodic timer of a window; setting an existing identifier replaces it.
    virtual void setTimer(Handle window, std::uint32_t id, std::uint32_t periodMs) = 0;
    virtual void killTimer(Handle window, std::uint32_t id) = 0;

    // False once the quit message is fetched; its exit code is then in wParam.
    virtual bool getMessage(Message& message) = 0;
    virtual void translateMessage(const Message& message) = 0;
    virtual std::int32_t dispatchMessage(const Message& message) = 0;
    virtual void postQuitMessage(std::int32_t exitCode) = 0;

    // Modeless dialog: the procedure gets the initialisation message before this returns.
    virtual Handle createDialog(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                                void* context) = 0;
    // Modal dialog: runs until the procedure ends it; other messages are dispatched meanwhile.
    virtual std::int32_t dialogBox(const DialogTemplate& dialog, Handle owner, WindowProc procedure,
                                   void* context) = 0;
    virtual void endDialog(Handle dialog, std::int32_t result) = 0;
    virtual void initDialog(Handle dialog, std::uint32_t mask, std::uint32_t flags) = 0;

    // Files named as on the handheld ("\My Documents\..."); only success matters.
    virtual Handle openFileForReading(const char* path) = 0;
    virtual void closeFile(Handle file) = 0;
};

}  // namespace talvorn
