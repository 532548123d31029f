/*
 * Runs the instrument headless against a simulated module on a pseudo-terminal and times how long
 * a sudden change in one sensor word takes to show in a picture. A writer thread sends frames at
 * the chosen rate, now and then overwrites the pitch word in one, and publishes the time of that
 * write through StepChannel. The user-interface thread looks for the change after each frame it
 * draws and answers by raising resolved, which the writer awaits before stepping again. Once the
 * last step is resolved the writer sets done, which the host turns into a close event.
 */
#include "latency_run.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "app/instrument.h"
#include "common/flight_data.h"
#include "common/link_status.h"
#include "common/link_watchdog.h"
#include "common/sensor_frame.h"
#include "figure_writer.h"
#include "headless/headless_host.h"
#include "link/serial_link.h"
#include "platform/pseudo_terminal.h"
#include "posix/thread_sleeper.h"
#include "sim/module_stream.h"
#include "sim/sim_options.h"
#include "sim/sim_random.h"
#include "step_watch.h"
#include "timestamping_surface.h"

namespace talvorn {

namespace {

constexpr std::int64_t msNs = 1000000;
// Used here only as the allowance in TimedDisplay::resolve; changing it does not change how often
// the instrument ticks.
constexpr std::int64_t tickNs = 100 * msNs;
constexpr std::int64_t settleNs = 2000 * msNs;      // after calibration, before the first step
constexpr std::int64_t pauseMinNs = 300 * msNs;     // between steps, so they fall at every phase
// The spread is four whole ticks, so an even draw favours no phase of the tick.
constexpr std::int64_t pauseSpreadNs = 400 * msNs;  // of the tick
constexpr std::int64_t giveUpNs = 1000 * msNs;      // a step not shown by then is missed

// What the module writer and the user-interface thread tell each other.
struct StepChannel {
    // Stored before published is raised with release order; a thread that loads published with
    // acquire order therefore sees the matching time here.
    std::atomic<std::int64_t> stepNs{0};     // last byte of the latest step frame
    std::atomic<std::int32_t> published{0};  // steps written
    std::atomic<std::int32_t> resolved{0};   // steps found in a picture or given up
    std::atomic<bool> measuring{false};      // between the first step and the end
    std::atomic<bool> done{false};
    // Also ends writeAll's wait on a full terminal, so the join in LatencyProbe::stop is not held
    // up there.
    std::atomic<bool> stopWriter{false};
    std::atomic<std::int64_t> framesMeasured{0};
    std::atomic<std::uint64_t> readerMallocs{0};  // reader thread, while measuring
};

// The results, user-interface thread only until the shell has returned.
struct StepResults {
    // Holds shown steps only; given-up ones are counted in missed, so the percentiles say nothing
    // about them.
    std::vector<double> latencyMs;
    std::vector<double> drawUs;  // every picture while measuring
    std::int32_t missed = 0;
    std::int32_t overGoal = 0;
    double worstOverMs = 0.0;
    std::uint64_t uiMallocs = 0;  // inside drawFrame, while measuring
    std::int64_t pictures = 0;
};

// Reads the same clock as the writer thread's stamps, which is what makes a picture time minus a
// step time meaningful.
class MonotonicClock final : public NanosecondClock {
  public:
    std::int64_t nowNs() override { return monotonicNowNs(); }
};

// The headless host, closed as soon as every step is timed.
class HarnessHost final : public DesktopHost {
  public:
    HarnessHost(StepChannel& channel, double maxSeconds)
        : inner_(maxSeconds, std::string(), stderr), channel_(channel) {}

    std::int64_t nowMs() override { return inner_.nowMs(); }
    bool waitForEvent(std::int64_t untilMs, HostEvent& event) override {
        // Looked at only on entry, so a wait already under way runs its course and the close goes
        // out on the next call. closeSent_ limits it to one close; later calls go to the inner
        // host.
        if (!closeSent_ && channel_.done.load()) {
            closeSent_ = true;
            event = HostEvent{};
            event.kind = HostEventKind::Close;
            return true;
        }
        return inner_.waitForEvent(untilMs, event);
    }
    void messageBox(const char* text, const char* caption) override {
        // The count supplies the reason for a failed run and the fault_reports figure.
        ++messages_;
        inner_.messageBox(text, caption);
    }
    void present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                 std::int32_t stride) override {
        inner_.present(pixels, width, height, stride);
    }
    void raise() override {}

