/*
 * Gives a test a uniquely named folder under /tmp and deletes it with its contents on destruction;
 * copying is barred, since two owners would delete the same folder.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace talvorn::testing {

struct ScratchDir {
    std::string path;
    ScratchDir() {
        char pattern[] = "/tmp/talvorn-recorder-XXXXXX";
        const char* made = mkdtemp(pattern);
        path = made != nullptr ? made : "";
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

}  // namespace talvorn::testing
