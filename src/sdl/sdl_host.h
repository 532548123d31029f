#pragma once

#include <cstdint>
#include <string>

#include "desktop/desktop_host.h"
#include "desktop/device_screen.h"
#include "sdl/screen_fit.h"

union SDL_Event;
struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace talvorn {

// Maps an SDL key code to the virtual key the window procedure expects; 0
// for keys the instrument has no use for.
std::uint32_t virtualKeyForSdl(std::int32_t sdlKey);

// What one SDL event means to the desktop, the screen placed in the window by
// `fit`. A left-button press, or a finger coming down, on the screen is a
// click at the device pixel under it (each finger clicks, as each press does);
// releases, the margin, and the mouse events SDL makes up from touches (the
// touch itself is taken) are nothing: false. Keys as virtualKeyForSdl; quitting
// or closing the window is Close.
bool hostEventForSdl(const SDL_Event& input, const ScreenFit& fit, HostEvent& event);

// How the window shows the screen.
struct SdlScreenRequest {
    bool fullScreen = false;  // a borderless window over the whole display
    ScreenScaling scaling = ScreenScaling::Whole;
    // In a window: its size, the screen times this (1 to 8). In full
    // screen: the most a whole factor may be; 0 for no limit.
    // WholeOrFit applies in full screen only.
    std::int32_t factor = 2;
};

// The emulated handheld screen in an SDL2 desktop window, or filling the
// display, enlarged as the request says and centred on black: mouse clicks
// and taps land on the menu bar and dialog buttons, keys go to the main
// window (auto-repeat as such), closing the window is the exit command,
// message boxes are SDL's modal boxes owned by the window.
class SdlHost final : public DesktopHost {
  public:
    SdlHost() = default;
    ~SdlHost() override;
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // The window stays hidden until the first screen is shown, so a second
    // start that only raises the first never flashes one. False with a
    // one-line reason when SDL cannot open a window here.
    bool open(const SdlScreenRequest& request, std::string& problem);

    std::int64_t nowMs() override;
    bool waitForEvent(std::int64_t untilMs, HostEvent& event) override;
    void messageBox(const char* text, const char* caption) override;
    void present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                 std::int32_t stride) override;
    void raise() override;

  private:
    void render();
    ScreenFit fitIn(std::int32_t width, std::int32_t height) const;

    SdlScreenRequest request_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool shown_ = false;
    bool smoothed_ = false;  // the texture's scale mode
    bool videoStarted_ = false;
};

}  // namespace talvorn
