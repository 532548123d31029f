/*
 * Finds a built-in page file by its exact request path, treating "/index.html" as "/", and returns
 * a pointer into the table.
 */
#include "web/web_assets.h"

namespace talvorn {

extern const WebAsset webAssets[];
extern const std::size_t webAssetCount;

const WebAsset* findWebAsset(std::string_view path) {
    if (path == "/index.html") {
        path = "/";
    }
    for (std::size_t i = 0; i < webAssetCount; ++i) {
        if (webAssets[i].path == path) {
            return &webAssets[i];
        }
    }
    return nullptr;
}

}  // namespace talvorn
