#include "posix/posix_serial_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "posix/baud_codes.h"

namespace talvorn {

namespace {

bool sizeCodeFor(std::uint8_t dataBits, tcflag_t& code) {
    switch (dataBits) {
        case 5:
            code = CS5;
            return true;
        case 6:
            code = CS6;
            return true;
        case 7:
            code = CS7;
            return true;
        case 8:
            code = CS8;
            return true;
        default:
            return false;
    }
}

std::uint8_t dataBitsFor(tcflag_t cflag) {
    switch (cflag & CSIZE) {
        case CS5:
            return 5;
        case CS6:
            return 6;
        case CS7:
            return 7;
        default:
            return 8;
    }
}

// A pseudo-terminal has no modem lines; that is not a failure of the port.
bool changeModemLine(int fd, int line, bool raise) {
    int bits = line;
    if (ioctl(fd, raise ? TIOCMBIS : TIOCMBIC, &bits) == 0) {
        return true;
    }
    return errno == ENOTTY || errno == EINVAL;
}

// Raw reads with VMIN 1 on a non-blocking descriptor: "nothing yet" comes back
// as EAGAIN, so a return of 0 can only mean the line has gone away.
void setImmediateReads(termios& attributes) {
    attributes.c_cc[VMIN] = 1;
    attributes.c_cc[VTIME] = 0;
}

// One byte's time on the sensor line: ten bits at 115200 baud.
constexpr std::int64_t byteTimeNs = 86806;

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

bool claimTerminal(int fd) {
    int locked = flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR) {
        locked = flock(fd, LOCK_EX | LOCK_NB);
    }
    if (locked != 0 && errno == EWOULDBLOCK) {
        return false;
    }
    // Keeps out programs that do not lock; the lock alone binds the
    // privileged, whom the kernel lets past this.
    ioctl(fd, TIOCEXCL);
    return true;
}

void releaseTerminal(int fd) {
    // Exclusivity is the terminal's, not the descriptor's: it would outlive
    // this close while another process still has the line open.
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
}

PosixSerialPort::PosixSerialPort(std::string com1Device) : com1Device_(std::move(com1Device)) {}

const char* PosixSerialPort::devicePath(const char* portName) const {
    if (portName == nullptr || std::strcmp(portName, "COM1:") != 0 || com1Device_.empty()) {
        return nullptr;
    }
    return com1Device_.c_str();
}

bool PosixSerialPort::open(const char* portName, PortHandle& handle) {
    handle = noPortHandle;
    const char* path = devicePath(portName);
    if (path == nullptr || openHandle_ != noPortHandle) {
        return false;
    }
    // Non-blocking from the start: opening a line without carrier must not hang.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    if (isatty(fd) == 0 || !claimTerminal(fd)) {
        ::close(fd);
        return false;
    }
    openHandle_ = fd;
    forgetReceived();
    handle = fd;
    return true;
}

bool PosixSerialPort::getLineSettings(PortHandle handle, SerialLineSettings& settings) {
    termios attributes{};
    if (handle < 0 || tcgetattr(handle, &attributes) != 0) {
        return false;
    }
    settings.baudRate = baudRateFor(cfgetospeed(&attributes));
    std::uint32_t flags = serialFlagBinary;
    if ((attributes.c_iflag & INPCK) != 0) {
        flags |= serialFlagParityCheck;
    }
    const bool hardwareFlow = (attributes.c_cflag & CRTSCTS) != 0;
    if (hardwareFlow) {
        flags |= serialFlagCtsOutFlow;
    }
    if ((attributes.c_iflag & IXON) != 0) {
        flags |= serialFlagXonXoffOut;
    }
    if ((attributes.c_iflag & IXOFF) != 0) {
        flags |= serialFlagXonXoffIn;
    }
    int lines = 0;
    if (ioctl(handle, TIOCMGET, &lines) != 0) {
        lines = 0;
    }
    const std::uint32_t dtr = (lines & TIOCM_DTR) != 0 ? serialLineEnable : serialLineDisable;
    const std::uint32_t rts = hardwareFlow               ? serialLineHandshake
                              : (lines & TIOCM_RTS) != 0 ? serialLineEnable
                                                         : serialLineDisable;
    flags |= dtr << serialFlagDtrControlShift;
    flags |= rts << serialFlagRtsControlShift;
    settings.flags = flags;
    settings.dataBits = dataBitsFor(attributes.c_cflag);
    settings.parity = (attributes.c_cflag & PARENB) == 0   ? serialParityNone
                      : (attributes.c_cflag & PARODD) != 0 ? serialParityOdd
                                                           : serialParityEven;
    settings.stopBits = (attributes.c_cflag & CSTOPB) != 0 ? serialStopBitsTwo : serialStopBitsOne;
    return true;
}

