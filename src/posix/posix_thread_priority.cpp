/*
 * Lifts a running thread to the highest real-time FIFO priority and gives threads their names,
 * through the native pthread handle.
 */
#include <pthread.h>
#include <sched.h>

#include "platform/thread_priority.h"

namespace talvorn {

bool raiseToTopPriority(std::jthread& thread) {
    if (!thread.joinable()) {
        return false;
    }
    const int top = sched_get_priority_max(SCHED_FIFO);
    if (top < 0) {
        return false;
    }
    sched_param param{};
    param.sched_priority = top;
    // The pthread call returns the error number itself, so 0 means success; without the privilege
    // for real-time scheduling this yields false.
    return pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param) == 0;
}

void nameThread(std::thread::native_handle_type thread, const char* name) {
    // Linux takes at most 15 characters here; a longer name is refused and the old one stays.
    pthread_setname_np(thread, name);
}

}  // namespace talvorn
