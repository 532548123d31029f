#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace talvorn::testing {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// How long a test waits for what should come at once. Far beyond what an
// idle machine needs, so that only a real fault ends a wait there, not a
// machine busy with parallel sanitizer builds.
inline constexpr Clock::duration generousDeadline = std::chrono::seconds(20);

inline Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// Checks `done` every `every` until it holds (true) or `deadline` has
// passed (false).
template <typename Condition>
bool waitUntil(Condition done, Clock::duration deadline = generousDeadline,
               Clock::duration every = std::chrono::milliseconds(1)) {
    const Clock::time_point end = Clock::now() + deadline;
    for (;;) {
        if (done()) {
            return true;
        }
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
}

enum class ReadEnd {
    Enough,    // the condition holds
    Closed,    // end of file or hang-up: the other end is gone
    TimedOut,  // the deadline passed first
};

// Reads `fd` into `got` until `enough(got)` holds, the other end is gone or
// the deadline passes, taking at most `most` bytes in all (so that what
// follows stays unread). Between reads, at least every 5 ms, it runs
// `eachTurn()` (a keep-alive, say). The descriptor may block: it is only
// read once poll says so.
template <typename Enough, typename EachTurn>
ReadEnd readUntil(int fd, Bytes& got, Enough enough, EachTurn eachTurn,
                  Clock::duration deadline = generousDeadline, std::size_t most = SIZE_MAX) {
    const Clock::time_point end = Clock::now() + deadline;
    while (!enough(got)) {
        if (Clock::now() >= end || got.size() >= most) {
            return ReadEnd::TimedOut;
        }
        eachTurn();
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 5) <= 0) {
            continue;
        }
        std::uint8_t buffer[512];
        std::size_t want = sizeof buffer;
        if (most - got.size() < want) {
            want = most - got.size();
        }
        const ssize_t n = read(fd, buffer, want);
        if (n > 0) {
            got.insert(got.end(), buffer, buffer + n);
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            return enough(got) ? ReadEnd::Enough : ReadEnd::Closed;
        }
    }
    return ReadEnd::Enough;
}

// At least `count` bytes (all that came with them) if they come before the
// deadline, else what came.
inline Bytes readAtLeast(int fd, std::size_t count, Clock::duration deadline = generousDeadline) {
    Bytes got;
    readUntil(
        fd, got, [count](const Bytes& bytes) { return bytes.size() >= count; }, [] {}, deadline);
    return got;
}

// Exactly `count` bytes if they come before the deadline, else what came;
// the rest stays unread.
inline Bytes readCount(int fd, std::size_t count, Clock::duration deadline = generousDeadline) {
    Bytes got;
    readUntil(
        fd, got, [count](const Bytes& bytes) { return bytes.size() >= count; }, [] {}, deadline, count);
    return got;
}

// Everything until the other end is gone (at most the deadline).
inline Bytes readToEnd(int fd, Clock::duration deadline = generousDeadline) {
    Bytes got;
    readUntil(
        fd, got, [](const Bytes&) { return false; }, [] {}, deadline);
    return got;
}

// What comes within `window`: only to show that nothing comes, since a busy
// machine may delay bytes but never makes them up.
inline Bytes readDuring(int fd, Clock::duration window) {
    Bytes got;
    readUntil(
        fd, got, [](const Bytes&) { return false; }, [] {}, window);
    return got;
}

}  // namespace talvorn::testing
