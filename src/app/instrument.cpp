/*
 * Builds the whole instrument out of local objects, runs the shell on them and takes them down
 * again. Features may wrap the port, the drawing surface and the frame drawer before the link,
 * display and shell are given them. While the shell runs, each refresh tick it reports goes
 * through one listener, which takes a single snapshot and passes it to the observers in a fixed
 * order. Objects refer to those declared before them, so the order of declaration is also the
 * order of safe destruction. At the end the link stops first, then the features, then the instance
 * lock is released.
 */
#include "app/instrument.h"

#include <cstdio>
#include <memory>

#include "aided/aided_estimator.h"
#include "app/simulated_module_port.h"
#include "cairo/cairo_surface.h"
#include "desktop/emulated_desktop.h"
#include "desktop_cairo/cairo_client_images.h"
#include "desktop_cairo/cairo_desktop_painter.h"
#include "display/drawing_objects.h"
#include "display/frame.h"
#include "headless/headless_host.h"
#include "link/serial_link.h"
#include "posix/instance_lock.h"
#include "posix/linux_power_status.h"
#include "posix/polled_power_status.h"
#include "posix/posix_serial_port.h"
#include "posix/thread_sleeper.h"
#include "posix/user_documents.h"
#include "sdl/sdl_host.h"
#include "sdl/sdl_sound_player.h"
#include "shell/resources.h"
#include "shell/shell.h"
#include "shell/start_up.h"

namespace talvorn {

namespace {

// Hands the aided estimator each tick's GPS, just parsed, as the display
// hands the specified one its track.
class AidedGpsFeed final : public TickObserver {
  public:
    explicit AidedGpsFeed(AidedEstimator& estimator) : estimator_(estimator) {}
    void afterTick(const TickInfo& tick) override { estimator_.publishGps(tick.data.nav); }

  private:
    AidedEstimator& estimator_;
};

constexpr Handle programInstance = 1;

class SensorLinkControl final : public LinkControl {
  public:
    explicit SensorLinkControl(SensorLink& link) : link_(link) {}
    // The qualified name reaches the free function; unqualified, the lookup would stop at this
    // member, which takes no argument.
    bool stopLink() override { return talvorn::stopLink(link_); }
    bool openPort() override { return talvorn::openPort(link_); }
    bool startReader() override { return talvorn::startReader(link_); }

  private:
    SensorLink& link_;
};

// Tells every observer, after the shell has handled a refresh tick, what the
// tick did: the one snapshot of the tick, read from the store here.
class TickFanOut final : public TickListener {
  public:
    TickFanOut(const FlightData& data, InstrumentDisplay& display, const DrawingSurface& surface,
               const CairoSurface& picture, std::vector<TickObserver*> observers)
        : data_(data),
          display_(display),
          surface_(surface),
          picture_(picture),
          observers_(std::move(observers)) {}

    void tickDone(Handle window) override {
        // The flag is read and cleared in one go, so a later tick that draws nothing does not
        // report this tick's frame again.
        const bool drew = display_.drewFrame;
        display_.drewFrame = false;
        snapshot_.time = std::chrono::steady_clock::now();
        snapshot_.drewFrame = drew;
        // Without a new frame the observers get an empty view and a null surface, while the time
        // and readings are still fresh.
        snapshot_.picture = drew ? picture_.windowPixels(window) : PixelView{};
        snapshot_.readings = readInstrumentReadings(data_);
        const TickInfo tick{data_, snapshot_, drew ? &surface_ : nullptr, window};
        // The tick and its snapshot are passed by reference and the snapshot is refilled next
        // time, so an observer that needs them later must copy them.
        for (TickObserver* observer : observers_) {
            observer->afterTick(tick);
        }
    }

