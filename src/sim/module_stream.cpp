/*
 * Turns a scripted flight into the byte stream of a simulated sensor module, one frame at a time,
 * with GPS sentences spread over the frames and faults applied on the way out. initSimModule must
 * succeed first; each produceSlot call then steps the flight, records the truth, queues and drains
 * GPS text, encodes the sensor words and damages or withholds the bytes. Triggers and receiver
 * reads fit between those calls, since they work on the same module state. writeSimStream runs the
 * whole sequence for a fixed duration and can log the truth as CSV beside the stream.
 */
#include "sim/module_stream.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "sim/nmea_writer.h"
#include "sim/sim_problem.h"

namespace talvorn {

namespace {

constexpr std::uint64_t faultStream = 2;
// As an end frame this keeps a fault active for the rest of the run, because isActive tests frame
// < endFrame.
constexpr std::int64_t never = std::numeric_limits<std::int64_t>::max();
constexpr double radToDeg = 57.29577951308232;
constexpr double metresPerFoot = 0.3048;
constexpr std::size_t burstOffset = 8;  // the burst cuts a frame after its period word's low byte

// The gap counts the lost byte itself: with a gap of 20, 19 bytes pass and the 20th is dropped.
// Draws of 0 to 60 give gaps of 20 to 80.
std::int32_t nextDropGap(SimRandom& random) { return 20 + static_cast<std::int32_t>(nextBelow(random, 61)); }

// Rounds to the nearest frame, halves away from zero: 0.25 s at 50 Hz is 12.5 and becomes 13
// frames.
std::int64_t framesFor(double seconds, std::int32_t rateHz) {
    return static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(rateHz)));
}

// A negative length means the fault has no end. Otherwise it covers [startFrame, endFrame): 0.5 s
// at 64 Hz from frame 100 is active in frames 100 to 131. The minimum of one frame lets a
// zero-length fault, such as a noise burst, take effect at all.
void startFault(const SimFault& fault, std::int64_t startFrame, std::int32_t rateHz, SimFaultState& state) {
    state.startFrame = startFrame;
    const double length = faultDurationS(fault);
    if (length < 0.0) {
        state.endFrame = never;
    } else {
        const std::int64_t frames = framesFor(length, rateHz);
        state.endFrame = startFrame + (frames < 1 ? 1 : frames);
    }
}

// A negative start frame marks a fault that has not been triggered yet.
bool isActive(const SimFaultState& state, std::int64_t frame) {
    return state.startFrame >= 0 && frame >= state.startFrame && frame < state.endFrame;
}

// Appends at the tail of the ring, which is head plus count wrapped round. When the ring is full
// the rest of the text is cut off; bytes already queued are not overwritten.
void pushGps(GpsQueue& queue, const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length && queue.count < queue.bytes.size(); ++i) {
        queue.bytes[(queue.head + queue.count) % queue.bytes.size()] = static_cast<std::uint8_t>(text[i]);
        ++queue.count;
    }
}

// The sentence as another talker sends it: the two letters after '$' and
// the checksum change.
void setTalker(char* sentence, std::size_t length, const std::string& talker) {
    if (length < 9 || talker.size() != 2 || talker == "GP") {
        return;
    }
    sentence[1] = talker[0];
    sentence[2] = talker[1];
    const char* star = static_cast<const char*>(std::memchr(sentence, '*', length));
    // Both checksum digits must lie inside the sentence before they are overwritten.
    if (star == nullptr || star + 3 > sentence + length) {
        return;
    }
    const auto at = static_cast<std::size_t>(star - sentence);
    // snprintf also writes a terminating zero, so the digits go through a buffer; printing
    // straight into the sentence would wipe out the character after the checksum.
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", nmeaChecksum(sentence, length));
    sentence[at + 1] = digits[0];
    sentence[at + 2] = digits[1];
}

