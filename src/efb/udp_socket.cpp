/*
 * Wraps one UDP file descriptor, closed by the destructor, with -1 meaning no socket. open() comes
 * first, then bindTo() for a listener; sends and receives on a closed object fail without a system
 * call.
 */
#include "efb/udp_socket.h"

#include <netinet/in.h>
#include <unistd.h>

namespace talvorn {

UdpSocket::~UdpSocket() { close(); }

bool UdpSocket::open(int family) {
    close();
    fd_ = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd_ < 0) {
        return false;
    }
    if (family == AF_INET) {
        // A subnet's broadcast address is a usable target for several tablets at once.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    return true;
}

bool UdpSocket::bindTo(const sockaddr_storage& address, socklen_t length) {
    // Address reuse has to be set before bind() to count for this binding.
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

void UdpSocket::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool UdpSocket::sendTo(const sockaddr_storage& address, socklen_t length, const void* data,
                       std::size_t size) {
    if (fd_ < 0) {
        return false;
    }
    const ssize_t sent = ::sendto(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    return sent == static_cast<ssize_t>(size);
}

unsigned UdpSocket::sendBatch(mmsghdr* messages, unsigned count) {
    if (fd_ < 0) {
        return 0;
    }
    unsigned sent = 0;
    unsigned next = 0;
    while (next < count) {
        // sendmmsg() stops at the first datagram that fails and returns an error only when that is
        // the first of the call. If the third of five fails, the calls return 2, -1 and 2: four
        // sent, one skipped.
        const int went = ::sendmmsg(fd_, messages + next, count - next, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (went > 0) {
            sent += static_cast<unsigned>(went);
            next += static_cast<unsigned>(went);
        } else {
            ++next;  // the datagram at next failed: lose it, go on with the rest
        }
    }
    return sent;
}

long UdpSocket::receiveFrom(void* data, std::size_t capacity, sockaddr_storage& from, socklen_t& fromLength) {
    if (fd_ < 0) {
        return -1;
    }
    fromLength = sizeof from;
    // MSG_TRUNC makes the kernel return the full length even when the data was cut to capacity. An
    // empty datagram gives 0, so only a negative result means nothing was read.
    const ssize_t got = ::recvfrom(fd_, data, capacity, MSG_DONTWAIT | MSG_TRUNC,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
    return got < 0 ? -1 : static_cast<long>(got);
}

}  // namespace talvorn
