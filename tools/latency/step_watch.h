#pragma once

#include <array>
#include <cstdint>

namespace talvorn {

// One picture as the instrument showed it.
struct PictureStamp {
    std::int64_t startNs = 0;  // the frame procedure began
    std::int64_t shownNs = 0;  // its block copy to the window was done
    std::int32_t pitchPx = 0;  // the horizon's pitch offset in that picture
};

// Finds the first picture that shows a step of the attitude. The step is
// known by the time its frame's last byte left the simulator; the pitch the
// pictures showed before then is the baseline, and the first picture shown
// after it whose horizon lies thresholdPx or more away shows the step.
struct StepWatch {
    static constexpr std::size_t historySize = 8;
    std::array<PictureStamp, historySize> history{};
    std::size_t recorded = 0;  // pictures recorded so far; the latest ones are kept
    std::int32_t thresholdPx = 5;

    bool watching = false;
    std::int64_t stepNs = 0;
    std::int32_t baselinePx = 0;
};

void recordPicture(StepWatch& watch, const PictureStamp& picture);

// Starts watching a step. False (and not watching) when no kept picture was
// shown at or before stepNs, so no baseline is known.
bool watchStep(StepWatch& watch, std::int64_t stepNs);

// The earliest kept picture shown after the step that shows it.
bool findStepPicture(const StepWatch& watch, PictureStamp& picture);

// Nearest-rank percentile of sorted values (p in (0, 100]); 0 for none.
double percentileOfSorted(const double* sorted, std::size_t count, double p);

}  // namespace talvorn
