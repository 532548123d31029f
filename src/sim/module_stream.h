#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/flight_script.h"
#include "sim/sensor_model.h"
#include "sim/sim_options.h"
#include "sim/sim_random.h"

namespace talvorn {

// The truth of one frame, as written to the --truth CSV:
//   frame,time_s,sent,pitch_rad,bank_rad,heading_rad,lat_deg,lon_deg,altitude_ft,
//   ground_speed_kt,track_deg,roll_rate_counts,pitch_rate_counts,yaw_rate_counts,
//   lon_per_mille,lat_per_mille
// Angles as the instrument shows them (bank right, pitch up positive, heading
// in [0, 2pi)); lon_deg east positive; the rates are those the conditioning
// recovers (rollRate, pitchRate, yawRate) and the per mille values its lon and
// lat without the calibration offsets. sent is 0 for a frame that did not go
// out (cable pulled, or the module not woken).
struct SimTruth {
    std::int64_t frame = 0;
    double timeS = 0.0;
    bool sent = false;
    double pitchRad = 0.0;
    double bankRad = 0.0;
    double headingRad = 0.0;
    double latDeg = 0.0;
    double lonDeg = 0.0;
    double altitudeFt = 0.0;
    double groundSpeedKt = 0.0;
    double trackDeg = 0.0;
    double rollRateCounts = 0.0;
    double pitchRateCounts = 0.0;
    double yawRateCounts = 0.0;
    double lonPerMille = 0.0;
    double latPerMille = 0.0;
};

// NMEA bytes waiting for the frames' GPS slots.
struct GpsQueue {
    std::array<std::uint8_t, 1024> bytes{};
    std::size_t head = 0;
    std::size_t count = 0;
};

struct SimFaultState {
    std::int64_t startFrame = -1;  // -1: not yet (a signal fault waiting)
    std::int64_t endFrame = -1;    // exclusive
};

// Battery byte while a battery fault is on.
inline constexpr std::uint8_t faultBatteryByte = 100;

// The simulated module: one scripted flight seen through its sensors and its
// GPS receiver, one frame per call, with the faults applied to the bytes.
struct SimModule {
    SimOptions options;
    FlightModel flight;
    SensorModel sensors;
    GpsQueue gps;
    GpsQueue receiver;  // options.gpsReceiver: the NMEA for the receiver's own line
    SimRandom faultRandom;
    std::vector<SimFaultState> faultStates;  // one per options.faults entry
    std::int32_t dropCountdown = 0;          // bytes until the next dropped one
    std::int64_t frame = 0;                  // the next frame to produce
    // options.gpsLatencyS: the fix taken at its epoch, sent at dueFrame.
    SimTruth latentFix;
    std::int64_t latentEpochFrame = -1;  // -1: none waiting
    std::int64_t latentDueFrame = -1;
};

inline constexpr std::size_t maxSlotBytes = simFrameSize + noiseBurstBytes;

// What one frame slot puts on the line.
struct SlotOutput {
    std::array<std::uint8_t, maxSlotBytes> bytes{};
    std::size_t count = 0;
    bool cablePulled = false;  // the module neither sends nor hears anything
    SimTruth truth;
};

// False when the options cannot be simulated (rate outside 1 to 443).
bool initSimModule(const SimOptions& options, SimModule& module);

// Produces the next frame slot. With the cable pulled the slot is empty.
void produceSlot(SimModule& module, SlotOutput& slot);

// With options.gpsReceiver: moves the receiver's waiting NMEA to `out`;
// the number of bytes moved.
std::size_t takeReceiverBytes(SimModule& module, std::uint8_t* out, std::size_t capacity);

// Starts every fault armed on that signal at the next frame (again, if it ran before).
void triggerSimFaults(SimModule& module, SimTrigger trigger);

// --out mode: durationS x rateHz frames straight to `out`, no wake-up, no
// real time; the truth CSV too when options.truthPath is set. False (with a
// one-line `problem` when given) if the duration is missing or writing fails.
bool writeSimStream(const SimOptions& options, std::FILE* out, std::string* problem = nullptr);

bool writeTruthHeader(std::FILE* file);
bool writeTruthRow(std::FILE* file, const SimTruth& truth);

}  // namespace talvorn