// Once a second the receiver reports; a batch that the slots have not drained
// by the next second (rates below about 40 Hz) makes the receiver skip one.
void queueGpsReports(SimModule& module, const SimTruth& truth, std::int64_t epochFrame) {
    // With the separate receiver chosen, the reports wait for takeReceiverBytes, and the frame's
    // GPS slots carry only the empty marker.
    GpsQueue& queue = module.options.gpsReceiver ? module.receiver : module.gps;
    if (queue.count != 0) {
        return;
    }
    const FlightScript& script = *module.flight.script;
    GpsReport fix;
    // Whole-second division: at 64 Hz, epoch frame 128 is 2 s after the start. The epoch is the
    // frame of the measurement, so a delayed fix keeps its original time.
    fix.utcSeconds = simStartUtcSeconds + epochFrame / module.options.rateHz;
    fix.latDeg = truth.latDeg;
    fix.lonDeg = truth.lonDeg;
    fix.altitudeM = truth.altitudeFt * metresPerFoot;
    fix.groundSpeedKt = truth.groundSpeedKt;
    fix.trackTrueDeg = truth.trackDeg;
    fix.magVariationEastDeg = script.magVariationEastDeg;

    char sentence[128];
    std::size_t length = writeGga(fix, sentence, sizeof sentence);
    setTalker(sentence, length, module.options.gpsTalker);
    pushGps(queue, sentence, length);
    length = writeRmc(fix, sentence, sizeof sentence);
    setTalker(sentence, length, module.options.gpsTalker);
    pushGps(queue, sentence, length);
    if (script.waypoint != nullptr) {
        const WaypointReport leg = describeWaypoint(*script.waypoint, fix);
        length = writeRmb(leg, sentence, sizeof sentence);
        setTalker(sentence, length, module.options.gpsTalker);
        pushGps(queue, sentence, length);
        length = writeBod(leg, sentence, sizeof sentence);
        setTalker(sentence, length, module.options.gpsTalker);
        pushGps(queue, sentence, length);
    }
}

// Takes bytes in queue order and pads with the empty marker once the queue runs dry, so a sentence
// continues across as many frames as it needs.
void takeGpsSlots(GpsQueue& queue, GpsSlots& slots) {
    for (std::uint8_t& slot : slots) {
        if (queue.count == 0) {
            slot = emptyGpsSlot;
            continue;
        }
        slot = queue.bytes[queue.head];
        queue.head = (queue.head + 1) % queue.bytes.size();
        --queue.count;
    }
}

void fillTruth(const SimModule& module, SimTruth& truth) {
    const FlightState& s = module.flight.state;
    const std::int32_t rate = module.options.rateHz;
    truth.frame = module.frame;
    truth.timeS = s.timeS;
    // Provisional: produceSlot sets this again once it knows whether the cable is pulled.
    truth.sent = true;
    truth.pitchRad = s.pitchRad;
    truth.bankRad = s.bankRad;
    truth.headingRad = s.headingRad;
    truth.latDeg = s.latDeg;
    truth.lonDeg = s.lonDeg;
    truth.altitudeFt = s.altitudeFt;
    truth.groundSpeedKt = s.groundSpeedKt;
    truth.trackDeg = s.trackRad * radToDeg;
    truth.rollRateCounts = rateCounts(s.rollRateRadS, rate);
    truth.pitchRateCounts = rateCounts(s.pitchRateRadS, rate);
    truth.yawRateCounts = rateCounts(s.yawRateRadS, rate);
    truth.lonPerMille = accelPerMillePerG * s.longitudinalSine;
    truth.latPerMille = accelPerMillePerG * s.lateralSine;
}

}  // namespace

// An out-of-range rate is refused before the module is touched. The flight must be initialised
// before its physics are set, and faultStates stays index for index with options.faults, which the
// later loops rely on.
bool initSimModule(const SimOptions& options, SimModule& module) {
    if (options.rateHz < 1 || options.rateHz > maxSimRateHz) {
        return false;
    }
    module.options = options;
    initFlight(flightScript(options.scenario), options.rateHz, module.flight);
    setFlightPhysics(options, module.flight);
    initSensors(options.seed, module.sensors);
    module.gps = GpsQueue{};
    module.receiver = GpsQueue{};
    module.faultRandom = makeSimRandom(options.seed, faultStream);
    module.dropCountdown = nextDropGap(module.faultRandom);
    module.frame = 0;
    module.latentEpochFrame = -1;
    module.latentDueFrame = -1;
    module.faultStates.assign(options.faults.size(), SimFaultState{});
    for (std::size_t i = 0; i < options.faults.size(); ++i) {
        const SimFault& fault = options.faults[i];
        if (fault.trigger == SimTrigger::Time) {
            // The first frame at or after the requested time: 1.01 s at 50 Hz is 50.5, so frame
            // 51. The small subtraction absorbs floating-point error; 0.07 * 100 comes out just
            // above 7 and would otherwise start at frame 8.
            const auto start =
                static_cast<std::int64_t>(std::ceil(fault.atS * static_cast<double>(options.rateHz) - 1e-9));
            startFault(fault, start < 0 ? 0 : start, options.rateHz, module.faultStates[i]);
        }
    }
    return true;
}

