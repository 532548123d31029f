/*
 * Forwards drawing calls to the wrapped surface and, on the way, times each picture and reads its
 * horizon. getDC opens a picture by taking the start time and clearing the reading, polygon tries
 * shapes until one reads as the ground, and bitBlt closes the picture. Values of the picture in
 * progress stay apart from the published ones, so the accessors keep describing the last copied
 * picture until the next copy is done.
 */
#include "timestamping_surface.h"

namespace talvorn {

bool readHorizon(const Point* points, std::int32_t count, HorizonReading& reading) {
    // A rejected shape leaves reading untouched, so polygon can offer the next one to the same
    // unseen reading.
    if (points == nullptr || count != 5) {
        return false;
    }
    const Point& left = points[0];
    const Point& right = points[1];
    // Ground: top edge from the left border to the right one, then down to the bottom.
    const bool ground = left.x == 0 && right.x == 239 && points[2].x == 239 && points[2].y == 300 &&
                        points[3].x == 0 && points[3].y == 300;
    // The two edge heights are 302 + 2P apart by construction; an odd sum is no horizon.
    const std::int64_t sum = static_cast<std::int64_t>(left.y) + right.y - 302;
    // This is 2B, and it has the same parity as sum, so the one odd test covers both halvings.
    // Edge heights 171 and 151 give sum 20 and difference 20, hence P = 10 and B = 10.
    const std::int64_t difference = static_cast<std::int64_t>(left.y) - right.y;
    if (!ground || sum % 2 != 0) {
        return false;
    }
    reading.seen = true;
    reading.pitchPx = static_cast<std::int32_t>(sum / 2);
    reading.bankPx = static_cast<std::int32_t>(difference / 2);
    return true;
}

TimestampingSurface::TimestampingSurface(DrawingSurface& inner, NanosecondClock& clock)
    : inner_(inner), clock_(clock) {}

Handle TimestampingSurface::createFont(const FontSpec& spec) { return inner_.createFont(spec); }

Handle TimestampingSurface::getDC(Handle window) {
    // The clock is read before the call is forwarded, so time spent in the inner getDC counts
    // towards the picture. A getDC with no bitBlt before it simply restarts the picture.
    composing_ = true;
    composeStartNs_ = clock_.nowNs();
    composingHorizon_ = HorizonReading{};
    return inner_.getDC(window);
}

void TimestampingSurface::releaseDC(Handle window, Handle dc) { inner_.releaseDC(window, dc); }

Handle TimestampingSurface::createCompatibleBitmap(Handle dc, std::int32_t width, std::int32_t height) {
    return inner_.createCompatibleBitmap(dc, width, height);
}

Handle TimestampingSurface::createCompatibleDC() { return inner_.createCompatibleDC(); }

Handle TimestampingSurface::createPen(std::int32_t width, Rgb colour) {
    return inner_.createPen(width, colour);
}

Handle TimestampingSurface::createSolidBrush(Rgb colour) { return inner_.createSolidBrush(colour); }

Handle TimestampingSurface::stockHollowBrush() { return inner_.stockHollowBrush(); }

void TimestampingSurface::selectObject(Handle dc, Handle object) { inner_.selectObject(dc, object); }

void TimestampingSurface::polygon(Handle dc, const Point* points, std::int32_t count) {
    // The first match wins: once seen is set, later polygons of the picture cannot overwrite the
    // ground. The result is dropped because seen already carries it.
    if (composing_ && !composingHorizon_.seen) {
        readHorizon(points, count, composingHorizon_);
    }
    inner_.polygon(dc, points, count);
}

void TimestampingSurface::polyline(Handle dc, Point from, Point to) { inner_.polyline(dc, from, to); }

void TimestampingSurface::ellipse(Handle dc, std::int32_t left, std::int32_t top, std::int32_t right,
                                  std::int32_t bottom) {
    inner_.ellipse(dc, left, top, right, bottom);
}

void TimestampingSurface::setTextColor(Handle dc, Rgb colour) { inner_.setTextColor(dc, colour); }

void TimestampingSurface::setTransparentBackground(Handle dc) { inner_.setTransparentBackground(dc); }

void TimestampingSurface::drawText(Handle dc, const char16_t* text, Rect rect, TextAlign align) {
    inner_.drawText(dc, text, rect, align);
}

void TimestampingSurface::bitBlt(Handle windowDC, Handle sourceDC) {
    inner_.bitBlt(windowDC, sourceDC);
    // A second copy without a new getDC is still forwarded, but it neither moves the stamps nor
    // raises the count.
    if (!composing_) {
        return;
    }
    composing_ = false;
    startNs_ = composeStartNs_;
    shownNs_ = clock_.nowNs();
    // Published even when no ground polygon came; seen is then false, and the picture still
    // counts.
    shownHorizon_ = composingHorizon_;
    ++pictures_;
}

}  // namespace talvorn
