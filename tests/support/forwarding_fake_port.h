#pragma once

#include <atomic>
#include <cstdint>

#include "platform/forwarding_serial_port.h"
#include "platform/serial_port.h"

namespace talvorn::testing {

// A real port with every call handed on and its reads and failures counted.
// A test that must step in on other calls derives and overrides only those.
class ForwardingFakePort : public ForwardingSerialPort {
  public:
    explicit ForwardingFakePort(SerialPort& real) : ForwardingSerialPort(&real) {}

    std::atomic<std::int64_t> bytesDelivered{0};
    std::atomic<std::int64_t> failedReads{0};
    std::atomic<std::int64_t> failedWrites{0};

    bool readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) override {
        const bool ok = ForwardingSerialPort::readByte(handle, byte, bytesRead);
        if (!ok) {
            failedReads.fetch_add(1);
        } else if (bytesRead == 1) {
            bytesDelivered.fetch_add(1, std::memory_order_relaxed);
        }
        return ok;
    }
    bool writeByte(PortHandle handle, std::uint8_t byte) override {
        const bool ok = ForwardingSerialPort::writeByte(handle, byte);
        if (!ok) {
            failedWrites.fetch_add(1);
        }
        return ok;
    }
};

}  // namespace talvorn::testing
