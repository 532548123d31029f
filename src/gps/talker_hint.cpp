/*
 * Decides from two running counts whether only unread talkers are being heard. A change in
 * takenCount cancels the wait, and the first change in otherCount after that starts it.
 */
#include "gps/talker_hint.h"

namespace talvorn {

const char* const talkerHintText =
    "talvorn: the GPS sends its positions as $GN, $GL, $GA, $GB or $BD sentences, which are not read; "
    "--nmea-talkers any reads them\n";

bool talkerHintDue(TalkerHint& hint, std::uint32_t takenCount, std::uint32_t otherCount,
                   std::chrono::steady_clock::time_point now) {
    if (hint.said) {
        return false;
    }
    if (!hint.started) {
        hint.started = true;
        hint.takenSeen = takenCount;
        hint.otherSeen = otherCount;
    }
    // Tested for a difference, not for growth, so a wrapped count is still a change.
    if (takenCount != hint.takenSeen) {
        hint.takenSeen = takenCount;
        hint.otherSeen = otherCount;
        hint.othersPending = false;
        return false;
    }
    if (otherCount != hint.otherSeen) {
        hint.otherSeen = otherCount;
        // Later sentences do not move the start: first seen at 3 s, the hint is due from 13 s on.
        if (!hint.othersPending) {
            hint.othersPending = true;
            hint.othersSince = now;
        }
    }
    if (hint.othersPending && now - hint.othersSince >= TalkerHint::quietFor) {
        hint.said = true;
        return true;
    }
    return false;
}

}  // namespace talvorn
