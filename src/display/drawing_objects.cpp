/*
 * Creates the fonts, back buffer, pens and brushes for drawing and keeps their handles in the
 * flight data, where the drawing functions find them.
 */
#include "display/drawing_objects.h"

namespace talvorn {

void createDrawingObjects(FlightData& data, DrawingSurface& surface, Handle window) {
    DrawingObjects& objects = data.drawing;
    FontSpec small;
    small.height = 20;
    small.weight = 300;
    small.pitchAndFamily = 0x22;  // variable pitch, Swiss family
    small.faceName = "Tahoma";
    // Copied once small is filled in, so the face name and pitch carry over and only height and
    // weight differ.
    FontSpec large = small;
    large.height = 30;
    large.weight = 800;
    objects.smallFont = surface.createFont(small);
    objects.largeFont = surface.createFont(large);

    objects.windowDC = surface.getDC(window);
    // Needs the window DC, so getDC comes first. The bitmap is not selected into backDC here.
    objects.backBitmap = surface.createCompatibleBitmap(objects.windowDC, backBufferWidth, backBufferHeight);
    objects.backDC = surface.createCompatibleDC();

    objects.blackPen = surface.createPen(0, {0, 0, 0});
    objects.skyBrush = surface.createSolidBrush({0, 0, 255});
    objects.groundBrush = surface.createSolidBrush({128, 0, 0});
    objects.orangePen3 = surface.createPen(3, {255, 170, 0});
    objects.hollowBrush = surface.stockHollowBrush();
    objects.whitePen1 = surface.createPen(1, {255, 255, 255});
    objects.whitePen4 = surface.createPen(4, {255, 255, 255});
    objects.whiteBrush = surface.createSolidBrush({255, 255, 255});
}

}  // namespace talvorn
