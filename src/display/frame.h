#pragma once

#include "common/flight_data.h"
#include "platform/drawing_surface.h"
#include "platform/power_status.h"
#include "platform/sound_player.h"

namespace talvorn {

// The platform pieces one frame needs.
struct DisplayPlatform {
    DrawingSurface& surface;
    PowerStatusSource& power;
    SoundPlayer& sound;
};

// One frame: composes the whole picture in the back buffer from one reading
// of pitchRad and rollRad, copies it to window, then drains the GPS ring,
// runs the module battery monitor and, when the sound file was found at
// start-up, the attitude alert. User-interface thread only; the drawing
// objects must exist (createDrawingObjects).
void drawFrame(FlightData& data, DisplayPlatform& platform, Handle window);

}  // namespace talvorn
