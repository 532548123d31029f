/*
 * Passes each drawing call to the real surface and then copies its arguments into the frame being
 * filled. Calls that make objects go to a start-up list instead, until the first afterTick()
 * closes it; from then on the drawing calls claim entries through nextOp(). afterTick() adds
 * counters and readings, publishes the slot and empties the next one. The write slot has no lock,
 * so drawing and afterTick() must run on one thread.
 */
#include "web/frame_publisher.h"

#include <algorithm>
#include <cstring>

namespace talvorn {

// Forwards every call to the real surface and keeps it for the web view.
class TeeSurface final : public DrawingSurface {
  public:
    TeeSurface(DrawingSurface& target, FramePublisher& publisher) : target_(target), publisher_(publisher) {}

    Handle createFont(const FontSpec& spec) override {
        CreatedObject created;
        created.op = SurfaceOp::CreateFont;
        created.handle = target_.createFont(spec);
        created.font = spec;
        // The characters are copied because the caller's pointer may not outlive this call. A name
        // that does not fit is cut in the record only; the real font was made from the whole name.
        if (spec.faceName != nullptr) {
            std::strncpy(created.faceName.data(), spec.faceName, created.faceName.size() - 1);
        }
        // The copied spec still holds the caller's pointer, which must not stay in the record.
        created.font.faceName = nullptr;
        return keep(created);
    }
    // The one call that can land in either place: before the first tick the context joins the
    // start-up objects, afterwards it is an operation of the current frame.
    Handle getDC(Handle window) override {
        const Handle dc = target_.getDC(window);
        if (!publisher_.creationsSealed_) {
            publisher_.recordCreation({.op = SurfaceOp::GetDC, .handle = dc, .window = window});
        } else if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::GetDC;
            op->dc = dc;
            op->window = window;
        }
        return dc;
    }
    void releaseDC(Handle window, Handle dc) override {
        target_.releaseDC(window, dc);
        // The entry is null before the first tick and when the frame is full. The real surface has
        // been called by then, so only the copy is lost.
        if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::ReleaseDC;
            op->dc = dc;
            op->window = window;
        }
    }
    // The real surface runs while the record is being built, so the handle kept is the one the
    // display will use in later operations.
    Handle createCompatibleBitmap(Handle dc, std::int32_t width, std::int32_t height) override {
        return keep({.op = SurfaceOp::CreateCompatibleBitmap,
                     .handle = target_.createCompatibleBitmap(dc, width, height),
                     .dc = dc,
                     .width = width,
                     .height = height});
    }
    Handle createCompatibleDC() override {
        return keep({.op = SurfaceOp::CreateCompatibleDC, .handle = target_.createCompatibleDC()});
    }
    Handle createPen(std::int32_t width, Rgb colour) override {
        return keep({.op = SurfaceOp::CreatePen,
                     .handle = target_.createPen(width, colour),
                     .width = width,
                     .colour = colour});
    }
    Handle createSolidBrush(Rgb colour) override {
        return keep({.op = SurfaceOp::CreateSolidBrush,
                     .handle = target_.createSolidBrush(colour),
                     .colour = colour});
    }
    Handle stockHollowBrush() override {
        return keep({.op = SurfaceOp::StockHollowBrush, .handle = target_.stockHollowBrush()});
    }

    void selectObject(Handle dc, Handle object) override {
        target_.selectObject(dc, object);
        if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::SelectObject;
            op->dc = dc;
            op->object = object;
        }
    }
    void polygon(Handle dc, const Point* points, std::int32_t count) override {
        target_.polygon(dc, points, count);
        if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::Polygon;
            op->dc = dc;
            // Entries are reused without being wiped, so the count is set even when there are no
            // points; otherwise an old polygon's count would remain.
            op->pointCount = 0;
            if (points != nullptr && count > 0) {
                if (count > capturedPointCapacity) {
                    // nextOp() took the entry from this same slot, so the flag marks the frame
                    // that holds the shortened polygon.
                    publisher_.buffers_->writeSlot().complete = false;
                }
                op->pointCount = std::min(count, capturedPointCapacity);
                std::copy(points, points + op->pointCount, op->points.begin());
            }
        }
    }
    void polyline(Handle dc, Point from, Point to) override {
        target_.polyline(dc, from, to);
        if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::Polyline;
            op->dc = dc;
            op->pointCount = 2;
            op->points[0] = from;
            op->points[1] = to;
        }
    }
    void ellipse(Handle dc, std::int32_t left, std::int32_t top, std::int32_t right,
                 std::int32_t bottom) override {
        target_.ellipse(dc, left, top, right, bottom);
        if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::Ellipse;
            op->dc = dc;
            op->box = {left, top, right, bottom};
        }
    }
    void setTextColor(Handle dc, Rgb colour) override {
        target_.setTextColor(dc, colour);
        if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::SetTextColor;
            op->dc = dc;
            op->colour = colour;
        }
    }
    void setTransparentBackground(Handle dc) override {
        target_.setTransparentBackground(dc);
        if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::SetTransparentBackground;
            op->dc = dc;
        }
    }
    void drawText(Handle dc, const char16_t* text, Rect rect, TextAlign align) override {
        target_.drawText(dc, text, rect, align);
        if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::DrawText;
            op->dc = dc;
            op->box = rect;
            op->align = align;
            // The copy stores no terminator; textLength alone marks the end. "Hi" fills two places
            // and gives length 2, and null text gives 0.
            std::int32_t length = 0;
            if (text != nullptr) {
                while (text[length] != u'\0' && length < capturedTextCapacity) {
                    op->text[static_cast<std::size_t>(length)] = text[length];
                    ++length;
                }
                // Text that exactly fills the array has its terminator at this index and is whole;
                // any other character here means the rest was cut.
                if (length == capturedTextCapacity && text[length] != u'\0') {
                    publisher_.buffers_->writeSlot().complete = false;
                }
            }
            op->textLength = length;
        }
    }
    void bitBlt(Handle windowDC, Handle sourceDC) override {
        target_.bitBlt(windowDC, sourceDC);
        if (CapturedOp* op = publisher_.nextOp()) {
            op->op = SurfaceOp::BitBlt;
            op->dc = windowDC;
            // The source context travels in the object field, as dc already holds the destination.
            op->object = sourceDC;
        }
    }

  private:
    // Hands an object made at start-up to the publisher; its handle.
    Handle keep(const CreatedObject& created) {
        publisher_.recordCreation(created);
        return created.handle;
    }

    DrawingSurface& target_;
    FramePublisher& publisher_;
};

