/*
 * A synthetic flight goes through runFrameTrace by way of temporary files, and the text that comes
 * out is checked: a header, then one line for each frame found. Fixed lines pin down where
 * calibration ends and where the averages begin. A second run of decoder and conditioner inside
 * the test must give the same text for each frame. Input without frames must give status 2 and no
 * output, and pseudo-random bytes must not lead to non-finite numbers. The header is lines[0], so
 * lines[n] belongs to frame n.
 */
#include "trace/frame_trace.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/flight_data.h"
#include "link/frame_decoder.h"
#include "link/sensor_conditioner.h"

namespace talvorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

const char* const header =
    "frame,rollRate,pitchRate,yawRate,pitchTilt,rollTilt,pitchRad,rollRad,headingRad,"
    "rollRateAvg,yawRateAvg,lateralAccelAvg,LinkWatchdog";

// Period and longitudinal word stay at 2000 and 1000, so only the rates and the lateral word vary.
// The first GPS slot is 0x24, not 0x01, so no frame is cut short there.
void appendFrame(Bytes& out, std::uint16_t roll, std::uint16_t pitch, std::uint16_t yaw,
                 std::uint16_t lateral) {
    out.insert(out.end(), {0x01, 0x00});
    for (std::uint16_t w : {roll, pitch, yaw, std::uint16_t{2000}, std::uint16_t{1000}, lateral}) {
        out.push_back(static_cast<std::uint8_t>(w & 0xFF));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    out.insert(out.end(), {0x00, 0x00, 0xB4, 0x00, 0x24, 0x47, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
}

// Starts mid-frame; 800 still frames, then rates and a slip.
Bytes smallFlight() {
    // The tail of a frame: lateral word 1000 as 0xE8 0x03, two unused bytes, battery, one unused,
    // one empty slot. No byte is 0x01, so the first whole frame is frame 1.
    Bytes bytes{0xE8, 0x03, 0x00, 0x00, 0xB4, 0x00, 0xFF};
    for (int frame = 1; frame <= 800; ++frame) {
        appendFrame(bytes, 30000, 31000, 32000, 1000);
    }
    // Against the still frames this is +10 in roll and pitch and -10 in yaw. The trace shows roll
    // and yaw with the sign turned, so frame 801 reads -10,10,10.
    for (int frame = 801; frame <= 830; ++frame) {
        appendFrame(bytes, 30010, 31010, 31990, 1010);
    }
    return bytes;
}

// Returns the output lines without their newlines; status is the return value expected from
// runFrameTrace.
std::vector<std::string> trace(const Bytes& stream, int status = 0) {
    std::FILE* input = std::tmpfile();
    std::FILE* output = std::tmpfile();
    EXPECT_NE(input, nullptr);
    EXPECT_NE(output, nullptr);
    if (!stream.empty()) {
        std::fwrite(stream.data(), 1, stream.size(), input);
    }
    std::rewind(input);
    EXPECT_EQ(runFrameTrace(input, output), status);
    std::rewind(output);
    std::vector<std::string> lines;
    std::string line;
    // c stays an int because EOF lies outside the range of a byte.
    for (int c = std::fgetc(output); c != EOF; c = std::fgetc(output)) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(c));
        }
    }
    EXPECT_EQ(line, "") << "last line not terminated";
    std::fclose(input);
    std::fclose(output);
    return lines;
}

// The same pipeline run in-process, sampled after each frame's lateral word.
class SnapshotSink final : public ConditioningSink {
  public:
    SnapshotSink(FlightData& data, SensorConditioner& conditioner)
        : ConditioningSink(conditioner), data_(data) {}
    std::vector<std::string> lines;

