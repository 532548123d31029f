/*
 * Checks how simulated rates become sixteen-bit words and the 26-byte frame, and how the seed sets
 * the sensor biases.
 */
#include "sim/sensor_model.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvorn {
namespace {

TEST(SensorModel, WordsRoundAndStayWithinSixteenBits) {
    struct Case {
        double counts;
        std::uint16_t word;
    };
    // Converting NaN or an out-of-range double to an integer is undefined in C++, so toWord has to
    // catch them first: NaN gives 0, the others the nearer end.
    const Case cases[] = {
        {32768.0, 32768}, {1.5, 2},         {2.49, 2},      {-0.4, 0}, {-1e9, 0},         {65534.6, 65535},
        {65535.0, 65535}, {70000.0, 65535}, {1e300, 65535}, {NAN, 0},  {INFINITY, 65535}, {-INFINITY, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toWord(c.counts), c.word) << c.counts;
    }
}

TEST(SensorModel, RateScaleIsRadiansPerFrameOverTheCount) {
    // 1 rad/s at 100 Hz is 0.01 rad in a frame, about 3448 counts.
    EXPECT_DOUBLE_EQ(rateCounts(1.0, 100), 0.01 / 2.9e-6);
    EXPECT_DOUBLE_EQ(rateCounts(-0.5, 443), -0.5 / 443.0 / 2.9e-6);
}

TEST(SensorModel, FrameLayoutLowByteFirst) {
    SensorWords words;
    words.roll = 0x1234;
    words.pitch = 0x0001;
    words.yaw = 0xFF00;
    words.period = 2000;
    words.longitudinal = 1000;
    words.lateral = 0xABCD;
    SimFrame frame{};
    encodeFrame(words, 200, {'$', 'G', 'P', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, frame);
    // In order: 0x01 0x00, the six words, two zeros, the battery byte at index 16, a zero, and the
    // eight GPS bytes from index 18. The period 2000 is 0x07D0, so it goes out as D0 07.
    const SimFrame expected = {0x01, 0x00, 0x34, 0x12, 0x01, 0x00, 0x00, 0xFF, 0xD0, 0x07, 0xE8, 0x03, 0xCD,
                               0xAB, 0x00, 0x00, 200,  0x00, '$',  'G',  'P',  0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(frame, expected);
}

TEST(SensorModel, BiasesSitNearTheMiddleAndDependOnTheSeed) {
    SensorModel one;
    SensorModel other;
    initSensors(1, one);
    initSensors(2, other);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(one.gyroBias[i], 32768.0, 300.0);
        EXPECT_NEAR(other.gyroBias[i], 32768.0, 300.0);
    }
    EXPECT_NE(one.gyroBias, other.gyroBias);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_LE(std::fabs(one.accelZeroPerMille[i]), 4.0);
    }
}

}  // namespace
}  // namespace talvorn
