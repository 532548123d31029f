#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/desktop_host.h"
#include "desktop/device_screen.h"

namespace talvorn {

// The emulated desktop without a screen: a real clock, no input but the
// end of the run (the window is closed after `seconds`), message boxes
// answered at once and printed as "MESSAGE <caption>: <text>" lines, and
// every changed screen saved as DIR/screen-NNNNNN.png when a folder is given.
class HeadlessHost final : public DesktopHost {
  public:
    HeadlessHost(double seconds, std::string pngDir, std::FILE* messages);

    std::int64_t nowMs() override;
    bool waitForEvent(std::int64_t untilMs, HostEvent& event) override;
    void messageBox(const char* text, const char* caption) override;
    void present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                 std::int32_t stride) override;
    void raise() override {}

    std::int32_t savedScreens() const { return saved_; }

  private:
    std::chrono::steady_clock::time_point start_;
    std::int64_t endMs_;
    bool closeSent_ = false;
    std::string pngDir_;
    std::FILE* messages_;
    std::vector<std::uint32_t> last_;  // the screen last saved
    std::vector<std::uint32_t> scratch_;
    std::int32_t saved_ = 0;
};

}  // namespace talvorn
