#pragma once

#include <pty.h>
#include <unistd.h>

namespace talvorn::testing {

// A pseudo-terminal for tests: the code under test opens the slave by name
// as its serial device, the test plays the other end on the master.
struct PseudoTerminalPair {
    PseudoTerminalPair() {
        if (openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
            master = slave = -1;
        }
    }
    ~PseudoTerminalPair() {
        closeMaster();
        if (slave >= 0) {
            ::close(slave);
        }
    }
    PseudoTerminalPair(const PseudoTerminalPair&) = delete;
    PseudoTerminalPair& operator=(const PseudoTerminalPair&) = delete;

    // As if the cable were pulled.
    void closeMaster() {
        if (master >= 0) {
            ::close(master);
            master = -1;
        }
    }

    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
};

}  // namespace talvorn::testing
