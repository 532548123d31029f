#pragma once

// The scripted flight the replay tests fly: the instrument headless against
// the simulated module, with trim keys, a realign and a pulled cable, each
// drawn frame logging what the reader had published; and the check that a
// replay of the recording gives every drawn frame's attitude bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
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

namespace talvorn::testing {

struct Published {
    std::uint64_t posBefore = 0;
    std::uint64_t posAfter = 0;
    double pitchRad = 0.0;
    double rollRad = 0.0;
    double headingRad = 0.0;
};

// The desktop's host: real time, no screen, boxes answered at once, and the
// input the flight script asks for delivered at the next wait.
class ScriptedHost final : public DesktopHost {
  public:
    std::int64_t nowMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     start_)
            .count();
    }
    bool waitForEvent(std::int64_t untilMs, HostEvent& event) override {
        if (!pending.empty()) {
            event = pending.front();
            pending.erase(pending.begin());
            return true;
        }
        if (untilMs >= 0) {
            std::this_thread::sleep_until(start_ + std::chrono::milliseconds(untilMs));
        }
        return false;
    }
    void messageBox(const char* text, const char* caption) override {
        reports.push_back(std::string(caption) + ": " + text);
    }
    void present(const std::uint32_t*, std::int32_t, std::int32_t, std::int32_t) override {}
    void raise() override {}

    std::vector<HostEvent> pending;
    std::vector<std::string> reports;

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class LinkDriver final : public LinkControl {
  public:
    explicit LinkDriver(SensorLink& link) : link_(link) {}
    bool stopLink() override { return talvorn::stopLink(link_); }
    bool openPort() override { return talvorn::openPort(link_); }
    bool startReader() override { return talvorn::startReader(link_); }

  private:
    SensorLink& link_;
};

// Draws each frame as the instrument does, logs what the reader had
// published, and moves the flight script on. `afterDraw`, when set, runs
// after each frame is drawn and before the look, as the instrument's
// estimator hook does.
class LoggingDisplay final : public FrameDrawer {
  public:
    LoggingDisplay(FlightData& data, CairoSurface& surface, DisplayPlatform& platform,
                   FlightRecorder& recorder, ScriptedHost& host, EmulatedDesktop& desktop, PtySimulator& sim)
        : data_(data),
          surface_(surface),
          platform_(platform),
          recorder_(recorder),
          host_(host),
          desktop_(desktop),
          sim_(sim) {}

    void createDrawingObjects(Handle window) override {
        talvorn::createDrawingObjects(data_, surface_, window);
    }
    void drawFrame(Handle window) override {
        talvorn::drawFrame(data_, platform_, window);
        if (afterDraw) {
            afterDraw(data_);
        }
        Published seen;
        seen.posBefore = recorder_.bytesRecorded();
        seen.pitchRad = load(data_.attitude.pitchRad);
        seen.rollRad = load(data_.attitude.rollRad);
        seen.headingRad = load(data_.attitude.headingRad);
        seen.posAfter = recorder_.bytesRecorded();
        published.push_back(seen);
        script();
    }

    std::function<void(FlightData&)> afterDraw;
    std::vector<Published> published;
    std::int32_t step = 0;

  private:
    void script() {
        ++sinceStep_;
        auto key = [this](std::uint32_t code, bool repeat) {
            HostEvent event;
            event.kind = HostEventKind::Key;
            event.key = code;
            event.repeat = repeat;
            host_.pending.push_back(event);
        };
        // Each step waits for drawn frames; a restart draws none until the
        // new connection has calibrated.
        static constexpr std::int32_t waits[] = {30, 5, 5, 10, 30, 40, 20};
        if (step >= static_cast<std::int32_t>(std::size(waits)) || sinceStep_ < waits[step]) {
            return;
        }
        sinceStep_ = 0;
        switch (step) {
            case 0:
                key(keyUp, false);
                key(keyUp, false);
                break;
            case 1:
                key(keyUp, true);
                break;
            case 2:
                key(keyDown, false);
                break;
            case 3: {
                const ScreenRect align = desktop_.menuButtonRect(0);
                HostEvent click;
                click.kind = HostEventKind::Click;
                click.x = (align.left + align.right) / 2;
                click.y = (align.top + align.bottom) / 2;
                host_.pending.push_back(click);
                break;
            }
            case 4:
                key(keyDown, false);
                requestSimSignal(sim_, SimTrigger::Usr1);  // the cable, for 2 s
                break;
            case 5:
                key(keyUp, false);
                break;
            default: {
                HostEvent close;
                close.kind = HostEventKind::Close;
                host_.pending.push_back(close);
                break;
            }
        }
        ++step;
    }

