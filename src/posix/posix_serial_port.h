#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/serial_port.h"

namespace talvorn {

inline constexpr const char* defaultCom1Device = "/dev/ttyS0";

// Makes the open terminal `fd` this process's alone while it stays open: an
// exclusive lock on it, and no further opens (TIOCEXCL). False, and nothing
// changed, when another holder has the lock: two instruments never read one
// line. A device that cannot be locked at all is still used.
bool claimTerminal(int fd);
// Gives the claim up before `fd` is closed.
void releaseTerminal(int fd);

// The serial service on a POSIX terminal device. "COM1:" is the only port
// name; it maps to the device path the launcher gives (an empty path maps it
// to nothing). One port is open at a time. The descriptor is always
// non-blocking, so only time-outs that ask for reads returning at once are
// accepted, and a write that finds the transmit buffer full fails instead of
// waiting. Reads take what the line has in one system call and hand it out a
// byte per call, in order. An open port is claimed (claimTerminal); a
// device another process has claimed does not open.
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
    // Drops bytes still held from a descriptor that is being opened or closed.
    void forgetReceived();

    std::string com1Device_;
    PortHandle openHandle_ = noPortHandle;  // the descriptor this port owns
    // Bytes read from bufferedHandle_ and not yet handed out: [next, end).
    // A frame costs one read() instead of one per byte.
    std::array<std::uint8_t, 256> received_{};
    std::size_t receivedNext_ = 0;
    std::size_t receivedEnd_ = 0;
    PortHandle bufferedHandle_ = noPortHandle;
    // After a read found nothing, the line is not asked again before this
    // monotonic time (ns; 0: ask): no byte can come in sooner at 115200 baud,
    // and the reader's idle polls then cost no system call.
    std::int64_t quietUntilNs_ = 0;
};

}  // namespace talvorn
