/*
 * Tests how a flight's sidecar log is read, matched to its recording and used in a replay. Some
 * cases feed hand-written text or time points straight in. The others build a RecordedSample,
 * which plays the sample flight through a fake port into a FlightRecorder, stops it and reads back
 * the sidecar it wrote. That log and the original bytes then go to flightLogMatches and
 * replayFlight, and FrameEnds collects the frame positions a replay reports.
 */
#include "recorder/flight_log.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "recorder/flight_recorder.h"
#include "recorder/flight_replay.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

using testing::FakeSerialPort;
using testing::TempFolder;

// A valid first line, so a case built on it is accepted or refused for what follows it.
constexpr const char* header =
    R"({"talvorn":"flight","format":1,"version":"2.7","recording":"f.bin","started":"x","time":1,"options":[]})";

TEST(FlightLog, RefusesWhatIsNotASidecarAndForgivesOnlyACutLastLine) {
    const struct {
        const char* name;
        std::string text;
        bool readable;
    } cases[] = {
        {"empty", "", false},
        {"not json", "frame,rollRate\n1,2\n", false},
        {"foreign json", "{\"type\":\"FeatureCollection\"}\n", false},
        {"damaged middle line",
         std::string(header) + "\n{\"pos\":1,\"se\n{\"pos\":2,\"event\":\"connect\"}\n", false},
        {"unknown field set",
         std::string(header) +
             "\n{\"pos\":1,\"set\":\"rollRad\",\"value\":1}\n{\"pos\":2,\"event\":\"connect\"}\n",
         false},
        {"cut last line", std::string(header) + "\n{\"pos\":0,\"event\":\"connect\"}\n{\"pos\":5,\"ti", true},
        {"header only", std::string(header) + "\n", true},
    };
    const TempFolder dir("recorder");
    for (const auto& c : cases) {
        const std::string path = dir / "case.jsonl";
        // The temporary stream closes at the end of this statement, so the whole text is in the
        // file before it is read. Opening it also truncates the previous case.
        std::ofstream(path, std::ios::binary) << c.text;
        FlightLog log;
        std::string problem;
        EXPECT_EQ(readFlightLog(path, log, problem), c.readable) << c.name << ": " << problem;
        if (!c.readable) {
            // A refusal has to give a reason, and on a single line.
            EXPECT_FALSE(problem.empty());
            EXPECT_EQ(problem.find('\n'), std::string::npos);
        }
    }
    FlightLog log;
    std::string problem;
    EXPECT_FALSE(readFlightLog(dir / "missing.jsonl", log, problem));
}

class FrameEnds final : public ReplayObserver {
  public:
    void onFrame(FlightData&, std::uint64_t endPos) override { ends.push_back(endPos); }
    std::vector<std::uint64_t> ends;
};

