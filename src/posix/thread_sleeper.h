#pragma once

#include <cstdint>

#include "platform/sleeper.h"

namespace talvorn {

// The calling thread really sleeps; zero or less returns at once.
class ThreadSleeper final : public Sleeper {
  public:
    void sleepMs(std::int32_t milliseconds) override;
};

// Pauses up to `longestMs` are real; longer ones return at once. The reader's
// own short pauses keep their rhythm while the module's wake-up burst, whose
// pauses are long, is skipped: for the tools and tests that measure what
// comes after it.
class ShortPauseSleeper final : public Sleeper {
  public:
    explicit ShortPauseSleeper(std::int32_t longestMs) : longestMs_(longestMs) {}
    void sleepMs(std::int32_t milliseconds) override {
        if (milliseconds <= longestMs_) {
            real_.sleepMs(milliseconds);
        }
    }

  private:
    std::int32_t longestMs_;
    ThreadSleeper real_;
};

}  // namespace talvorn
