// The instrument with the aided estimator, flown headless against the
// simulated module with its GPS, trim keys, a realign and a pulled cable,
// recorded; then the recording replayed with the estimator the flight ran.
// Every attitude a drawn frame published must come out of the replay, bit
// for bit, at the frame the reader had reached.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "aided/aided_estimator.h"
#include "common/flight_data.h"
#include "link/serial_link.h"
#include "recorder/flight_log.h"
#include "recorder/flight_recorder.h"
#include "recorder/flight_replay.h"
#include "support/scripted_flight.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

using testing::FlightSetUp;
using testing::FlownFlight;
using testing::FrameCollector;
using testing::LoggingDisplay;

// Hands what the estimator takes in to the recorder, as the recorder feature does.
class InputsToRecorder final : public AidedInputObserver {
  public:
    void onAidedInputs(const AidedInputs& inputs) override { recorder->noteAidedInputs(inputs); }

    FlightRecorder* recorder = nullptr;
};

TEST(AidedReplay, ReplayPublishesWhatEachDrawnFrameShowed) {
    const testing::TempFolder scratch("aided-replay");
    ASSERT_FALSE(scratch.path.empty());
    const std::string& dir = scratch.path;

    AidedEstimator aided;
    InputsToRecorder inputs;
    const FlightSetUp withAided = [&aided, &inputs](FlightRecorder& recorder, SensorLink& link,
                                                    LoggingDisplay& display) {
        inputs.recorder = &recorder;
        aided.observeInputs(&inputs);
        link.estimator = &aided;
        display.afterDraw = [&aided](FlightData& shown) { aided.publishGps(shown.nav); };
    };
    FlownFlight flown;
    ASSERT_NO_FATAL_FAILURE(
        testing::flyScriptedFlight(dir, {"aided-replay-test", "--estimator", "aided"}, withAided, flown));
    std::vector<std::uint8_t> bytes;
    FlightLog log;
    ASSERT_NO_FATAL_FAILURE(testing::readRecording(flown, bytes, log));
    testing::expectScriptedEvents(log);
    bool aidedFix = false;
    for (const RecorderEvent& event : log.events) {
        aidedFix = aidedFix || (event.kind == RecorderEventKind::AidedFix && event.code != 0);
    }
    EXPECT_TRUE(aidedFix);

    EXPECT_EQ(flightEstimator(log), EstimatorKind::Aided);
    auto replayed = std::make_unique<FlightData>();
    FrameCollector collector;
    AidedEstimator replayedAided;
    const ReplayCounts counts = replayFlight(*replayed, bytes, &log, collector, &replayedAided);
    testing::expectReplaySettled(counts, flown.published.size(), collector.frames.size());

    // With the specified estimator the attitude parts from the flight's.
    auto plain = std::make_unique<FlightData>();
    FrameCollector plainCollector;
    replayFlight(*plain, bytes, &log, plainCollector);
    const std::size_t differing = testing::framesDiffering(collector.frames, plainCollector.frames);
    EXPECT_GT(differing, collector.frames.size() / 4);

    testing::expectDrawnFramesReplayed(flown.published, collector.frames);
}

}  // namespace
}  // namespace talvorn