    std::int32_t messages() const { return messages_; }

  private:
    HeadlessHost inner_;
    StepChannel& channel_;
    bool closeSent_ = false;
    std::int32_t messages_ = 0;
};

// The instrument display with the timing added around each frame.
class TimedDisplay final : public FrameDrawer {
  public:
    TimedDisplay(FrameDrawer& inner, TimestampingSurface& surface, StepChannel& channel, StepResults& results)
        : inner_(inner), surface_(surface), channel_(channel), results_(results) {}

    void createDrawingObjects(Handle window) override { inner_.createDrawingObjects(window); }

    void drawFrame(Handle window) override {
        // Read before drawing, so a picture already in progress when the first step goes out is
        // left out of the averages.
        const bool measuring = channel_.measuring.load();
        const std::uint64_t before = threadMallocCount(pthread_self());
        inner_.drawFrame(window);
        // Taken before the vectors below grow, so the harness's own allocations are not charged to
        // the instrument.
        const std::uint64_t after = threadMallocCount(pthread_self());
        if (measuring) {
            results_.uiMallocs += after - before;
            ++results_.pictures;
            results_.drawUs.push_back(static_cast<double>(surface_.shownNs() - surface_.startNs()) / 1e3);
        }
        // Recorded before the steps are followed, so the picture just drawn can already answer the
        // step in this same call.
        recordPicture(watch_, {surface_.startNs(), surface_.shownNs(), surface_.horizon().pitchPx});
        followSteps();
    }

  private:
    void followSteps() {
        const std::int32_t published = channel_.published.load(std::memory_order_acquire);
        // At most one new step can be waiting, because the writer sends none while published and
        // resolved differ.
        if (published > seenSteps_) {
            seenSteps_ = published;
            if (!watchStep(watch_, channel_.stepNs.load(std::memory_order_relaxed))) {
                resolve(false, 0.0, 0.0);  // no picture before it: nothing to compare with
                return;
            }
        }
        if (!watch_.watching) {
            return;
        }
        PictureStamp shown;
        if (findStepPicture(watch_, shown)) {
            const double latencyMs = static_cast<double>(shown.shownNs - watch_.stepNs) / 1e6;
            const double drawMs = static_cast<double>(shown.shownNs - shown.startNs) / 1e6;
            resolve(true, latencyMs, drawMs);
        } else if (surface_.shownNs() - watch_.stepNs > giveUpNs) {
            resolve(false, 0.0, 0.0);
        }
    }

    void resolve(bool shown, double latencyMs, double drawMs) {
        watch_.watching = false;
        if (shown) {
            results_.latencyMs.push_back(latencyMs);
            // A step may wait one full tick and then the drawing of its own picture. With 3 ms of
            // drawing the limit is 103 ms, so a latency of 108 ms is over by 5 ms.
            const double overMs = latencyMs - (static_cast<double>(tickNs) / 1e6 + drawMs);
            if (overMs > 0.0) {
                ++results_.overGoal;
                results_.worstOverMs = std::max(results_.worstOverMs, overMs);
            }
        } else {
            ++results_.missed;
        }
        // Comes last, once the result is stored, because it frees the writer to send the next step
        // or end the measurement.
        channel_.resolved.fetch_add(1, std::memory_order_release);
    }

    FrameDrawer& inner_;
    TimestampingSurface& surface_;
    StepChannel& channel_;
    StepResults& results_;
    StepWatch watch_;
    std::int32_t seenSteps_ = 0;
};

// Takes whatever the instrument sent; true if a wake-up byte was among it.
bool drainInput(int fd) {
    bool woken = false;
    std::uint8_t buffer[256];
    // The loop ends only when read returns zero or less, so the descriptor must be non-blocking;
    // otherwise this would wait for the next byte.
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return woken;
        }
        for (ssize_t i = 0; i < count; ++i) {
            woken = woken || buffer[i] == keepAliveByte;
        }
    }
}

