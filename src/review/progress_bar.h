#pragma once

#include <cstdio>

namespace talvorn {

// A bar on a terminal, redrawn in place; nothing when the stream is not one.
class ProgressBar {
  public:
    ProgressBar(std::FILE* stream, const char* label);
    void show(double share);
    void finish();

  private:
    std::FILE* stream_;
    const char* label_;
    bool terminal_;
    int shown_ = -1;
};

}  // namespace talvorn
