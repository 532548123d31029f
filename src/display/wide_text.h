#pragma once

#include <array>
#include <cstddef>

namespace talvorn {

// Screen text: formatted narrow, drawn wide. Both buffers are fixed so a frame
// allocates nothing; the longest text of the picture is the 29-character
// course deviation scale, longer results (corrupt GPS numbers) are cut.
inline constexpr std::size_t screenTextCapacity = 64;

struct WideText {
    std::array<char16_t, screenTextCapacity> units{};
};

// Copies at most limit bytes (stopping at a zero byte) as code units of the
// same value; screen texts are plain ASCII.
inline const char16_t* toWide(const char* narrow, WideText& wide,
                              std::size_t limit = screenTextCapacity - 1) {
    std::size_t i = 0;
    for (; i < limit && i + 1 < wide.units.size() && narrow[i] != '\0'; ++i) {
        wide.units[i] = static_cast<char16_t>(static_cast<unsigned char>(narrow[i]));
    }
    wide.units[i] = u'\0';
    return wide.units.data();
}

}  // namespace talvorn
