#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace talvorn {

// A non-blocking datagram socket. Sending never waits: a full buffer or an
// unreachable peer loses the datagram and says so by returning false.
class UdpSocket {
  public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool open(int family);
    // Bound with address reuse, so other listeners for the same broadcasts may share the port.
    bool bindTo(const sockaddr_storage& address, socklen_t length);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    bool sendTo(const sockaddr_storage& address, socklen_t length, const void* data, std::size_t size);
    // Several datagrams in one call; a datagram that cannot go is skipped.
    // Returns how many went.
    unsigned sendBatch(mmsghdr* messages, unsigned count);
    // The datagram's real length (which may exceed capacity: the rest is
    // dropped) or -1 when nothing is waiting.
    long receiveFrom(void* data, std::size_t capacity, sockaddr_storage& from, socklen_t& fromLength);

  private:
    int fd_ = -1;
};

}  // namespace talvorn
