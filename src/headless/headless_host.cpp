/*
 * Runs the desktop interface without a display: time counts from construction, waiting is
 * sleeping, and the only event is one Close when the time is up. Pictures passed to present are
 * saved as numbered PNG files if they differ from the previous one.
 */
#include "headless/headless_host.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "cairo/png_file.h"

namespace talvorn {

namespace {

std::int64_t secondsToMs(double seconds) {
    // Anything not a sensible length runs for a day at most.
    constexpr double longestMs = 86400000.0;
    // Written as a negation so that NaN also gives 0, which closes at the first wait.
    if (!(seconds > 0.0)) {
        return 0;
    }
    return static_cast<std::int64_t>(std::min(seconds * 1000.0, longestMs));
}

}  // namespace

HeadlessHost::HeadlessHost(double seconds, std::string pngDir, std::FILE* messages)
    : start_(std::chrono::steady_clock::now()),
      endMs_(secondsToMs(seconds)),
      pngDir_(std::move(pngDir)),
      messages_(messages) {}

std::int64_t HeadlessHost::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

bool HeadlessHost::waitForEvent(std::int64_t untilMs, HostEvent& event) {
    if (!closeSent_) {
        if (nowMs() >= endMs_) {
            closeSent_ = true;
            event = HostEvent{};
            event.kind = HostEventKind::Close;
            return true;
        }
        // Never sleeps past the end. With the end at 5000 and untilMs 8000 it wakes at 5000 and
        // returns false; the next call delivers Close.
        untilMs = untilMs < 0 ? endMs_ : std::min(untilMs, endMs_);
    } else if (untilMs < 0) {
        // A negative untilMs sets no deadline, and after Close no event can end the wait, so the
        // caller gets control back after 250 ms.
        untilMs = nowMs() + 250;
    }
    std::this_thread::sleep_until(start_ + std::chrono::milliseconds(untilMs));
    return false;
}

void HeadlessHost::messageBox(const char* text, const char* caption) {
    if (messages_ != nullptr) {
        std::fprintf(messages_, "MESSAGE %s: %s\n", caption, text);
        std::fflush(messages_);
    }
}

void HeadlessHost::present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                           std::int32_t stride) {
    if (pngDir_.empty() || pixels == nullptr || width <= 0 || height <= 0 || stride < width) {
        return;
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    scratch_.resize(count);
    for (std::int32_t y = 0; y < height; ++y) {
        // The stride counts pixels, not bytes. Packing the rows keeps padding out of the
        // comparison.
        std::copy_n(pixels + static_cast<std::ptrdiff_t>(y) * stride, width,
                    scratch_.begin() + static_cast<std::ptrdiff_t>(y) * width);
    }
    if (scratch_ == last_) {
        return;
    }
    // Done before writing, so a picture that fails to save is not retried while the screen stays
    // the same. saved_ grows only on success, so failures leave no gap in the numbers.
    last_.swap(scratch_);
    char name[32];
    std::snprintf(name, sizeof name, "/screen-%06d.png", saved_ + 1);
    if (writePng({last_.data(), width, height, width}, (pngDir_ + name).c_str())) {
        ++saved_;
    }
}

}  // namespace talvorn
