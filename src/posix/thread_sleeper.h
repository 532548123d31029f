#pragma once

#include <cstdint>

#include "platform/sleeper.h"

namespace talvorn {

// The calling thread really sleeps; zero or less returns at once.
class ThreadSleeper final : public Sleeper {
  public:
    void sleepMs(std::int32_t milliseconds) override;
};

}  // namespace talvorn