// Hands over at most capacity bytes, oldest first; what does not fit stays queued for the next
// call.
std::size_t takeReceiverBytes(SimModule& module, std::uint8_t* out, std::size_t capacity) {
    GpsQueue& queue = module.receiver;
    std::size_t taken = 0;
    while (queue.count > 0 && taken < capacity) {
        out[taken++] = queue.bytes[queue.head];
        queue.head = (queue.head + 1) % queue.bytes.size();
        --queue.count;
    }
    return taken;
}

// Starts matching faults at module.frame, which between calls is the next frame to be produced.
// Triggering a running fault again restarts its duration from there. Timed faults are excluded
// because initSimModule has already scheduled them.
void triggerSimFaults(SimModule& module, SimTrigger trigger) {
    for (std::size_t i = 0; i < module.options.faults.size(); ++i) {
        const SimFault& fault = module.options.faults[i];
        if (fault.trigger == trigger && trigger != SimTrigger::Time) {
            startFault(fault, module.frame, module.options.rateHz, module.faultStates[i]);
        }
    }
}

// Produces one frame's bytes and truth. The flight, the sensors and the GPS queue advance whatever
// faults are active, so a pulled cable hides frames without pausing the simulation.
void produceSlot(SimModule& module, SlotOutput& slot) {
    stepFlight(module.flight);
    fillTruth(module, slot.truth);
    bool gpsLost = false;
    for (std::size_t i = 0; i < module.faultStates.size(); ++i) {
        gpsLost = gpsLost || (module.options.faults[i].kind == SimFaultKind::Gps &&
                              isActive(module.faultStates[i], module.frame));
    }
    // A GPS fault is checked when the fix is measured. A fix already waiting out its latency is
    // still delivered while the fault is active.
    if (module.frame % module.options.rateHz == 0 && !gpsLost) {
        if (module.options.gpsLatencyS > 0.0) {
            module.latentFix = slot.truth;
            module.latentEpochFrame = module.frame;
            module.latentDueFrame =
                module.frame + framesFor(module.options.gpsLatencyS, module.options.rateHz);
        } else {
            queueGpsReports(module, slot.truth, module.frame);
        }
    }
    // Tested after the fix is stored, so a latency that rounds to zero frames is delivered at
    // once. With 0.5 s at 64 Hz, the fix of frame 64 goes out at frame 96, still stamped with
    // frame 64.
    if (module.latentEpochFrame >= 0 && module.frame >= module.latentDueFrame) {
        queueGpsReports(module, module.latentFix, module.latentEpochFrame);
        module.latentEpochFrame = -1;
    }
    GpsSlots gps{};
    // Runs after the queueing above, so a new report's first bytes leave in the frame that queued
    // it.
    takeGpsSlots(module.gps, gps);
    const SensorWords words = senseFlight(module.sensors, module.flight.state, module.options.rateHz);

    bool cable = false;
    bool lowBattery = false;
    bool burst = false;
    bool noise = false;
    bool drop = false;
    // Overlapping faults of one kind only set the same flag, so they act once.
    for (std::size_t i = 0; i < module.faultStates.size(); ++i) {
        if (!isActive(module.faultStates[i], module.frame)) {
            continue;
        }
        const SimFault& fault = module.options.faults[i];
        switch (fault.kind) {
            case SimFaultKind::Cable:
                cable = true;
                break;
            case SimFaultKind::Battery:
                lowBattery = true;
                break;
            case SimFaultKind::Noise:
                // Zero duration selects a burst, which inserts extra bytes and lengthens the
                // frame; any other duration replaces every byte and keeps the length.
                if (faultDurationS(fault) == 0.0) {
                    burst = true;
                } else {
                    noise = true;
                }
                break;
            case SimFaultKind::Drop:
                drop = true;
                break;
            case SimFaultKind::Gps:
                break;
        }
    }

    SimFrame frame{};
    encodeFrame(words, lowBattery ? faultBatteryByte : module.options.batteryByte, gps, frame);
    SimRandom& random = module.faultRandom;
    // maxSlotBytes must cover a whole frame plus noiseBurstBytes, the longest case built here.
    std::array<std::uint8_t, maxSlotBytes> raw{};
    std::size_t rawCount = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        if (burst && i == burstOffset) {
            for (std::int32_t j = 0; j < noiseBurstBytes; ++j) {
                raw[rawCount++] = static_cast<std::uint8_t>(nextBelow(random, 256));
            }
        }
        raw[rawCount++] = noise ? static_cast<std::uint8_t>(nextBelow(random, 256)) : frame[i];
    }

    slot.count = 0;
    slot.cablePulled = cable;
    slot.truth.sent = !cable;
    if (!cable) {
        for (std::size_t i = 0; i < rawCount; ++i) {
            // The countdown moves only while a drop fault is active and the cable is in, and it
            // carries over from frame to frame, so gaps run across frame boundaries.
            if (drop && --module.dropCountdown <= 0) {
                module.dropCountdown = nextDropGap(random);
                continue;
            }
            slot.bytes[slot.count++] = raw[i];
        }
    }
    // Advanced last, so that everything above sees the same frame number.
    ++module.frame;
}

