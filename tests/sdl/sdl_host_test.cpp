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
    const Case cases[] = {
        {SDLK_UP, 0x26},     {SDLK_DOWN, 0x28},   {SDLK_LEFT, 0x25}, {SDLK_RIGHT, 0x27},
        {SDLK_RETURN, 0x0D}, {SDLK_ESCAPE, 0x1B}, {SDLK_F1, 0x70},   {SDLK_a, 'A'},
        {SDLK_z, 'Z'},       {SDLK_0, '0'},       {SDLK_9, '9'},     {SDLK_F5, 0},
        {SDLK_LSHIFT, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(virtualKeyForSdl(c.sdl), c.key) << c.sdl;
    }
}

}  // namespace
}  // namespace talvorn