namespace {

// A slot ready for the next tick's drawing: no operations kept, none cut.
void clearOps(CapturedFrame& frame) {
    // Only the count and the flag are reset. Old entries stay in place and are overwritten as
    // nextOp() gives them out again, which avoids clearing the whole array each tick.
    frame.opCount = 0;
    frame.complete = true;
}

}  // namespace

// The tee is built before the buffers because of the member order, so its constructor may only
// store the publisher reference and not use it.
FramePublisher::FramePublisher(DrawingSurface& target)
    : tee_(std::make_unique<TeeSurface>(target, *this)),
      buffers_(std::make_unique<TripleBuffer<CapturedFrame>>()) {}

DrawingSurface& FramePublisher::surface() { return *tee_; }

// Appending can move the list in memory, so it must not grow once another thread may be reading
// it.
void FramePublisher::recordCreation(const CreatedObject& created) {
    // Objects are made once at start-up; one made later still draws on the
    // screen, but the server has already been given the list.
    if (!creationsSealed_) {
        created_.push_back(created);
        CreatedObject& kept = created_.back();
        kept.font.faceName = kept.faceName.data();
    }
}

// Claims the next entry for the caller to fill at once: with opCount 3 it returns ops[3] and
// leaves the count at 4. The pointer is good only until afterTick() publishes the slot.
CapturedOp* FramePublisher::nextOp() {
    CapturedFrame& frame = buffers_->writeSlot();
    if (!creationsSealed_) {
        return nullptr;  // drawing before the first tick is not a frame
    }
    if (frame.opCount >= capturedOpCapacity) {
        // Later operations of this tick are dropped from the copy, and the flag tells the reader
        // that the picture is partial.
        frame.complete = false;
        return nullptr;
    }
    return &frame.ops[static_cast<std::size_t>(frame.opCount++)];
}

void FramePublisher::afterTick(const TickSnapshot& tick, const DrawingObjects& objects) {
    CapturedFrame& frame = buffers_->writeSlot();
    // A tick drew when the display drew through the tee; the first tick's
    // drawing (if any) went by before the list of objects was closed.
    const bool drawn = creationsSealed_ && frame.opCount > 0;
    // Set after drawn is worked out, so the first tick never counts as drawn. It gives ticks 1 and
    // frames 0; a second tick that draws gives 2 and 1, and a third that does not gives 3 and 1.
    creationsSealed_ = true;
    ++ticks_;
    if (drawn) {
        ++frames_;
    } else {
        clearOps(frame);
    }
    InstrumentSnapshot& s = frame.snapshot;
    s.tick = ticks_;
    s.frame = frames_;
    s.drawn = drawn;
    s.tickTimeNs = std::chrono::duration_cast<std::chrono::nanoseconds>(tick.time.time_since_epoch()).count();
    s.readings = tick.readings;
    // Copied into every frame, so the names a reader sees belong to the same tick as the
    // operations.
    frame.objects = objects;

    // After this the frame reference points at a slot the reader may take, so nothing may be
    // written through it.
    buffers_->publish();
    // The slot that comes back may still hold an older frame's operations; without clearing, the
    // next tick would append to them.
    clearOps(buffers_->writeSlot());
}

}  // namespace talvorn
