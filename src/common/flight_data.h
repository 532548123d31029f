#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "common/gps_ring.h"
#include "common/link_watchdog.h"
#include "common/median_filter.h"
#include "platform/handle.h"

namespace talvorn {

static_assert(std::atomic<double>::is_always_lock_free, "published doubles must be lock-free");
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "shared counters must be lock-free");

// The one process-wide store. Nothing here is locked: a field that crosses
// between the reader thread and the user-interface thread is an atomic and
// follows the rules noted beside it; every other field belongs to one thread.
// Cross-thread doubles are accessed relaxed: each load and store only has to
// be indivisible, and no two fields need to be consistent with each other.

// Shell: status cycle, pilot input, handles (user-interface thread unless noted).
struct ShellState {
    LinkWatchdogCounter LinkWatchdog{0};  // both: see link_watchdog.h
    std::int32_t timerPeriodTenths = 1;
    std::int32_t noticePending = 0;
    std::int32_t noticeOpen = 0;
    Handle noticeWindow = 0;
    Handle appInstance = 0;
    Handle mainWindow = 0;
    std::uint8_t alertSoundPresent = 0;
    std::atomic<double> pitchTrim{0.0};             // both: keys write, reader reads
    std::atomic<std::int32_t> pitchTrimChanged{0};  // both: consumed by an atomic exchange
};

// Drawing objects, created once at start-up and never freed.
struct DrawingObjects {
    Handle windowDC = 0;
    Handle backDC = 0;
    Handle backBitmap = 0;
    Handle smallFont = 0;
    Handle largeFont = 0;
    Handle blackPen = 0;
    Handle whitePen1 = 0;
    Handle whitePen4 = 0;
    Handle orangePen3 = 0;
    Handle skyBrush = 0;
    Handle groundBrush = 0;
    Handle whiteBrush = 0;
    Handle hollowBrush = 0;
};

// Sensor link: conditioned values, module battery, GPS ring, median filters.
struct LinkState {
    // Reader thread only.
    double rollRate = 0.0;  // gyro counts, bias removed
    double pitchRate = 0.0;
    double yawRate = 0.0;
    double pitchTilt = 0.0;  // radians, trim included
    double rollTilt = 0.0;
    std::int32_t attitudeResetPending = 0;

    // Both threads.
    std::atomic<double> rollRateAvg{0.0};  // 20-frame means
    std::atomic<double> yawRateAvg{0.0};
    std::atomic<double> lateralAccelAvg{0.0};  // per mille of duty cycle
    std::atomic<std::int32_t> moduleBattery{0};
    GpsRing gpsRing;

    // Live for the process and are never reset.
    MedianFilter periodFilter;
    MedianFilter longitudinalFilter;
    MedianFilter lateralFilter;
};

// Attitude estimator (reader thread only, except the published angles).
struct AttitudeState {
    std::atomic<double> pitchRad{0.0};    // both: [-pi/2, pi/2]
    std::atomic<double> rollRad{0.0};     // both: [-pi, pi]
    std::atomic<double> headingRad{0.0};  // both: [0, 2pi)

    double attQ0 = 0.0;
    double attQ1 = 0.0;
    double attQ2 = 0.0;
    double attQ3 = 0.0;
    double attQ0DotPrev = 0.0;
    double attQ1DotPrev = 0.0;
    double attQ2DotPrev = 0.0;
    double attQ3DotPrev = 0.0;
    std::int32_t attInitialised = 0;

    double absRollRate = 0.0;
    double absPitchRate = 0.0;
    double absYawRate = 0.0;
    double meanAbsRollRate = 100.0;
    double meanAbsPitchRate = 100.0;
    double meanAbsYawRate = 100.0;
    double sumAbsRollRate = 0.0;
    double sumAbsPitchRate = 0.0;
    double sumAbsYawRate = 0.0;
    std::int32_t rateStatCount = 0;
    double bankScale = 1.0;
    std::array<double, 64> yawRateHistory{};
    std::int32_t yawRateHistoryPos = 0;
    // The in-order sum of the history kept as running partial sums:
    // yawHistoryPrefix[i] is the sum of slots 0 to i-1 exactly as the in-order
    // loop forms it, for the slot values in yawHistorySummed. A call re-adds
    // only from the first slot that differs, usually the one just written.
    std::array<double, 65> yawHistoryPrefix{};
    std::array<double, 64> yawHistorySummed{};

