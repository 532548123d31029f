#pragma once

#include <cstdint>

#include "platform/window_system.h"
#include "shell/shell.h"

namespace talvorn {

struct WindowSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The main window's size from the soft input panel information.
WindowSize mainWindowSize(const SipInfo& sip);

// Class, window (with its menu bar), drawing objects, repaint, show.
// False when no window could be created.
bool createMainWindow(Shell& shell, Handle appInstance, std::int32_t showCommand);

// Sets alertSoundPresent from whether the alert file opens for reading.
void probeAlertSound(Shell& shell);

// Until the quit message; returns its exit code.
std::int32_t runMessageLoop(WindowSystem& windows);

// The program's entry sequence: single instance, window, sound probe, link,
// timer, status values, then the message loop. Returns the exit code.
std::int32_t shellMain(Shell& shell, Handle appInstance, std::int32_t showCommand);

}  // namespace talvorn
