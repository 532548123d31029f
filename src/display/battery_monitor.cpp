#include "display/battery_monitor.h"

namespace talvorn {

void moduleBatteryMonitor(FlightData& data) {
    DisplayState& state = data.display;
    state.batterySum = state.batterySum + static_cast<double>(load(data.link.moduleBattery));
    // A count at or beyond the window (a corrupt store) completes it rather
    // than overflowing.
    state.batteryFrameCount = state.batteryFrameCount < 60 ? state.batteryFrameCount + 1 : 60;
    if (state.batteryFrameCount < 60) {
        return;
    }
    state.batteryFrameCount = 0;
    const double level = state.batterySum * 0.1 - 900.0;
    state.batterySum = 0;
    if (level <= -170.0) {
        store(data.shell.LinkWatchdog, -2);
    }
}

}  // namespace talvorn
