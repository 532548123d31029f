#include "display/attitude_alert.h"

namespace talvorn {

void attitudeAlert(FlightData& data, SoundPlayer& sound, double roll, std::int32_t pitchPx,
                   std::int32_t slipPx) {
    std::int32_t& cooldown = data.display.alertCooldown;
    if (cooldown > 0) {
        cooldown = cooldown - 1;
        return;
    }
    // Only a corrupt store holds a negative cooldown; counting it down would
    // silence the alert for years, so it ends here like any other cooldown.
    if (cooldown < 0) {
        cooldown = 0;
        return;
    }
    if (roll < -0.7 || roll > 0.7 || pitchPx < -55 || pitchPx > 55 || slipPx < -55 || slipPx > 55) {
        sound.playAsync(alertSoundPath);
        cooldown = 20;
    }
}

}  // namespace talvorn
