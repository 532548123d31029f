/*
 * Paints one picture into the off-screen bitmap, from the horizon at the back to the text on top,
 * and shows it with a single blit. The drawing helpers use whatever pen, brush and font are
 * selected, so the selections between the calls belong to the drawing order. GPS parsing, the
 * battery monitor and the alert run after the blit, so their work does not delay the picture of
 * this frame.
 */
#include "display/frame.h"

#include "display/attitude_alert.h"
#include "display/attitude_indicator.h"
#include "display/battery_monitor.h"
#include "display/gauges.h"
#include "display/readouts.h"
#include "display/truncation.h"
#include "nav/nmea_parser.h"

namespace talvorn {

void drawFrame(FlightData& data, DisplayPlatform& platform, Handle window) {
    DrawingSurface& surface = platform.surface;
    DrawingObjects& objects = data.drawing;

    objects.windowDC = surface.getDC(window);

    // One reading of the attitude serves every element and the alert.
    const double pitchRad = load(data.attitude.pitchRad);
    const double rollRad = load(data.attitude.rollRad);
    const std::int32_t pitchPx = pitchOffsetPx(pitchRad);
    const std::int32_t bankPx = bankOffsetPx(rollRad);

    const Handle dc = objects.backDC;
    surface.selectObject(dc, objects.backBitmap);
    surface.selectObject(dc, objects.blackPen);
    drawHorizon(data, surface, rollRad, pitchPx, bankPx);

    surface.selectObject(dc, objects.orangePen3);
    surface.selectObject(dc, objects.hollowBrush);
    drawAircraftSymbol(data, surface);

    surface.selectObject(dc, objects.whitePen1);
    drawPitchLadder(data, surface, rollRad, pitchPx, bankPx);
    drawBankScale(data, surface, rollRad);
    drawTurnNeedle(data, surface);
    drawActivityTick(data, surface);
    // The mean is kept for the alert after the blit, which gets it cut toward zero: 3.7 is passed
    // as 3.
    const double slipMean = drawSlipBall(data, surface);
    drawBankPointer(data, surface);

    surface.setTextColor(dc, {255, 255, 255});
    surface.setTransparentBackground(dc);
    surface.selectObject(dc, objects.smallFont);
    drawReadouts(data, surface, platform.power);

    surface.bitBlt(objects.windowDC, dc);
    surface.releaseDC(window, objects.windowDC);

    // GPS values parsed now are first shown in the next frame.
    parseNmea(data);
    moduleBatteryMonitor(data);
    if (data.shell.alertSoundPresent != 0) {
        attitudeAlert(data, platform.sound, rollRad, pitchPx, truncToInt32(slipMean));
    }
}

}  // namespace talvorn
