#pragma once

#include "common/flight_data.h"

namespace talvorn {

// The instrument display as the shell sees it: the drawing objects made once
// for the main window, and one frame per running tick.
class FrameDrawer {
  public:
    virtual ~FrameDrawer() = default;
    // Fonts, window context, back buffer, pens and brushes, in their order.
    virtual void createDrawingObjects(Handle window) = 0;
    virtual void drawFrame(Handle window) = 0;
};

}  // namespace talvorn