    FlightData& data_;
    CairoSurface& surface_;
    DisplayPlatform& platform_;
    FlightRecorder& recorder_;
    ScriptedHost& host_;
    EmulatedDesktop& desktop_;
    PtySimulator& sim_;
    std::int32_t sinceStep_ = 0;
};

// What a scripted flight left behind.
struct FlownFlight {
    std::vector<Published> published;
    std::int32_t steps = 0;
    std::vector<std::string> reports;
    std::string recordingPath;
    std::string sidecarPath;
};

// Runs once the instrument is built, before it starts: where a test puts in
// its estimator.
using FlightSetUp = std::function<void(FlightRecorder&, SensorLink&, LoggingDisplay&)>;

// Flies the script against the simulated module at 400 Hz with the cable
// pull armed, recording into `dir`/flights, and checks that the script ran to
// its end with the one cable report. Wrap in ASSERT_NO_FATAL_FAILURE.
inline void flyScriptedFlight(const std::string& dir, std::vector<std::string> programArgs,
                              const FlightSetUp& setUp, FlownFlight& flown) {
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
    FlightRecorder recorder(*data, recorderOptions, std::move(programArgs));
    ASSERT_TRUE(recorder.start(serial, stderr));
    ThreadSleeper sleeper;
    SensorLink link(*data, recorder.port(serial), sleeper);
    link.topPriority = false;
    LinkDriver driver(link);
    FixedPowerStatus power;
    SilentSoundPlayer sound;
    DisplayPlatform platform{surface, power, sound};
    LoggingDisplay display(*data, surface, platform, recorder, host, desktop, sim);
    if (setUp) {
        setUp(recorder, link, display);
    }
    Shell shell{*data, desktop, driver, display};

    shellMain(shell, 1, showNormal);
    stopLink(link);
    recorder.stop();
    stopPtySimulator(sim);
    flown.published = std::move(display.published);
    flown.steps = display.step;
    flown.reports = std::move(host.reports);
    flown.recordingPath = recorder.recordingPath();
    flown.sidecarPath = recorder.sidecarPath();
    ASSERT_EQ(flown.steps, 7) << "the flight script did not finish";
    ASSERT_EQ(flown.reports.size(), 1u);
    EXPECT_EQ(flown.reports[0], "COMM ERROR: CHECK MODULE & COMM CABLE");
}

