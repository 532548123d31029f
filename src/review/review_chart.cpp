/*
 * Draws a flight as one page of stacked panels through PLplot, and tells those who read the
 * picture back which pixels a panel or a time falls on. writeChart finds a value range for each
 * panel, opens the device, sets the palette and hands the panels one by one to drawPanel, which
 * cuts the curve into pieces and thins them with decimate. The pixel functions share panelTop,
 * panelHeight and endTime with the drawing, so both follow the same layout. PLplot keeps its
 * stream, colour, pen width and viewport as global state, so the order of the calls matters.
 */
#include "review/review_chart.h"

#include <plplot/plplot.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace talvorn {

namespace {

// Shared out over all pieces of one curve, so a curve has at most about 8000 points. On the
// default page a panel is about 1032 pixels wide, which makes nearly four buckets to a pixel
// column.
constexpr std::size_t chartBuckets = 4000;
// Frames further apart than this have no data between them: the line breaks.
constexpr double chartGapS = 0.5;

// Indexes into PLplot's colour map 0, where 0 is the page background. They must stay below the 8
// entries that writeChart asks for.
enum ChartColour : PLINT { background = 0, ink = 1, curve = 2, calibration = 3, fault = 4, realign = 5 };

// Splits 0xRRGGBB into the three parts PLplot takes: 0x0050C8 becomes 0, 80, 200.
void setColour(PLINT index, std::uint32_t rgb) {
    plscol0(index, static_cast<PLINT>((rgb >> 16) & 0xFFu), static_cast<PLINT>((rgb >> 8) & 0xFFu),
            static_cast<PLINT>(rgb & 0xFFu));
}

// Page shares count upwards from the bottom, so a higher index gives a smaller top. With the
// default layout a panel is 0.82 / 5 = 0.164 high, and panel 1 starts at 0.95 - 0.184 = 0.766.
double panelTop(const ChartLayout& layout, std::int32_t index) {
    const double height = (layout.top - layout.bottom - layout.gap * (chartPanels - 1)) / chartPanels;
    return layout.top - index * (height + layout.gap);
}

double panelHeight(const ChartLayout& layout) {
    return (layout.top - layout.bottom - layout.gap * (chartPanels - 1)) / chartPanels;
}

// At least one second, so that the time axis has a width and chartColumn never divides by zero,
// even without frames.
double endTime(const FlightReview& review) {
    return review.timeS.empty() ? 1.0 : std::max(review.timeS.back(), 1.0);
}

// Minutes against values of frames [begin, end), at most two points per bucket (its lowest and
// highest), in time order, so a long flight draws as fast as a short one and keeps every extreme.
void decimate(const std::vector<double>& time, const std::vector<double>& value, std::size_t begin,
              std::size_t end, std::size_t buckets, std::vector<PLFLT>& x, std::vector<PLFLT>& y) {
    // The caller passes the same two vectors for each piece, so what the last piece left must go.
    x.clear();
    y.clear();
    const std::size_t n = end - begin;
    if (n <= buckets * 2) {
        for (std::size_t i = begin; i < end; ++i) {
            x.push_back(time[i] / 60.0);
            y.push_back(value[i]);
        }
        return;
    }
    // Here n is more than twice the buckets, so each bucket holds at least two frames. Multiplying
    // before dividing spreads the remainder: with 10000 frames in 4000 buckets, bucket 1 takes
    // frames 2 to 4 and bucket 2 starts at 5.
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::size_t first = begin + b * n / buckets;
        const std::size_t last = begin + (b + 1) * n / buckets;
        std::size_t low = first;
        std::size_t high = first;
        for (std::size_t i = first; i < last; ++i) {
            low = value[i] < value[low] ? i : low;
            high = value[i] > value[high] ? i : high;
        }
        // The earlier of the two goes first, or the line would run back in time. When all values
        // are equal, both are the same frame and the point is simply doubled.
        const std::size_t a = std::min(low, high);
        const std::size_t c = std::max(low, high);
        x.push_back(time[a] / 60.0);
        y.push_back(value[a]);
        x.push_back(time[c] / 60.0);
        y.push_back(value[c]);
    }
}

struct Panel {
    const char* label;
    // Borrowed from the review, which must outlive the panel.
    const std::vector<double>* values;
    double low;
    double high;
    bool wraps;  // a step of more than half the range is the value wrapping round, not a move
};

