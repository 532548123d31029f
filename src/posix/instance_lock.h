#pragma once

#include <string>

namespace talvorn {

// One running instance per user: an exclusive lock on a file, and a datagram
// socket beside it on which the running instance hears "raise your window".
struct InstanceLock {
    std::string lockPath;
    std::string socketPath;
    int lockFd = -1;   // open and locked while this process is the running instance
    int raiseFd = -1;  // bound socket of the running instance
};

// Paths in $XDG_RUNTIME_DIR ("talvorn.lock", "talvorn.sock"), or in /tmp per
// user ("talvorn-UID.lock", "talvorn-UID.sock") when it is unset.
InstanceLock defaultInstanceLock();
InstanceLock instanceLockIn(const std::string& directory, const std::string& baseName);

enum class InstanceState { First, AlreadyRunning };

// Takes the lock if it is free (again: a holder keeps it). A lock that cannot
// be made at all counts as First: a broken runtime folder must not stop the
// instrument.
InstanceState acquireInstanceLock(InstanceLock& lock);

// From a second start: ask the running instance to come to the front.
bool requestRaise(const InstanceLock& lock);

// Running instance: true when at least one raise request has arrived since the
// last call (all pending ones are taken). Never blocks.
bool takeRaiseRequest(InstanceLock& lock);

void releaseInstanceLock(InstanceLock& lock);

}  // namespace talvorn
