/*
 * Compares two of the parser's running counters with the values kept from the tick before, so the
 * hint record carries all state between calls. A change in the taken count cancels a wait, and a
 * change in the other count starts one.
 */
#include "gps/talker_hint.h"

namespace talvorn {

const char* const talkerHintText =
    "talvorn: the GPS sends its positions as $GN, $GL, $GA or $GB sentences, which are not read; "
    "--nmea-talkers any reads them\n";

bool talkerHintDue(TalkerHint& hint, const NavState& nav, std::chrono::steady_clock::time_point now) {
    if (hint.said) {
        return false;
    }
    // The first tick just sets the baseline; sentences counted before it start no wait.
    if (!hint.started) {
        hint.started = true;
        hint.takenSeen = nav.nmeaTakenTalkerCount;
        hint.otherSeen = nav.nmeaOtherTalkerCount;
    }
    if (nav.nmeaTakenTalkerCount != hint.takenSeen) {
        hint.takenSeen = nav.nmeaTakenTalkerCount;
        hint.otherSeen = nav.nmeaOtherTalkerCount;
        hint.othersPending = false;
        return false;
    }
    if (nav.nmeaOtherTalkerCount != hint.otherSeen) {
        hint.otherSeen = nav.nmeaOtherTalkerCount;
        if (!hint.othersPending) {
            hint.othersPending = true;
            hint.othersSince = now;
        }
    }
    // Timed from the first other sentence, not the latest.
    if (hint.othersPending && now - hint.othersSince >= TalkerHint::quietFor) {
        hint.said = true;
        return true;
    }
    return false;
}

}  // namespace talvorn
