#include "sim/pty_simulator.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "sim/sim_problem.h"

namespace talvorn {

namespace {

constexpr std::int64_t nsPerS = 1000000000;
constexpr std::int64_t stopCheckNs = 5000000;   // the stop flag is seen within 5 ms
constexpr std::int64_t rebaseAfterNs = nsPerS;  // a longer stall skips ahead
constexpr std::uint8_t wakeByte = 0xAA;

// Whole seconds and the remainder are scaled apart, so the product stays small and no rounding
// error builds up: slot 301 at 300 Hz is 1 s plus 3333333 ns.
std::int64_t slotOffsetNs(std::int64_t slot, std::int32_t rateHz) {
    return slot / rateHz * nsPerS + slot % rateHz * nsPerS / rateHz;
}

// Bytes the line has not taken yet: a slot is only sent whole after them.
struct PendingBytes {
    std::array<std::uint8_t, maxSlotBytes> bytes{};
    std::size_t offset = 0;
    std::size_t count = 0;
};

// Returns false while bytes remain, keeping offset and count for the next try. True means the
// buffer is empty, which sendSlot relies on before it refills it.
bool flushPending(int fd, PendingBytes& pending) {
    while (pending.count > 0) {
        const ssize_t written = write(fd, pending.bytes.data() + pending.offset, pending.count);
        if (written <= 0) {
            return false;
        }
        pending.offset += static_cast<std::size_t>(written);
        pending.count -= static_cast<std::size_t>(written);
    }
    pending.offset = 0;
    return true;
}

// A full line (nobody reading) drops whole slots rather than cutting frames.
bool sendSlot(int fd, PendingBytes& pending, const std::uint8_t* bytes, std::size_t count) {
    if (!flushPending(fd, pending)) {
        return false;
    }
    const ssize_t written = write(fd, bytes, count);
    if (written < 0) {
        return false;
    }
    const auto done = static_cast<std::size_t>(written);
    // A slot taken in part still counts as sent. If 10 of 26 bytes go out, the other 16 wait in
    // pending and leave before the next slot. The rest must fit in maxSlotBytes.
    if (done < count) {
        std::memcpy(pending.bytes.data(), bytes + done, count - done);
        pending.offset = 0;
        pending.count = count - done;
    }
    return true;
}

// What one run of the serving thread keeps from one turn to the next.
struct Serving {
    int fd = -1;
    std::int64_t endNs = 0;
    bool woken = false;
    bool cablePulled = false;
    bool recordingEnded = false;
    std::int64_t flightStartNs = 0;
    std::int64_t lastWakeNs = 0;
    std::int64_t slot = 0;
    PendingBytes pending;
    SlotOutput output;
};

std::int64_t slotDeadlineNs(const PtySimulator& sim, const Serving& serving) {
    return serving.flightStartNs + slotOffsetNs(serving.slot, sim.rateHz);
}

// Faults armed on a signal start now; a recording has none to start.
void takeSignals(PtySimulator& sim) {
    const std::uint32_t signals = sim.pendingSignals.exchange(0, std::memory_order_relaxed);
    if (sim.replay == nullptr) {
        if ((signals & 1U) != 0) {
            triggerSimFaults(sim.module, SimTrigger::Usr1);
        }
        if ((signals & 2U) != 0) {
            triggerSimFaults(sim.module, SimTrigger::Usr2);
        }
    }
}

// Reads all the line holds; wake bytes keep the module streaming and the
// first starts the flight clock. A pulled cable hears nothing.
void hearWakeBytes(PtySimulator& sim, Serving& serving, std::int64_t now) {
    std::array<std::uint8_t, 256> input{};
    for (;;) {
        const ssize_t got = read(serving.fd, input.data(), input.size());
        if (got <= 0) {
            break;
        }
        if (serving.cablePulled) {
            continue;
        }
        const std::int64_t heard = std::count(input.begin(), input.begin() + got, wakeByte);
        if (heard > 0) {
            sim.wakeBytesHeard.fetch_add(heard, std::memory_order_relaxed);
            serving.lastWakeNs = now;
            if (!serving.woken) {
                serving.woken = true;
                serving.flightStartNs = now;
            }
        }
    }
}

// The simulated module's next slot: made whether sent or not, its NMEA to
// the receiver's own line when there is one, its truth row written. True
// when the slot went out.
bool sendModuleSlot(PtySimulator& sim, Serving& serving, bool streaming) {
    SlotOutput& output = serving.output;
    produceSlot(sim.module, output);
    serving.cablePulled = output.cablePulled;
    if (sim.gpsPty.masterFd >= 0) {
        std::array<std::uint8_t, 1024> nmea{};
        const std::size_t count = takeReceiverBytes(sim.module, nmea.data(), nmea.size());
        if (count > 0 && write(sim.gpsPty.masterFd, nmea.data(), count) < 0) {
            // Nobody reading: a receiver talks on regardless.
        }
    }
    bool sent = false;
    if (streaming && !serving.cablePulled && output.count > 0) {
        sent = sendSlot(serving.fd, serving.pending, output.bytes.data(), output.count);
    }
    output.truth.sent = sent;
    if (sim.truth != nullptr) {
        writeTruthRow(sim.truth, output.truth);
    }
    return sent;
}

// The recording's next frame, only while the module streams: the recording
// pauses otherwise. True when it went out.
bool sendRecordedSlot(PtySimulator& sim, Serving& serving, bool streaming) {
    if (!streaming || serving.recordingEnded) {
        return false;
    }
    std::array<std::uint8_t, simFrameSize> chunk{};
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), sim.replay);
    serving.recordingEnded = got < chunk.size();
    return got > 0 && sendSlot(serving.fd, serving.pending, chunk.data(), got);
}