    std::int32_t correctionHoldoff = 0;
};

// GPS navigation (user-interface thread only).
struct NavState {
    // Parser state.
    std::int32_t nmeaState = 0;
    std::array<char, 100> nmeaField{};
    std::int32_t nmeaFieldLen = 0;
    std::int32_t nmeaCharCount = 0;
    std::int32_t nmeaSkipCount = 0;
    std::int32_t nmeaCommaCount = 0;
    double nmeaDegrees = 0.0;
    std::array<char, 4> nmeaDestId{};
    double fixLatDeg = 0.0;  // north positive
    double fixLonDeg = 0.0;  // WEST positive
    double fixSeconds = 0.0;
    std::int32_t fixValid = 0;
    double fixAltitudeFt = 0.0;
    double lastLatDeg = 0.0;
    double lastLonDeg = 0.0;
    double prevFixSeconds = 0.0;
    double legFromLat = 0.0;
    double legFromLon = 0.0;
    double legToLat = 0.0;
    double legToLon = 0.0;
    double legDistanceSm = 0.0;
    double legCourseDeg = 0.0;
    // Set once before the first parse: nonzero also takes the four sentences
    // from the GN, GL, GA, GB and BD talkers.
    std::int32_t nmeaAnyTalker = 0;
    // GGA, RMC, RMB and BOD sentence names seen, for the hint that other
    // talkers are being ignored; both only ever count up and may wrap.
    std::uint32_t nmeaTakenTalkerCount = 0;  // of the talkers the parser reads
    std::uint32_t nmeaOtherTalkerCount = 0;  // of GN, GL, GA, GB, BD while not read
    // An unread talker's sentence name, followed beside the machine (which
    // has gone back to waiting for '$'): -1 not following, -2 after "$B"
    // until its 'D', else the letters read so far into nmeaOtherName.
    std::int32_t nmeaOtherNameLen = -1;
    std::array<char, 3> nmeaOtherName{};

    // Published for the display.
    std::int32_t gpsFixCountdown = 0;
    std::uint8_t waypointCountdown = 0;
    std::array<char, 5> waypointName{};
    double altitudeFt = 0.0;
    double fixGroundSpeedKt = 0.0;
    double fixTrackDeg = 0.0;
    double rmcSpeedKt = 0.0;
    double rmcTrackTrueDeg = 0.0;
    double magVariationDeg = 0.0;  // west positive
    double waypointBearingTrueDeg = 0.0;
    double waypointRangeNm = 0.0;
    double crossTrackNm = 0.0;  // negative: steer left
    double bodBearingMagDeg = 0.0;
};

// Instrument display state kept between frames (user-interface thread,
// except gpsTrackRad). Never reset by a link restart.
struct DisplayState {
    std::atomic<double> gpsTrackRad{0.0};  // both: display writes, estimator reads
    std::uint32_t activityTickPhase = 0;
    double moduleBatteryReading = 0.0;
    double turnSampleSum = 0.0;
    double turnSampleCount = 0.0;
    double turnNeedleAngle = 0.0;
    double slipSample = 0.0;
    std::array<double, 6> slipRing{};
    std::int32_t slipRingIndex = 0;
    std::int32_t alertCooldown = 0;
    double batterySum = 0.0;
    std::int32_t batteryFrameCount = 0;
};

struct FlightData {
    ShellState shell;
    DrawingObjects drawing;
    LinkState link;
    AttitudeState attitude;
    NavState nav;
    DisplayState display;
};

// Relaxed load and store for the cross-thread doubles and counters: every
// access is indivisible, which is all the store's rules ask of them.
template <typename T>
inline T load(const std::atomic<T>& field) {
    return field.load(std::memory_order_relaxed);
}

template <typename T>
inline void store(std::atomic<T>& field, std::type_identity_t<T> value) {
    field.store(value, std::memory_order_relaxed);
}

}  // namespace talvorn
