#pragma once

#include <cstdint>

namespace talvorn {

// Gives up the processor for a while; behind an interface so that tests run
// the wake-up burst and the reader loop without real waiting.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(std::int32_t milliseconds) = 0;
};

}  // namespace talvorn