// Every slot whose deadline has come, in order; after a long stall the
// clock skips ahead rather than sending the backlog in a burst.
void sendDueSlots(PtySimulator& sim, Serving& serving, std::int64_t now) {
    if (now - slotDeadlineNs(sim, serving) > rebaseAfterNs) {
        serving.flightStartNs = now - slotOffsetNs(serving.slot, sim.rateHz);
    }
    for (;;) {
        const std::int64_t deadline = slotDeadlineNs(sim, serving);
        if (deadline > now) {
            break;
        }
        const bool streaming = deadline - serving.lastWakeNs < sim.keepAliveTimeoutNs;
        const bool sent = sim.replay == nullptr ? sendModuleSlot(sim, serving, streaming)
                                                : sendRecordedSlot(sim, serving, streaming);
        if (sent) {
            sim.framesSent.fetch_add(1, std::memory_order_relaxed);
        }
        ++serving.slot;
    }
    flushPending(serving.fd, serving.pending);
}

// Until the next slot, the end of the run or the next look at the stop
// flag, whichever comes first.
std::int64_t waitNs(const PtySimulator& sim, const Serving& serving, std::int64_t now) {
    std::int64_t wait = std::min(stopCheckNs, serving.endNs - now);
    if (serving.woken) {
        wait = std::min(wait, slotDeadlineNs(sim, serving) - now);
    }
    return wait;
}

void serve(PtySimulator& sim) {
    Serving serving;
    serving.fd = sim.pty.masterFd;
    const std::int64_t startNs = monotonicNowNs();
    serving.endNs = sim.durationS > 0.0
                        ? startNs + static_cast<std::int64_t>(std::llround(sim.durationS * 1e9))
                        : std::numeric_limits<std::int64_t>::max();
    while (!sim.stopRequested.load(std::memory_order_relaxed)) {
        const std::int64_t now = monotonicNowNs();
        if (now >= serving.endNs || (serving.recordingEnded && sim.durationS <= 0.0)) {
            break;
        }
        takeSignals(sim);
        hearWakeBytes(sim, serving, now);
        if (serving.woken) {
            sendDueSlots(sim, serving, now);
        }
        waitReadable(serving.fd, waitNs(sim, serving, monotonicNowNs()));
    }
    if (sim.truth != nullptr) {
        std::fflush(sim.truth);
    }
    sim.finished.store(true, std::memory_order_release);
}

bool startServing(PtySimulator& sim, std::string& slavePath, std::string* problem) {
    std::string why;
    if (!openPseudoTerminal(sim.pty, why)) {
        return failWith(problem, why);
    }
    slavePath = sim.pty.slavePath;
    // Flags and counters are reset before the thread exists, so it cannot see a stop request from
    // an earlier run. The thread gets a reference, so sim must stay in place.
    sim.stopRequested.store(false);
    sim.finished.store(false);
    sim.pendingSignals.store(0);
    sim.framesSent.store(0);
    sim.wakeBytesHeard.store(0);
    sim.thread = std::thread(serve, std::ref(sim));
    pthread_setname_np(sim.thread.native_handle(), "talvorn-sim");
    return true;
}