// Where the curve must not be joined to the frame before: after a stretch
// without frames, or where the value wraps round.
bool breaksBefore(const std::vector<double>& time, const std::vector<double>& value, std::size_t i,
                  const Panel& panel) {
    if (time[i] - time[i - 1] > chartGapS) {
        return true;
    }
    // Heading 359 followed by 1 is a step of 358, more than 180, so the curve is cut instead of
    // crossing the whole panel.
    return panel.wraps && std::fabs(value[i] - value[i - 1]) > (panel.high - panel.low) / 2.0;
}

// Values that are not finite are passed over; with none left, both ends start from 0. A positive
// `least` keeps low and high apart, which PLplot needs for a window. Symmetric: pitch within 4
// degrees and least 10 gives -11 to 11. Otherwise: a level 1500 ft with least 100 gives 1400 to
// 1600.
void range(const std::vector<double>& values, bool symmetric, double least, double& low, double& high) {
    double lo = 0.0;
    double hi = 0.0;
    bool any = false;
    for (const double v : values) {
        if (std::isfinite(v)) {
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
    }
    if (symmetric) {
        const double extent = std::max({std::fabs(lo), std::fabs(hi), least}) * 1.1;
        low = -extent;
        high = extent;
        return;
    }
    const double margin = std::max((hi - lo) * 0.1, least);
    low = lo - margin;
    high = hi + margin;
}

void drawPanel(const FlightReview& review, const ChartLayout& layout, std::int32_t index, const Panel& panel,
               std::vector<PLFLT>& x, std::vector<PLFLT>& y) {
    const double top = panelTop(layout, index);
    plvpor(layout.left, layout.right, top - panelHeight(layout), top);
    const double tEnd = endTime(review) / 60.0;
    plwind(0.0, tEnd, panel.low, panel.high);

    // Shading first, then restart lines, box and curve, because what is drawn later covers what
    // lies below.
    plcol0(calibration);
    for (const ReviewSpan& span : review.calibrations) {
        PLFLT xs[4] = {span.beginS / 60.0, span.endS / 60.0, span.endS / 60.0, span.beginS / 60.0};
        PLFLT ys[4] = {panel.low, panel.low, panel.high, panel.high};
        plfill(4, xs, ys);
    }
    for (const ReviewRestart& restart : review.restarts) {
        plcol0(restart.cause == RestartCause::Realign ? realign : fault);
        plwidth(2.0);
        pljoin(restart.timeS / 60.0, panel.low, restart.timeS / 60.0, panel.high);
    }
    plwidth(1.0);
    plcol0(ink);
    // Only the lowest panel writes numbers under its time axis, as all share it. A tick interval
    // of 0 lets PLplot choose.
    plbox(index == chartPanels - 1 ? "bcnst" : "bcst", 0.0, 0, "bcnstv", 0.0, 0);
    plmtex("l", 4.5, 0.5, 0.5, panel.label);
    if (index == chartPanels - 1) {
        plmtex("b", 3.0, 0.5, 0.5, "time (min)");
    }
    plcol0(curve);
    plwidth(1.5);
    const std::vector<double>& values = *panel.values;
    const std::size_t n = std::min(review.timeS.size(), values.size());
    std::size_t begin = 0;
    // Runs one past the last frame so that i == n closes the final piece; that test comes first
    // and keeps breaksBefore from reading beyond the end. Without frames the loop never starts, so
    // n is not zero where it divides.
    for (std::size_t i = 1; i <= n; ++i) {
        if (i < n && !breaksBefore(review.timeS, values, i, panel)) {
            continue;
        }
        // Each piece its share of the buckets, so the whole stays as cheap.
        const std::size_t buckets = std::max<std::size_t>(1, chartBuckets * (i - begin) / n);
        // A piece of 500 frames out of 10000 gets 4000 * 500 / 10000 = 200 buckets.
        decimate(review.timeS, values, begin, i, buckets, x, y);
        // A frame alone between two breaks has no line to show it, so it is marked as a point.
        if (x.size() == 1) {
            plpoin(1, x.data(), y.data(), 1);
        } else {
            plline(static_cast<PLINT>(x.size()), x.data(), y.data());
        }
        begin = i;
    }
    plwidth(1.0);
}

}  // namespace

