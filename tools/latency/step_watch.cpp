/*
 * Keeps the latest picture stamps in a ring and searches them for the first one that shows a pitch
 * step. recordPicture feeds the ring. watchStep takes its baseline from a picture already in it,
 * so pictures must be recorded before the step is announced, and findStepPicture then looks for a
 * later picture far enough from that baseline. The percentile helper reads none of this state.
 */
#include "step_watch.h"

#include <cmath>
#include <cstdlib>

namespace talvorn {
namespace {

// Kept pictures oldest first: the i-th of them.
const PictureStamp& keptPicture(const StepWatch& watch, std::size_t i) {
    const std::size_t kept =
        watch.recorded < StepWatch::historySize ? watch.recorded : StepWatch::historySize;
    // With 11 recorded, kept is 8 and first is 3: i = 0 reads slot 3, the oldest, and i = 7 reads
    // slot 10 % 8 = 2, the newest.
    const std::size_t first = watch.recorded - kept;
    return watch.history[(first + i) % StepWatch::historySize];
}

std::size_t keptCount(const StepWatch& watch) {
    return watch.recorded < StepWatch::historySize ? watch.recorded : StepWatch::historySize;
}

}  // namespace

void recordPicture(StepWatch& watch, const PictureStamp& picture) {
    watch.history[watch.recorded % StepWatch::historySize] = picture;
    ++watch.recorded;
}

bool watchStep(StepWatch& watch, std::int64_t stepNs) {
    watch.watching = false;
    // Newest first, so the baseline is the last picture shown by stepNs. The test comes before the
    // decrement, which keeps the unsigned index from wrapping when nothing is kept.
    for (std::size_t i = keptCount(watch); i-- > 0;) {
        const PictureStamp& picture = keptPicture(watch, i);
        if (picture.shownNs <= stepNs) {
            watch.watching = true;
            watch.stepNs = stepNs;
            watch.baselinePx = picture.pitchPx;
            return true;
        }
    }
    return false;
}

bool findStepPicture(const StepWatch& watch, PictureStamp& picture) {
    if (!watch.watching) {
        return false;
    }
    for (std::size_t i = 0; i < keptCount(watch); ++i) {
        const PictureStamp& candidate = keptPicture(watch, i);
        const std::int64_t moved = static_cast<std::int64_t>(candidate.pitchPx) - watch.baselinePx;
        if (candidate.shownNs > watch.stepNs && std::llabs(moved) >= watch.thresholdPx) {
            picture = candidate;
            return true;
        }
    }
    return false;
}

double percentileOfSorted(const double* sorted, std::size_t count, double p) {
    if (count == 0) {
        return 0.0;
    }
    // For p = 50 and 5 values the rank is ceil(2.5) = 3, so index 2.
    double rank = std::ceil(p / 100.0 * static_cast<double>(count));
    if (rank < 1.0) {
        rank = 1.0;
    }
    const auto index = static_cast<std::size_t>(rank) - 1;
    return sorted[index < count ? index : count - 1];
}

}  // namespace talvorn
