#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace talvorn::testing {

// A path in the temporary folder that no other test process uses: several
// suites (other build trees among them) run at once on one machine.
inline std::string tempPath(const char* name) {
    return ::testing::TempDir() + "talvorn-" + std::to_string(getpid()) + "-" + name;
}

}  // namespace talvorn::testing
