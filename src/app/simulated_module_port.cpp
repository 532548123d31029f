/*
 * Starts the pseudo-terminal simulator on the first open, forwards port calls to a serial port on
 * its path, and stops it on destruction.
 */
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
            forwardTo(&*port_);
        } else {
            std::fprintf(stderr, "talvorn: the simulated module did not start: %s\n", problem.c_str());
            // Remembered so that later opens neither retry the start nor repeat the message.
            failed_ = true;
        }
    }
    return ForwardingSerialPort::open(portName, handle);
}

}  // namespace talvorn
