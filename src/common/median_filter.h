#pragma once

#include <array>
#include <cstdint>

namespace talvorn {

// Window of a running median over the last 11 samples, kept as a chain of
// nodes sorted by value (largest first). Links are node indices so that the
// record is plain data: 0..10 are the window, then head and stopper.
struct MedianNode {
    std::int8_t link = -1;  // next smaller or equal node, or none (-1)
    std::uint32_t value = 0;
};

struct MedianFilter {
    static constexpr std::int8_t windowSize = 11;
    static constexpr std::int8_t headIndex = 11;
    static constexpr std::int8_t stopperIndex = 12;
    static constexpr std::int8_t none = -1;

    std::array<MedianNode, 13> nodes = initialNodes();
    std::int8_t cursor = 0;  // node that received the most recent sample

    static constexpr std::array<MedianNode, 13> initialNodes() {
        std::array<MedianNode, 13> chain{};
        chain[headIndex].link = stopperIndex;
        return chain;
    }
};

}  // namespace talvorn