std::vector<std::uint8_t> sampleFlight() {
    std::ifstream in(TALVORN_SAMPLE_FLIGHT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample flight recorded through the recorder's port.
struct RecordedSample {
    const TempFolder dir{"recorder"};
    std::vector<std::uint8_t> bytes = sampleFlight();
    FlightLog log;

    RecordedSample() {
        FlightData data;
        FakeSerialPort inner;
        inner.incoming = bytes;
        RecorderOptions options;
        options.folder = dir / "flights";
        options.flushPeriodMs = 0;  // a time point after every drain
        FlightRecorder recorder(data, options, {});
        recorder.start(inner, stderr);
        PortHandle handle = noPortHandle;
        SerialPort& port = recorder.port(inner);
        port.open("COM1:", handle);
        // One read more than there are bytes, so the last call finds the port empty.
        for (std::size_t i = 0; i <= bytes.size(); ++i) {
            std::uint8_t byte = 0;
            std::int32_t got = 0;
            port.readByte(handle, byte, got);
        }
        // The sidecar is read only after stop, once the recorder has finished with it.
        recorder.stop();
        std::string problem;
        readFlightLog(recorder.sidecarPath(), log, problem);
    }
};

TEST(FlightLog, ARecordingCutMidFrameReplaysUpToTheCut) {
    RecordedSample sample;
    ASSERT_GT(sample.bytes.size(), 50000u);
    FrameEnds whole;
    auto data = std::make_unique<FlightData>();
    replayFlight(*data, sample.bytes, &sample.log, whole);

    // At 26 bytes a frame this keeps 2000 frames' worth and 11 bytes more, 52011 in all.
    const std::size_t cut = 26 * 2000 + 11;
    const std::vector<std::uint8_t> truncated(sample.bytes.begin(),
                                              sample.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    std::string problem;
    // The log covers the whole flight, and bytes missing at the end must not count as a mismatch.
    EXPECT_TRUE(flightLogMatches(sample.log, truncated, problem)) << problem;
    FrameEnds part;
    // A new FlightData, so that no state left by the first replay can shape the second.
    auto fresh = std::make_unique<FlightData>();
    replayFlight(*fresh, truncated, &sample.log, part);
    std::size_t before = 0;
    // endPos is the index of a frame's last byte, so a frame ending at 52010 is still whole in the
    // cut data and one ending at 52011 is not.
    while (before < whole.ends.size() && whole.ends[before] < cut) {
        ++before;
    }
    EXPECT_EQ(part.ends, std::vector<std::uint64_t>(
                             whole.ends.begin(), whole.ends.begin() + static_cast<std::ptrdiff_t>(before)));
}

TEST(FlightLog, ASidecarOfAnotherRecordingDoesNotMatch) {
    RecordedSample sample;
    std::vector<std::uint8_t> other = sample.bytes;
    // One flipped bit leaves the length as it was, so the mismatch has to be found from the
    // content.
    other[100] ^= 0x01;
    std::string problem;
    EXPECT_TRUE(flightLogMatches(sample.log, sample.bytes, problem)) << problem;
    EXPECT_FALSE(flightLogMatches(sample.log, other, problem));
    EXPECT_NE(problem.find("does not match"), std::string::npos);
    // Named by the first checkpoint past the changed byte, not the last one.
    FlightLog log;
    for (const std::uint64_t pos : {50u, 200u, 400u, 800u}) {
        // Each checkpoint is the CRC of everything from byte 0 up to pos. The changed byte 100
        // lies outside the first 50 bytes but inside the first 200, so the checkpoint at 50 still
        // matches and the one at 200 is the first to fail.
        const auto crc = crc32_z(crc32_z(0L, Z_NULL, 0), sample.bytes.data(), static_cast<z_size_t>(pos));
        log.times.push_back({pos, 0.0, static_cast<std::uint32_t>(crc)});
    }
    EXPECT_TRUE(flightLogMatches(log, sample.bytes, problem)) << problem;
    EXPECT_FALSE(flightLogMatches(log, other, problem));
    EXPECT_NE(problem.find("at byte 200)"), std::string::npos) << problem;
}

// The rate is the median over the stretches between points. In the restart case these run at 100,
// 100, 0, 10, 100 and 100 frames a second, so the median is 100, while 10660 bytes over the full
// 10 seconds would give only 41.
TEST(FlightLog, FrameRateComesFromTheClockLeavingOutStretchesOfARestart) {
    // Each point: bytes written, at seconds. 26 bytes a frame.
    const struct {
        const char* name;
        std::vector<FlightTimePoint> points;
        bool known;
        double rateHz;
    } cases[] = {
        {"steady 50 frames a second",
         {{0, 10.0, 0}, {1300, 11.0, 0}, {2600, 12.0, 0}, {3900, 13.0, 0}},
         true,
         50.0},
        // Bytes come in bursts: 49 and 51 frames in alternate seconds are 50 a second.
        {"bursts", {{0, 0.0, 0}, {1274, 1.0, 0}, {2600, 2.0, 0}, {3874, 3.0, 0}, {5200, 4.0, 0}}, true, 50.0},
        // A pulled cable: a stretch without bytes, then a slow one while the
        // link came back; neither moves the median.
        {"link restart",
         {{0, 0.0, 0},
          {2600, 1.0, 0},
          {5200, 2.0, 0},
          {5200, 7.0, 0},
          {5460, 8.0, 0},
          {8060, 9.0, 0},
          {10660, 10.0, 0}},
         true,
         100.0},
        {"one point", {{2600, 1.0, 0}}, false, 0.0},
        {"no bytes", {{0, 1.0, 0}, {0, 2.0, 0}}, false, 0.0},
        {"clock stood still", {{0, 1.0, 0}, {2600, 1.0, 0}}, false, 0.0},
    };
    for (const auto& c : cases) {
        FlightLog log;
        log.times = c.points;
        // No real rate is negative, so finding -1 afterwards shows that a false return left the
        // output untouched.
        double rateHz = -1.0;
        EXPECT_EQ(flightFrameRate(log, rateHz), c.known) << c.name;
        EXPECT_DOUBLE_EQ(rateHz, c.known ? c.rateHz : -1.0) << c.name;
    }
}

}  // namespace
}  // namespace talvorn
