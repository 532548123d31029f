#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/flight_data.h"
#include "platform/drawing_surface.h"

namespace talvorn {

// A drawing surface that draws nothing and keeps every operation with its
// exact integer arguments and the objects current on its context afterwards:
// the platform-free record of a picture, for tests and `talvorn-render --ops`.
//
// Handles are 1, 2, 3 ... in order of creation; getDC gives one stable handle
// per window (its first call creates it), as a window's context does.

enum class SurfaceOp : std::int32_t {
    CreateFont,
    GetDC,
    ReleaseDC,
    CreateCompatibleBitmap,
    CreateCompatibleDC,
    CreatePen,
    CreateSolidBrush,
    StockHollowBrush,
    SelectObject,
    Polygon,
    Polyline,
    Ellipse,
    SetTextColor,
    SetTransparentBackground,
    DrawText,
    BitBlt,
};

enum class ObjectKind : std::int32_t { None, Font, Pen, Brush, Bitmap, MemoryDC, WindowDC };

// What is current on one context.
struct Selection {
    Handle pen = 0;
    Handle brush = 0;
    Handle font = 0;
    Handle bitmap = 0;
    Rgb textColour{};
    bool transparent = false;
};

struct RecordedOp {
    SurfaceOp op = SurfaceOp::SelectObject;
    Handle dc = 0;              // the context drawn on or selected into; bitBlt: the window context
    Handle object = 0;          // selected or created object; bitBlt: the source context
    Handle window = 0;          // getDC, releaseDC
    std::vector<Point> points;  // polygon (as given), polyline (from, to)
    Rect box{};                 // ellipse box as given (left, top, right, bottom); text rectangle
    TextAlign align = TextAlign::Left;
    std::u16string text;
    Rgb colour{};             // pen, brush, text colour
    std::int32_t width = 0;   // pen width; bitmap width
    std::int32_t height = 0;  // bitmap height
    FontSpec font{};
    std::string faceName;
    Selection after{};  // objects current on dc after the operation
};

class RecordingSurface final : public DrawingSurface {
  public:
    const std::vector<RecordedOp>& ops() const { return ops_; }
    // Forget the operations so far (objects and selections stay).
    void clearOps() { ops_.clear(); }
    ObjectKind kindOf(Handle object) const;
    Selection selection(Handle dc) const;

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
    struct Object {
        ObjectKind kind = ObjectKind::None;
        Handle window = 0;  // window contexts
        Selection selection{};
    };

    Handle add(ObjectKind kind);
    Selection* selectionOf(Handle dc);
    RecordedOp& record(SurfaceOp op, Handle dc);

    std::vector<Object> objects_;  // handle h is objects_[h - 1]
    Handle hollowBrush_ = 0;
    std::vector<RecordedOp> ops_;
};

// One line of the operations listing, or "" for an operation the listing
// leaves out (creation, contexts, text colour and background). Lines:
//   polygon x,y x,y ...          line x1,y1 x2,y2          ellipse l,t,r,b
//   text l,t,r,b center|left TEXT                          blit
//   select pen|brush|font|bitmap NAME
// NAME is the object's field name in `objects` (blackPen, skyBrush,
// smallFont, backBitmap ...), or #HANDLE for an object that has none.
// TEXT is the text as drawn, UTF-8.
std::string formatOp(const RecordedOp& op, const RecordingSurface& surface, const DrawingObjects& objects);

// Every listed operation, one line each, each ended by a newline.
std::string opsListing(const RecordingSurface& surface, const DrawingObjects& objects);

}  // namespace talvorn