// Reads the flight's recording and sidecar back, which must agree and be
// complete. Wrap in ASSERT_NO_FATAL_FAILURE.
inline void readRecording(const FlownFlight& flown, std::vector<std::uint8_t>& bytes, FlightLog& log) {
    std::ifstream in(flown.recordingPath, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string problem;
    ASSERT_TRUE(readFlightLog(flown.sidecarPath, log, problem)) << problem;
    ASSERT_TRUE(flightLogMatches(log, bytes, problem)) << problem;
    EXPECT_TRUE(log.ended);
    EXPECT_EQ(log.droppedBytes + log.droppedEvents + log.lostBytes, 0u);
}

// The sidecar must hold what the script did: three connections, the realign,
// the cable and the realign after it, a track and a trim.
inline void expectScriptedEvents(const FlightLog& log) {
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
}

struct ReplayedFrame {
    std::uint64_t endPos = 0;
    double pitchRad = 0.0;
    double rollRad = 0.0;
    double headingRad = 0.0;
};

class FrameCollector final : public ReplayObserver {
  public:
    void onFrame(FlightData& data, std::uint64_t endPos) override {
        frames.push_back({endPos, load(data.attitude.pitchRad), load(data.attitude.rollRad),
                          load(data.attitude.headingRad)});
    }
    std::vector<ReplayedFrame> frames;
};

// The replay of a scripted flight must see its three connections and settle
// every frame by what the reader computed.
inline void expectReplaySettled(const ReplayCounts& counts, std::size_t drawnFrames,
                                std::size_t replayedFrames) {
    EXPECT_EQ(counts.connections, 3);
    std::printf(
        "drawn frames %zu, replayed frames %zu, frames settled by what the reader computed %d, unsettled "
        "%d\n",
        drawnFrames, replayedFrames, counts.settledFrames, counts.uncertainFrames);
    EXPECT_EQ(counts.uncertainFrames, 0);
}

inline bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// How many of `frames` the other replay has no frame ending at the same byte
// for, or one with another pitch.
inline std::size_t framesDiffering(const std::vector<ReplayedFrame>& frames,
                                   const std::vector<ReplayedFrame>& other) {
    std::size_t differing = 0;
    std::size_t j = 0;
    for (const ReplayedFrame& frame : frames) {
        while (j < other.size() && other[j].endPos < frame.endPos) {
            ++j;
        }
        const bool sameFrame = j < other.size() && other[j].endPos == frame.endPos;
        differing += sameFrame && sameBits(other[j].pitchRad, frame.pitchRad) ? 0u : 1u;
    }
    return differing;
}

// Every drawn frame's attitude must be one that a replayed frame holds.
inline void expectDrawnFramesReplayed(const std::vector<Published>& published,
                                      const std::vector<ReplayedFrame>& frames) {
    // The candidates for a drawn frame: the frames whose last byte the reader
    // had taken by then, from the one before the last such frame at the first
    // look (its last byte may have been taken but not yet processed) to the
    // last at the second look.
    std::size_t matched = 0;
    std::size_t midFrame = 0;
    std::size_t moving = 0;
    for (const Published& seen : published) {
        auto before = [&frames](std::uint64_t pos) {
            return static_cast<std::size_t>(std::lower_bound(frames.begin(), frames.end(), pos,
                                                             [](const ReplayedFrame& frame, std::uint64_t p) {
                                                                 return frame.endPos < p;
                                                             }) -
                                            frames.begin());
        };
        const std::size_t first = before(seen.posBefore);
        const std::size_t last = before(seen.posAfter);
        ASSERT_GT(last, 0u);
        bool pitch = false;
        bool roll = false;
        bool heading = false;
        for (std::size_t i = first >= 2 ? first - 2 : 0; i < last; ++i) {
            pitch = pitch || sameBits(frames[i].pitchRad, seen.pitchRad);
            roll = roll || sameBits(frames[i].rollRad, seen.rollRad);
            heading = heading || sameBits(frames[i].headingRad, seen.headingRad);
        }
        std::string around;
        for (std::size_t i = first >= 4 ? first - 4 : 0; i < std::min(last + 2, frames.size()); ++i) {
            char line[200];
            std::snprintf(line, sizeof line, "\n  frame ending at %llu: pitch %.17g roll %.17g heading %.17g",
                          static_cast<unsigned long long>(frames[i].endPos), frames[i].pitchRad,
                          frames[i].rollRad, frames[i].headingRad);
            around += line;
        }
        // The estimator publishes a frame's angles one store at a time, some
        // twice: a look while the reader is inside the frame whose last byte
        // it has just taken can see a value between two stores, which no
        // completed frame holds. Only then may a look match no frame.
        const bool exact = pitch && roll && heading;
        const bool insideFrame = last > 0 && frames[last - 1].endPos + 1 == seen.posAfter;
        if (!exact && insideFrame) {
            ++midFrame;
            continue;
        }
        EXPECT_TRUE(exact) << "drawn frame at bytes " << seen.posBefore << ".." << seen.posAfter << " pitch "
                           << seen.pitchRad << " roll " << seen.rollRad << " heading " << seen.headingRad
                           << around;
        matched += pitch && roll && heading ? 1u : 0u;
        moving += seen.rollRad != 0.0 ? 1u : 0u;
    }
    std::printf("drawn frames matching a replayed frame bit for bit: %zu; read inside a frame: %zu\n",
                matched, midFrame);
    EXPECT_EQ(matched + midFrame, published.size());
    EXPECT_LE(midFrame, published.size() / 20);
    EXPECT_GT(moving, published.size() / 2);
}

}  // namespace talvorn::testing
