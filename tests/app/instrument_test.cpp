/*
 * Runs the whole instrument on simulated sensor data without a screen, once per case, and checks
 * what a feature hooked into it gets to see. ProbeFeature puts its own wrappers around the serial
 * port and the frame drawer, records each tick, and raises a flag once it has seen enough
 * pictures. ClosingHost polls that flag and answers with a Close event, which ends the run. The
 * test reads the probe's records only after runInstrument has returned.
 */
#include "app/instrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <vector>

#include "headless/headless_host.h"
#include "link/serial_link.h"
#include "posix/thread_sleeper.h"
#include "support/forwarding_fake_port.h"

namespace talvorn {
namespace {

// The headless host, closed once enough pictures were seen; 60 s at most.
class ClosingHost final : public DesktopHost {
  public:
    explicit ClosingHost(const std::atomic<bool>& enough)
        : inner_(60.0, std::string(), stdout), enough_(enough) {}
    std::int64_t nowMs() override { return inner_.nowMs(); }
    bool waitForEvent(std::int64_t untilMs, HostEvent& event) override {
        // The flag is looked at before the inner host waits, so a wait already under way is not
        // cut short. closed_ lets Close go out once; later calls fall through to the inner host.
        if (!closed_ && enough_.load()) {
            closed_ = true;
            event = HostEvent{};
            event.kind = HostEventKind::Close;
            return true;
        }
        return inner_.waitForEvent(untilMs, event);
    }
    void messageBox(const char* text, const char* caption) override { inner_.messageBox(text, caption); }
    void present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                 std::int32_t stride) override {
        inner_.present(pixels, width, height, stride);
    }
    void raise() override {}

  private:
    HeadlessHost inner_;
    // Refers to the probe's flag, so the probe has to be declared before the host and outlive it.
    const std::atomic<bool>& enough_;
    bool closed_ = false;
};

class CountingFrames final : public FrameDrawer {
  public:
    explicit CountingFrames(FrameDrawer& inner) : inner_(inner) {}
    void createDrawingObjects(Handle window) override { inner_.createDrawingObjects(window); }
    void drawFrame(Handle window) override {
        inner_.drawFrame(window);
        // Counted after the inner drawer returns, so a tick that reads the counter finds its own
        // picture included.
        ++frames;
    }
    std::int32_t frames = 0;

  private:
    FrameDrawer& inner_;
};

struct Tick {
    bool drew = false;
    bool surfaceGiven = false;
    bool pictureGiven = false;
    std::chrono::steady_clock::time_point time;
    std::int32_t framesBefore = 0;  // drawFrame calls up to this tick
};

// Uses every step a feature has and notes what it saw.
class ProbeFeature final : public InstrumentFeature {
  public:
    ProbeFeature(bool feedsGps, std::int32_t picturesWanted) : feedsGps_(feedsGps), wanted_(picturesWanted) {}

    // emplace returns a reference into the optional, so the wrapper lives as long as the probe.
    // afterTick and bytesRead dereference the two optionals unchecked and need both wrap calls to
    // have come first.
    SerialPort& wrapPort(SerialPort& port) override { return port_.emplace(port); }
    FrameDrawer& wrapFrames(FrameDrawer& frames) override { return frames_.emplace(frames); }
    bool feedsGpsRing() const override { return feedsGps_; }
    bool start(InstrumentParts& parts, std::string&) override {
        link_ = &parts.link;
        // A std::thread that was never started is not joinable, which is how the probe sees that
        // start ran ahead of the reader.
        startedBeforeReader = !parts.link.readerThread.joinable();
        return true;
    }
    void afterTick(const TickInfo& tick) override {
        ticks.push_back({tick.snapshot.drewFrame, tick.surface != nullptr,
                         tick.snapshot.picture.pixels != nullptr, tick.snapshot.time, frames_->frames});
        // Latches: an index seen back at 0 on a later tick does not clear it.
        ringWritten = ringWritten || tick.data.link.gpsRing.writeIndex.load() != 0;
        pictures += tick.snapshot.drewFrame ? 1 : 0;
        if (pictures >= wanted_) {
            enough.store(true);
        }
    }
    void stop() override { stoppedAfterReader = link_ != nullptr && !link_->readerThread.joinable(); }

    std::int64_t bytesRead() const { return port_->bytesDelivered.load(); }

    std::atomic<bool> enough{false};
    std::vector<Tick> ticks;
    std::int32_t pictures = 0;
    bool ringWritten = false;
    bool startedBeforeReader = false;
    bool stoppedAfterReader = false;

  private:
    bool feedsGps_;
    std::int32_t wanted_;
    std::optional<testing::ForwardingFakePort> port_;
    std::optional<CountingFrames> frames_;
    SensorLink* link_ = nullptr;
};

InstrumentOptions simulatedHeadless() {
    InstrumentOptions options;
    options.simulate = true;
    options.sim.rateHz = maxSimRateHz;  // calibration over in about 2 s
    options.sim.scenario = SimScenario::Level;
    options.headless = true;
    return options;
}

TEST(Instrument, ObserversSeeEveryTickDrawnOrNotAndFeaturesLiveAroundTheLink) {
    struct Case {
        // The probe never writes the ring itself, so a moved index must come from the instrument,
        // and that is expected only when the feature does not claim the ring.
        bool featureFeedsGps;
        bool ringWrittenByModule;
    };
    for (const Case c : {Case{false, true}, Case{true, false}}) {
        ProbeFeature probe(c.featureFeedsGps, 12);
        probe.ticks.reserve(1000);
        ClosingHost host(probe.enough);
        ShortPauseSleeper sleeper(yieldSleepMs);
        InstrumentHooks hooks;
        // The hooks hold plain pointers, so probe, host and sleeper must stay alive until
        // runInstrument returns.
        hooks.features = {&probe};
        hooks.host = &host;
        hooks.sleeper = &sleeper;
        hooks.singleInstance = false;
        hooks.useUserDocuments = false;
        ASSERT_EQ(runInstrument(simulatedHeadless(), hooks), 0);

        ASSERT_TRUE(probe.enough.load()) << "not enough pictures in 60 s";
        EXPECT_TRUE(probe.startedBeforeReader);
        EXPECT_TRUE(probe.stoppedAfterReader);
        EXPECT_GT(probe.bytesRead(), 800 * 26);
        EXPECT_EQ(probe.ringWritten, c.ringWrittenByModule);

        std::int32_t undrawn = 0;
        // Counts the current tick too: ticks undrawn, undrawn, drawn must carry framesBefore 0, 0,
        // 1. A picture that no tick reported would push framesBefore ahead of this sum.
        std::int32_t drawnSoFar = 0;
        for (std::size_t i = 0; i < probe.ticks.size(); ++i) {
            const Tick& tick = probe.ticks[i];
            // Each picture is reported by the tick that drew it, and only then.
            drawnSoFar += tick.drew ? 1 : 0;
            EXPECT_EQ(tick.framesBefore, drawnSoFar) << "tick " << i;
            EXPECT_EQ(tick.surfaceGiven, tick.drew) << "tick " << i;
            EXPECT_EQ(tick.pictureGiven, tick.drew) << "tick " << i;
            undrawn += tick.drew ? 0 : 1;
            if (i > 0) {
                EXPECT_GE(tick.time, probe.ticks[i - 1].time);
            }
        }
        // Not an exact 12, since more ticks may draw between raising the flag and the host passing
        // on Close.
        EXPECT_GE(probe.pictures, 12);
        EXPECT_GT(undrawn, 0) << "the calibrating ticks draw nothing and must be seen as well";
    }
}

}  // namespace
}  // namespace talvorn