// Handles partial writes by moving on past what was taken. True only if every byte went out; a
// stop request or a real write error ends it early.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t count, const std::atomic<bool>& stop) {
    while (count > 0 && !stop.load()) {
        const ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd ready{fd, POLLOUT, 0};
        // The 10 ms limit lets the loop look at the stop flag again even if the terminal stays
        // full.
        poll(&ready, 1, 10);
        drainInput(fd);  // the instrument may be waiting for its keep-alive to go out
    }
    return count == 0;
}

// Shared by reference with the writer thread, so it must outlive that thread. failed is a plain
// bool and may be read elsewhere only after the join.
struct ModuleWriter {
    PseudoTerminal& pty;
    SimModule& module;
    const FlightData* data;  // only to see when calibration is over; set once the store exists
    StepChannel& channel;
    const LatencyOptions& options;
    pthread_t readerThread = 0;
    bool failed = false;
};

void runModuleWriter(ModuleWriter& writer) {
    StepChannel& channel = writer.channel;
    const int fd = writer.pty.masterFd;
    // Silent until woken, as the module is.
    while (!channel.stopWriter.load() && !drainInput(fd)) {
        waitReadable(fd, 10 * msNs);
    }
    // The rate must be above zero. At 100 Hz the period is 10,000,000 ns; fractions of a
    // nanosecond are dropped.
    const std::int64_t periodNs = 1000000000 / writer.options.rateHz;
    SimRandom random = makeSimRandom(writer.options.seed, 0x1a7e);
    SlotOutput slot;
    std::int64_t nextFrameNs = monotonicNowNs();
    std::int64_t nextStepNs = 0;  // 0: not yet calibrated
    // Number of steps whose following pause has been drawn; keeps the pause from being drawn again
    // on every frame.
    std::int32_t pausedAfter = 0;
    std::uint64_t readerMallocsAtStart = 0;
    std::uint16_t stepWord = 0xFFFF;

    while (!channel.stopWriter.load()) {
        produceSlot(writer.module, slot);
        const std::int64_t now = monotonicNowNs();
        const std::int32_t published = channel.published.load();
        const std::int32_t resolved = channel.resolved.load(std::memory_order_acquire);
        // Holds just once, as nextStepNs is not zero afterwards. The first step then waits for the
        // settling time.
        if (nextStepNs == 0 && linkStatusOf(load(writer.data->shell.LinkWatchdog)) == LinkStatus::Valid) {
            nextStepNs = now + settleNs;
        }
        if (published == resolved && published > pausedAfter) {
            pausedAfter = published;
            // A draw of 0.25 gives 300 + 0.25 * 400 = 400 ms until the next step.
            nextStepNs = now + pauseMinNs +
                         static_cast<std::int64_t>(nextUnit(random) * static_cast<double>(pauseSpreadNs));
        }
        // The allocation count is stored and measuring cleared before done is set, so whoever sees
        // done finds the figures complete. Frames keep flowing afterwards, until stopWriter is
        // set.
        if (published == writer.options.steps && resolved == published && !channel.done.load()) {
            channel.readerMallocs.store(threadMallocCount(writer.readerThread) - readerMallocsAtStart);
            channel.measuring.store(false);
            channel.done.store(true);
        }
        // A slot too short to hold the pitch word cannot carry the step, which then waits for a
        // later slot.
        const bool stepFrame = nextStepNs != 0 && now >= nextStepNs && published == resolved &&
                               published < writer.options.steps &&
                               slot.count >= static_cast<std::size_t>(pitchWordOffset + 2);
        if (stepFrame) {
            putSensorWord(slot.bytes.data(), pitchWordOffset, stepWord);
        }
        if (!writeAll(fd, slot.bytes.data(), slot.count, channel.stopWriter)) {
            writer.failed = true;
            return;
        }
        // Taken after the write returns, so the time spent waiting for room in the terminal is not
        // part of the latency.
        const std::int64_t writtenNs = monotonicNowNs();
        if (stepFrame) {
            // The first step opens the measured span: the reader's allocation count is noted as
            // the baseline, and this frame is already counted in framesMeasured below.
            if (published == 0) {
                readerMallocsAtStart = threadMallocCount(writer.readerThread);
                channel.measuring.store(true);
            }
            // Alternate the sense, so the pitch comes back towards level.
            stepWord = stepWord == 0xFFFF ? 0x0000 : 0xFFFF;
            nextStepNs = writtenNs + giveUpNs * 10;  // set again once resolved
            channel.stepNs.store(writtenNs, std::memory_order_relaxed);
            channel.published.fetch_add(1, std::memory_order_release);
        }
        if (channel.measuring.load()) {
            channel.framesMeasured.fetch_add(1);
        }

        // Advances from the previous deadline, not from the present time, so delays do not add up.
        // At 100 Hz, if a write due at 10 ms ends at 23 ms, the 20 ms frame goes at once and the
        // next waits for 30 ms.
        nextFrameNs += periodNs;
        for (std::int64_t t = monotonicNowNs(); t < nextFrameNs; t = monotonicNowNs()) {
            // Input from the instrument can end the wait early, so the remaining time is worked
            // out anew on each pass.
            waitReadable(fd, nextFrameNs - t);
            drainInput(fd);
        }
    }
}

