/*
 * Opens and closes a raw pseudo-terminal pair, puts a serial descriptor into non-blocking 115200
 * 8N1, and supplies the monotonic clock and timed wait for a polling loop. The set-up functions
 * return false with a one-line `problem` built from errno.
 */
#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace talvorn {

namespace {

// The flags are read first so that O_NONBLOCK is added to them and the others are kept.
bool setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Call this right after the failing call and before any close(), which may overwrite errno.
void describeErrno(std::string& problem, const char* what) {
    problem = what;
    problem += ": ";
    problem += std::strerror(errno);
}

}  // namespace

bool openPseudoTerminal(PseudoTerminal& pty, std::string& problem) {
    termios raw{};
    cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
        describeErrno(problem, "cannot open a pseudo-terminal");
        return false;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0 || !setNonBlocking(master)) {
        describeErrno(problem, "cannot set up the pseudo-terminal");
        close(master);
        close(slave);
        return false;
    }
    // Without this, a program started through exec would inherit both ends and keep the terminal
    // open after closePseudoTerminal().
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    pty.masterFd = master;
    pty.slaveFd = slave;
    pty.slavePath = name;
    return true;
}

// A descriptor of -1 counts as closed, so a second call does nothing.
void closePseudoTerminal(PseudoTerminal& pty) {
    if (pty.slaveFd >= 0) {
        close(pty.slaveFd);
        pty.slaveFd = -1;
    }
    if (pty.masterFd >= 0) {
        close(pty.masterFd);
        pty.masterFd = -1;
    }
}

bool configureModuleSerial(int fd, std::string& problem) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        describeErrno(problem, "not a serial device");
        return false;
    }
    cfmakeraw(&settings);
    // CSIZE masks all the character-size bits, so it has to be cleared before CS8 is set.
    settings.c_cflag &= static_cast<tcflag_t>(~(CSTOPB | PARENB | CRTSCTS | CSIZE));
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    // With both at zero a read returns at once with whatever has arrived, even nothing.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, B115200) != 0 || cfsetospeed(&settings, B115200) != 0 ||
        tcsetattr(fd, TCSANOW, &settings) != 0) {
        describeErrno(problem, "cannot set the line to 115200 8N1");
        return false;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);  // a pseudo-terminal has no modem lines; that is fine
    if (!setNonBlocking(fd)) {
        describeErrno(problem, "cannot make the device non-blocking");
        return false;
    }
    return true;
}

std::int64_t monotonicNowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widening before the multiplication keeps the product in 64 bits whatever the width of
    // time_t.
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void waitReadable(int fd, std::int64_t timeoutNs) {
    if (timeoutNs <= 0) {
        return;
    }
    pollfd entry{fd, POLLIN, 0};
    // For example, 1500000000 ns becomes 1 s and 500000000 ns; tv_nsec has to stay below one
    // second.
    timespec timeout{static_cast<time_t>(timeoutNs / 1000000000), static_cast<long>(timeoutNs % 1000000000)};
    // Data, a time-out, a signal and an error all end the wait alike, so the caller has to try a
    // read to learn which it was.
    ppoll(&entry, 1, &timeout, nullptr);
}

}  // namespace talvorn
