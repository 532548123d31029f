/*
 * Draws a page of four stacked panels to a PNG with PLplot: three kinds of error and the bank, for
 * all runs on one time axis. A table pairs each panel's label with a pick function; extent applies
 * it to the samples to scale the panel, then points applies it again to collect the curve. Both
 * leave out samples that are not calibrated or whose value is not finite. PLplot keeps the current
 * colour, width and window between calls, so the order of the drawing calls matters.
 */
#include "accuracy_chart.h"

#include <plplot/plplot.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace talvorn {

namespace {

constexpr PLINT panels = 4;
constexpr double left = 0.09;
constexpr double right = 0.97;
constexpr double top = 0.94;
constexpr double bottom = 0.06;
constexpr double gap = 0.025;
constexpr std::size_t most = 6000;  // points per curve

// Slot 0 is PLplot's background. Run r takes slot first + r % 4, so a fifth run would repeat the
// first run's colour.
enum Colour : PLINT { background = 0, ink = 1, truth = 2, first = 3 };
constexpr std::uint32_t runColours[] = {0xD04000, 0x0050C8, 0x008040, 0x8000A0};

void setColour(PLINT index, std::uint32_t rgb) {
    plscol0(index, static_cast<PLINT>((rgb >> 16) & 0xFFu), static_cast<PLINT>((rgb >> 8) & 0xFFu),
            static_cast<PLINT>(rgb & 0xFFu));
}

using Pick = double (*)(const AccuracySample&);

// The remainder takes the short way round: shown 179 for true -179 differs by 358, which becomes
// -2.
double rollError(const AccuracySample& s) { return std::remainder(s.shownBankDeg - s.trueBankDeg, 360.0); }
double pitchError(const AccuracySample& s) { return s.shownPitchDeg - s.truePitchDeg; }
// NAN makes points and extent drop the frame, so the heading curve starts only once the track is
// known.
double headingError(const AccuracySample& s) { return s.trackKnown ? headingErrorDeg(s) : NAN; }
double shownBank(const AccuracySample& s) { return s.shownBankDeg; }
double trueBank(const AccuracySample& s) { return s.trueBankDeg; }

// Every stride-th shown frame, as (minutes, value).
void points(const std::vector<AccuracySample>& samples, Pick pick, std::vector<PLFLT>& x,
            std::vector<PLFLT>& y) {
    x.clear();
    y.clear();
    // Integer division: 15000 samples give a stride of 2 and 7500 points, while anything below
    // 12000 is taken whole.
    const std::size_t stride = std::max<std::size_t>(1, samples.size() / most);
    for (std::size_t i = 0; i < samples.size(); i += stride) {
        const double v = pick(samples[i]);
        if (samples[i].calibrated && std::isfinite(v)) {
            x.push_back(samples[i].timeS / 60.0);
            y.push_back(v);
        }
    }
}

// Goes through all samples, not every stride-th, so the scale also holds peaks the curve skips.
// The floor keeps the window from having no height when nothing is shown: a least of 1.0 gives
// 1.1.
double extent(const std::vector<ChartRun>& runs, Pick pick, double least) {
    double biggest = least;
    for (const ChartRun& run : runs) {
        for (const AccuracySample& s : *run.samples) {
            const double v = pick(s);
            if (s.calibrated && std::isfinite(v)) {
                biggest = std::max(biggest, std::fabs(v));
            }
        }
    }
    return biggest * 1.1;
}

}  // namespace

