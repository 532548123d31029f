/*
 * Forwards bytes both ways between a serial device and a pseudo-terminal on a background thread,
 * and copies what the device sends to a recording file. startSerialTap acquires the descriptors
 * and the file, fills in the SerialTap and starts the thread; stopSerialTap raises a flag, joins
 * and only then releases them. In between, forward moves data with fill and drain through one
 * buffer per direction. Caller and thread signal each other through the atomics, and the tap must
 * stay in place until the join.
 */
#include "sim/serial_tap.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace talvorn {

namespace {

// Longest wait in one poll call, which bounds how late the loop notices a stop request or the end
// of the duration.
constexpr int stopCheckMs = 5;

// Bytes read from one side and not yet taken by the other.
struct Transfer {
    std::array<std::uint8_t, 4096> bytes{};
    // The waiting bytes are those from offset up to offset + count; with count 0 the buffer may be
    // refilled.
    std::size_t offset = 0;
    std::size_t count = 0;
};

enum class Flow { Ok, Closed };

// Overwrites the buffer from its start, so call it only when count is 0. Ok also covers a read
// that found nothing yet, which leaves count at 0.
Flow fill(int from, Transfer& transfer) {
    const ssize_t got = read(from, transfer.bytes.data(), transfer.bytes.size());
    if (got > 0) {
        transfer.offset = 0;
        transfer.count = static_cast<std::size_t>(got);
        return Flow::Ok;
    }
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        return Flow::Closed;
    }
    return Flow::Ok;
}

void drain(int to, Transfer& transfer) {
    while (transfer.count > 0) {
        // A short write keeps the rest: of 100 bytes with 60 taken, offset becomes 60 and count
        // 40, and the next round resumes there.
        const ssize_t written = write(to, transfer.bytes.data() + transfer.offset, transfer.count);
        if (written <= 0) {
            return;
        }
        transfer.offset += static_cast<std::size_t>(written);
        transfer.count -= static_cast<std::size_t>(written);
    }
}

void forward(SerialTap& tap) {
    const int master = tap.pty.masterFd;
    const int device = tap.deviceFd;
    const std::int64_t endNs =
        tap.durationS > 0.0 ? monotonicNowNs() + static_cast<std::int64_t>(std::llround(tap.durationS * 1e9))
                            : std::numeric_limits<std::int64_t>::max();
    Transfer toModule;
    Transfer toHandheld;
    while (!tap.stopRequested.load(std::memory_order_relaxed) && monotonicNowNs() < endNs) {
        std::array<pollfd, 2> fds{};
        fds[0].fd = master;
        // Input is requested only while its buffer is empty. With 40 bytes still waiting for the
        // device, the master is not read, which is how one slow side holds back the other.
        fds[0].events =
            static_cast<short>((toModule.count == 0 ? POLLIN : 0) | (toHandheld.count > 0 ? POLLOUT : 0));
        fds[1].fd = device;
        fds[1].events =
            static_cast<short>((toHandheld.count == 0 ? POLLIN : 0) | (toModule.count > 0 ? POLLOUT : 0));
        poll(fds.data(), fds.size(), stopCheckMs);

        // poll reports POLLHUP and POLLERR without being asked; reading then lets fill tell a lost
        // device from one with data.
        if (toHandheld.count == 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (fill(device, toHandheld) == Flow::Closed) {
                tap.deviceLost.store(true, std::memory_order_relaxed);
                break;
            }
            if (toHandheld.count > 0 && tap.record != nullptr) {
                std::fwrite(toHandheld.bytes.data(), 1, toHandheld.count, tap.record);
                tap.recordedBytes.fetch_add(static_cast<std::int64_t>(toHandheld.count),
                                            std::memory_order_relaxed);
            }
        }
        if (toModule.count == 0 && (fds[0].revents & POLLIN) != 0) {
            fill(master, toModule);
        }
        drain(master, toHandheld);
        drain(device, toModule);
    }
    if (tap.record != nullptr) {
        std::fflush(tap.record);
    }
    // The release store pairs with the acquire load in serialTapFinished, so a caller that sees
    // true also sees the flush as done.
    tap.finished.store(true, std::memory_order_release);
}

void fail(std::string* problem, const std::string& text) {
    if (problem != nullptr) {
        *problem = text;
    }
}

}  // namespace

bool startSerialTap(const char* devicePath, const char* recordPath, double durationS, SerialTap& tap,
                    std::string& slavePath, std::string* problem) {
    if (tap.thread.joinable()) {
        fail(problem, "the tap is already running");
        return false;
    }
    // O_NOCTTY keeps the device from becoming the controlling terminal, and O_NONBLOCK lets fill
    // and drain return instead of stalling the loop.
    const int device = open(devicePath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device < 0) {
        fail(problem, std::string("cannot open device '") + devicePath + "': " + std::strerror(errno));
        return false;
    }
    std::string why;
    if (!configureModuleSerial(device, why)) {
        fail(problem, std::string("device '") + devicePath + "': " + why);
        close(device);
        return false;
    }
    std::FILE* record = std::fopen(recordPath, "wb");
    if (record == nullptr) {
        fail(problem, std::string("cannot open recording '") + recordPath + "': " + std::strerror(errno));
        close(device);
        return false;
    }
    if (!openPseudoTerminal(tap.pty, why)) {
        fail(problem, why);
        std::fclose(record);
        close(device);
        return false;
    }
    tap.deviceFd = device;
    tap.record = record;
    tap.durationS = durationS;
    tap.stopRequested.store(false);
    tap.finished.store(false);
    tap.deviceLost.store(false);
    tap.recordedBytes.store(0);
    slavePath = tap.pty.slavePath;
    // Started last, because forward reads the fields set above. std::ref is needed since the tap's
    // atomics and thread cannot be copied.
    tap.thread = std::thread(forward, std::ref(tap));
    return true;
}

bool serialTapFinished(const SerialTap& tap) { return tap.finished.load(std::memory_order_acquire); }

void stopSerialTap(SerialTap& tap) {
    // A thread that ended by itself is still joinable, so this cleanup is also needed after the
    // duration runs out and before a new start.
    if (!tap.thread.joinable()) {
        return;
    }
    tap.stopRequested.store(true, std::memory_order_relaxed);
    // Join before closing anything: the thread uses both descriptors and the file until it
    // returns.
    tap.thread.join();
    closePseudoTerminal(tap.pty);
    if (tap.deviceFd >= 0) {
        close(tap.deviceFd);
        tap.deviceFd = -1;
    }
    if (tap.record != nullptr) {
        std::fclose(tap.record);
        tap.record = nullptr;
    }
}

}  // namespace talvorn
