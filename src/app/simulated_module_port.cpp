#include "app/simulated_module_port.h"

#include <cstdio>
#include <string>

namespace talvorn {

SimulatedModulePort::~SimulatedModulePort() { stopPtySimulator(sim_); }

bool SimulatedModulePort::open(const char* portName, PortHandle& handle) {
    if (!port_ && !failed_) {
        std::string path;
        std::string problem;
        if (startPtySimulator(options_, sim_, path, &problem)) {
            port_.emplace(path);
        } else {
            std::fprintf(stderr, "talvorn: the simulated module did not start: %s\n", problem.c_str());
            failed_ = true;
        }
    }
    return port_ && port_->open(portName, handle);
}

bool SimulatedModulePort::getLineSettings(PortHandle handle, SerialLineSettings& settings) {
    return port_ && port_->getLineSettings(handle, settings);
}

bool SimulatedModulePort::setLineSettings(PortHandle handle, const SerialLineSettings& settings) {
    return port_ && port_->setLineSettings(handle, settings);
}

bool SimulatedModulePort::getTimeouts(PortHandle handle, SerialTimeouts& timeouts) {
    return port_ && port_->getTimeouts(handle, timeouts);
}

bool SimulatedModulePort::setTimeouts(PortHandle handle, const SerialTimeouts& timeouts) {
    return port_ && port_->setTimeouts(handle, timeouts);
}

bool SimulatedModulePort::readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) {
    bytesRead = 0;
    return port_ && port_->readByte(handle, byte, bytesRead);
}

bool SimulatedModulePort::writeByte(PortHandle handle, std::uint8_t byte) {
    return port_ && port_->writeByte(handle, byte);
}

bool SimulatedModulePort::flush(PortHandle handle) { return port_ && port_->flush(handle); }

bool SimulatedModulePort::clearError(PortHandle handle) { return port_ && port_->clearError(handle); }

bool SimulatedModulePort::close(PortHandle handle) { return port_ && port_->close(handle); }

}  // namespace talvorn
