#pragma once

#include <cstdint>

#include "common/tick_snapshot.h"

namespace talvorn {

// What the tablet is told, in the units and conventions of its messages:
// made from the tick's readings (the attitude the instrument draws and the
// GPS values its readouts show).
struct EfbSnapshot {
    // The status counter is 1 or more: frames arrive and calibration is done.
    bool attitudeValid = false;
    double rollDeg = 0.0;     // right wing down positive
    double pitchDeg = 0.0;    // nose up positive
    double headingDeg = 0.0;  // [0, 360)
    // The estimator follows the GPS track the display hands it, which is
    // magnetic while a waypoint is shown and true otherwise.
    bool headingMagnetic = false;
    // Set by the sender from its HeadingWatch: false while the heading is
    // still the estimator's stand-in.
    bool headingValid = false;
    double magVariationWestDeg = 0.0;

    // A valid fix whose readouts are still shown (the fix countdown runs).
    bool positionValid = false;
    double latDeg = 0.0;  // north positive
    double lonDeg = 0.0;  // east positive
    double altitudeFt = 0.0;
    double groundSpeedKt = 0.0;
    double trackTrueDeg = 0.0;
    bool trackValid = false;  // the display keeps the last track below 2 kt

    // The parser keeps only the seconds of the fix time, so the time of day
    // is known only when a source that has it fills these in.
    bool utcKnown = false;
    std::int32_t utcSecondsOfDay = 0;
};

EfbSnapshot readEfbSnapshot(const InstrumentReadings& readings);

// After calibration the estimator's heading is a stand-in (a fixed small
// angle, then whatever the yaw gyro adds) until, wings level, it is first set
// from the GPS track the display hands it. The watch notes that moment and
// forgets it whenever the attitude is lost; it lives with its reader, on the
// user-interface thread.
struct HeadingWatch {
    bool established = false;
};

// Once per tick: true from the first tick whose heading agrees with the
// display's track to within a degree, until the attitude is next invalid.
bool watchHeading(HeadingWatch& watch, const InstrumentReadings& readings);

}  // namespace talvorn
