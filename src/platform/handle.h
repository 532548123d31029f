#pragma once

#include <cstdint>

namespace talvorn {

// Opaque platform handle (window, drawing context, pen, font ...); 0 is none.
using Handle = std::uintptr_t;

}  // namespace talvorn
