#pragma once

#include <optional>

#include "platform/serial_port.h"
#include "posix/posix_serial_port.h"
#include "sim/pty_simulator.h"
#include "sim/sim_options.h"

namespace talvorn {

// "COM1:" on the built-in simulator: the pseudo-terminal is made when the
// link first opens the port, so a second start that only raises the first
// never starts one.
class SimulatedModulePort final : public SerialPort {
  public:
    explicit SimulatedModulePort(const SimOptions& options) : options_(options) {}
    ~SimulatedModulePort() override;
    SimulatedModulePort(const SimulatedModulePort&) = delete;
    SimulatedModulePort& operator=(const SimulatedModulePort&) = delete;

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
    SimOptions options_;
    PtySimulator sim_;
    std::optional<PosixSerialPort> port_;
    bool failed_ = false;
};

}  // namespace talvorn
