#pragma once

#include <thread>

namespace talvorn {

// Move a running thread to the highest real-time priority. False when the
// system does not permit it; the thread then keeps its normal scheduling.
bool raiseToTopPriority(std::jthread& thread);

// Give a running thread a name that ps, top and /proc show (at most 15 characters).
void nameThread(std::thread::native_handle_type thread, const char* name);

}  // namespace talvorn
