#pragma once

#include <string>

namespace talvorn {

// The simulator's operations report why they failed through an optional
// one-line `problem`; always false, so a failure reads `return failWith(...)`.
inline bool failWith(std::string* problem, const std::string& text) {
    if (problem != nullptr) {
        *problem = text;
    }
    return false;
}

}  // namespace talvorn
