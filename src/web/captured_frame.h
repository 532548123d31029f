#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "common/flight_data.h"
#include "common/tick_snapshot.h"
#include "platform/drawing_surface.h"
#include "surfaces/recording_surface.h"

namespace talvorn {

// Room for everything one frame draws, fixed so that capturing a frame on the
// user-interface thread never allocates. A frame draws about 55 operations,
// polygons of at most 5 points and texts of at most 30 characters; anything
// beyond these limits is cut and the frame marked incomplete.
inline constexpr std::int32_t capturedPointCapacity = 8;
inline constexpr std::int32_t capturedTextCapacity = 64;
inline constexpr std::int32_t capturedOpCapacity = 192;

// One drawing-time call as the display made it (handles are the drawing
// surface's own).
struct CapturedOp {
    SurfaceOp op = SurfaceOp::SelectObject;
    Handle dc = 0;
    Handle object = 0;  // selectObject: the object; bitBlt: the source context
    Handle window = 0;  // getDC, releaseDC
    std::int32_t pointCount = 0;
    std::array<Point, capturedPointCapacity> points{};
    Rect box{};
    TextAlign align = TextAlign::Left;
    std::int32_t textLength = 0;
    std::array<char16_t, capturedTextCapacity> text{};  // not terminated
    Rgb colour{};
};

// What the page and /state.json show besides the picture: the tick's
// readings and the publisher's own count of ticks and frames.
struct InstrumentSnapshot {
    std::uint64_t tick = 0;       // ticks handled so far
    std::uint64_t frame = 0;      // frames drawn so far
    bool drawn = false;           // this tick drew a frame
    std::int64_t tickTimeNs = 0;  // steady clock

    InstrumentReadings readings{};
};

// One tick as handed to the server: the snapshot and, when the tick drew, the
// frame's operations and the drawing objects they name.
struct CapturedFrame {
    InstrumentSnapshot snapshot{};
    DrawingObjects objects{};
    std::int32_t opCount = 0;
    bool complete = true;
    std::array<CapturedOp, capturedOpCapacity> ops{};
};

// An object made at start-up, with what it was made from.
struct CreatedObject {
    SurfaceOp op = SurfaceOp::CreatePen;
    Handle handle = 0;
    Handle dc = 0;      // createCompatibleBitmap: its context
    Handle window = 0;  // getDC
    FontSpec font{};    // faceName points into faceName below
    std::array<char, 32> faceName{};
    std::int32_t width = 0;
    std::int32_t height = 0;
    Rgb colour{};
};

// Where the instrument is in its status cycle, as the screen shows it.
enum class InstrumentStatus { Flying, Calibrating, CommError, LowBattery };

// A tick that leaves the link watchdog at -1 or below reports the fault at
// the next tick and then restarts the link under the calibrating notice.
inline InstrumentStatus statusOf(const InstrumentReadings& readings) {
    switch (readings.linkStatus) {
        case LinkStatus::CommError:
            return InstrumentStatus::CommError;
        case LinkStatus::LowBattery:
            return InstrumentStatus::LowBattery;
        case LinkStatus::Valid:
            return readings.noticeOpen == 0 ? InstrumentStatus::Flying : InstrumentStatus::Calibrating;
        case LinkStatus::Calibrating:
            break;
    }
    return InstrumentStatus::Calibrating;
}

}  // namespace talvorn
