#include "posix/thread_sleeper.h"

#include <cerrno>
#include <ctime>

namespace talvorn {

void ThreadSleeper::sleepMs(std::int32_t milliseconds) {
    if (milliseconds <= 0) {
        return;
    }
    timespec remaining{};
    remaining.tv_sec = milliseconds / 1000;
    remaining.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    // A signal cuts the sleep short; sleep out the rest.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace talvorn
