#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace talvorn::testing {

// A fresh folder in the temporary folder, removed with all it holds when the
// fixture goes. Its name carries the process number and a random part, so
// that suites running at once (other build trees among them) never share
// one; `path` is empty when the folder could not be made. With TALVORN_KEEP
// set in the environment the folder stays, to look at what a test wrote.
class TempFolder {
  public:
    explicit TempFolder(std::string_view label = "test") {
        std::error_code error;
        std::filesystem::path base = std::filesystem::temp_directory_path(error);
        if (error) {
            base = "/tmp";
        }
        const std::string pattern =
            (base / ("talvorn-" + std::string(label) + "-" + std::to_string(getpid()) + "-XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) != nullptr) {
            path = name.data();
        }
    }
    ~TempFolder() {
        if (!path.empty() && std::getenv("TALVORN_KEEP") == nullptr) {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string path;
};

}  // namespace talvorn::testing
