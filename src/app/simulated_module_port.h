#pragma once

#include <optional>

#include "platform/forwarding_serial_port.h"
#include "posix/posix_serial_port.h"
#include "sim/pty_simulator.h"
#include "sim/sim_options.h"

namespace talvorn {

// "COM1:" on the built-in simulator: the pseudo-terminal is made when the
// link first opens the port, so a second start that only raises the first
// never starts one.
class SimulatedModulePort final : public ForwardingSerialPort {
  public:
    explicit SimulatedModulePort(const SimOptions& options) : options_(options) {}
    ~SimulatedModulePort() override;
    SimulatedModulePort(const SimulatedModulePort&) = delete;
    SimulatedModulePort& operator=(const SimulatedModulePort&) = delete;

    bool open(const char* portName, PortHandle& handle) override;

  private:
    SimOptions options_;
    PtySimulator sim_;
    std::optional<PosixSerialPort> port_;
    bool failed_ = false;
};

}  // namespace talvorn
