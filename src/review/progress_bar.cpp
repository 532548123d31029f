/*
 * Shows a share of work as a text bar that overwrites its own line, and ends that line when
 * finished.
 */
#include "review/progress_bar.h"

#include <unistd.h>

namespace talvorn {

namespace {
constexpr int barWidth = 40;
}

ProgressBar::ProgressBar(std::FILE* stream, const char* label)
    : stream_(stream), label_(label), terminal_(isatty(fileno(stream)) != 0) {}

void ProgressBar::show(double share) {
    // Limits the share to 0 to 100 and rounds down, so 0.999 shows 99% and only a full share shows
    // 100%.
    const int percent = share <= 0.0 ? 0 : share >= 1.0 ? 100 : static_cast<int>(share * 100.0);
    if (!terminal_ || percent == shown_) {
        return;
    }
    shown_ = percent;
    char bar[barWidth + 1];
    const int filled = percent * barWidth / 100;
    for (int i = 0; i < barWidth; ++i) {
        bar[i] = i < filled ? '#' : '.';
    }
    bar[barWidth] = '\0';
    std::fprintf(stream_, "\r%-16s [%s] %3d%%", label_, bar, percent);
    std::fflush(stream_);
}

void ProgressBar::finish() {
    if (terminal_ && shown_ >= 0) {
        std::fputc('\n', stream_);
        std::fflush(stream_);
    }
    // Lets the bar be shown again from any percentage.
    shown_ = -1;
}

}  // namespace talvorn
