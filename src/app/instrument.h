#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/instrument_options.h"
#include "common/flight_data.h"
#include "display/frame.h"
#include "feature/instrument_feature.h"
#include "platform/drawing_surface.h"
#include "platform/serial_port.h"
#include "platform/sleeper.h"
#include "shell/frame_drawer.h"

namespace talvorn {

class DesktopHost;
class EmulatedDesktop;

// The composition root: the one place that builds the store, the drawing
// surface, the desktop, the link, the display and the shell, and runs them.
// The program, the tools and the benchmarks all assemble the instrument
// here. Features beside the core (network outputs, other GPS sources,
// recorders...) plug in through InstrumentFeature (feature/instrument_feature.h).
// In src/app/main.cpp a feature is one line of the list handed to
// runInstrumentProgram (app/instrument_program.h), e.g. for the EFB output:
//
//     std::make_unique<EfbSetup>(),  // efb/efb_feature.h
//
// EfbSetup (a FeatureSetup, feature/feature_setup.h) adds the --efb group
// before the parse, resolves the targets after it (status 2 on failure) and
// hands the root its EfbFeature only when a target or discovery was asked for;
// a feature whose options were not given is not added at all.

// The pieces a caller may put in place of what the options would choose.
struct InstrumentHooks {
    std::vector<InstrumentFeature*> features;
    std::vector<TickObserver*> observers;
    DesktopHost* host = nullptr;   // null: SDL, or headless as the options say
    Sleeper* sleeper = nullptr;    // null: real sleeps
    bool singleInstance = true;    // a window takes the per-user lock; a second start raises the first
    bool useUserDocuments = true;  // false: no alert sound
    // Set by runInstrument to the desktop while it runs (from before the
    // features start until they stop), for the tests that follow its menu.
    EmulatedDesktop* desktop = nullptr;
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