  private:
    const FlightData& data_;
    InstrumentDisplay& display_;
    const DrawingSurface& surface_;
    const CairoSurface& picture_;
    std::vector<TickObserver*> observers_;
    // Filled in place each tick: the observers are handed a reference.
    TickSnapshot snapshot_;
};

// Stops the first `started` features, last one first: with 2 started, index 1 and then index 0.
// The count is tested before it is lowered, so 0 stops nothing and the unsigned value cannot wrap.
void stopFeatures(const std::vector<InstrumentFeature*>& features, std::size_t started) {
    while (started > 0) {
        --started;
        features[started]->stop();
    }
}

}  // namespace

std::unique_ptr<SerialPort> makeModulePort(const InstrumentOptions& options) {
    if (options.simulate) {
        return std::make_unique<SimulatedModulePort>(options.sim);
    }
    return std::make_unique<PosixSerialPort>(options.device);
}

void InstrumentDisplay::createDrawingObjects(Handle window) {
    talvorn::createDrawingObjects(data_, surface_, window);
}

void InstrumentDisplay::drawFrame(Handle window) {
    talvorn::drawFrame(data_, platform_, window);
    // Set by the innermost drawer, so a feature's wrapper that skips this call leaves the tick
    // marked as not drawn. TickFanOut clears it.
    drewFrame = true;
}

// Returns 1 when the screen, the GPS sources or a feature prevent the start, and otherwise the
// shell's exit code.
int runInstrument(const InstrumentOptions& options, InstrumentHooks& hooks) {
    auto data = std::make_unique<FlightData>();
    CairoSurface picture;
    const std::string documents = hooks.useUserDocuments ? userDocumentsDir() : std::string("/nonexistent");
    InstanceLock lock = defaultInstanceLock();

    std::unique_ptr<HeadlessHost> headlessHost;
    std::unique_ptr<SdlHost> sdlHost;
    // A host supplied by the hooks wins over both others, and then neither is created.
    // options.headless still decides about sound, power and the single instance below.
    DesktopHost* host = hooks.host;
    if (host == nullptr && options.headless) {
        headlessHost = std::make_unique<HeadlessHost>(options.seconds, options.pngDir, stdout);
        host = headlessHost.get();
    } else if (host == nullptr) {
        sdlHost = std::make_unique<SdlHost>();
        std::string problem;
        SdlScreenRequest request;
        request.fullScreen = options.fullScreen;
        // A small panel is filled unless --scale asks for a whole factor.
        request.scaling = options.scaleToFit                          ? ScreenScaling::Fit
                          : options.fullScreen && !options.scaleGiven ? ScreenScaling::WholeOrFit
                                                                      : ScreenScaling::Whole;
        request.factor = options.fullScreen && !options.scaleGiven ? 0 : options.scale;
        if (!sdlHost->open(request, problem)) {
            std::fprintf(stderr, "talvorn: %s; %s\n", problem.c_str(), headlessHint);
            return 1;
        }
        host = sdlHost.get();
    }
    CairoClientImages clientImages(picture);
    CairoDesktopPainter painter;
    // Only a window has a front to come to: a headless run runs beside any
    // other (two on one port are kept apart by the port's own claim).
    const bool singleInstance = hooks.singleInstance && !options.headless;
    EmulatedDesktop desktop(*host, clientImages, painter, documents, singleInstance ? &lock : nullptr,
                            commandExit);

    const std::unique_ptr<SerialPort> modulePort = makeModulePort(options);
    SerialPort* port = modulePort.get();
    std::int32_t gpsProducers = 0;
    for (InstrumentFeature* feature : hooks.features) {
        // Each feature wraps what the one before it returned: with features A and B, the link
        // talks to B's port, which was given A's, which was given the module's.
        port = &feature->wrapPort(*port);
        gpsProducers += feature->feedsGpsRing() ? 1 : 0;
    }
    // The ring takes one producer only.
    if (gpsProducers > 1) {
        std::fputs("talvorn: only one GPS source can feed the instrument\n", stderr);
        return 1;
    }
    // The module counts as the GPS source only when no feature feeds the ring; one such feature
    // makes this false.
    const bool gpsFromModule = gpsProducers == 0;
    ThreadSleeper realSleeper;
    SensorLink link(*data, *port, hooks.sleeper != nullptr ? *hooks.sleeper : realSleeper);
    link.gpsFromModule = gpsFromModule;
    SensorLinkControl linkControl(link);
    std::unique_ptr<AidedEstimator> aided;
    std::unique_ptr<AidedGpsFeed> aidedGps;
    if (options.estimator == EstimatorKind::Aided) {
        // Built without a frame step, so the estimator measures it from the frames' arrival,
        // unlike a replay at a known rate.
        aided = std::make_unique<AidedEstimator>();
        aidedGps = std::make_unique<AidedGpsFeed>(*aided);
        link.estimator = aided.get();
    }

    FixedPowerStatus noPowerReading;
    LinuxPowerStatus hostPower;
    // The frame reads the handheld battery every tick; sysfs is read off that path.
    std::unique_ptr<PolledPowerStatus> polledPower;
    if (!options.headless) {
        polledPower = std::make_unique<PolledPowerStatus>(hostPower, std::chrono::seconds(2));
    }
    SilentSoundPlayer silence;
    std::unique_ptr<SdlSoundPlayer> speaker;
    if (!options.headless) {
        speaker = std::make_unique<SdlSoundPlayer>(documents);
    }
    DrawingSurface* surface = &picture;
    for (InstrumentFeature* feature : hooks.features) {
        surface = &feature->wrapSurface(*surface);
    }
    // The casts give both arms of each choice the same base type, so the result refers to the
    // object itself. A null pointer picks the silent or fixed source.
    DisplayPlatform platform{*surface,
                             polledPower ? static_cast<PowerStatusSource&>(*polledPower) : noPowerReading,
                             speaker ? static_cast<SoundPlayer&>(*speaker) : silence};
    InstrumentDisplay display(*data, *surface, platform);
    FrameDrawer* frames = &display;
    for (InstrumentFeature* feature : hooks.features) {
        // The last feature's wrapper is outermost and is the one the shell calls; the display
        // itself sits at the centre.
        frames = &feature->wrapFrames(*frames);
    }

    std::vector<TickObserver*> observers;
    // The GPS feed goes first, so the estimator has this tick's fix before features and then the
    // hooks' own observers see the tick.
    if (aidedGps) {
        observers.push_back(aidedGps.get());
    }
    observers.insert(observers.end(), hooks.features.begin(), hooks.features.end());
    observers.insert(observers.end(), hooks.observers.begin(), hooks.observers.end());
    // Pixels are read from the Cairo picture itself, while observers that draw are given the
    // outermost wrapped surface.
    TickFanOut fanOut(*data, display, *surface, picture, std::move(observers));
    Shell shell{*data, desktop, linkControl, *frames};
    shell.tickListener = &fanOut;

    // A second start only raises the first: nothing of its own may start.
    std::size_t started = 0;
    // Points to a local of this function, so each way out from here on must set it back to null.
    hooks.desktop = &desktop;
    if (desktop.findWindow(mainWindowClassName) == 0) {
        InstrumentParts parts{*data, link, desktop, aided.get()};
        for (InstrumentFeature* feature : hooks.features) {
            std::string problem;
            // A feature that fails is not counted in `started`, so only those before it are
            // stopped: if the third fails, the second and then the first.
            if (!feature->start(parts, problem)) {
                std::fprintf(stderr, "talvorn: %s\n", problem.c_str());
                stopFeatures(hooks.features, started);
                hooks.desktop = nullptr;
                releaseInstanceLock(lock);
                return 1;
            }
            ++started;
        }
    }
    // When another instance was found, `started` is still 0 here and the stop below has nothing to
    // do.
    const int exitCode = shellMain(shell, programInstance, showNormal);
    // No window and no lock of its own: this start only raised the running one.
    const bool raisedRunning = data->shell.mainWindow == 0 && lock.lockFd < 0 && singleInstance;

    // The reader must be gone before the store it writes, and before the features stop.
    stopLink(link);
    stopFeatures(hooks.features, started);
    hooks.desktop = nullptr;
    releaseInstanceLock(lock);
    if (raisedRunning) {
        std::fputs("talvorn: already running; the running instance was asked to come to the front\n", stderr);
    } else if (headlessHost && !options.pngDir.empty()) {
        // headlessHost is null when the hooks brought their own host, so no count is printed then.
        const int saved = headlessHost->savedScreens();
        std::fprintf(stderr, "talvorn: %d screen%s saved in %s\n", saved, saved == 1 ? "" : "s",
                     options.pngDir.c_str());
    }
    return exitCode;
}

}  // namespace talvorn
