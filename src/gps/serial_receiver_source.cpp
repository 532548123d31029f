/*
 * Keeps a serial GPS receiver open and hands its bytes to the base class. run opens and sets up
 * the port through openDevice, calls startConnection before the first bytes of each connection,
 * then polls and reads until the device fails or a stop is requested. A failure is reported and
 * followed by a pause before the next attempt. Polling in short steps lets a silent receiver's
 * thread still notice a stop.
 */
#include "gps/serial_receiver_source.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "gps/gps_options.h"
#include "posix/baud_codes.h"

namespace talvorn {

namespace {

constexpr int pollStepMs = 100;
constexpr int retryMs = 1000;

}  // namespace

bool receiverSpeed(std::uint32_t baud, unsigned& speed) {
    for (const std::uint32_t rate : gpsBaudRates) {
        speed_t code = 0;
        // The rate has to be both on our list and known to baudCodeFor; otherwise `speed` is left
        // untouched.
        if (rate == baud && baudCodeFor(rate, code)) {
            speed = code;
            return true;
        }
    }
    return false;
}

SerialReceiverSource::SerialReceiverSource(GpsRing& ring, std::string device, std::uint32_t baud,
                                           std::FILE* messages)
    : GpsSource(ring, messages), device_(std::move(device)), baud_(baud) {}

// run uses device_ and baud_, so it has to be over before these members are destroyed.
SerialReceiverSource::~SerialReceiverSource() { stop(); }

int SerialReceiverSource::openDevice(std::string& problem) const {
    const std::string where = "the GPS receiver '" + device_ + "'";
    unsigned speed = 0;
    if (!receiverSpeed(baud_, speed)) {
        problem = where + " cannot run at " + std::to_string(baud_) + " baud";
        return -1;
    }
    // O_NONBLOCK also keeps open itself from waiting for a carrier signal, and O_NOCTTY keeps the
    // port from becoming the controlling terminal.
    const int fd = open(device_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        problem = where + " cannot be opened (" + std::strerror(errno) + ")";
        return -1;
    }
    termios line{};
    if (tcgetattr(fd, &line) != 0) {
        // The text is built before close, which could overwrite errno.
        problem = where + " is not a serial port (" + std::strerror(errno) + ")";
        close(fd);
        return -1;
    }
    // cfmakeraw gives eight data bits, no parity and no line editing, but leaves stop bits and
    // hardware flow control as they were, so these are cleared below. CLOCAL ignores the modem
    // lines.
    cfmakeraw(&line);
    line.c_cflag |= CLOCAL | CREAD;
    line.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS);
    line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    cfsetispeed(&line, static_cast<speed_t>(speed));
    cfsetospeed(&line, static_cast<speed_t>(speed));
    if (tcsetattr(fd, TCSANOW, &line) != 0) {
        problem = where + " refused " + std::to_string(baud_) + " baud (" + std::strerror(errno) + ")";
        close(fd);
        return -1;
    }
    return fd;
}

void SerialReceiverSource::run(std::stop_token stop) {
    std::array<char, 1024> buffer{};
    while (!stop.stop_requested()) {
        std::string problem;
        const int fd = openDevice(problem);
        if (fd < 0) {
            sayUnreachable(problem);
            pause(stop, retryMs);
            continue;
        }
        sayReached("the GPS receiver '" + device_ + "' is back");
        startConnection();
        bool open = true;
        while (open && !stop.stop_requested()) {
            pollfd wait{fd, POLLIN, 0};
            const int ready = poll(&wait, 1, pollStepMs);
            if (ready < 0) {
                // A signal that interrupts poll is no loss of the device; any other error ends the
                // connection.
                open = errno == EINTR;
            } else if (ready > 0) {
                // poll also returns for a hang-up or error without data; the read then yields 0 or
                // an error and ends the loop, so revents needs no check.
                const ssize_t got = read(fd, buffer.data(), buffer.size());
                if (got > 0) {
                    take(buffer.data(), static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    open = false;  // unplugged, or the far end of a pseudo-terminal closed
                }
            }
        }
        close(fd);
        // On a stop the loss is neither reported nor waited out.
        if (!stop.stop_requested()) {
            sayUnreachable("the GPS receiver '" + device_ + "' went away");
            pause(stop, retryMs);
        }
    }
}

}  // namespace talvorn
