#pragma once

#include <cstdint>

namespace talvorn {

// The emulated handheld screen, in its own pixels (the task bar's height is
// the window system's taskBarHeight).
inline constexpr std::int32_t deviceScreenWidth = 240;
inline constexpr std::int32_t deviceScreenHeight = 320;
inline constexpr std::int32_t deviceMenuBarHeight = 26;

// A rectangle on the device screen (left, top inclusive; right, bottom exclusive).
struct ScreenRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool contains(std::int32_t x, std::int32_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
};

}  // namespace talvorn
