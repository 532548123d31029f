#pragma once

#include "platform/handle.h"

namespace talvorn {

// Hears that the main window has handled a refresh tick, whether it drew a
// picture or not. Modal dialogs dispatch the ticks to the same procedure, so
// none is missed while one is open. Called on the user-interface thread,
// inside the message loop: it must not block.
class TickListener {
  public:
    virtual ~TickListener() = default;
    virtual void tickDone(Handle window) = 0;
};

}  // namespace talvorn
