/*
 * Writes the text layer of the picture and ages the GPS data while doing so. The battery texts
 * come first and do not depend on GPS; after them the fix countdown decides whether anything else
 * is drawn. The waypoint block has a countdown of its own, and the ground speed takes its source
 * from what is left of it. Both countdowns drop once per call, so they measure frames, and the
 * track stored here in radians outlives the frame.
 */
#include "display/readouts.h"

#include <cstdarg>
#include <cstdio>

#include "display/gauges.h"
#include "display/truncation.h"
#include "display/wide_text.h"

namespace talvorn {

namespace {

// Narrow text in, wide text drawn; nothing here allocates.
class TextWriter {
  public:
    TextWriter(DrawingSurface& surface, Handle dc) : surface_(surface), dc_(dc) {}

    void draw(const char* text, Rect rect, TextAlign align) {
        surface_.drawText(dc_, toWide(text, wide_), rect, align);
    }

    // The attribute lets the compiler check arguments against the format; its indices are 4 and 5
    // because the hidden object parameter counts as the first. Output that does not fit narrow_ is
    // cut and still ends in a zero byte.
    __attribute__((format(printf, 4, 5))) void format(Rect rect, TextAlign align, const char* format, ...) {
        std::va_list args;
        va_start(args, format);
        std::vsnprintf(narrow_, sizeof narrow_, format, args);
        va_end(args);
        draw(narrow_, rect, align);
    }

