#pragma once

#include <chrono>
#include <cstdint>

#include "common/flight_data.h"
#include "common/gps_readouts.h"
#include "common/link_status.h"
#include "platform/pixel_view.h"

namespace talvorn {

// What the store holds at the end of a tick, read once for every output. A
// plain copy: it may be handed to another thread as it is.
struct InstrumentReadings {
    // The status counter as it stands, and what it says.
    std::int32_t linkWatchdog = 0;
    LinkStatus linkStatus = LinkStatus::Calibrating;
    // As the estimator left them; not checked (a lost link leaves the last).
    double pitchRad = 0.0;  // nose up positive
    double rollRad = 0.0;   // right wing down positive
    double headingRad = 0.0;
    double pitchTrim = 0.0;
    std::int32_t moduleBattery = 0;  // the module's battery byte
    std::int32_t noticePending = 0;
    std::int32_t noticeOpen = 0;
    // The track the display last handed the estimator.
    double gpsTrackRad = 0.0;

    GpsReadouts gps{};
    // The last whole fix (gps.fixLatDeg/fixLonDeg may be half parsed).
    double lastLatDeg = 0.0;  // north positive
    double lastLonDeg = 0.0;  // west positive
    double fixAltitudeFt = 0.0;
    double prevFixSeconds = 0.0;  // moves on with each fix taken
};

// The one reading of the store for the outputs. The program calls it on the
// user-interface thread, which owns what is not atomic; a replay calls it on
// the thread that owns its store.
inline InstrumentReadings readInstrumentReadings(const FlightData& data) {
    InstrumentReadings r;
    r.linkWatchdog = load(data.shell.LinkWatchdog);
    r.linkStatus = linkStatusOf(r.linkWatchdog);
    r.pitchRad = load(data.attitude.pitchRad);
    r.rollRad = load(data.attitude.rollRad);
    r.headingRad = load(data.attitude.headingRad);
    r.pitchTrim = load(data.shell.pitchTrim);
    r.moduleBattery = load(data.link.moduleBattery);
    r.noticePending = data.shell.noticePending;
    r.noticeOpen = data.shell.noticeOpen;
    r.gpsTrackRad = load(data.display.gpsTrackRad);
    r.gps = readGpsReadouts(data.nav);
    r.lastLatDeg = data.nav.lastLatDeg;
    r.lastLonDeg = data.nav.lastLonDeg;
    r.fixAltitudeFt = data.nav.fixAltitudeFt;
    r.prevFixSeconds = data.nav.prevFixSeconds;
    return r;
}

// One 100 ms timer tick, as every output sees it: built once by the
// composition root after the shell has handled the tick.
struct TickSnapshot {
    std::chrono::steady_clock::time_point time;  // when the shell was done with it
    bool drewFrame = false;                      // this tick drew a picture
    PixelView picture;                           // when drewFrame: the finished picture, window pixels
    InstrumentReadings readings;
};

// A tick read from `data` at `time` with no picture, for those that drive an
// output without the root (benchmarks, tests, tools).
inline TickSnapshot tickSnapshotOf(const FlightData& data, std::chrono::steady_clock::time_point time) {
    TickSnapshot tick;
    tick.time = time;
    tick.readings = readInstrumentReadings(data);
    return tick;
}

}  // namespace talvorn
