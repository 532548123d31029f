#pragma once

#include <cstddef>
#include <string_view>

namespace talvorn {

// The page's files, built into the program from assets/web/.
struct WebAsset {
    std::string_view path;  // as requested, e.g. "/instrument.js"
    std::string_view contentType;
    std::string_view body;
};

// The asset served at path, or nullptr.
const WebAsset* findWebAsset(std::string_view path);

}  // namespace talvorn
