// The instrument flown headless against the simulated module with its GPS,
// trim keys, a realign and a pulled cable, recorded; then the recording
// replayed. Every attitude a drawn frame published must come out of the
// replay, bit for bit, at the frame the reader had reached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cairo/cairo_surface.h"
#include "common/flight_data.h"
#include "desktop/emulated_desktop.h"
#include "desktop_cairo/cairo_client_images.h"
#include "desktop_cairo/cairo_desktop_painter.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "link/serial_link.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"
#include "platform/window_system.h"
#include "posix/posix_serial_port.h"
#include "posix/thread_sleeper.h"
#include "recorder/flight_log.h"
#include "recorder/flight_recorder.h"
#include "recorder/flight_replay.h"
#include "shell/resources.h"
#include "shell/shell.h"
#include "shell/start_up.h"
#include "sim/pty_simulator.h"
#include "support/scripted_flight.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

using testing::FrameCollector;
using testing::LinkDriver;
using testing::LoggingDisplay;
using testing::ScriptedHost;

TEST(ExactReplay, ReplayPublishesWhatEachDrawnFrameShowed) {
    const testing::TempFolder scratch("replay-e2e");
    ASSERT_FALSE(scratch.path.empty());
    const std::string& dir = scratch.path;

    SimOptions simOptions;
    simOptions.rateHz = 400;
    simOptions.seed = 7;
    SimFault cable;
    ASSERT_TRUE(parseFault("cable@usr1+2", cable));
    simOptions.faults.push_back(cable);
    PtySimulator sim;
    std::string slavePath;
    std::string problem;
    ASSERT_TRUE(startPtySimulator(simOptions, sim, slavePath, &problem)) << problem;

    auto data = std::make_unique<FlightData>();
    CairoSurface surface;
    ScriptedHost host;
    CairoClientImages clientImages(surface);
    CairoDesktopPainter painter;
    EmulatedDesktop desktop(host, clientImages, painter, dir, nullptr, commandExit);
    PosixSerialPort serial(slavePath);
    RecorderOptions recorderOptions;
    recorderOptions.folder = dir + "/flights";
    FlightRecorder recorder(*data, recorderOptions, {"exact-replay-test"});
    ASSERT_TRUE(recorder.start(serial, stderr));
    ThreadSleeper sleeper;
    SensorLink link(*data, recorder.port(serial), sleeper);
    link.topPriority = false;
    LinkDriver driver(link);
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};
    LoggingDisplay display(*data, surface, platform, recorder, host, desktop, sim);
    Shell shell{*data, desktop, driver, display};

    shellMain(shell, 1, showNormal);
    stopLink(link);
    recorder.stop();
    stopPtySimulator(sim);
    ASSERT_EQ(display.step, 7) << "the flight script did not finish";
    ASSERT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.reports[0], "COMM ERROR: CHECK MODULE & COMM CABLE");

    std::ifstream in(recorder.recordingPath(), std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    FlightLog log;
    ASSERT_TRUE(readFlightLog(recorder.sidecarPath(), log, problem)) << problem;
    ASSERT_TRUE(flightLogMatches(log, bytes, problem)) << problem;
    EXPECT_TRUE(log.ended);
    EXPECT_EQ(log.droppedBytes + log.droppedEvents + log.lostBytes, 0u);

    std::int32_t connects = 0;
    std::vector<std::int32_t> causes;
    bool trackSet = false;
    bool trimSet = false;
    for (const RecorderEvent& event : log.events) {
        connects += event.kind == RecorderEventKind::Connect ? 1 : 0;
        if (event.kind == RecorderEventKind::Disconnect) {
            causes.push_back(event.code);
        }
        trackSet = trackSet || (event.kind == RecorderEventKind::GpsTrack && event.value != 0.0);
        trimSet = trimSet || (event.kind == RecorderEventKind::PitchTrim && event.value != 0.0);
    }
    EXPECT_EQ(connects, 3);
    EXPECT_EQ(causes, (std::vector<std::int32_t>{static_cast<std::int32_t>(RestartCause::Realign),
                                                 static_cast<std::int32_t>(RestartCause::CommError),
                                                 static_cast<std::int32_t>(RestartCause::Realign)}));
    EXPECT_TRUE(trackSet);
    EXPECT_TRUE(trimSet);

    auto replayed = std::make_unique<FlightData>();
    FrameCollector collector;
    const ReplayCounts counts = replayFlight(*replayed, bytes, &log, collector);
    EXPECT_EQ(counts.connections, 3);
    std::printf(
        "drawn frames %zu, replayed frames %zu, frames settled by what the reader computed %d, unsettled "
        "%d\n",
        display.published.size(), collector.frames.size(), counts.settledFrames, counts.uncertainFrames);
    EXPECT_EQ(counts.uncertainFrames, 0);

    // Without the sidecar the trim and heading changes and the restarts are
    // lost, and the attitude parts from the flight's.
    auto plain = std::make_unique<FlightData>();
    FrameCollector plainCollector;
    replayFlight(*plain, bytes, nullptr, plainCollector);
    const std::size_t differing = testing::framesDiffering(collector.frames, plainCollector.frames);
    EXPECT_GT(differing, collector.frames.size() / 4);

    testing::expectDrawnFramesReplayed(display.published, collector.frames);
}

}  // namespace
}  // namespace talvorn
