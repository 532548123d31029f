/*
 * Checks when the attitude warning sounds and how its cooldown spaces the repeats. The first tests
 * call attitudeAlert directly with chosen bank, pitch and slip values and a recording player; the
 * later ones run whole frames through DisplayHarness, to show which inputs a frame passes on and
 * when it leaves the alert out.
 */
#include "display/attitude_alert.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/attitude_indicator.h"
#include "display/truncation.h"
#include "display_harness.h"

namespace talvorn {
namespace {

using testing::DisplayHarness;
using testing::RecordingSoundPlayer;

TEST(AttitudeAlert, LimitsOfBankPitchAndSlip) {
    struct Case {
        double roll;
        std::int32_t pitchPx;
        std::int32_t slipPx;
        bool sounds;
    };
    // Bank must exceed 0.7 in size, so 0.7 itself is silent, while pitch and slip sound from 56
    // pixels up. Truncation goes toward zero: 55.9 becomes 55 and -55.9 becomes -55, both silent.
    const Case cases[] = {
        {0.0, 0, 0, false},
        {0.7, 0, 0, false},
        {-0.7, 0, 0, false},
        {0.7000001, 0, 0, true},
        {-0.7000001, 0, 0, true},
        {0.0, pitchOffsetPx(0.28), 0, true},     // P 56
        {0.0, pitchOffsetPx(0.2799), 0, false},  // P 55
        {0.0, -56, 0, true},
        {0.0, -55, 0, false},
        {0.0, 0, truncToInt32(55.9), false},
        {0.0, 0, truncToInt32(56.0), true},
        {0.0, 0, truncToInt32(-56.0), true},
        {0.0, 0, truncToInt32(-55.9), false},
    };
    for (const Case& c : cases) {
        FlightData data;
        RecordingSoundPlayer sound;
        attitudeAlert(data, sound, c.roll, c.pitchPx, c.slipPx);
        EXPECT_EQ(sound.played.size(), c.sounds ? 1u : 0u) << c.roll << " " << c.pitchPx << " " << c.slipPx;
        // Sounding sets the cooldown to 20; a quiet call leaves it at 0.
        EXPECT_EQ(data.display.alertCooldown, c.sounds ? 20 : 0);
        if (c.sounds) {
            EXPECT_EQ(sound.played[0], "\\My Documents\\attitude.wav");
        }
    }
}

TEST(AttitudeAlert, HeldConditionSoundsEveryTwentyFirstFrame) {
    FlightData data;
    RecordingSoundPlayer sound;
    std::vector<int> frames;
    for (int frame = 1; frame <= 64; ++frame) {
        const std::size_t before = sound.played.size();
        attitudeAlert(data, sound, 1.0, 0, 0);
        if (sound.played.size() != before) {
            frames.push_back(frame);
        }
    }
    // After frame 1 the cooldown takes frames 2 to 21 to run from 20 down to 0, so the next sound
    // is on frame 22.
    EXPECT_EQ(frames, (std::vector<int>{1, 22, 43, 64}));
}

TEST(AttitudeAlert, NegativeCooldownFromCorruptStoreEndsAtOnce) {
    FlightData data;
    RecordingSoundPlayer sound;
    // Counting down from the lowest value would overflow. The first call stays silent but clears
    // the cooldown, and the second sounds.
    data.display.alertCooldown = std::numeric_limits<std::int32_t>::min();
    attitudeAlert(data, sound, 1.0, 0, 0);
    EXPECT_TRUE(sound.played.empty());
    attitudeAlert(data, sound, 1.0, 0, 0);
    EXPECT_EQ(sound.played.size(), 1u);
}

TEST(AttitudeAlert, FrameUsesItsOwnAttitudeAndSlip) {
    DisplayHarness h;
    h.data.shell.alertSoundPresent = 1;
    store(h.data.attitude.pitchRad, 0.28);
    h.frame();
    EXPECT_EQ(h.sound.played.size(), 1u);

    DisplayHarness slip;
    slip.data.shell.alertSoundPresent = 1;
    store(slip.data.link.lateralAccelAvg, -70.0);  // slip samples of 56.0
    for (int frame = 1; frame <= 6; ++frame) {
        slip.frame();
        // A steady slip input takes effect gradually: the limit is first reached on the sixth
        // frame.
        EXPECT_EQ(slip.sound.played.size(), frame < 6 ? 0u : 1u) << "frame " << frame;
    }
}

TEST(AttitudeAlert, SilentWithoutTheSoundFile) {
    DisplayHarness h;
    store(h.data.attitude.rollRad, 1.0);
    h.data.display.alertCooldown = 5;
    for (int frame = 0; frame < 30; ++frame) {
        h.frame();
    }
    EXPECT_TRUE(h.sound.played.empty());
    // The bank is over the limit, so a running alert would have used up the 5 and sounded. An
    // unchanged value shows that the frame skips it altogether.
    EXPECT_EQ(h.data.display.alertCooldown, 5);
}

}  // namespace
}  // namespace talvorn
