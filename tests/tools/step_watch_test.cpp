#include "step_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvorn {
namespace {

constexpr std::int64_t ms = 1000000;

// Pictures every 100 ms, 0.4 ms to draw, with the given pitch offsets.
StepWatch withPictures(const std::vector<std::int32_t>& pitches) {
    StepWatch watch;
    for (std::size_t i = 0; i < pitches.size(); ++i) {
        const std::int64_t start = static_cast<std::int64_t>(i) * 100 * ms;
        recordPicture(watch, {start, start + ms * 4 / 10, pitches[i]});
    }
    return watch;
}

TEST(StepWatch, FirstPictureAfterTheStepThatMovedTheHorizon) {
    // Step written at 250 ms: pictures at 300 ms (not yet decoded) and 400 ms.
    StepWatch watch = withPictures({0, 1, 0, 1, 10, 11});
    ASSERT_TRUE(watchStep(watch, 250 * ms));
    EXPECT_EQ(watch.baselinePx, 0);  // the picture shown at 200.4 ms
    PictureStamp shown;
    ASSERT_TRUE(findStepPicture(watch, shown));
    EXPECT_EQ(shown.startNs, 400 * ms);
    EXPECT_EQ(shown.shownNs - watch.stepNs, 150 * ms + ms * 4 / 10);
}

TEST(StepWatch, APictureBeingDrawnWhenTheStepLeftMayShowIt) {
    StepWatch watch = withPictures({0, 0, 0, 9});
    // Written while the 300 ms picture was drawing: the 200 ms one is the baseline.
    ASSERT_TRUE(watchStep(watch, 300 * ms + ms / 10));
    EXPECT_EQ(watch.baselinePx, 0);
    PictureStamp shown;
    ASSERT_TRUE(findStepPicture(watch, shown));
    EXPECT_EQ(shown.startNs, 300 * ms);
}

TEST(StepWatch, SmallMovementsAreNoStep) {
    StepWatch watch = withPictures({0, 0, 4, -4, 3});
    ASSERT_TRUE(watchStep(watch, 50 * ms));
    PictureStamp shown;
    EXPECT_FALSE(findStepPicture(watch, shown));
    // Either way counts: the step alternates its sense.
    recordPicture(watch, {500 * ms, 500 * ms + 1, -5});
    ASSERT_TRUE(findStepPicture(watch, shown));
    EXPECT_EQ(shown.pitchPx, -5);
}

TEST(StepWatch, NoBaselineNoWatch) {
    StepWatch empty;
    EXPECT_FALSE(watchStep(empty, 50 * ms));
    EXPECT_FALSE(empty.watching);
    PictureStamp shown;
    EXPECT_FALSE(findStepPicture(empty, shown));

    // Only the latest eight pictures are kept: a step older than all of them has none.
    StepWatch watch = withPictures({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_FALSE(watchStep(watch, 150 * ms));
    EXPECT_TRUE(watchStep(watch, 250 * ms));
}

TEST(StepWatch, PercentileIsNearestRank) {
    const double sorted[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(percentileOfSorted(sorted, 10, 50.0), 5.0);
    EXPECT_EQ(percentileOfSorted(sorted, 10, 95.0), 10.0);
    EXPECT_EQ(percentileOfSorted(sorted, 10, 1.0), 1.0);
    EXPECT_EQ(percentileOfSorted(sorted, 1, 50.0), 1.0);
    EXPECT_EQ(percentileOfSorted(sorted, 0, 50.0), 0.0);
}

}  // namespace
}  // namespace talvorn
