#pragma once

#include "common/flight_data.h"
#include "platform/window_system.h"
#include "shell/frame_drawer.h"
#include "shell/link_control.h"
#include "shell/tick_listener.h"

namespace talvorn {

// What the window procedure works with: the store, the platform, the link and
// the display, plus the two facts the status cycle keeps about itself.
struct Shell {
    FlightData& data;
    WindowSystem& windows;
    LinkControl& link;
    FrameDrawer& frames;
    // A report's message box may dispatch a realign before the restart that
    // showed it has finished; that restart already does the realign's work.
    bool restartInProgress = false;
    // Set by the destroy message: nothing may restart on a window that is gone.
    bool mainWindowDestroyed = false;
    // Told after every refresh tick has been handled; null: nobody listens.
    TickListener* tickListener = nullptr;
};

}  // namespace talvorn