void startModuleWriter(ModuleWriter& writer, std::thread& thread, pthread_t readerThread) {
    // Set before the thread is created, so the writer can read it without a lock.
    writer.readerThread = readerThread;
    thread = std::thread([&writer] { runModuleWriter(writer); });
    // Linux allows 15 characters in a thread name; this one has 13.
    pthread_setname_np(thread.native_handle(), "module-writer");
}

// The measurement, slotted into the instrument the composition root builds:
// the timestamping surface and the timed display around its own, and the
// module writer, which starts once the first reader runs so that it can
// follow that thread's allocations, and stops after the reader is joined.
class LatencyProbe final : public InstrumentFeature {
  public:
    LatencyProbe(ModuleWriter& writer, StepChannel& channel, StepResults& results)
        : writer_(writer), channel_(channel), results_(results) {}

    DrawingSurface& wrapSurface(DrawingSurface& surface) override {
        return surface_.emplace(surface, clock_);
    }
    FrameDrawer& wrapFrames(FrameDrawer& frames) override {
        // Needs wrapSurface to have run first, since surface_ is empty until then.
        return display_.emplace(frames, *surface_, channel_, results_);
    }
    bool start(InstrumentParts& parts, std::string&) override {
        link_ = &parts.link;
        writer_.data = &parts.data;
        return true;
    }
    void afterTick(const TickInfo&) override {
        // The writer's own joinable state serves as the started flag, so later ticks do not start
        // a second one. link_ must have been set by start.
        if (!writerThread_.joinable() && link_->readerThread.joinable()) {
            startModuleWriter(writer_, writerThread_, link_->readerThread.native_handle());
        }
    }
    void stop() override {
        // The flag must precede the join, since the writer's loop otherwise ends only on a failed
        // write.
        channel_.stopWriter.store(true);
        if (writerThread_.joinable()) {
            writerThread_.join();
        }
    }

  private:
    ModuleWriter& writer_;
    StepChannel& channel_;
    StepResults& results_;
    MonotonicClock clock_;
    std::optional<TimestampingSurface> surface_;
    // Refers to the object in surface_, and so is declared after it and destroyed before it.
    std::optional<TimedDisplay> display_;
    SensorLink* link_ = nullptr;
    // Must be joined before the probe is destroyed, as destroying a joinable std::thread
    // terminates the program.
    std::thread writerThread_;
};

}  // namespace

