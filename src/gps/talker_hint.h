#pragma once

#include <chrono>
#include <cstdint>

namespace talvorn {

// Watches the counts of used sentences (GGA, RMC, RMB, BOD) from talkers that
// are read and from those that are not (GN, GL, GA, GB, BD): when for 10 s
// only the latter have come, the hint is due, once for the run.
// User-interface thread; compares four integers a tick.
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
// Both counts only ever count up and may wrap.
bool talkerHintDue(TalkerHint& hint, std::uint32_t takenCount, std::uint32_t otherCount,
                   std::chrono::steady_clock::time_point now);

extern const char* const talkerHintText;

}  // namespace talvorn
