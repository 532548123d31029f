/*
 * Keeps a TCP connection to gpsd, asks it for NMEA and feeds what arrives to take(). run() loops
 * over connecting, sending the watch command and reading; when a stage fails, the loss is reported
 * and a pause of one second comes before the next attempt. JSON replies come back through
 * onJsonLine() on the same thread, where the first VERSION marks the connection as answered.
 */
#include "gps/gpsd_source.h"

#include <netdb.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace talvorn {

namespace {

constexpr int connectTimeoutMs = 2000;
constexpr int pollStepMs = 100;
constexpr int retryMs = 1000;
constexpr char watchCommand[] = "?WATCH={\"enable\":true,\"nmea\":true};\n";

bool sendAll(int fd, const char* text, std::size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // whole program. The socket does not block, so a full send buffer counts as a failure too.
        const ssize_t sent = send(fd, text, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        text += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

GpsdSource::GpsdSource(GpsRing& ring, std::string host, std::string port, std::FILE* messages)
    : GpsSource(ring, messages), host_(std::move(host)), port_(std::move(port)) {
    // An IPv6 host gets its brackets back, so its colons are not mistaken for the one before the
    // port.
    where_ = "gpsd at " + (host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_) + ":" + port_;
}

// Joins the thread while host_, port_ and the other members run() uses still exist; the base
// destructor would come too late.
GpsdSource::~GpsdSource() { stop(); }

void GpsdSource::onJsonLine(const char* text, std::size_t length) {
    rapidjson::Document reply;
    reply.Parse(text, length);
    if (reply.HasParseError() || !reply.IsObject()) {
        return;
    }
    // Looked up by name, not by comparing member iterators: their comparison
    // is ambiguous to clang in C++20.
    if (!reply.HasMember("class") || !reply["class"].IsString()) {
        return;
    }
    const char* const kind = reply["class"].GetString();
    // A port that accepts and closes (a tunnel whose gpsd is down) is not
    // gpsd: only its first reply says it is there.
    if (std::strcmp(kind, "VERSION") == 0 && !answered_) {
        answered_ = true;
        sayReached(where_ + " reached");
        return;
    }
    if (std::strcmp(kind, "ERROR") == 0 && !errorSaid_) {
        const char* reason = reply.HasMember("message") && reply["message"].IsString()
                                 ? reply["message"].GetString()
                                 : "no reason given";
        // Once: gpsd would say the same again on every reconnection.
        sayUnreachable(where_ + " refused the watch: " + reason);
        errorSaid_ = true;
    }
}

// Tries the resolved addresses in turn and returns the first connected socket, which the caller
// must close, or -1 with `problem` set. After several failed connections `problem` tells of the
// last.
int GpsdSource::connectOnce(std::stop_token& stop, std::string& problem) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = getaddrinfo(host_.c_str(), port_.c_str(), &hints, &found);
    if (resolved != 0) {
        problem = where_ + " cannot be reached (" + gai_strerror(resolved) + ")";
        return -1;
    }
    problem = where_ + " cannot be reached";
    int fd = -1;
    for (addrinfo* at = found; at != nullptr && fd < 0 && !stop.stop_requested(); at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            continue;
        }
        int error = 0;
        if (connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd wait{fd, POLLOUT, 0};
                int waited = 0;
                int ready = 0;
                // Up to 20 polls of 100 ms for one address, ended early by a stop.
                while (ready == 0 && waited < connectTimeoutMs && !stop.stop_requested()) {
                    ready = poll(&wait, 1, pollStepMs);
                    waited += pollStepMs;
                }
                // A socket turns writable when the connection fails as well, so SO_ERROR has to
                // tell which happened; it is 0 on success.
                socklen_t length = sizeof error;
                if (ready <= 0) {
                    error = ETIMEDOUT;
                } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                    error = errno;
                }
            }
        }
        if (error != 0) {
            problem = where_ + " cannot be reached (" + std::strerror(error) + ")";
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

void GpsdSource::run(std::stop_token stop) {
    std::array<char, 4096> buffer{};
    while (!stop.stop_requested()) {
        std::string problem;
        const int fd = connectOnce(stop, problem);
        if (fd < 0) {
            sayUnreachable(problem);
            pause(stop, retryMs);
            continue;
        }
        // The size less one leaves out the terminating zero.
        if (!sendAll(fd, watchCommand, sizeof watchCommand - 1)) {
            close(fd);
            sayUnreachable(where_ + " closed the connection at once");
            pause(stop, retryMs);
            continue;
        }
        // Each connection has to bring its own VERSION reply, and the words used when it ends
        // depend on whether it did.
        answered_ = false;
        startConnection();
        bool open = true;
        while (open && !stop.stop_requested()) {
            pollfd wait{fd, POLLIN, 0};
            // A result of 0 is a timeout: the loop comes round to look at the stop request again.
            const int ready = poll(&wait, 1, pollStepMs);
            if (ready < 0 && errno != EINTR) {
                open = false;
            } else if (ready > 0) {
                const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
                // Zero bytes means the other end closed the connection. That is tested before
                // errno, which recv sets only on failure; EAGAIN and EINTR leave the connection
                // open for the next poll.
                if (got > 0) {
                    take(buffer.data(), static_cast<std::size_t>(got));
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    open = false;
                }
            }
        }
        close(fd);
        // A requested stop is no outage, so it is neither counted nor announced here.
        if (!stop.stop_requested()) {
            sayUnreachable(where_ + (answered_ ? " went away" : " closed the connection without answering"));
            pause(stop, retryMs);
        }
    }
}

}  // namespace talvorn
