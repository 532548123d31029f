#pragma once

#include <cstdint>

namespace talvorn {

// Virtual key of the help key; the desktop turns it into the help message.
inline constexpr std::uint32_t keyF1 = 0x70;

enum class HostEventKind { Click, Key, Close };

// Input from the desktop host, in device-screen pixels.
struct HostEvent {
    HostEventKind kind = HostEventKind::Close;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t key = 0;  // virtual key code
    bool repeat = false;    // an auto-repeat of a held key
};

// What differs between showing the emulated screen in a desktop window and
// running without one: the clock, waiting for input, message boxes, showing
// the composed screen.
class DesktopHost {
  public:
    virtual ~DesktopHost() = default;
    virtual std::int64_t nowMs() = 0;
    // Waits until input arrives (true, with the event) or the clock reaches
    // untilMs (false); a negative untilMs waits for input alone.
    virtual bool waitForEvent(std::int64_t untilMs, HostEvent& event) = 0;
    // Returns when the user has closed the box.
    virtual void messageBox(const char* text, const char* caption) = 0;
    // The composed screen, 240 x 320 pixels 0x00RRGGBB, stride in pixels.
    virtual void present(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                         std::int32_t stride) = 0;
    virtual void raise() = 0;
};

}  // namespace talvorn
