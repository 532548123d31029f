#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/serial_port.h"

namespace talvorn::testing {

// One call made on a port (or on a sleeper sharing its log), in the order made.
struct LinkCall {
    enum Kind : std::int32_t {
        Open,
        GetLine,
        SetLine,
        GetTimeouts,
        SetTimeouts,
        Read,
        Write,
        Flush,
        ClearError,
        Close,
        Sleep
    };
    Kind kind;
    std::int32_t value = 0;  // written byte, sleep length or handle
    bool operator==(const LinkCall&) const = default;
};

// Shared by a fake port and a fake sleeper so that their calls interleave.
class CallLog {
  public:
    void add(LinkCall::Kind kind, std::int32_t value) {
        if (!enabled.load(std::memory_order_relaxed)) {
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({kind, value});
    }
    std::vector<LinkCall> calls() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    void clear() {
        const std::lock_guard<std::mutex> lock(mutex_);
        calls_.clear();
    }

    // Threaded tests that run the reader freely switch logging off.
    std::atomic<bool> enabled{true};

  private:
    mutable std::mutex mutex_;
    std::vector<LinkCall> calls_;
};

// A scripted port. Bytes come from `incoming` (once, or round and round);
// every call is counted, and logged when a log is given and enabled. A port
// that must read differently derives and overrides only that call.
class FakeSerialPort : public SerialPort {
  public:
    static constexpr PortHandle handleGiven = 7;

    FakeSerialPort() = default;
    explicit FakeSerialPort(CallLog& callLog) : log_(&callLog) {}

    // Set before the port is used.
    bool openSucceeds = true;
    bool setLineSucceeds = true;
    bool setTimeoutsSucceeds = true;
    bool readSucceeds = true;
    bool closeSucceeds = true;
    SerialLineSettings settingsAsRead{9600, 0, 7, serialParityEven, serialStopBitsTwo};
    std::vector<std::uint8_t> incoming;
    bool repeatIncoming = false;
    // Only the first this many bytes of `incoming` have arrived yet.
    std::size_t arrived = SIZE_MAX;
    std::int32_t failingWrites = 0;  // this many writes fail, the rest succeed
    bool writesFail = false;         // every write fails
    // Clears *stopFlag during read number stopAfterReads, so that a reader
    // run on the test's own thread makes exactly that many iterations.
    std::atomic<std::uint8_t>* stopFlag = nullptr;
    std::int64_t stopAfterReads = -1;
    // While set, a read waits inside the port (and says so in readHeld).
    std::atomic<bool> holdReads{false};
    std::atomic<bool> readHeld{false};

    // Recorded.
    SerialLineSettings settingsWritten{};
    SerialTimeouts timeoutsWritten{};
    std::atomic<std::int64_t> reads{0};
    std::atomic<std::int64_t> writes{0};
    std::atomic<std::int64_t> closes{0};

    bool open(const char* /*portName*/, PortHandle& handle) override {
        note(LinkCall::Open, 0);
        handle = openSucceeds ? handleGiven : noPortHandle;
        return openSucceeds;
    }
    bool getLineSettings(PortHandle /*handle*/, SerialLineSettings& settings) override {
        note(LinkCall::GetLine, 0);
        settings = settingsAsRead;
        return true;
    }
    bool setLineSettings(PortHandle /*handle*/, const SerialLineSettings& settings) override {
        note(LinkCall::SetLine, 0);
        settingsWritten = settings;
        return setLineSucceeds;
    }
    bool getTimeouts(PortHandle /*handle*/, SerialTimeouts& timeouts) override {
        note(LinkCall::GetTimeouts, 0);
        timeouts = SerialTimeouts{1, 2, 3, 4, 5};
        return true;
    }
    bool setTimeouts(PortHandle /*handle*/, const SerialTimeouts& timeouts) override {
        note(LinkCall::SetTimeouts, 0);
        timeoutsWritten = timeouts;
        return setTimeoutsSucceeds;
    }
    bool readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) override {
        note(LinkCall::Read, 0);
        while (holdReads.load()) {
            readHeld.store(true);
            std::this_thread::yield();
        }
        readHeld.store(false);
        const std::int64_t number = reads.fetch_add(1) + 1;
        if (stopFlag != nullptr && number == stopAfterReads) {
            stopFlag->store(0);
        }
        bytesRead = 0;
        const bool more = repeatIncoming || position_ < incoming.size();
        if (!incoming.empty() && more && position_ < arrived) {
            byte = incoming[position_ % incoming.size()];
            bytesRead = 1;
            ++position_;
        }
        // A failed read still claims its byte: the reader must not trust it.
        return readSucceeds && handle == handleGiven;
    }
    bool writeByte(PortHandle handle, std::uint8_t byte) override {
        note(LinkCall::Write, byte);
        const std::int64_t number = writes.fetch_add(1) + 1;
        return !writesFail && number > failingWrites && handle == handleGiven;
    }
    bool flush(PortHandle /*handle*/) override {
        note(LinkCall::Flush, 0);
        return true;
    }
    bool clearError(PortHandle /*handle*/) override {
        note(LinkCall::ClearError, 0);
        return true;
    }
    bool close(PortHandle handle) override {
        note(LinkCall::Close, handle);
        closes.fetch_add(1);
        return closeSucceeds;
    }

  private:
    void note(LinkCall::Kind kind, std::int32_t value) {
        if (log_ != nullptr) {
            log_->add(kind, value);
        }
    }

    CallLog* log_ = nullptr;
    std::size_t position_ = 0;  // reader thread only
};

}  // namespace talvorn::testing
