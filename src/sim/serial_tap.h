#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/pseudo_terminal.h"

namespace talvorn {

// Sits between a real module and the instrument: the instrument opens the
// pseudo-terminal, every byte goes through unchanged both ways, and the
// module-to-handheld bytes are also written to the recording (plain bytes,
// the format talvorn-replay and --replay read). Nothing is dropped: a side
// that does not take its bytes holds the other side back.
struct SerialTap {
    PseudoTerminal pty;
    int deviceFd = -1;
    std::FILE* record = nullptr;
    double durationS = 0.0;
    std::thread thread;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> finished{false};  // duration over, or the device went away
    std::atomic<bool> deviceLost{false};
    std::atomic<std::int64_t> recordedBytes{0};
};

// Opens the device (115200 8N1, raw) and the recording, then forwards on a
// thread of its own. False with a one-line `problem` when something cannot be opened.
bool startSerialTap(const char* devicePath, const char* recordPath, double durationS, SerialTap& tap,
                    std::string& slavePath, std::string* problem = nullptr);

bool serialTapFinished(const SerialTap& tap);

// Stops within a few milliseconds, flushes and closes the recording.
void stopSerialTap(SerialTap& tap);

}  // namespace talvorn
