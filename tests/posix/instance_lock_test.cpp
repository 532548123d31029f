/*
 * Drives two InstanceLock values over one folder through a life cycle: the first acquires, the
 * second is turned away and sends raise requests, and once the first releases, the second can
 * acquire. Further tests cover a folder that does not exist and the default paths taken from the
 * environment.
 */
#include "posix/instance_lock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace talvorn {
namespace {

TEST(InstanceLock, SecondStartSeesTheFirstAndItsRaiseRequestArrives) {
    const testing::TempFolder dir("lock");
    ASSERT_FALSE(dir.path.empty());
    InstanceLock first = instanceLockIn(dir.path, "talvorn");
    // Both values name the same lock and socket files, so they act as two starts of the program
    // within one process.
    InstanceLock second = instanceLockIn(dir.path, "talvorn");
    EXPECT_EQ(first.lockPath, dir.path + "/talvorn.lock");
    EXPECT_EQ(first.socketPath, dir.path + "/talvorn.sock");

    EXPECT_EQ(acquireInstanceLock(first), InstanceState::First);
    EXPECT_EQ(acquireInstanceLock(first), InstanceState::First);  // the holder keeps it
    EXPECT_FALSE(takeRaiseRequest(first));
    EXPECT_EQ(acquireInstanceLock(second), InstanceState::AlreadyRunning);
    EXPECT_EQ(second.lockFd, -1);

    EXPECT_TRUE(requestRaise(second));
    EXPECT_TRUE(requestRaise(second));
    EXPECT_TRUE(takeRaiseRequest(first));
    EXPECT_FALSE(takeRaiseRequest(first));  // both were taken at once

    releaseInstanceLock(first);
    EXPECT_FALSE(requestRaise(second));  // nobody listens any more
    EXPECT_EQ(acquireInstanceLock(second), InstanceState::First);
    releaseInstanceLock(second);
}

TEST(InstanceLock, AnUnusableFolderDoesNotStopTheInstrument) {
    InstanceLock lock = instanceLockIn("/nonexistent/folder", "talvorn");
    // First is answered though no lock file can be made there, so the caller starts anyway; the
    // raise calls then report false.
    EXPECT_EQ(acquireInstanceLock(lock), InstanceState::First);
    EXPECT_FALSE(takeRaiseRequest(lock));
    EXPECT_FALSE(requestRaise(lock));
    releaseInstanceLock(lock);
}

TEST(InstanceLock, DefaultPathsUseTheRuntimeFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, since the pointer from getenv may no longer be valid once the variable
    // changes.
    const std::string keep = saved != nullptr ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(defaultInstanceLock().lockPath, "/run/user/1234/talvorn.lock");
    unsetenv("XDG_RUNTIME_DIR");
    const std::string perUser = defaultInstanceLock().lockPath;
    EXPECT_EQ(perUser.rfind("/tmp/talvorn-", 0), 0u);
    EXPECT_NE(perUser.find(".lock"), std::string::npos);
    if (saved != nullptr) {
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    }
}

}  // namespace
}  // namespace talvorn