  private:
    DrawingSurface& surface_;
    Handle dc_;
    char narrow_[screenTextCapacity]{};
    WideText wide_;
};

// Tracks of 360 or more and of 0 or less show as 0; a track that is not a
// number (an NMEA field reading "nan") counts as out of range too, so it
// never reaches the estimator's heading reference.
bool trackOutOfRange(double trackDeg) { return !(trackDeg > 0.0 && trackDeg < 360.0); }

void drawModuleBattery(FlightData& data, TextWriter& text) {
    const double figure = moduleBatteryFigure(load(data.link.moduleBattery));
    data.display.moduleBatteryReading = figure;
    text.format({2, 2, 60, 26}, TextAlign::Left, "%.1f", figure);
}

// When the power query fails, nothing is drawn in this place. External power takes precedence over
// the percentage, and a percentage above 100 is shown as unknown.
void drawHandheldBattery(PowerStatusSource& power, TextWriter& text) {
    PowerStatus status;
    if (!power.getSystemPowerStatusEx(status, true)) {
        return;
    }
    if (status.ACLineStatus == 1) {
        text.draw("iExtON", {2, 26, 100, 50}, TextAlign::Left);
    } else if (status.BatteryLifePercent > 100) {
        text.draw("iBat?", {2, 26, 60, 50}, TextAlign::Left);
    } else {
        text.format({2, 26, 70, 50}, TextAlign::Left, "%d%%iBat",
                    static_cast<int>(status.BatteryLifePercent));
    }
}

void drawWaypointBlock(FlightData& data, DrawingSurface& surface, TextWriter& text, double hdg) {
    NavState& nav = data.nav;
    text.draw("TO:", {1, 228, 30, 268}, TextAlign::Left);
    // The name is shown as it stands, up to its zero byte or its five bytes.
    WideText name;
    surface.drawText(data.drawing.backDC, toWide(nav.waypointName.data(), name, nav.waypointName.size()),
                     {30, 228, 80, 268}, TextAlign::Left);

    double bearing = nav.waypointBearingTrueDeg + nav.magVariationDeg;
    if (bearing >= 360.0) {
        bearing = 0;
    } else if (bearing < 0) {
        bearing = bearing + 360.0;
    }
    text.format({82, 228, 120, 268}, TextAlign::Center, "B%3.3d", truncToInt32(bearing));

    // The limited range is written back to nav as well as shown. Below 99.9 one decimal is
    // printed, from there on whole miles: 12.5 reads "12.5NM" and 99.9 reads "100NM".
    double range = nav.waypointRangeNm;
    bool wholeMiles = true;
    if (range >= 999.9) {
        range = 999.9;
        nav.waypointRangeNm = range;
    } else {
        // A range that is not a number is limited like a negative one.
        if (!(range > 0.0)) {
            range = 0.0;
            nav.waypointRangeNm = range;
        }
        wholeMiles = !(range < 99.9);
    }
    const Rect rangeRect{120, 228, 184, 268};
    if (wholeMiles) {
        text.format(rangeRect, TextAlign::Center, "%.0fNM", range);
    } else {
        text.format(rangeRect, TextAlign::Center, "%.1fNM", range);
    }

    // Below 2 knots, or with a speed that is not a number, the time stays at 99:00, which also
    // keeps the division away from zero. For 45 miles at 120 knots t is 0.375, shown as 00:22.
    std::int32_t hours = 99;
    std::int32_t minutes = 0;
    if (nav.rmcSpeedKt >= 2.0) {
        const double t = range / nav.rmcSpeedKt;
        hours = truncToInt32(t);
        minutes = truncToInt32((t - hours) * 60.0);
    }
    text.format({185, 228, 240, 268}, TextAlign::Center, "%2.2d:%2.2d", hours, minutes);

    double track = 0;
    // At low speed T000 is shown, but gpsTrackRad keeps the last track stored while moving.
    if (nav.rmcSpeedKt >= 2.0) {
        track = nav.rmcTrackTrueDeg + nav.magVariationDeg;
        if (trackOutOfRange(track)) {
            track = 0;
        }
        store(data.display.gpsTrackRad, track * trackDegToRad);
    }
    text.format({82, 248, 120, 288}, TextAlign::Center, "T%3.3d", truncToInt32(track));

    // Finds the shorter way round from heading to course. With a course of 10 and a heading of 350
    // the second branch gives 340 to the left, which turns into 20 to the right, "20->". If either
    // value is not a number, both comparisons fail and "0" is drawn.
    const double course = nav.bodBearingMagDeg;
    double turn = 0;
    bool right = true;
    if (course > hdg) {
        turn = course - hdg;
        if (turn > 180.0) {
            right = false;
            turn = 360.0 - turn;
        }
    }
    if (hdg > course) {
        turn = hdg - course;
        right = false;
        if (turn > 180.0) {
            right = true;
            turn = 360.0 - turn;
        }
    }
    const Rect turnRect{120, 248, 180, 288};
    if (-1.0 < turn && turn < 1.0) {
        text.draw("0", turnRect, TextAlign::Center);
    } else if (right) {
        text.format(turnRect, TextAlign::Center, "%.0f->", turn);
    } else {
        text.format(turnRect, TextAlign::Center, "<-%.0f", turn);
    }

    drawCourseDeviation(data, surface);
}

void drawGroundSpeed(FlightData& data, TextWriter& text) {
    NavState& nav = data.nav;
    const Rect rect{185, 248, 240, 288};
    // While the waypoint countdown runs, the speed comes from the RMC values and drawWaypointBlock
    // has dealt with the track; otherwise both come from the fix values.
    if (nav.waypointCountdown != 0) {
        text.format(rect, TextAlign::Left, "%3.3dGS", truncToInt32(nav.rmcSpeedKt));
        return;
    }
    text.format(rect, TextAlign::Left, "%3.3dGS", truncToInt32(nav.fixGroundSpeedKt));
    if (nav.fixGroundSpeedKt > 2.0) {
        if (trackOutOfRange(nav.fixTrackDeg)) {
            nav.fixTrackDeg = 0;
        }
        store(data.display.gpsTrackRad, nav.fixTrackDeg * trackDegToRad);
    }
}

}  // namespace

// For example, 110 gives (110 + 10) * 0.05 + 0.25 = 6.25, and 200 gives 30 * 0.25 + 9.5 = 17.
double moduleBatteryFigure(std::int32_t batteryByte) {
    // In double so that a corrupt byte cannot overflow the subtraction.
    const double b = batteryByte;
    if (batteryByte > 170) {
        return (b - 170.0) * 0.25 + 9.5;
    }
    return (b + 10.0) * 0.05 + 0.25;
}

void drawReadouts(FlightData& data, DrawingSurface& surface, PowerStatusSource& power) {
    const Handle dc = data.drawing.backDC;
    TextWriter text(surface, dc);
    drawModuleBattery(data, text);
    drawHandheldBattery(power, text);

    NavState& nav = data.nav;
    if (nav.gpsFixCountdown == 0) {
        return;
    }
    // Only a corrupt store holds a negative countdown: it counts as run out.
    if (nav.gpsFixCountdown < 0) {
        nav.gpsFixCountdown = 0;
        return;
    }
    nav.gpsFixCountdown = nav.gpsFixCountdown - 1;

    // Radians to degrees, with one turn added to a negative heading: -10 becomes 350. Values above
    // 359.5 become 0, while 359.2 is cut to 359 when printed.
    double hdg = load(data.attitude.headingRad) * 57.3;
    if (hdg > 359.5) {
        hdg = 0;
    } else if (hdg < 0) {
        hdg = hdg + 360.0;
    }

    // The count drops before drawGroundSpeed looks at it. At a count of 1 the block is drawn a
    // last time, and the ground speed of the same frame already uses the fix values.
    if (nav.waypointCountdown != 0) {
        nav.waypointCountdown = static_cast<std::uint8_t>(nav.waypointCountdown - 1);
        drawWaypointBlock(data, surface, text, hdg);
    }

    text.format({1, 248, 75, 288}, TextAlign::Center, "%5.5dFT", truncToInt32(nav.altitudeFt));
    drawGroundSpeed(data, text);
    // The large font is selected last because the texts above need smallFont, which the caller
    // selected.
    surface.selectObject(dc, data.drawing.largeFont);
    text.format({90, 1, 150, 30}, TextAlign::Center, "%d", truncToInt32(hdg));
}

}  // namespace talvorn
