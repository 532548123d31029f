#pragma once

#include <cstdint>
#include <string>

#include "desktop/desktop_host.h"
#include "desktop/device_screen.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace talvorn {

// Maps an SDL key code to the virtual key the window procedure expects; 0
// for keys the instrument has no use for.
std::uint32_t virtualKeyForSdl(std::int32_t sdlKey);

// The emulated handheld screen in an SDL2 desktop window, scaled by a whole
// factor: mouse clicks land on the menu bar and dialog buttons, keys go to the
// main window (auto-repeat as such), closing the window is the exit command,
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
    bool open(std::int32_t scale, std::string& problem);

    std::int64_t nowMs() override;
    bool waitForEvent(std::int64_t untilMs, HostEvent& event) override;
    void messageBox(const char* text, const char* caption) override;
    void present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                 std::int32_t stride) override;
    void raise() override;

private:
    void render();

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool shown_ = false;
    bool videoStarted_ = false;
};

}  // namespace talvorn
