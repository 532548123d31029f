// The instrument flown headless against the simulated module with its GPS,
// trim keys, a realign and a pulled cable, recorded; then the recording
// replayed. Every attitude a drawn frame published must come out of the
// replay, bit for bit, at the frame the reader had reached.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/flight_data.h"
#include "link/serial_link.h"
#include "recorder/flight_log.h"
#include "recorder/flight_recorder.h"
#include "recorder/flight_replay.h"
#include "support/scripted_flight.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

using testing::FlownFlight;
using testing::FrameCollector;

TEST(ExactReplay, ReplayPublishesWhatEachDrawnFrameShowed) {
    const testing::TempFolder scratch("replay-e2e");
    ASSERT_FALSE(scratch.path.empty());
    const std::string& dir = scratch.path;

    FlownFlight flown;
    ASSERT_NO_FATAL_FAILURE(testing::flyScriptedFlight(dir, {"exact-replay-test"}, nullptr, flown));
    std::vector<std::uint8_t> bytes;
    FlightLog log;
    ASSERT_NO_FATAL_FAILURE(testing::readRecording(flown, bytes, log));
    testing::expectScriptedEvents(log);

    auto replayed = std::make_unique<FlightData>();
    FrameCollector collector;
    const ReplayCounts counts = replayFlight(*replayed, bytes, &log, collector);
    testing::expectReplaySettled(counts, flown.published.size(), collector.frames.size());

    // Without the sidecar the trim and heading changes and the restarts are
    // lost, and the attitude parts from the flight's.
    auto plain = std::make_unique<FlightData>();
    FrameCollector plainCollector;
    replayFlight(*plain, bytes, nullptr, plainCollector);
    const std::size_t differing = testing::framesDiffering(collector.frames, plainCollector.frames);
    EXPECT_GT(differing, collector.frames.size() / 4);

    testing::expectDrawnFramesReplayed(flown.published, collector.frames);
}

}  // namespace
}  // namespace talvorn