bool PosixSerialPort::setLineSettings(PortHandle handle, const SerialLineSettings& settings) {
    speed_t speed = B0;
    tcflag_t size = CS8;
    if (handle < 0 || !baudCodeFor(settings.baudRate, speed) || !sizeCodeFor(settings.dataBits, size) ||
        settings.parity > serialParityEven ||
        (settings.stopBits != serialStopBitsOne && settings.stopBits != serialStopBitsTwo)) {
        return false;
    }
    termios attributes{};
    if (tcgetattr(handle, &attributes) != 0) {
        return false;
    }
    // Raw: every byte value passes unchanged in both directions.
    attributes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                                 IXON | IXOFF | IXANY | INPCK | IGNPAR);
    attributes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    attributes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    attributes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    attributes.c_cflag |= size | CREAD | CLOCAL;
    setImmediateReads(attributes);

    const std::uint32_t flags = settings.flags;
    if (settings.parity != serialParityNone) {
        attributes.c_cflag |= PARENB;
        if (settings.parity == serialParityOdd) {
            attributes.c_cflag |= PARODD;
        }
    }
    if ((flags & serialFlagParityCheck) != 0) {
        attributes.c_iflag |= INPCK;
    }
    if (settings.stopBits == serialStopBitsTwo) {
        attributes.c_cflag |= CSTOPB;
    }
    if ((flags & serialFlagCtsOutFlow) != 0 || rtsControl(flags) == serialLineHandshake) {
        attributes.c_cflag |= CRTSCTS;
    }
    if ((flags & serialFlagXonXoffOut) != 0) {
        attributes.c_iflag |= IXON;
    }
    if ((flags & serialFlagXonXoffIn) != 0) {
        attributes.c_iflag |= IXOFF;
    }
    if (cfsetispeed(&attributes, speed) != 0 || cfsetospeed(&attributes, speed) != 0 ||
        tcsetattr(handle, TCSANOW, &attributes) != 0) {
        return false;
    }
    // tcsetattr succeeds when any one change took, and some devices quietly
    // keep their own framing (a pseudo-terminal is always 8 bits, no parity).
    termios applied{};
    const tcflag_t framing = CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS;
    if (tcgetattr(handle, &applied) != 0 || cfgetospeed(&applied) != speed ||
        (applied.c_cflag & framing) != (attributes.c_cflag & framing)) {
        return false;
    }
    const bool dtrRaised = dtrControl(flags) != serialLineDisable;
    const bool rtsRaised = rtsControl(flags) != serialLineDisable;
    return changeModemLine(handle, TIOCM_DTR, dtrRaised) && changeModemLine(handle, TIOCM_RTS, rtsRaised);
}

bool PosixSerialPort::getTimeouts(PortHandle handle, SerialTimeouts& timeouts) {
    termios attributes{};
    if (handle < 0 || tcgetattr(handle, &attributes) != 0) {
        return false;
    }
    timeouts = SerialTimeouts{serialIntervalMax, 0, 0, 0, 0};
    return true;
}

bool PosixSerialPort::setTimeouts(PortHandle handle, const SerialTimeouts& timeouts) {
    const bool immediateReads = timeouts.readIntervalMs == serialIntervalMax &&
                                timeouts.readTotalMultiplierMs == 0 && timeouts.readTotalConstantMs == 0;
    termios attributes{};
    if (handle < 0 || !immediateReads || tcgetattr(handle, &attributes) != 0) {
        return false;
    }
    setImmediateReads(attributes);
    return tcsetattr(handle, TCSANOW, &attributes) == 0;
}

void PosixSerialPort::forgetReceived() {
    receivedNext_ = 0;
    receivedEnd_ = 0;
    quietUntilNs_ = 0;
    bufferedHandle_ = noPortHandle;
}

bool PosixSerialPort::readByte(PortHandle handle, std::uint8_t& byte, std::int32_t& bytesRead) {
    bytesRead = 0;
    if (handle != bufferedHandle_) {
        forgetReceived();
        bufferedHandle_ = handle;
    }
    if (receivedNext_ == receivedEnd_) {
        if (quietUntilNs_ != 0 && monotonicNs() < quietUntilNs_) {
            return true;
        }
        quietUntilNs_ = 0;
        const ssize_t count = ::read(handle, received_.data(), received_.size());
        if (count <= 0) {
            if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                quietUntilNs_ = monotonicNs() + byteTimeNs;
                return true;
            }
            // Interrupted: nothing yet. A return of 0 is a hang-up (the cable is gone).
            return count < 0 && errno == EINTR;
        }
        receivedNext_ = 0;
        receivedEnd_ = static_cast<std::size_t>(count);
        // A read that did not fill the buffer emptied the line: the next byte
        // is a byte's time away as after a read that found nothing.
        if (receivedEnd_ < received_.size()) {
            quietUntilNs_ = monotonicNs() + byteTimeNs;
        }
    }
    byte = received_[receivedNext_];
    ++receivedNext_;
    bytesRead = 1;
    return true;
}

bool PosixSerialPort::writeByte(PortHandle handle, std::uint8_t byte) {
    const unsigned char sent = byte;
    return ::write(handle, &sent, 1) == 1;
}

bool PosixSerialPort::flush(PortHandle handle) { return tcdrain(handle) == 0; }

// A terminal keeps no latched error state: parity and framing errors come and
// go with the bytes. There is nothing to clear.
bool PosixSerialPort::clearError(PortHandle handle) { return handle >= 0; }

bool PosixSerialPort::close(PortHandle handle) {
    // Only the descriptor this port owns: closing a number twice could close
    // whatever file has been given that number since.
    if (handle < 0 || handle != openHandle_) {
        return false;
    }
    openHandle_ = noPortHandle;
    forgetReceived();
    releaseTerminal(handle);
    // The descriptor is released even when close reports an error, so it is
    // never closed again.
    return ::close(handle) == 0;
}

}  // namespace talvorn