  private:
    void frameDone() override {
        // The order must match the columns in header, since the lines are compared as text.
        const double values[] = {data_.link.rollRate,
                                 data_.link.pitchRate,
                                 data_.link.yawRate,
                                 data_.link.pitchTilt,
                                 data_.link.rollTilt,
                                 load(data_.attitude.pitchRad),
                                 load(data_.attitude.rollRad),
                                 load(data_.attitude.headingRad),
                                 load(data_.link.rollRateAvg),
                                 load(data_.link.yawRateAvg),
                                 load(data_.link.lateralAccelAvg)};
        // lines holds no header here, so its size plus one is the number of the current frame.
        std::string line = std::to_string(lines.size() + 1);
        char text[64];
        for (double v : values) {
            // 17 significant digits tell any two finite doubles apart, and the sign of a zero is
            // printed too, so equal text means equal values.
            std::snprintf(text, sizeof text, ",%.17g", v);
            line += text;
        }
        // Appended in two steps: GCC 12 warns falsely (-Wrestrict) on "literal" + std::string.
        line += ',';
        line += std::to_string(load(data_.shell.LinkWatchdog));
        lines.push_back(line);
    }

    FlightData& data_;
};

TEST(FrameTraceTest, HeaderAndFixedLines) {
    const std::vector<std::string> lines = trace(smallFlight());
    ASSERT_EQ(lines.size(), 831u);
    EXPECT_EQ(lines[0], header);
    // Calibrating: no rates, level tilts, the reset attitude, LinkWatchdog 0.
    // The negated lateral deviation of a level reading is -0, and so is the
    // pitch extracted from the reset quaternion.
    EXPECT_EQ(lines[1], "1,0,0,0,0,-0,-0,0,0,0,0,0,0");
    EXPECT_EQ(lines[800], "800,0,0,0,0,-0,-0,0,0,0,0,0,0");
    // First calibrated frame: rates against the exact biases, the lateral
    // filter still on its old window, no averages yet, LinkWatchdog fresh.
    EXPECT_EQ(lines[801].substr(0, 19), "801,-10,10,10,0,-0,");
    // The last nine characters cover the three averages and LinkWatchdog.
    EXPECT_EQ(lines[801].substr(lines[801].size() - 9), ",0,0,0,15");
}

TEST(FrameTraceTest, EveryLineIsTheStateAfterItsFrame) {
    const Bytes stream = smallFlight();
    const std::vector<std::string> lines = trace(stream);

    auto data = std::make_unique<FlightData>();
    SensorConditioner conditioner(*data);
    conditioner.reset();
    SnapshotSink sink(*data, conditioner);
    SensorFrameDecoder decoder{sink, *data};
    for (std::uint8_t b : stream) {
        feedByte(decoder, b);
    }
    ASSERT_EQ(lines.size(), sink.lines.size() + 1);
    for (std::size_t i = 0; i < sink.lines.size(); ++i) {
        ASSERT_EQ(lines[i + 1], sink.lines[i]) << "frame " << i + 1;
    }
    // The 20-frame averages appear with frame 820.
    EXPECT_NE(lines[820].substr(lines[820].size() - 9), ",0,0,0,15");
    // Frames 801 to 820 are the first twenty after calibration, so frame 819 still shows zeros.
    EXPECT_EQ(lines[819].substr(lines[819].size() - 9), ",0,0,0,15");
}

TEST(FrameTraceTest, InputWithoutFramesPrintsNothingAndIsRefused) {
    const Bytes empty;
    EXPECT_EQ(trace(empty, 2), std::vector<std::string>{});
    Bytes text;
    // The 0x01 bytes are followed by 0x02 and by a space, so no sync pair forms, and not even the
    // header may be printed.
    for (char c : std::string("frame,rollRate\n1,0,0\n\x01\x02\x01 not a stream")) {
        text.push_back(static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(trace(text, 2), std::vector<std::string>{});
}

TEST(FrameTraceTest, ArbitraryBytesNeverCrashAndStayFinite) {
    Bytes noise;
    std::uint64_t state = 5;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Bias toward 0x01 0x00 so that many frames are found.
        const auto r = static_cast<std::uint8_t>(state >> 56);
        // One value in sixteen becomes 0x01 and one in sixteen 0x00, so a pair starts at about one
        // position in 256. That gives several hundred frames in 200000 bytes, well above the 100
        // asked for below.
        noise.push_back(r < 16 ? 0x01 : (r < 32 ? 0x00 : r));
    }
    const std::vector<std::string> lines = trace(noise);
    EXPECT_GT(lines.size(), 100u);
    for (const std::string& line : lines) {
        ASSERT_EQ(line.find("nan"), std::string::npos) << line;
        ASSERT_EQ(line.find("inf"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace talvorn
