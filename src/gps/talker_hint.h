#pragma once

#include <chrono>
#include <cstdint>

#include "common/flight_data.h"

namespace talvorn {

// Watches the parser's talker counts: when for 10 s only sentences from
// talkers it does not read (GN, GL, GA, GB) have come, the hint is due, once
// for the run. User-interface thread; reads four integers a tick.
struct TalkerHint {
    static constexpr std::chrono::seconds quietFor{10};

    bool started = false;
    bool said = false;
    bool othersPending = false;  // other talkers seen since the last taken one
    std::uint32_t takenSeen = 0;
    std::uint32_t otherSeen = 0;
    std::chrono::steady_clock::time_point othersSince{};
};

// True exactly once: on the tick that completes 10 s of other talkers only.
bool talkerHintDue(TalkerHint& hint, const NavState& nav, std::chrono::steady_clock::time_point now);

extern const char* const talkerHintText;

}  // namespace talvorn
