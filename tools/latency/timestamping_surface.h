#pragma once

#include <cstdint>

#include "platform/drawing_surface.h"

namespace talvorn {

// Where the picture puts the horizon, read back from the frame's own drawing
// calls: the first filled polygon of a frame is the ground, whose top edge
// runs from (0, 151 + P + B) to (239, 151 + P - B).
struct HorizonReading {
    bool seen = false;
    std::int32_t pitchPx = 0;  // P
    std::int32_t bankPx = 0;   // B
};

// Reads the horizon of a ground polygon; false for any other shape.
bool readHorizon(const Point* points, std::int32_t count, HorizonReading& reading);

// A monotonic clock in nanoseconds.
class NanosecondClock {
  public:
    virtual ~NanosecondClock() = default;
    virtual std::int64_t nowNs() = 0;
};

// Passes every call to the real surface and notes, for the picture being
// composed, its horizon and the moment its block copy to the window is done.
// A picture starts with the frame's getDC and ends with its bitBlt.
// User-interface thread only, like the surface it wraps.
class TimestampingSurface final : public DrawingSurface {
  public:
    TimestampingSurface(DrawingSurface& inner, NanosecondClock& clock);

    // The picture last copied to a window.
    std::int64_t startNs() const { return startNs_; }
    std::int64_t shownNs() const { return shownNs_; }
    const HorizonReading& horizon() const { return shownHorizon_; }
    std::int64_t pictures() const { return pictures_; }

    Handle createFont(const FontSpec& spec) override;
    Handle getDC(Handle window) override;
    void releaseDC(Handle window, Handle dc) override;
    Handle createCompatibleBitmap(Handle dc, std::int32_t width, std::int32_t height) override;
    Handle createCompatibleDC() override;
    Handle createPen(std::int32_t width, Rgb colour) override;
    Handle createSolidBrush(Rgb colour) override;
    Handle stockHollowBrush() override;
    void selectObject(Handle dc, Handle object) override;
    void polygon(Handle dc, const Point* points, std::int32_t count) override;
    void polyline(Handle dc, Point from, Point to) override;
    void ellipse(Handle dc, std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom) override;
    void setTextColor(Handle dc, Rgb colour) override;
    void setTransparentBackground(Handle dc) override;
    void drawText(Handle dc, const char16_t* text, Rect rect, TextAlign align) override;
    void bitBlt(Handle windowDC, Handle sourceDC) override;

  private:
    DrawingSurface& inner_;
    NanosecondClock& clock_;
    bool composing_ = false;
    std::int64_t composeStartNs_ = 0;
    HorizonReading composingHorizon_;
    std::int64_t startNs_ = 0;
    std::int64_t shownNs_ = 0;
    HorizonReading shownHorizon_;
    std::int64_t pictures_ = 0;
};

}  // namespace talvorn