bool takeCommonOptions(const SimOptions& options, PtySimulator& sim, std::string* problem) {
    // The thread stays joinable after a run that ended by itself, so stopPtySimulator has to come
    // before another start.
    if (sim.thread.joinable()) {
        return failWith(problem, "the simulator is already running");
    }
    if (options.rateHz < 1 || options.rateHz > maxSimRateHz) {
        return failWith(problem, "rate out of range 1 to 443");
    }
    sim.rateHz = options.rateHz;
    sim.durationS = options.durationS;
    sim.keepAliveTimeoutNs = static_cast<std::int64_t>(std::max(options.keepAliveTimeoutMs, 1)) * 1000000;
    return true;
}

}  // namespace

bool startPtySimulator(const SimOptions& options, PtySimulator& sim, std::string& slavePath,
                       std::string* problem) {
    if (!takeCommonOptions(options, sim, problem) || !initSimModule(options, sim.module)) {
        return false;
    }
    if (!options.truthPath.empty()) {
        sim.truth = std::fopen(options.truthPath.c_str(), "w");
        if (sim.truth == nullptr) {
            return failWith(problem,
                            "cannot open truth file '" + options.truthPath + "': " + std::strerror(errno));
        }
        writeTruthHeader(sim.truth);
    }
    std::string why;
    if (options.gpsReceiver && !openPseudoTerminal(sim.gpsPty, why)) {
        failWith(problem, why);
    }
    if ((options.gpsReceiver && sim.gpsPty.masterFd < 0) || !startServing(sim, slavePath, problem)) {
        closePseudoTerminal(sim.gpsPty);
        if (sim.truth != nullptr) {
            std::fclose(sim.truth);
            sim.truth = nullptr;
        }
        return false;
    }
    return true;
}

bool startPtyReplay(const char* recordingPath, const SimOptions& options, PtySimulator& sim,
                    std::string& slavePath, std::string* problem) {
    if (!takeCommonOptions(options, sim, problem)) {
        return false;
    }
    sim.replay = std::fopen(recordingPath, "rb");
    if (sim.replay == nullptr) {
        return failWith(
            problem, std::string("cannot open recording '") + recordingPath + "': " + std::strerror(errno));
    }
    // A folder opens as well and would then serve nothing, forever: only a
    // read tells.
    const int first = std::fgetc(sim.replay);
    if (first == EOF && std::ferror(sim.replay) != 0) {
        failWith(problem,
                 std::string("cannot read recording '") + recordingPath + "': " + std::strerror(errno));
        std::fclose(sim.replay);
        sim.replay = nullptr;
        return false;
    }
    if (first != EOF) {
        std::ungetc(first, sim.replay);
    }
    if (!startServing(sim, slavePath, problem)) {
        std::fclose(sim.replay);
        sim.replay = nullptr;
        return false;
    }
    return true;
}

// Requests set bits, so two of the same kind before the next pass count as one. Other triggers are
// ignored.
void requestSimSignal(PtySimulator& sim, SimTrigger trigger) {
    if (trigger == SimTrigger::Usr1) {
        sim.pendingSignals.fetch_or(1U, std::memory_order_relaxed);
    } else if (trigger == SimTrigger::Usr2) {
        sim.pendingSignals.fetch_or(2U, std::memory_order_relaxed);
    }
}

bool ptySimulatorFinished(const PtySimulator& sim) { return sim.finished.load(std::memory_order_acquire); }

void stopPtySimulator(PtySimulator& sim) {
    if (!sim.thread.joinable()) {
        return;
    }
    sim.stopRequested.store(true, std::memory_order_relaxed);
    // Joined before anything is closed, since serve uses the descriptors and files until it
    // returns.
    sim.thread.join();
    closePseudoTerminal(sim.pty);
    closePseudoTerminal(sim.gpsPty);
    if (sim.truth != nullptr) {
        std::fclose(sim.truth);
        sim.truth = nullptr;
    }
    if (sim.replay != nullptr) {
        std::fclose(sim.replay);
        sim.replay = nullptr;
    }
}

}  // namespace talvorn