// Every run's samples pointer must be set, since it is dereferenced without a check. The runs
// should be of the same flight, because the true bank is drawn from the first one alone.
bool writeAccuracyChart(const std::vector<ChartRun>& runs, const std::string& title, const std::string& path,
                        std::string& problem) {
    // PLplot ends the program when it cannot open its file: find out first.
    std::FILE* probe = std::fopen(path.c_str(), "wb");
    if (probe == nullptr) {
        problem = "cannot write the chart '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::fclose(probe);
    // Starts at one second so that the time axis has a width even without samples. The last sample
    // stands for the end of its run, so samples must be in time order.
    double endMinutes = 1.0 / 60.0;
    for (const ChartRun& run : runs) {
        if (!run.samples->empty()) {
            endMinutes = std::max(endMinutes, run.samples->back().timeS / 60.0);
        }
    }

    // Device, file name, page size and background have to be set before plinit, which opens the
    // output with them.
    plsstrm(0);
    plsdev("pngcairo");
    plsfnam(path.c_str());
    plspage(0.0, 0.0, 1200, 1300, 0, 0);
    plscolbg(255, 255, 255);
    plinit();
    plscmap0n(8);
    setColour(background, 0xFFFFFF);
    setColour(ink, 0x000000);
    setColour(truth, 0x808080);
    for (std::size_t i = 0; i < std::size(runColours); ++i) {
        setColour(first + static_cast<PLINT>(i), runColours[i]);
    }
    pladv(0);
    plschr(0.0, 0.8);

    struct Panel {
        const char* label;
        Pick pick;
        double least;
    };
    const Panel rows[panels] = {
        {"roll error (deg)", rollError, 1.0},
        {"pitch error (deg)", pitchError, 1.0},
        {"heading error (deg)", headingError, 2.0},
        {"bank (deg)", shownBank, 10.0},
    };
    // Here (0.94 - 0.06 - 3 * 0.025) / 4 = 0.20125, which puts the lower edge of the fourth panel
    // exactly at bottom.
    const double height = (top - bottom - gap * (panels - 1)) / panels;
    std::vector<PLFLT> x;
    std::vector<PLFLT> y;
    for (PLINT p = 0; p < panels; ++p) {
        const double panelTop = top - p * (height + gap);
        plvpor(left, right, panelTop - height, panelTop);
        // The last panel also holds the true bank, so its scale must fit both the shown and the
        // true values.
        const double e = std::max(extent(runs, rows[p].pick, rows[p].least),
                                  p == panels - 1 ? extent(runs, trueBank, 10.0) : 0.0);
        plwind(0.0, endMinutes, -e, e);
        plcol0(ink);
        plbox(p == panels - 1 ? "bcnst" : "bcst", 0.0, 0, "bcnstv", 0.0, 0);
        pljoin(0.0, 0.0, endMinutes, 0.0);
        plmtex("l", 4.5, 0.5, 0.5, rows[p].label);
        if (p == panels - 1) {
            plmtex("b", 3.0, 0.5, 0.5, "time (min)");
            if (!runs.empty()) {
                // Drawn before the runs so that their thinner lines stay visible on top of the
                // wide grey one.
                points(*runs.front().samples, trueBank, x, y);
                plcol0(truth);
                plwidth(3.0);
                plline(static_cast<PLINT>(x.size()), x.data(), y.data());
            }
        }
        for (std::size_t r = 0; r < runs.size(); ++r) {
            points(*runs[r].samples, rows[p].pick, x, y);
            plcol0(first + static_cast<PLINT>(r % std::size(runColours)));
            plwidth(1.2);
            plline(static_cast<PLINT>(x.size()), x.data(), y.data());
        }
        // Back to the normal width, or the next panel's box and the legend would be drawn with the
        // curves' width.
        plwidth(1.0);
    }
    plvpor(left, right, top, 0.99);
    plwind(0.0, 1.0, 0.0, 1.0);
    std::string legend = title + "   ";
    plcol0(ink);
    plmtex("t", -1.0, 0.0, 0.0, legend.c_str());
    // Legend entries sit at fractions of the width: two runs go to 0.6 and 0.73, and "true bank"
    // follows at 0.86.
    double at = 0.6;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        plcol0(first + static_cast<PLINT>(r % std::size(runColours)));
        plmtex("t", -1.0, at, 0.0, runs[r].estimator.c_str());
        at += 0.13;
    }
    plcol0(truth);
    plmtex("t", -1.0, at, 0.0, "true bank");
    plend();
    return true;
}

}  // namespace talvorn
