#pragma once

#include <cstdint>
#include <vector>

#include "desktop/device_screen.h"
#include "platform/window_system.h"

namespace talvorn {

struct ChromeMenuButton {
    const char* label = "";
    ScreenRect rect;
};

// One dialog item, placed: text is wrapped into textBox (the item's box
// clipped to the dialog's body); an icon fills box.
struct ChromeDialogItem {
    const DialogItem* item = nullptr;
    ScreenRect box;
    ScreenRect textBox;
};

struct ChromeDialog {
    const char* title = "";
    std::int32_t fontPoints = 0;
    ScreenRect frame;
    ScreenRect caption;
    bool okButton = false;
    ScreenRect okButtonRect;
    std::size_t firstItem = 0;  // into DesktopScene::items
    std::size_t itemCount = 0;
};

// Everything the desktop shows over the client area, laid out by the desktop,
// in painting order. The vectors are refilled for every screen and keep their
// room, so composing allocates nothing once the screen has been shown.
struct DesktopScene {
    bool taskBarShown = false;
    const char* title = nullptr;  // nullptr: no window to name in the task bar
    bool menuBarShown = false;
    std::vector<ChromeMenuButton> menuButtons;
    std::vector<ChromeDialog> dialogs;  // bottom first
    std::vector<ChromeDialogItem> items;
};

// Paints the desktop's chrome: task bar, menu bar, dialogs. The desktop's
// logic does the layout; the painter only measures and draws.
class DesktopPainter {
  public:
    virtual ~DesktopPainter() = default;
    // Advance width of a menu button's label in the menu bar's font, pixels;
    // negative when there is no font.
    virtual double menuLabelWidth(const char* label) = 0;
    // Paints the scene over screen (240 x 320, 0x00RRGGBB, stride 240), which
    // already holds the client area; the top byte of every pixel stays 0.
    virtual void paint(const DesktopScene& scene, std::uint32_t* screen) = 0;
};

}  // namespace talvorn
