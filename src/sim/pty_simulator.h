#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/pseudo_terminal.h"
#include "sim/module_stream.h"
#include "sim/sim_options.h"

namespace talvorn {

// The simulated module served on a pseudo-terminal, in real time, on a thread
// of its own. Like the real module it says nothing until it hears a 0xAA
// byte, then sends a frame every 1/rateHz seconds (absolute deadlines on the
// monotonic clock, so no drift) and falls silent when no 0xAA has come for
// keepAliveTimeoutMs. The flight clock starts with the first 0xAA and then
// runs on, sent or not; fault times count on it. Bytes other than 0xAA are
// ignored; while the cable fault is on, nothing is sent and nothing heard.
//
// Usage (the record is not copyable; keep it alive while it runs):
//   PtySimulator sim;
//   std::string path;
//   if (startPtySimulator(options, sim, path)) { ...connect to path...; stopPtySimulator(sim); }
struct PtySimulator {
    PseudoTerminal pty;
    PseudoTerminal gpsPty;  // options.gpsReceiver: the GPS receiver's own line
    SimModule module;
    std::FILE* replay = nullptr;  // replay mode: the recording being served
    std::FILE* truth = nullptr;
    std::int32_t rateHz = 100;
    double durationS = 0.0;
    std::int64_t keepAliveTimeoutNs = 500000000;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};             // duration over, or the recording served
    std::atomic<std::uint32_t> pendingSignals{0};  // bit 0: usr1, bit 1: usr2
    std::atomic<std::int64_t> framesSent{0};
    std::atomic<std::int64_t> wakeBytesHeard{0};
};

// Opens the pseudo-terminal and starts serving. `slavePath` is what the
// instrument opens. With options.gpsReceiver the NMEA goes, as it is made
// (while the module flies), to a second pseudo-terminal, gpsPty.slavePath,
// instead of the frames' GPS slots; bytes the line cannot take are dropped. False (with a one-line `problem`)
// when the options are invalid or the pseudo-terminal or truth file cannot be opened.
bool startPtySimulator(const SimOptions& options, PtySimulator& sim, std::string& slavePath,
                       std::string* problem = nullptr);

// Serves a recorded module-to-handheld byte stream instead: 26 bytes per
// frame slot at options.rateHz, after the wake-up as the module would; the
// recording pauses while the module is not streaming. Without a duration the
// run is finished at the end of the recording; with one, it goes silent.
bool startPtyReplay(const char* recordingPath, const SimOptions& options, PtySimulator& sim,
                    std::string& slavePath, std::string* problem = nullptr);

// Starts the faults armed on that signal (usr1 or usr2) at the next frame.
// Safe from any thread; a signal handler should rather call it from the
// thread that waits for signals.
void requestSimSignal(PtySimulator& sim, SimTrigger trigger);

bool ptySimulatorFinished(const PtySimulator& sim);

// Stops within a few milliseconds, joins the thread and closes everything.
// Does nothing if the simulator is not running; safe to call twice.
void stopPtySimulator(PtySimulator& sim);

}  // namespace talvorn
