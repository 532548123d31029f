#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/flight_data.h"
#include "common/tick_snapshot.h"
#include "platform/drawing_surface.h"
#include "web/captured_frame.h"
#include "web/triple_buffer.h"

namespace talvorn {

// The user-interface side of the web view. The display draws through
// surface(), which draws on the real surface and keeps each call in the slot
// being filled; afterTick() adds the tick's readings and hands the slot over.
// Neither allocates, locks or waits once the drawing objects exist.
class FramePublisher {
  public:
    explicit FramePublisher(DrawingSurface& target);
    FramePublisher(const FramePublisher&) = delete;
    FramePublisher& operator=(const FramePublisher&) = delete;

    DrawingSurface& surface();
    // After every refresh tick, drawn or not (user-interface thread), with
    // the drawing objects the frame's operations name. The tick counts as
    // drawn when the display drew through surface().
    void afterTick(const TickSnapshot& tick, const DrawingObjects& objects);

    // Reader side (one server thread). take() is true when a newer tick is in
    // latest(); the objects made at start-up are fixed from the first tick on.
    bool take() { return buffers_->take(); }
    const CapturedFrame& latest() const { return buffers_->readSlot(); }
    const std::vector<CreatedObject>& createdObjects() const { return created_; }

  private:
    friend class TeeSurface;
    void recordCreation(const CreatedObject& created);
    CapturedOp* nextOp();

    std::unique_ptr<DrawingSurface> tee_;
    // Heap-held: three frames of operations are too large for a stack.
    std::unique_ptr<TripleBuffer<CapturedFrame>> buffers_;
    std::vector<CreatedObject> created_;  // written before the first tick only
    bool creationsSealed_ = false;
    std::uint64_t ticks_ = 0;
    std::uint64_t frames_ = 0;
};

}  // namespace talvorn
