#pragma once

#include <thread>

namespace talvorn {

// Move a running thread to the highest real-time priority. False when the
// system does not permit it; the thread then keeps its normal scheduling.
bool raiseToTopPriority(std::jthread& thread);

}  // namespace talvorn
