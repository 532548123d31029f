#pragma once

#include <cstdint>
#include <string>

namespace talvorn {

// The simulated module's side of a serial line, at descriptor level (the
// simulator and the tap serve the module through these; talvorn_posix
// implements them).

// A pseudo-terminal whose slave end the instrument opens like a serial port.
// We keep a slave descriptor of our own open, so the master never reports a
// hang-up while the instrument closes and reopens the port between links.
struct PseudoTerminal {
    int masterFd = -1;  // non-blocking
    int slaveFd = -1;   // held open, never read
    std::string slavePath;
};

// Raw 8-bit slave (no echo, no line editing, no CR/LF translation).
bool openPseudoTerminal(PseudoTerminal& pty, std::string& problem);
void closePseudoTerminal(PseudoTerminal& pty);

// Configures a real serial device for the module: raw, 115200 baud, 8N1, no
// flow control, DTR and RTS raised, non-blocking.
bool configureModuleSerial(int fd, std::string& problem);

std::int64_t monotonicNowNs();

// Waits until `fd` is readable or `timeoutNs` has passed (0 or less: no wait).
void waitReadable(int fd, std::int64_t timeoutNs);

}  // namespace talvorn
