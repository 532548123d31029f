#pragma once

#include <string>

#include "common/flight_data.h"
#include "common/tick_snapshot.h"
#include "platform/drawing_surface.h"
#include "platform/handle.h"
#include "platform/serial_port.h"
#include "platform/window_system.h"
#include "shell/frame_drawer.h"

namespace talvorn {

class AidedEstimator;
struct SensorLink;

// One 100 ms timer tick, just after the shell has handled it.
struct TickInfo {
    const FlightData& data;
    // What the tick showed, read from the store once for every output.
    const TickSnapshot& snapshot;
    // When the tick drew: the surface the frame was drawn on (the outermost
    // decorator) and its window.
    const DrawingSurface* surface = nullptr;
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
    SensorLink& link;       // read-only for features: the shell drives it
    WindowSystem& windows;  // the desktop the shell's windows live on
    // The aided estimator when it runs, else null: its inputs may be observed.
    AidedEstimator* aided = nullptr;
};

// A feature beside the core: a network output, another GPS source, a
// recorder... Everything it sees of the core is const or a decorator it
// slots in. Every step is optional; the root calls them in this order, once
// each:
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

}  // namespace talvorn