// Returns 0 only if every step was resolved, shown or missed; a failed setup or an unfinished run
// gives 1.
int runLatency(const LatencyOptions& options) {
    SimOptions simOptions;
    simOptions.scenario = SimScenario::Level;
    simOptions.rateHz = options.rateHz;
    simOptions.seed = options.seed;
    auto module = std::make_unique<SimModule>();
    if (!initSimModule(simOptions, *module)) {
        std::fprintf(stderr, "talvorn-latency: the simulated module did not start\n");
        return 1;
    }
    PseudoTerminal pty;
    std::string problem;
    if (!openPseudoTerminal(pty, problem)) {
        std::fprintf(stderr, "talvorn-latency: %s\n", problem.c_str());
        return 1;
    }

    StepChannel channel;
    StepResults results;
    // Wake-up, calibration, settling, then each step with its pause; generous.
    const double maxSeconds = 20.0 + 800.0 / options.rateHz + 1.2 * options.steps;
    HarnessHost host(channel, maxSeconds);
    // The 5 s wake-up burst is not what is measured: its pauses are skipped.
    ShortPauseSleeper sleeper(yieldSleepMs);
    InstrumentOptions instrument;
    instrument.device = pty.slavePath;
    instrument.headless = true;
    instrument.seconds = maxSeconds;
    ModuleWriter writer{pty, *module, nullptr, channel, options};
    LatencyProbe probe(writer, channel, results);
    InstrumentHooks hooks;
    hooks.features = {&probe};
    hooks.host = &host;
    hooks.sleeper = &sleeper;
    hooks.singleInstance = false;
    hooks.useUserDocuments = false;
    // The hooks point at locals of this function, which stay alive throughout the call. The
    // unsynchronised results are read only after it returns, and the terminal is closed only then
    // because the writer thread uses its descriptor.
    runInstrument(instrument, hooks);
    closePseudoTerminal(pty);

    FigureWriter figures(options.label);
    if (!channel.done.load()) {
        // The first cause that fits wins, so a failed write is named even if the instrument also
        // reported a fault.
        const char* why = writer.failed                   ? "writing to the pseudo-terminal failed"
                          : host.messages() > 0           ? "the instrument reported a fault"
                          : channel.published.load() == 0 ? "calibration never ended"
                                                          : "the steps took too long";
        char failure[160];
        std::snprintf(failure, sizeof failure, "%d of %d steps timed in %.0f s: %s", channel.resolved.load(),
                      options.steps, maxSeconds, why);
        // The failure also goes to standard output as a figure, so whoever collects the output
        // gets a labelled record of the run.
        figures.text("failed", failure);
        std::fputs(figures.finish().c_str(), stdout);
        std::fprintf(stderr, "talvorn-latency: %s\n", failure);
        return 1;
    }

    std::vector<double> sorted = results.latencyMs;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> drawing = results.drawUs;
    std::sort(drawing.begin(), drawing.end());
    // Shown steps only; together with missed this adds up to the steps asked for.
    const std::size_t n = sorted.size();
    figures.whole("steps", static_cast<std::int64_t>(n));
    figures.whole("missed", results.missed);
    figures.number("min_ms", n > 0 ? sorted.front() : 0.0);
    figures.number("median_ms", percentileOfSorted(sorted.data(), n, 50.0));
    figures.number("p95_ms", percentileOfSorted(sorted.data(), n, 95.0));
    figures.number("max_ms", n > 0 ? sorted.back() : 0.0);
    figures.number("draw_median_us", percentileOfSorted(drawing.data(), drawing.size(), 50.0));
    figures.number("draw_max_us", drawing.empty() ? 0.0 : drawing.back());
    figures.whole("over_goal", results.overGoal);
    figures.number("worst_over_ms", results.worstOverMs);
    figures.whole("pictures", results.pictures);
    // Guards against dividing by zero when no picture was drawn while measuring; the reader figure
    // below does the same for frames.
    figures.number("ui_allocs_per_picture", results.pictures > 0 ? static_cast<double>(results.uiMallocs) /
                                                                       static_cast<double>(results.pictures)
                                                                 : 0.0);
    const std::int64_t frames = channel.framesMeasured.load();
    figures.whole("frames", frames);
    figures.number(
        "reader_allocs_per_frame",
        frames > 0 ? static_cast<double>(channel.readerMallocs.load()) / static_cast<double>(frames) : 0.0);
    figures.whole("fault_reports", host.messages());
    std::fputs(figures.finish().c_str(), stdout);
    return 0;
}

}  // namespace talvorn
