/*
 * Drives a SensorConditioner with sensor words and checks what it leaves in FlightData. The usual
 * path is a Rig that resets the conditioner, 800 frames that calibrate gyro biases and tilt
 * offsets, and frame 801 as the first to give rates and refresh the watchdog. Frame counts
 * throughout rest on that boundary, so a new calibration length would move them. The last test
 * sends the same kind of words as bytes through SensorFrameDecoder. Many doubles are compared for
 * exact equality, so expected values must be built in the same order of operations as the real
 * ones.
 */
#include "link/sensor_conditioner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/frame_decoder.h"

namespace talvorn {
namespace {

// 122 tilt units times this factor make 1.0, the largest ratio asin accepts.
constexpr double perTiltUnit = 0.00819672131147541;
constexpr double halfPi = 1.5707963267948966;

// The six sensor words of one frame. Period 2000 with high times of 1000 is a
// 50 % duty cycle on both axes: level, no slip.
struct Words {
    std::uint16_t roll = 30000;
    std::uint16_t pitch = 31000;
    std::uint16_t yaw = 32000;
    std::uint16_t period = 2000;
    std::uint16_t longitudinal = 1000;
    std::uint16_t lateral = 1000;
};

// The conditioner writes into *data, so data must stay declared first: members are built in this
// order and destroyed in reverse.
struct Rig {
    std::unique_ptr<FlightData> data = std::make_unique<FlightData>();
    SensorConditioner conditioner{*data};
    int frames = 0;

    Rig() { conditioner.reset(); }

    // Passes the words in the order they have on the wire. No call marks the start or end of a
    // frame, so the conditioner has only this sequence to go by.
    void feed(const Words& w) {
        conditioner.onRollWord(w.roll);
        conditioner.onPitchWord(w.pitch);
        conditioner.onYawWord(w.yaw);
        conditioner.onPeriodWord(w.period);
        conditioner.onLongitudinalWord(w.longitudinal);
        conditioner.onLateralWord(w.lateral);
        ++frames;
    }

    void feed(const Words& w, int count) {
        for (int i = 0; i < count; ++i) {
            feed(w);
        }
    }

