#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvorn {

// One value of the store, or of the handheld's power status, checked and
// ready to set: `field` as findStoreField gives it.
struct StoreValue {
    std::size_t field = 0;
    double number = 0.0;     // the number fields
    std::int64_t whole = 0;  // the whole-number and power fields
    std::string text;        // waypointName
};

// What talvorn-render draws: a fresh store with `values` set in order (a
// later value of a field wins), `frames` frames in a row, and the last one
// written as PNG to pngPath or, with ops, listed as drawing operations.
struct RenderOptions {
    std::vector<StoreValue> values;
    std::int64_t frames = 1;
    std::string pngPath;
    bool ops = false;
};

// The field called `name` (pitchRad, waypointName, ACLineStatus, ...).
bool findStoreField(std::string_view name, std::size_t& field);

// Checks "FIELD=VALUE"; false with one line in `problem` naming the fault.
bool parseStoreValue(std::string_view assignment, StoreValue& value, std::string& problem);

// Draws and writes the picture or the listing: 0, or 1 with one line on
// standard error when the PNG cannot be written.
int runRender(const RenderOptions& options);

}  // namespace talvorn
