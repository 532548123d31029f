/*
 * Checks how SDL input becomes the program's own HostEvent, first key codes through
 * virtualKeyForSdl, then whole events through hostEventForSdl. Events are built by hand as plain
 * SDL_Event values, so nothing here opens a window or starts SDL. Each goes in with a ScreenFit,
 * which says where the device screen lies in the window, since clicks come out in device pixels. A
 * false result means the input yields no event.
 */
#include "sdl/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace talvorn {
namespace {

TEST(SdlKeys, MapToTheVirtualKeysOfTheWindowProcedure) {
    struct Case {
        std::int32_t sdl;
        std::uint32_t key;
    };
    // Letters change value, SDLK_a being 0x61 and 'A' 0x41, while digits keep theirs. A key
    // without a counterpart, such as F5, gives 0.
    const Case cases[] = {
        {SDLK_UP, 0x26},     {SDLK_DOWN, 0x28}, {SDLK_LEFT, 0x25}, {SDLK_RIGHT, 0x27}, {SDLK_RETURN, 0x0D},
        {SDLK_ESCAPE, 0x1B}, {SDLK_F1, 0x70},   {SDLK_a, 'A'},     {SDLK_z, 'Z'},      {SDLK_0, '0'},
        {SDLK_9, '9'},       {SDLK_F5, 0},      {SDLK_LSHIFT, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(virtualKeyForSdl(c.sdl), c.key) << c.sdl;
    }
}

SDL_Event mouseButton(std::uint32_t type, std::uint8_t button, std::int32_t x, std::int32_t y,
                      std::uint32_t which = 0) {
    SDL_Event input{};
    input.type = type;
    input.button.button = button;
    input.button.which = which;
    input.button.x = x;
    input.button.y = y;
    return input;
}

// Finger positions are fractions of the window, not pixels as for the mouse: 0 is the first pixel
// and 1 the last, hence the division by size less one below.
SDL_Event finger(std::uint32_t type, float x, float y, SDL_TouchID touch = 3) {
    SDL_Event input{};
    input.type = type;
    input.tfinger.touchId = touch;
    input.tfinger.fingerId = 1;
    input.tfinger.x = x;
    input.tfinger.y = y;
    return input;
}

// 1280 x 800 full screen: factor 2 from (400, 80); device pixel (20, 307) is on
// the Align button, window pixel (20, 307) in the left margin.
TEST(SdlInput, ClicksAndTapsLandOnTheDevicePixelUnderThem) {
    // Both fits lead to the same device pixel, so one pair of expected values serves every row:
    // (441 - 400) / 2 and 41 / 2 both give 20, (695 - 80) / 2 and 615 / 2 both give 307.
    const ScreenFit full = fitScreen(1280, 800, ScreenScaling::Whole, 0);
    const ScreenFit window = fitScreen(480, 640, ScreenScaling::Whole, 2);
    struct Case {
        const char* what;
        SDL_Event input;
        const ScreenFit& fit;
        bool click;
    };
    // SDL can report one contact as both finger and mouse; dropping the made-up twin keeps a tap
    // from clicking twice. The added half pixel in the fractions aims at a pixel's middle, so
    // float rounding cannot tip it into a neighbour.
    const Case cases[] = {
        {"left press", mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 441, 695), full, true},
        {"left press in a window of factor 2", mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 41, 615),
         window, true},
        {"left release", mouseButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 441, 695), full, false},
        {"right press", mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 441, 695), full, false},
        {"press in the margin", mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 20, 307), full, false},
        {"press made up from a touch",
         mouseButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 441, 695, SDL_TOUCH_MOUSEID), full, false},
        {"finger down", finger(SDL_FINGERDOWN, 441.5f / 1279, 695.5f / 799), full, true},
        {"finger down in a window of factor 2", finger(SDL_FINGERDOWN, 41.5f / 479, 615.5f / 639), window,
         true},
        {"finger up", finger(SDL_FINGERUP, 441.5f / 1279, 695.5f / 799), full, false},
        {"finger down in the margin", finger(SDL_FINGERDOWN, 20.5f / 1279, 307.5f / 799), full, false},
        {"touch made up from the mouse",
         finger(SDL_FINGERDOWN, 441.5f / 1279, 695.5f / 799, SDL_MOUSE_TOUCHID), full, false},
    };
    for (const Case& c : cases) {
        HostEvent event;
        event.x = -1;
        ASSERT_EQ(hostEventForSdl(c.input, c.fit, event), c.click) << c.what;
        if (c.click) {
            EXPECT_EQ(event.kind, HostEventKind::Click) << c.what;
            EXPECT_EQ(event.x, 20) << c.what;
            EXPECT_EQ(event.y, 307) << c.what;
        }
    }
}

TEST(SdlInput, KeysAndClosingAreAsTheWindowProcedureExpects) {
    const ScreenFit fit = fitScreen(800, 480, ScreenScaling::Whole, 0);
    HostEvent event;
    SDL_Event input{};
    input.type = SDL_KEYDOWN;
    input.key.keysym.sym = SDLK_UP;
    input.key.repeat = 1;
    ASSERT_TRUE(hostEventForSdl(input, fit, event));
    EXPECT_EQ(event.kind, HostEventKind::Key);
    EXPECT_EQ(event.key, 0x26u);
    EXPECT_TRUE(event.repeat);
    // Only the key code changes, so the refusal comes from F5 having no virtual key.
    input.key.keysym.sym = SDLK_F5;
    EXPECT_FALSE(hostEventForSdl(input, fit, event));
    input.type = SDL_KEYUP;
    input.key.keysym.sym = SDLK_UP;
    EXPECT_FALSE(hostEventForSdl(input, fit, event));

    // SDL_Event is a union, so the key fields are cleared before the same storage is used for
    // another type.
    input = SDL_Event{};
    input.type = SDL_QUIT;
    ASSERT_TRUE(hostEventForSdl(input, fit, event));
    EXPECT_EQ(event.kind, HostEventKind::Close);
    input.type = SDL_WINDOWEVENT;
    input.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_TRUE(hostEventForSdl(input, fit, event));
    EXPECT_EQ(event.kind, HostEventKind::Close);
    input.window.event = SDL_WINDOWEVENT_EXPOSED;
    EXPECT_FALSE(hostEventForSdl(input, fit, event));
}

}  // namespace
}  // namespace talvorn
