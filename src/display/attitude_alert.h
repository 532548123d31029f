#pragma once

#include <cstdint>

#include "common/alert_sound.h"
#include "common/flight_data.h"
#include "platform/sound_player.h"

namespace talvorn {

// Sounds the alert when bank, pitch offset or slip is beyond its limit, at
// most once every 21 calls. roll in radians, pitchPx = P, slipPx = trunc of
// the slip mean. Called only when the sound file was found at start-up.
void attitudeAlert(FlightData& data, SoundPlayer& sound, double roll, std::int32_t pitchPx,
                   std::int32_t slipPx);

}  // namespace talvorn
