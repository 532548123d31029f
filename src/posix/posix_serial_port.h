#pragma once

#include <string>

#include "platform/serial_port.h"

namespace talvorn {

inline constexpr const char* defaultCom1Device = "/dev/ttyS0";

// The serial service on a POSIX terminal device. "COM1:" is the only port
// name; it maps to the device path the launcher gives (an empty path maps it
// to nothing). One port is open at a time. The descriptor is always
// non-blocking, so only time-outs that ask for reads returning at once are
// accepted, and a write that finds the transmit buffer full fails instead of
// waiting.
class PosixSerialPort final : public SerialPort {
public:
    explicit PosixSerialPort(std::string com1Device = defaultCom1Device);

    // The device a port name maps to, or nullptr.
    const char* devicePath(const char* portName) const;

    bool open(const char* portName, PortHandle& handle) override;
    bool getLineSettings(PortHandle handle, SerialLineSettings& settings) override;
    bool setLineSettings(PortHandle handle, const SerialLineSettings& settings) override;
    bool getTimeouts(PortHandle handle, SerialTimeouts& timeouts) override;
    bool setTimeouts(PortHandle handle, const SerialTimeouts& timeouts) override;
    bool readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) override;
    bool writeByte(PortHandle handle, std::uint8_t byte) override;
    bool flush(PortHandle handle) override;
    bool clearError(PortHandle handle) override;
    bool close(PortHandle handle) override;

private:
    std::string com1Device_;
    PortHandle openHandle_ = noPortHandle;  // the descriptor this port owns
};

}  // namespace talvorn
