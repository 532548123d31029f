#include "recorder/flight_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace talvorn {
namespace {

struct FrameOut {
    std::uint64_t endPos = 0;
    double pitchTilt = 0.0;
    double pitchRad = 0.0;
    double rollRad = 0.0;
    double headingRad = 0.0;
    double attQ0 = 0.0;
    bool operator==(const FrameOut& other) const {
        auto same = [](double a, double b) {
            return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
        };
        return endPos == other.endPos && same(pitchTilt, other.pitchTilt) && same(pitchRad, other.pitchRad) &&
               same(rollRad, other.rollRad) && same(headingRad, other.headingRad) && same(attQ0, other.attQ0);
    }
};

class Outputs final : public ReplayObserver {
  public:
    void onFrame(FlightData& data, std::uint64_t endPos) override {
        frames.push_back({endPos, data.link.pitchTilt, load(data.attitude.pitchRad),
                          load(data.attitude.rollRad), load(data.attitude.headingRad), data.attitude.attQ0});
    }
    std::vector<FrameOut> frames;
};

std::vector<std::uint8_t> sampleFlight() {
    std::ifstream in(TALVORN_SAMPLE_FLIGHT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<FrameOut> replay(const std::vector<std::uint8_t>& bytes, const FlightLog& log,
                             ReplayCounts* counts = nullptr) {
    auto data = std::make_unique<FlightData>();
    Outputs outputs;
    const ReplayCounts got = replayFlight(*data, bytes, &log, outputs);
    if (counts != nullptr) {
        *counts = got;
    }
    return outputs.frames;
}

RecorderEvent event(RecorderEventKind kind, std::uint64_t pos, double value, std::int32_t code = 0,
                    bool uncertain = false) {
    RecorderEvent e;
    e.kind = kind;
    e.pos = pos;
    e.value = value;
    e.code = code;
    e.uncertain = uncertain;
    return e;
}

// What the port records the reader computed by the frame end before pos.
void pushSeen(FlightLog& log, std::uint64_t pos, const FrameOut& computed) {
    log.events.push_back(event(RecorderEventKind::SeenPitchTilt, pos, computed.pitchTilt));
    log.events.push_back(event(RecorderEventKind::SeenPitchRad, pos, computed.pitchRad));
    log.events.push_back(event(RecorderEventKind::SeenRollRad, pos, computed.rollRad));
    log.events.push_back(event(RecorderEventKind::SeenHeadingRad, pos, computed.headingRad));
    log.events.push_back(event(RecorderEventKind::SeenAttQ0, pos, computed.attQ0));
}

// A trim key pressed while the reader processed a frame's last byte k: the
// recorder stamps it at k + 1, uncertain, with what the reader computed. The
// replay must follow the flight whichever way the byte saw it.
TEST(FlightReplay, AChangeDuringAFramesLastByteIsSettledByWhatTheReaderComputed) {
    const std::vector<std::uint8_t> bytes = sampleFlight();
    FlightLog plain;
    plain.events.push_back(event(RecorderEventKind::Connect, 0, 0.0));
    const std::vector<FrameOut> base = replay(bytes, plain);
    ASSERT_GT(base.size(), 2000u);
    const std::uint64_t k = base[1500].endPos;  // after calibration, in the turn

    for (const bool sawIt : {true, false}) {
        // The flight itself: the change stored before byte k, or after it.
        FlightLog flight = plain;
        const std::uint64_t at = sawIt ? k : k + 1;
        flight.events.push_back(event(RecorderEventKind::PitchTrim, at, 4.0));
        flight.events.push_back(event(RecorderEventKind::PitchTrimChanged, at, 0.0, 1));
        const std::vector<FrameOut> truth = replay(bytes, flight);
        const FrameOut& computed = truth[1500];

        FlightLog recorded = plain;
        recorded.events.push_back(event(RecorderEventKind::PitchTrim, k + 1, 4.0, 0, true));
        recorded.events.push_back(event(RecorderEventKind::PitchTrimChanged, k + 1, 0.0, 1, true));
        pushSeen(recorded, k + 1, computed);
        ReplayCounts counts;
        const std::vector<FrameOut> replayed = replay(bytes, recorded, &counts);
        EXPECT_TRUE(replayed == truth) << (sawIt ? "seen by byte k" : "seen from byte k + 1");
        EXPECT_EQ(counts.settledFrames, sawIt ? 1 : 0);
        EXPECT_EQ(counts.uncertainFrames, 0);
        EXPECT_EQ(truth[1500] == base[1500], !sawIt) << "the trim shows from the frame that saw it";
        EXPECT_FALSE(truth[1501] == base[1501]);
    }
}

// The reader reads the trim, then the flag, each once while it processes a
// frame's last byte k, and consumes the flag it sees; the keys store the trim,
// then the flag. A press landing in that processing can split either way,
// and a flag set and consumed there is never sampled: the recorder then
// keeps only the trim (in flight or already seen) and what the reader
// computed. The replay must find how the flight went from that.
TEST(FlightReplay, ATrimPressSplitAcrossAFramesLastByteIsSettledEitherWay) {
    const std::vector<std::uint8_t> bytes = sampleFlight();
    FlightLog plain;
    plain.events.push_back(event(RecorderEventKind::Connect, 0, 0.0));
    const std::vector<FrameOut> base = replay(bytes, plain);
    ASSERT_GT(base.size(), 2000u);
    const std::uint64_t k = base[1500].endPos;

    const struct {
        const char* name;
        bool trimSeen;      // byte k read the new trim
        bool flagSeen;      // byte k consumed the flag
        bool trimCertain;   // the trim was sampled before byte k
        bool flagRecorded;  // the flag was sampled set, after byte k
    } cases[] = {
        {"trim seen, flag left for the next frame", true, false, false, true},
        {"old trim, flag consumed unsampled", false, true, false, false},
        {"both seen, flag consumed unsampled", true, true, false, false},
        {"trim sampled before the byte, flag consumed unsampled in it", true, true, true, false},
    };
    for (const auto& c : cases) {
        FlightLog flight = plain;
        flight.events.push_back(event(RecorderEventKind::PitchTrim, c.trimSeen ? k : k + 1, 4.0));
        flight.events.push_back(event(RecorderEventKind::PitchTrimChanged, c.flagSeen ? k : k + 1, 0.0, 1));
        std::sort(flight.events.begin(), flight.events.end(),
                  [](const RecorderEvent& a, const RecorderEvent& b) { return a.pos < b.pos; });
        const std::vector<FrameOut> truth = replay(bytes, flight);
        const FrameOut& computed = truth[1500];

        FlightLog recorded = plain;
        if (c.trimCertain) {
            recorded.events.push_back(event(RecorderEventKind::PitchTrim, k, 4.0));
        } else {
            recorded.events.push_back(event(RecorderEventKind::PitchTrim, k + 1, 4.0, 0, true));
        }
        if (c.flagRecorded) {
            recorded.events.push_back(event(RecorderEventKind::PitchTrimChanged, k + 1, 0.0, 1, true));
        }
        pushSeen(recorded, k + 1, computed);
        ReplayCounts counts;
        const std::vector<FrameOut> replayed = replay(bytes, recorded, &counts);
        EXPECT_TRUE(replayed == truth) << c.name;
        EXPECT_EQ(counts.settledFrames, 1) << c.name;
        EXPECT_EQ(counts.uncertainFrames, 0) << c.name;
    }
}

}  // namespace
}  // namespace talvorn
