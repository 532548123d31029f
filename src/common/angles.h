#pragma once

#include <numbers>

namespace talvorn {

// A whole turn. Doubling is exact, so this is the very double the literal
// 6.283185307179586 gives.
inline constexpr double twoPi = 2.0 * std::numbers::pi;
static_assert(twoPi == 6.283185307179586);

}  // namespace talvorn