void chartPanelRows(const ChartLayout& layout, std::int32_t index, std::int32_t& firstRow,
                    std::int32_t& lastRow) {
    // Rows count down from the top of the page, hence 1 - top. Panel 0 of the default layout
    // covers rows 75 to 321.
    const double top = panelTop(layout, index);
    firstRow = static_cast<std::int32_t>(std::lround((1.0 - top) * layout.heightPx));
    lastRow = static_cast<std::int32_t>(std::lround((1.0 - (top - panelHeight(layout))) * layout.heightPx));
}

std::int32_t chartColumn(const ChartLayout& layout, const FlightReview& review, double timeS) {
    const double share = timeS / endTime(review);
    return static_cast<std::int32_t>(
        std::lround((layout.left + share * (layout.right - layout.left)) * layout.widthPx));
}

bool writeChart(const FlightReview& review, const ChartLayout& layout, const char* device,
                const std::string& path, std::string& problem) {
    // PLplot ends the program when it cannot open its file: find out first.
    std::FILE* probe = std::fopen(path.c_str(), "wb");
    if (probe == nullptr) {
        problem = "cannot write the chart '" + path + "': " + std::strerror(errno);
        return false;
    }
    // Closed before PLplot opens the same path. The file now exists and is empty.
    std::fclose(probe);

    double pitchLow = 0.0, pitchHigh = 0.0, bankLow = 0.0, bankHigh = 0.0;
    double altitudeLow = 0.0, altitudeHigh = 0.0, speedLow = 0.0, speedHigh = 0.0;
    range(review.pitchDeg, true, 10.0, pitchLow, pitchHigh);
    range(review.bankDeg, true, 30.0, bankLow, bankHigh);
    range(review.altitudeFt, false, 100.0, altitudeLow, altitudeHigh);
    range(review.groundSpeedKt, false, 10.0, speedLow, speedHigh);
    // The margin may reach below zero: speeds of 5 to 100 would start the axis at -4.5.
    speedLow = std::max(speedLow, 0.0);
    const Panel panels[chartPanels] = {
        {"pitch (deg)", &review.pitchDeg, pitchLow, pitchHigh, false},
        {"bank (deg)", &review.bankDeg, bankLow, bankHigh, false},
        {"heading (deg)", &review.headingDeg, 0.0, 360.0, true},
        {"altitude (ft)", &review.altitudeFt, altitudeLow, altitudeHigh, false},
        {"ground speed (kt)", &review.groundSpeedKt, speedLow, speedHigh, false},
    };

    // Stream, device, file name, page size and background have to be set before plinit, which
    // opens the device with them. The page size is what makes chartPanelRows and chartColumn agree
    // with the picture.
    plsstrm(0);
    plsdev(device);
    plsfnam(path.c_str());
    plspage(0.0, 0.0, layout.widthPx, layout.heightPx, 0, 0);
    plscolbg(255, 255, 255);
    plinit();
    plscmap0n(8);
    setColour(background, 0xFFFFFF);
    setColour(ink, 0x000000);
    setColour(curve, chartCurveRgb);
    setColour(calibration, chartCalibrationRgb);
    setColour(fault, chartFaultRgb);
    setColour(realign, chartRealignRgb);
    // Starts the page; no viewport can be set before it.
    pladv(0);
    plschr(0.0, 0.75);

    std::vector<PLFLT> x;
    std::vector<PLFLT> y;
    // Room for two points from each bucket, so no panel makes the vectors grow.
    x.reserve(chartBuckets * 2 + 2);
    y.reserve(chartBuckets * 2 + 2);
    for (std::int32_t i = 0; i < chartPanels; ++i) {
        drawPanel(review, layout, i, panels[i], x, y);
    }
    // A strip of its own above the panels, for the title alone.
    plvpor(layout.left, layout.right, layout.top, 0.99);
    plwind(0.0, 1.0, 0.0, 1.0);
    plcol0(ink);
    char title[200];
    const std::string name = std::filesystem::path(review.recordingPath).filename().string();
    // The colour words describe the RGB constants in the header and must change with them. A long
    // name is cut to fit the buffer.
    std::snprintf(title, sizeof title, "%s   grey: calibrating, red: fault report, orange: realign",
                  review.log.started.empty() ? name.c_str() : review.log.started.c_str());
    plmtex("t", -1.5, 0.5, 0.5, title);
    // Finishes the page and closes the file, so the chart is complete only after this.
    plend();
    return true;
}

}  // namespace talvorn
