/*
 * Keeps one instance per user with an flock on a lock file, and carries the request to raise its
 * window over a Unix datagram socket. acquireInstanceLock binds the socket only after it has taken
 * the lock, so the listener is the lock's holder. A second start gets AlreadyRunning and can call
 * requestRaise, whose datagram takeRaiseRequest picks up in the first.
 */
#include "posix/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace talvorn {
namespace {

bool fillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The terminating zero must fit too: with a sun_path of 108 bytes, 107 characters pass and 108
    // fail.
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void listenForRaise(InstanceLock& lock) {
    sockaddr_un address;
    if (!fillAddress(lock.socketPath, address)) {
        return;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    // Holding the lock makes any socket file left there a stale one.
    unlink(lock.socketPath.c_str());
    // When this fails raiseFd stays -1: the instance keeps its lock but hears no raise requests.
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return;
    }
    lock.raiseFd = fd;
}

}  // namespace

InstanceLock instanceLockIn(const std::string& directory, const std::string& baseName) {
    InstanceLock lock;
    lock.lockPath = directory + "/" + baseName + ".lock";
    lock.socketPath = directory + "/" + baseName + ".sock";
    return lock;
}

InstanceLock defaultInstanceLock() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return instanceLockIn(runtime, "talvorn");
    }
    return instanceLockIn("/tmp", "talvorn-" + std::to_string(getuid()));
}

InstanceState acquireInstanceLock(InstanceLock& lock) {
    if (lock.lockFd >= 0) {
        return InstanceState::First;
    }
    // Close-on-exec matters because a child that inherited the descriptor would keep the lock held
    // after this process ends.
    const int fd = open(lock.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return InstanceState::First;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read errno before close, which may overwrite it.
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? InstanceState::AlreadyRunning : InstanceState::First;
    }
    lock.lockFd = fd;
    listenForRaise(lock);
    return InstanceState::First;
}

bool requestRaise(const InstanceLock& lock) {
    sockaddr_un address;
    if (!fillAddress(lock.socketPath, address)) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    static constexpr char request[] = "raise";
    // Fails at once when nobody is bound to the path, and does not wait when the receiver's queue
    // is full.
    const ssize_t sent = sendto(fd, request, sizeof request - 1, MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
    close(fd);
    return sent == static_cast<ssize_t>(sizeof request - 1);
}

bool takeRaiseRequest(InstanceLock& lock) {
    if (lock.raiseFd < 0) {
        return false;
    }
    bool raised = false;
    std::array<char, 16> buffer{};
    // Drains the queue, so three waiting requests give one true; the empty queue returns -1 and
    // ends the loop.
    while (recv(lock.raiseFd, buffer.data(), buffer.size(), MSG_DONTWAIT) >= 0) {
        raised = true;
    }
    return raised;
}

void releaseInstanceLock(InstanceLock& lock) {
    // The socket file goes while the lock is still held; unlinking after the unlock could remove
    // the socket of a successor.
    if (lock.raiseFd >= 0) {
        close(lock.raiseFd);
        unlink(lock.socketPath.c_str());
        lock.raiseFd = -1;
    }
    if (lock.lockFd >= 0) {
        close(lock.lockFd);
        lock.lockFd = -1;
    }
}

}  // namespace talvorn
