#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/instrument_options.h"
#include "common/flight_data.h"
#include "display/frame.h"
#include "platform/drawing_surface.h"
#include "platform/serial_port.h"
#include "platform/sleeper.h"
#include "shell/frame_drawer.h"

namespace talvorn {

class AidedEstimator;
class CairoSurface;
class DesktopHost;
class EmulatedDesktop;
struct SensorLink;

// The composition root: the one place that builds the store, the drawing
// surface, the desktop, the link, the display and the shell, and runs them.
// The program, the tools and the benchmarks all assemble the instrument
// here. Features that sit beside the core (network outputs, other GPS
// sources, recorders...) plug in through InstrumentFeature; everything they
// see of the core is const or a decorator they slot in. In src/app/main.cpp
// a feature takes three lines:
//
//     EfbTexts efbTexts;  addEfbOptions(app, efbTexts);       // before the parse
//     if (!readEfbOptions(app, efbTexts, efb, problem)) ...    // after it, status 2
//     EfbFeature feature(efb);  hooks.features.push_back(&feature);
//
// Its option group is off unless asked for; a feature whose options were
// not given is not added at all.

// One 100 ms timer tick, just after the shell has handled it.
struct TickInfo {
    const FlightData& data;
    bool drewFrame = false;                      // this tick drew a picture
    std::chrono::steady_clock::time_point time;  // when the shell was done with it
    // When drewFrame: the surface the frame was drawn on (the outermost
    // decorator), and the finished picture, whose window pixels hold it.
    const DrawingSurface* surface = nullptr;
    const CairoSurface* picture = nullptr;
    Handle window = 0;
};

// Called on the user-interface thread after every tick, drawn or not. It
// runs inside the message loop: it must not block.
class TickObserver {
  public:
    virtual ~TickObserver() = default;
    virtual void afterTick(const TickInfo& tick) = 0;
};

// What is running, for a feature's start.
struct InstrumentParts {
    FlightData& data;
    SensorLink& link;  // read-only for features: the shell drives it
    EmulatedDesktop& desktop;
    CairoSurface& picture;
    // The aided estimator when it runs, else null: its inputs may be observed.
    AidedEstimator* aided = nullptr;
};

// A feature beside the core. Every step is optional; the root calls them in
// this order, once each:
//   wrapPort, wrapSurface, wrapFrames  while the instrument is assembled;
//   start                              before the message loop;
//   afterTick                          after every tick (it is a TickObserver);
//   stop                               after the loop, once the reader is joined.
class InstrumentFeature : public TickObserver {
  public:
    // The serial port the reader thread reads: `port` itself, or a decorator
    // of it that the feature owns (e.g. one that copies every byte read).
    virtual SerialPort& wrapPort(SerialPort& port) { return port; }
    // The surface the frame is drawn on: `surface`, or a decorator owned by
    // the feature (e.g. one that records the drawing operations).
    virtual DrawingSurface& wrapSurface(DrawingSurface& surface) { return surface; }
    // The display as the shell drives it: for measuring tools.
    virtual FrameDrawer& wrapFrames(FrameDrawer& frames) { return frames; }
    // True when this feature writes the GPS ring itself (from gpsd or a
    // receiver of its own): the module's pass-through bytes are then
    // dropped, so the ring keeps its one producer. At most one feature may.
    virtual bool feedsGpsRing() const { return false; }
    // Threads start here. False (with `problem` one line) ends the run with
    // status 1 before the shell starts; features started earlier are stopped.
    virtual bool start(InstrumentParts& parts, std::string& problem) {
        (void)parts;
        (void)problem;
        return true;
    }
    void afterTick(const TickInfo& tick) override { (void)tick; }
    // Threads end here; the store is still alive.
    virtual void stop() {}
};

// The pieces a caller may put in place of what the options would choose.
struct InstrumentHooks {
    std::vector<InstrumentFeature*> features;
    std::vector<TickObserver*> observers;
    DesktopHost* host = nullptr;   // null: SDL, or headless as the options say
    Sleeper* sleeper = nullptr;    // null: real sleeps
    bool singleInstance = true;    // a window takes the per-user lock; a second start raises the first
    bool useUserDocuments = true;  // false: no alert sound
};

// The pieces the instrument is assembled from, for the tools that measure
// or show one part of it on its own.

// The module's port as the options name it: the built-in simulator on a
// pseudo-terminal, or the serial device.
std::unique_ptr<SerialPort> makeModulePort(const InstrumentOptions& options);

// The instrument display as the shell drives it; `drewFrame` notes that the
// current tick drew a picture (the root clears it after each tick).
class InstrumentDisplay final : public FrameDrawer {
  public:
    InstrumentDisplay(FlightData& data, DrawingSurface& surface, DisplayPlatform& platform)
        : data_(data), surface_(surface), platform_(platform) {}
    void createDrawingObjects(Handle window) override;
    void drawFrame(Handle window) override;

    bool drewFrame = false;

  private:
    FlightData& data_;
    DrawingSurface& surface_;
    DisplayPlatform& platform_;
};

// Assembles and runs the instrument until its window closes, then stops the
// link and the features. Returns the exit status (0, or 1 when the window
// or a feature cannot start). Messages go to standard error as "talvorn: ...".
int runInstrument(const InstrumentOptions& options, InstrumentHooks& hooks);

}  // namespace talvorn