bool writeTruthHeader(std::FILE* file) {
    return std::fputs(
               "frame,time_s,sent,pitch_rad,bank_rad,heading_rad,lat_deg,lon_deg,altitude_ft,"
               "ground_speed_kt,track_deg,roll_rate_counts,pitch_rate_counts,yaw_rate_counts,"
               "lon_per_mille,lat_per_mille\n",
               file) >= 0;
}

bool writeTruthRow(std::FILE* file, const SimTruth& t) {
    // The cast matches %lld on platforms where std::int64_t is not long long.
    return std::fprintf(file,
                        "%lld,%.6f,%d,%.9f,%.9f,%.9f,%.8f,%.8f,%.2f,%.3f,%.4f,%.3f,%.3f,%.3f,%.4f,"
                        "%.4f\n",
                        static_cast<long long>(t.frame), t.timeS, t.sent ? 1 : 0, t.pitchRad, t.bankRad,
                        t.headingRad, t.latDeg, t.lonDeg, t.altitudeFt, t.groundSpeedKt, t.trackDeg,
                        t.rollRateCounts, t.pitchRateCounts, t.yawRateCounts, t.lonPerMille,
                        t.latPerMille) > 0;
}

// The caller keeps ownership of out, which is flushed but not closed; the truth file is opened and
// closed here.
bool writeSimStream(const SimOptions& options, std::FILE* out, std::string* problem) {
    if (out == nullptr) {
        return failWith(problem, "no output stream");
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // durations.
    if (!(options.durationS > 0.0)) {
        return failWith(problem, "--out needs --duration");
    }
    SimModule module;
    if (!initSimModule(options, module)) {
        return failWith(problem, "rate out of range 1 to 443");
    }
    std::FILE* truth = nullptr;
    // Opened only after the options are accepted, since mode "w" empties an existing file.
    if (!options.truthPath.empty()) {
        truth = std::fopen(options.truthPath.c_str(), "w");
        if (truth == nullptr) {
            return failWith(problem,
                            "cannot open truth file '" + options.truthPath + "': " + std::strerror(errno));
        }
    }
    bool ok = truth == nullptr || writeTruthHeader(truth);
    const std::int64_t frames = framesFor(options.durationS, options.rateHz);
    SlotOutput slot;
    // Stops after the first frame with a failed write. Frames without bytes still get a truth row,
    // marked as not sent.
    for (std::int64_t i = 0; i < frames && ok; ++i) {
        produceSlot(module, slot);
        if (slot.count != 0 && std::fwrite(slot.bytes.data(), 1, slot.count, out) != slot.count) {
            ok = false;
        }
        if (truth != nullptr && !writeTruthRow(truth, slot.truth)) {
            ok = false;
        }
    }
    // Buffered output may fail only when it is flushed, so the flush and the close below count
    // towards the result too.
    if (std::fflush(out) != 0) {
        ok = false;
    }
    if (truth != nullptr && std::fclose(truth) != 0) {
        ok = false;
    }
    return ok ? true : failWith(problem, std::string("write failed: ") + std::strerror(errno));
}

}  // namespace talvorn