    std::int32_t watchdog() const { return load(data->shell.LinkWatchdog); }
};

Words gyros(std::uint16_t roll, std::uint16_t pitch, std::uint16_t yaw) {
    Words w;
    w.roll = roll;
    w.pitch = pitch;
    w.yaw = yaw;
    return w;
}

TEST(SensorConditionerTest, ConstantWordsCalibrateToExactBiases) {
    // 65525 is the highest word that can rise by 10 without wrapping, to 65535.
    for (std::uint16_t w : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{12345}, std::uint16_t{32768},
                            std::uint16_t{65525}}) {
        SCOPED_TRACE(w);
        Rig rig;
        rig.feed(gyros(w, w, w), 800);
        const auto up = static_cast<std::uint16_t>(w + 10);

        // Frame 801: rates against the exact bias w, then each bias moves +0.002.
        rig.feed(gyros(up, up, up));
        // Roll and yaw are bias minus word, pitch is word minus bias, so the same rise of 10 gives
        // -10, 10 and -10.
        EXPECT_EQ(rig.data->link.rollRate, -10.0);
        EXPECT_EQ(rig.data->link.pitchRate, 10.0);
        EXPECT_EQ(rig.data->link.yawRate, -10.0);

        // It takes a second frame to see the bias move, because rates are taken before the update.
        // For w = 12345 the bias is now 12345.002 and the word 12355, so roll is about -9.998.
        rig.feed(gyros(up, up, up));
        const double tracked = static_cast<double>(w) + 0.002;
        EXPECT_EQ(rig.data->link.rollRate, tracked - up);
        EXPECT_EQ(rig.data->link.pitchRate, up - tracked);
        EXPECT_EQ(rig.data->link.yawRate, tracked - up);
    }
}

TEST(SensorConditionerTest, BiasTracksTowardRawAndHoldsWhenEqual) {
    struct Case {
        std::string name;
        std::uint16_t frame801;
        double biasAfter;
    };
    const Case cases[] = {
        {"RawAboveRaises", 20010, 20000.0 + 0.002},
        {"RawBelowLowers", 19990, 20000.0 - 0.002},
        {"RawEqualLeaves", 20000, 20000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.feed(gyros(20000, 20000, 20000), 800);
        rig.feed(gyros(c.frame801, c.frame801, c.frame801));
        // A probe word of 20100 shows the bias left by frame 801.
        rig.feed(gyros(20100, 20100, 20100));
        // A bias of 20000.002 gives roll -99.998 and pitch 99.998. The probe's own bias step comes
        // too late to show.
        EXPECT_EQ(rig.data->link.rollRate, c.biasAfter - 20100.0);
        EXPECT_EQ(rig.data->link.pitchRate, 20100.0 - c.biasAfter);
        EXPECT_EQ(rig.data->link.yawRate, c.biasAfter - 20100.0);
    }
}

TEST(SensorConditionerTest, NoRatesDuringCalibration) {
    Rig rig;
    for (int frame = 1; frame <= 800; ++frame) {
        // Odd frames carry 60000 and even ones 100, 400 of each. A bias taken from the last word
        // or a short window would miss their mean.
        const auto word = static_cast<std::uint16_t>(frame % 2 == 0 ? 100 : 60000);
        rig.feed(gyros(word, word, word));
        ASSERT_EQ(rig.data->link.rollRate, 0.0) << frame;
        ASSERT_EQ(rig.data->link.pitchRate, 0.0) << frame;
        ASSERT_EQ(rig.data->link.yawRate, 0.0) << frame;
    }
    // The bias is 30050, the mean of 100 and 60000.
    rig.feed(gyros(30060, 30060, 30060));
    EXPECT_EQ(rig.data->link.rollRate, -10.0);
    EXPECT_EQ(rig.data->link.pitchRate, 10.0);
    EXPECT_EQ(rig.data->link.yawRate, -10.0);
}

TEST(SensorConditionerTest, WatchdogRefreshedOnlyAfterCalibrationAndNeverWhenNegative) {
    struct Case {
        std::int32_t start;
        std::int32_t after801;
    };
    // Starts of zero and above end at 15. Negative ones must survive frame 801 and the 50 frames
    // after it.
    const Case cases[] = {{0, 15}, {3, 15}, {15, 15}, {-1, -1}, {-2, -2}, {-7, -7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        Rig rig;
        store(rig.data->shell.LinkWatchdog, c.start);
        for (int frame = 1; frame <= 800; ++frame) {
            rig.feed(Words{});
            ASSERT_EQ(rig.watchdog(), c.start) << frame;
        }
        rig.feed(Words{});
        EXPECT_EQ(rig.watchdog(), c.after801);
        rig.feed(Words{}, 50);
        EXPECT_EQ(rig.watchdog(), c.after801);
    }
}

TEST(SensorConditionerTest, TiltsFromDutyCycle) {
    // First frame of fresh filters, so every filter returns the word itself;
    // offsets are 0.0 during calibration.
    struct Case {
        std::string name;
        std::uint16_t period, longitudinal, lateral;
        double pitchTilt, rollTilt;
    };
    // With period 2000, a lateral word of 1100 is a duty of 0.55, and (0.5 - 0.55) * 1000 gives
    // -50 units. The longitudinal axis has the opposite sign, so 1100 gives +50 there. Zero words
    // taken as 1 make a duty of 1, which is +500 and -500 units before the limit.
    const Case cases[] = {
        {"HalfDutyIsLevel", 2000, 1000, 1000, 0.0, 0.0},
        {"LateralRiseMakesRollNegative", 2000, 1000, 1100, 0.0, std::asin(-50.0 * perTiltUnit)},
        {"LongitudinalRiseMakesPitchPositive", 2000, 1100, 1000, std::asin(50.0 * perTiltUnit), 0.0},
        {"ExactlyOneTwentyTwoIsQuarterTurn", 2000, 1244, 756, halfPi, halfPi},
        {"MinusOneTwentyTwo", 2000, 756, 1244, -halfPi, -halfPi},
        // Beyond 122 units the ratio is held at +-1: +-pi/2, past the +-1.1 gate.
        {"BeyondRangeHeldAtQuarterTurn", 2000, 1900, 100, halfPi, halfPi},
        {"BeyondRangeNegative", 2000, 100, 1900, -halfPi, -halfPi},
        {"ZeroWordsCountAsOne", 0, 0, 0, halfPi, -halfPi},
        {"FullScaleWords", 1, 65535, 65535, halfPi, -halfPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        Words w;
        w.period = c.period;
        w.longitudinal = c.longitudinal;
        w.lateral = c.lateral;
        rig.feed(w);
        EXPECT_EQ(rig.data->link.pitchTilt, c.pitchTilt);
        EXPECT_EQ(rig.data->link.rollTilt, c.rollTilt);
    }
}

TEST(SensorConditionerTest, PitchTrimAddsToLongitudinal) {
    Rig rig;
    // Stored after the Rig is built, because reset() zeroes the trim. The trim is in tilt units:
    // level gives 0, plus 5 makes asin(5 / 122).
    store(rig.data->shell.pitchTrim, 5.0);
    rig.feed(Words{});
    EXPECT_EQ(rig.data->link.pitchTilt, std::asin(5.0 * perTiltUnit));
    EXPECT_NEAR(rig.data->link.pitchTilt, 0.041, 0.0005);
    EXPECT_EQ(rig.data->link.rollTilt, 0.0);
}

TEST(SensorConditionerTest, OffsetsFromCalibrationMakeTiltsRelative) {
    Rig rig;
    Words tilted;
    tilted.longitudinal = 1020;  // lon +10
    tilted.lateral = 1050;       // lat -25
    // Up to frame 800 the offsets are zero, so the tilts show the raw 10 and -25 units. From frame
    // 801 the calibrated offsets are subtracted and the same words read as level.
    rig.feed(tilted, 800);
    EXPECT_EQ(rig.data->link.pitchTilt, std::asin(10.0 * perTiltUnit));
    EXPECT_EQ(rig.data->link.rollTilt, std::asin(-25.0 * perTiltUnit));
    rig.feed(tilted);
    EXPECT_EQ(rig.data->link.pitchTilt, 0.0);
    EXPECT_EQ(rig.data->link.rollTilt, 0.0);
}

TEST(SensorConditionerTest, OutOfRangeTiltWithTrimChangeKeepsAttitudeFinite) {
    Rig rig;
    rig.feed(Words{}, 850);
    Words saturated;
    saturated.longitudinal = 0;
    saturated.lateral = 65535;
    for (int frame = 1; frame <= 40; ++frame) {
        // The trim realignment copies pitchTilt into pitchRad past the gate.
        store(rig.data->shell.pitchTrimChanged, 1);
        rig.feed(saturated);
        if (frame >= 6) {  // the filters' windows have turned over
            ASSERT_EQ(rig.data->link.pitchTilt, -halfPi);
            ASSERT_EQ(rig.data->link.rollTilt, -halfPi);
        }
        // A NaN or infinity could carry over from one frame to the next, so each frame is checked.
        // Forty frames also take in two rounds of 20-frame averages.
        for (double v : {load(rig.data->attitude.pitchRad), load(rig.data->attitude.rollRad),
                         load(rig.data->attitude.headingRad), load(rig.data->link.rollRateAvg),
                         load(rig.data->link.yawRateAvg), load(rig.data->link.lateralAccelAvg)}) {
            ASSERT_TRUE(std::isfinite(v)) << frame;
        }
    }
}

TEST(SensorConditionerTest, FirstAveragesAtFrame820WithoutCalibrationLaterals) {
    Rig rig;
    store(rig.data->link.rollRateAvg, 7.5);
    store(rig.data->link.yawRateAvg, -7.5);
    store(rig.data->link.lateralAccelAvg, 3.25);

    Words calibration = gyros(20000, 20000, 20000);
    calibration.lateral = 1050;  // lat -25 while calibrating, the offset afterwards
    rig.feed(calibration, 800);

    // Roll sits 10 above its bias and yaw 10 below, so their rates have opposite signs, while
    // pitch stays at zero.
    Words running = gyros(20010, 20000, 19990);
    running.lateral = 1000;  // lat +25 once the filter window has turned over
    for (int frame = 801; frame <= 819; ++frame) {
        rig.feed(running);
        ASSERT_EQ(load(rig.data->link.rollRateAvg), 7.5) << frame;
        ASSERT_EQ(load(rig.data->link.yawRateAvg), -7.5) << frame;
        ASSERT_EQ(load(rig.data->link.lateralAccelAvg), 3.25) << frame;
    }
    // Frame 820 completes the first block of 20. Roll averages -10 + 0.002 * 9.5 = -9.981, and
    // lateral (5 * 0 + 15 * 25) / 20 = 18.75.
    rig.feed(running);
    // Roll: -10, -9.998, ... -9.962 as the bias climbs; yaw the mirror image.
    EXPECT_NEAR(load(rig.data->link.rollRateAvg), -9.981, 1e-9);
    EXPECT_NEAR(load(rig.data->link.yawRateAvg), 9.981, 1e-9);
    // Five frames of lat 0 (old window median), fifteen of 25; a calibration
    // lateral of -25 anywhere in the sum would show.
    EXPECT_NEAR(load(rig.data->link.lateralAccelAvg), 18.75, 1e-9);

    // Averages are renewed once per 20 frames, not as a sliding window: 19 more frames leave 18.75
    // in place, and the twentieth completes a block made only of 25s.
    rig.feed(running, 19);
    EXPECT_NEAR(load(rig.data->link.lateralAccelAvg), 18.75, 1e-9);
    rig.feed(running);
    EXPECT_NEAR(load(rig.data->link.lateralAccelAvg), 25.0, 1e-9);
}

TEST(SensorConditionerTest, CalibrationFramesCountWhileWatchdogIsNonZero) {
    Rig rig;
    // With the watchdog at 0, as in the previous test, calibration frames stay out of the
    // averages. A value of -1 lets them in, although it is never refreshed.
    store(rig.data->shell.LinkWatchdog, -1);
    Words w;
    w.lateral = 1050;
    rig.feed(w, 19);
    EXPECT_EQ(load(rig.data->link.lateralAccelAvg), 0.0);
    rig.feed(w);
    EXPECT_NEAR(load(rig.data->link.lateralAccelAvg), -25.0, 1e-9);
    EXPECT_EQ(load(rig.data->link.rollRateAvg), 0.0);
}

TEST(SensorConditionerTest, AttitudeResetRequestedThroughCalibration) {
    Rig rig;
    EXPECT_EQ(rig.data->link.attitudeResetPending, 1);
    store(rig.data->shell.LinkWatchdog, 5);  // counted, so the estimator clears it
    for (int frame = 1; frame <= 800; ++frame) {
        // Cleared each time so that the check below sees this frame's roll word raise the request,
        // not a flag left from the frame before.
        rig.data->link.attitudeResetPending = 0;
        rig.conditioner.onRollWord(30000);
        ASSERT_EQ(rig.data->link.attitudeResetPending, 1) << frame;
        rig.conditioner.onPitchWord(30000);
        rig.conditioner.onYawWord(30000);
        rig.conditioner.onPeriodWord(2000);
        rig.conditioner.onLongitudinalWord(1000);
        rig.conditioner.onLateralWord(1000);
    }
    rig.data->link.attitudeResetPending = 0;
    rig.feed(Words{});
    EXPECT_EQ(rig.data->link.attitudeResetPending, 0);
}

TEST(SensorConditionerTest, ResetStartsOverButKeepsAveragesAndFilters) {
    Rig rig;
    Words before = gyros(20000, 20000, 20000);
    rig.feed(before, 800);
    before.lateral = 1100;  // lat -50 against the calibrated zero
    rig.feed(before, 100);
    store(rig.data->shell.pitchTrim, 12.0);
    store(rig.data->shell.pitchTrimChanged, 1);
    store(rig.data->display.gpsTrackRad, 1.5);
    store(rig.data->link.moduleBattery, 201);
    const double lateralAvg = load(rig.data->link.lateralAccelAvg);
    const double rollAvg = load(rig.data->link.rollRateAvg);
    // A zero average would pass the later comparison even if reset() had cleared it.
    ASSERT_NE(lateralAvg, 0.0);

    rig.conditioner.reset();
    FlightData& d = *rig.data;
    EXPECT_EQ(d.link.attitudeResetPending, 1);
    for (double v : {d.link.rollRate, d.link.pitchRate, d.link.yawRate, d.link.pitchTilt, d.link.rollTilt,
                     load(d.shell.pitchTrim), load(d.display.gpsTrackRad), load(d.attitude.pitchRad),
                     load(d.attitude.rollRad), load(d.attitude.headingRad)}) {
        EXPECT_EQ(v, 0.0);
    }
    EXPECT_EQ(load(d.shell.pitchTrimChanged), 0);
    EXPECT_EQ(d.attitude.attQ0, 1.0);
    EXPECT_EQ(d.attitude.attInitialised, -1);
    EXPECT_EQ(load(d.link.lateralAccelAvg), lateralAvg);
    EXPECT_EQ(load(d.link.rollRateAvg), rollAvg);
    EXPECT_EQ(load(d.link.moduleBattery), 201);

    // Calibrating again from scratch: no rates for 800 frames, a new bias.
    store(d.shell.LinkWatchdog, 0);
    Words after = gyros(40000, 40000, 40000);
    after.lateral = 1000;
    rig.feed(after);
    // The lateral filter still holds the old window: its median is 1100.
    EXPECT_EQ(d.link.rollTilt, std::asin(-50.0 * perTiltUnit));
    rig.feed(after, 799);
    EXPECT_EQ(d.link.rollRate, 0.0);
    EXPECT_EQ(rig.watchdog(), 0);
    rig.feed(gyros(40010, 40010, 40010));
    EXPECT_EQ(d.link.rollRate, -10.0);
    EXPECT_EQ(rig.watchdog(), 15);
}

TEST(SensorConditionerTest, LateralWordBeforeAnyPeriodStaysFinite) {
    Rig rig;
    // No period word has arrived since reset(), so the duty rests on the conditioner's starting
    // period. Dividing by a zero period would give an infinity or NaN.
    rig.conditioner.onLongitudinalWord(1000);
    rig.conditioner.onLateralWord(1000);
    EXPECT_TRUE(std::isfinite(rig.data->link.pitchTilt));
    EXPECT_TRUE(std::isfinite(rig.data->link.rollTilt));
}

TEST(SensorConditionerTest, DecodedFramesReachTheConditioner) {
    auto data = std::make_unique<FlightData>();
    SensorConditioner conditioner(*data);
    conditioner.reset();
    SensorFrameDecoder decoder{conditioner, *data};
    // Builds 26 bytes: two leading bytes, six words with the low byte first, four bytes that
    // include the battery level 0xC8 (200), and eight empty GPS slots of 0xFF. The word 30000 is
    // 0x7530 and goes out as 0x30, 0x75.
    const auto frameBytes = [](std::uint16_t roll) {
        const std::uint16_t words[] = {roll, 31000, 32000, 2000, 1000, 1100};
        std::vector<std::uint8_t> bytes{0x01, 0x00};
        for (std::uint16_t w : words) {
            bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(w >> 8));
        }
        bytes.insert(bytes.end(), {0x00, 0x00, 0xC8, 0x00});
        bytes.insert(bytes.end(), 8, 0xFF);
        return bytes;
    };
    for (int frame = 0; frame < 800; ++frame) {
        for (std::uint8_t b : frameBytes(30000)) {
            feedByte(decoder, b);
        }
    }
    // Frame 801 has roll 7 above its bias of 30000. The lateral word never changes, so its -50
    // units have become the offset and the tilt is zero.
    for (std::uint8_t b : frameBytes(30007)) {
        feedByte(decoder, b);
    }
    EXPECT_EQ(data->link.rollRate, -7.0);
    EXPECT_EQ(data->link.rollTilt, 0.0);  // the calibrated zero
    EXPECT_EQ(load(data->shell.LinkWatchdog), 15);
    EXPECT_EQ(load(data->link.moduleBattery), 200);
}

}  // namespace
}  // namespace talvorn
