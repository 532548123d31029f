#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "common/sensor_frame.h"
#include "platform/serial_port.h"
#include "posix/thread_sleeper.h"

namespace talvorn::testing {

// One call made by the link on the port or the sleeper, in the order made.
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

// Shared by the fake port and the fake sleeper so that their calls interleave.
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
// every call is counted, and logged while the log is enabled.
class FakeSerialPort final : public SerialPort {
public:
    static constexpr PortHandle handleGiven = 7;

    explicit FakeSerialPort(CallLog& callLog) : log(callLog) {}

    // Set before the link runs.
    bool openSucceeds = true;
    bool setLineSucceeds = true;
    bool setTimeoutsSucceeds = true;
    bool readSucceeds = true;
    bool closeSucceeds = true;
    SerialLineSettings settingsAsRead{9600, 0, 7, serialParityEven, serialStopBitsTwo};
    std::vector<std::uint8_t> incoming;
    bool repeatIncoming = false;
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
        log.add(LinkCall::Open, 0);
        handle = openSucceeds ? handleGiven : noPortHandle;
        return openSucceeds;
    }
    bool getLineSettings(PortHandle /*handle*/, SerialLineSettings& settings) override {
        log.add(LinkCall::GetLine, 0);
        settings = settingsAsRead;
        return true;
    }
    bool setLineSettings(PortHandle /*handle*/, const SerialLineSettings& settings) override {
        log.add(LinkCall::SetLine, 0);
        settingsWritten = settings;
        return setLineSucceeds;
    }
    bool getTimeouts(PortHandle /*handle*/, SerialTimeouts& timeouts) override {
        log.add(LinkCall::GetTimeouts, 0);
        timeouts = SerialTimeouts{1, 2, 3, 4, 5};
        return true;
    }
    bool setTimeouts(PortHandle /*handle*/, const SerialTimeouts& timeouts) override {
        log.add(LinkCall::SetTimeouts, 0);
        timeoutsWritten = timeouts;
        return setTimeoutsSucceeds;
    }
    bool readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) override {
        log.add(LinkCall::Read, 0);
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
        if (!incoming.empty() && (repeatIncoming || position_ < incoming.size())) {
            byte = incoming[position_ % incoming.size()];
            bytesRead = 1;
            ++position_;
        }
        // A failed read still claims its byte: the link must not trust it.
        return readSucceeds && handle == handleGiven;
    }
    bool writeByte(PortHandle handle, std::uint8_t byte) override {
        log.add(LinkCall::Write, byte);
        const std::int64_t number = writes.fetch_add(1) + 1;
        return !writesFail && number > failingWrites && handle == handleGiven;
    }
    bool flush(PortHandle /*handle*/) override {
        log.add(LinkCall::Flush, 0);
        return true;
    }
    bool clearError(PortHandle /*handle*/) override {
        log.add(LinkCall::ClearError, 0);
        return true;
    }
    bool close(PortHandle handle) override {
        log.add(LinkCall::Close, handle);
        closes.fetch_add(1);
        return closeSucceeds;
    }

private:
    CallLog& log;
    std::size_t position_ = 0;  // reader thread only
};

// Records every sleep and returns at once (after giving up the processor,
// so a reader thread driven by it does not hog a core).
class FakeSleeper final : public Sleeper {
public:
    explicit FakeSleeper(CallLog& callLog) : log(callLog) {}

    void sleepMs(std::int32_t milliseconds) override {
        log.add(LinkCall::Sleep, milliseconds);
        sleeps.fetch_add(1);
        std::this_thread::yield();
    }

    std::atomic<std::int64_t> sleeps{0};

private:
    CallLog& log;
};

// Real 1 ms pauses for the reader loop, none for the 5 s wake-up burst.
class BurstSkippingSleeper final : public Sleeper {
public:
    void sleepMs(std::int32_t milliseconds) override {
        if (milliseconds >= 50) {
            skipped.fetch_add(1);
            return;
        }
        real_.sleepMs(milliseconds);
    }

    std::atomic<std::int64_t> skipped{0};

private:
    ThreadSleeper real_;
};

using Bytes = std::vector<std::uint8_t>;

// A frame of a module at rest and level: gyros at mid-scale, accelerometer
// period 2000 with both high times 1000 (a 50 % duty cycle).
inline Bytes levelFrame(std::uint8_t battery, const GpsSlots& gps) {
    const SensorFrameBytes frame = makeSensorFrame({0x8000, 0x8000, 0x8000, 2000, 1000, 1000}, battery, gps);
    return Bytes(frame.begin(), frame.end());
}

inline constexpr GpsSlots noGps = emptyGpsSlots;

inline Bytes levelFrames(std::int32_t count, std::uint8_t battery, const GpsSlots& gps = noGps) {
    Bytes stream;
    const Bytes frame = levelFrame(battery, gps);
    for (std::int32_t i = 0; i < count; ++i) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

}  // namespace talvorn::testing
