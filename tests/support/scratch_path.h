#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace talvorn::testing {

// A path for a scratch file of this test process alone, in a folder made for
// it and removed at exit: parallel runs, of other checkouts too, share the
// temporary folder, and a fixed name there is anyone's.
inline std::string scratchPath(const std::string& name) {
    struct Folder {
        std::string path;
        Folder() {
            std::string pattern = ::testing::TempDir() + "talvorn-test-XXXXXX";
            path = mkdtemp(pattern.data()) != nullptr ? pattern : "";
        }
        ~Folder() {
            if (!path.empty()) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        }
    };
    static const Folder folder;
    return folder.path + "/" + name;
}

}  // namespace talvorn::testing
