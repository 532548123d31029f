/*
 * Writes simulated recordings to a temporary folder, lets reviewFlight turn them into a
 * FlightReview, and checks the summary, chart and GPX track made from it. The outputs are read
 * back: the PNG through cairo, pixel by pixel, and the GPX track through a Python parser. Expected
 * times rest on the fixture's 100 frames/s and on calibrations that last 8 s from a connect. The
 * last two tests go another way: one prints hand-filled reviews, the other reviews a stream that
 * has no sidecar.
 */
#include "review/flight_review.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "review/gpx_track.h"
#include "review/review_chart.h"
#include "review/review_summary.h"
#include "review_fixture.h"
#include "support/temp_folder.h"

namespace talvorn {
namespace {

// Two minutes of steep turns, the link lost and restarted at 15 s while
// still level.
class ReviewedFlight : public ::testing::Test {
  protected:
    // Runs before each test, so each has its own recording and review. An ASSERT that fails here
    // keeps the test body from running, so the bodies can use review_ without checking again that
    // it was filled.
    void SetUp() override {
        flight_ = testing::writeRecordedFlight(dir_.path, "flight", SimScenario::Turns, 120.0, 15.0);
        std::string problem;
        ASSERT_TRUE(reviewFlight(flight_.recordingPath, review_, problem)) << problem;
    }

    testing::TempFolder dir_{"review"};
    testing::RecordedFlight flight_;
    FlightReview review_;
};

// 120 s at 100 frames/s gives the 12000 samples. The fault at 15 s has no outage, so the next
// connection starts at the same moment and its calibration runs from 15 to 23 s. The connect that
// opens the recording is not a restart, hence one restart but two calibrations.
TEST_F(ReviewedFlight, HoldsTheCalibrationsTheRestartAndTheFixes) {
    EXPECT_NEAR(static_cast<double>(review_.timeS.size()), 12000.0, 2.0);
    EXPECT_NEAR(review_.timeS.back(), 120.0, 0.1);
    ASSERT_EQ(review_.calibrations.size(), 2u);
    EXPECT_NEAR(review_.calibrations[0].endS, 8.0, 0.1);
    EXPECT_NEAR(review_.calibrations[1].beginS, 15.0, 0.1);
    EXPECT_NEAR(review_.calibrations[1].endS, 23.0, 0.1);
    ASSERT_EQ(review_.restarts.size(), 1u);
    EXPECT_EQ(review_.restarts[0].cause, RestartCause::CommError);
    EXPECT_NEAR(static_cast<double>(review_.fixes.size()), 120.0, 2.0);

    const ReviewSummary summary = summariseFlight(review_);
    EXPECT_NEAR(summary.durationS, 120.0, 0.1);
    EXPECT_GT(summary.maxBankDeg, 40.0);
    EXPECT_LT(summary.maxBankDeg, 70.0);
    EXPECT_GT(summary.turningS, 10.0);
    EXPECT_EQ(summary.commErrors, 1);
    EXPECT_EQ(summary.fixes, review_.fixes.size());
}

// Owns the surface until destruction. Cairo returns a surface object even for a file it cannot
// read and keeps the failure in its status, so the destructor needs no null check, but ok() must
// hold before a pixel is read.
struct Picture {
    cairo_surface_t* surface = nullptr;
    explicit Picture(const std::string& path) : surface(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Picture() { cairo_surface_destroy(surface); }
    bool ok() const { return cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface); }
    int height() const { return cairo_image_surface_get_height(surface); }
    // Rows lie stride bytes apart, which may be more than four times the width, so the row is
    // found in bytes before the cast to 32-bit pixels. The mask drops the top byte and leaves
    // 0xRRGGBB. The caller must keep x and y inside the picture.
    std::uint32_t rgb(int x, int y) const {
        const unsigned char* row =
            cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        return reinterpret_cast<const std::uint32_t*>(row)[x] & 0xFFFFFFu;
    }
    // Lines are antialiased: the curve is any clearly blue pixel, a fault
    // mark any clearly red one; the calibration fill is its exact colour.
    static bool matches(std::uint32_t pixel, std::uint32_t colour) {
        const int r = static_cast<int>(pixel >> 16);
        const int g = static_cast<int>((pixel >> 8) & 0xFFu);
        const int b = static_cast<int>(pixel & 0xFFu);
        // A pixel with r 100, g 130, b 200 counts as curve, since 200 is above both 160 and 170.
        // White, black and grey never do: their channels are equal, so no margin is met.
        if (colour == chartCurveRgb) {
            return b > r + 60 && b > g + 40;
        }
        if (colour == chartFaultRgb) {
            return r > g + 100 && r > b + 100;
        }
        return pixel == colour;
    }
    // Searches five columns, x - 2 to x + 2, with both end rows included. The slack absorbs
    // rounding between time and pixel, but it also widens the checks that expect nothing: their
    // column must be more than two pixels away from the colour.
    bool anyInColumn(int x, int firstRow, int lastRow, std::uint32_t colour) const {
        for (int y = firstRow; y <= lastRow; ++y) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (matches(rgb(x + dx, y), colour)) {
                    return true;
                }
            }
        }
        return false;
    }
};

TEST_F(ReviewedFlight, ChartShowsTheCurvesTheCalibrationsAndTheFault) {
    const ChartLayout layout;
    const std::string png = dir_.path + "/chart.png";
    std::string problem;
    ASSERT_TRUE(writeChart(review_, layout, "pngcairo", png, problem)) << problem;
    Picture picture(png);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.width(), layout.widthPx);
    EXPECT_EQ(picture.height(), layout.heightPx);

    for (std::int32_t panel = 0; panel < chartPanels; ++panel) {
        int first = 0;
        int last = 0;
        chartPanelRows(layout, panel, first, last);
        EXPECT_TRUE(
            picture.anyInColumn(chartColumn(layout, review_, 4.0), first + 5, last - 5, chartCalibrationRgb))
            << "panel " << panel << ": the first calibration";
        EXPECT_TRUE(
            picture.anyInColumn(chartColumn(layout, review_, 19.0), first + 5, last - 5, chartCalibrationRgb))
            << "panel " << panel << ": the calibration after the restart";
        EXPECT_FALSE(
            picture.anyInColumn(chartColumn(layout, review_, 40.0), first + 5, last - 5, chartCalibrationRgb))
            << "panel " << panel << ": flying";
        EXPECT_TRUE(
            picture.anyInColumn(chartColumn(layout, review_, 15.0), first + 5, last - 5, chartFaultRgb))
            << "panel " << panel << ": the fault report";
    }
    // The bank curve reaches the upper and the lower part of its panel (turns
    // both ways), and is level at zero while calibrating.
    int first = 0;
    int last = 0;
    chartPanelRows(layout, 1, first, last);
    // Both start at the wrong end, so a panel without a curve pixel fails the checks below. With
    // rows 100 to 300, top must be less than 150 and bottom more than 250; finding nothing would
    // leave them at 300 and 100.
    int top = last;
    int bottom = first;
    for (int x = chartColumn(layout, review_, 25.0); x < chartColumn(layout, review_, 119.0); ++x) {
        for (int y = first; y <= last; ++y) {
            if (Picture::matches(picture.rgb(x, y), chartCurveRgb)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const int height = last - first;
    EXPECT_LT(top, first + height / 4);
    EXPECT_GT(bottom, last - height / 4);
    EXPECT_TRUE(picture.anyInColumn(chartColumn(layout, review_, 4.0), (first + last) / 2 - 3,
                                    (first + last) / 2 + 3, chartCurveRgb));

    for (const char* device : {"svgcairo", "pdfcairo"}) {
        const std::string path = dir_.path + "/chart." + device;
        ASSERT_TRUE(writeChart(review_, layout, device, path, problem)) << problem;
        std::ifstream in(path);
        std::string head(5, '\0');
        in.read(head.data(), 5);
        EXPECT_TRUE(head == "%PDF-" || head.rfind("<?xml", 0) == 0) << device << ": " << head;
    }
}

TEST_F(ReviewedFlight, GpxReadsBackWithEveryFix) {
    const std::string gpx = dir_.path + "/track.gpx";
    std::string problem;
    ASSERT_TRUE(writeGpxTrack(review_, gpx, problem)) << problem;
    const std::string command =
        "/usr/bin/python3 -c 'import sys, gpxpy\n"
        "g = gpxpy.parse(open(sys.argv[1]))\n"
        "p = [q for t in g.tracks for s in t.segments for q in s.points]\n"
        "print(g.version, len(p), \"%.7f %.7f\" % (p[0].latitude, p[0].longitude), p[0].time.isoformat())' " +
        gpx;
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    // The pipe is closed before got is checked, so the child is waited for even when it printed
    // nothing. A Python error, such as a failed import, shows here as a non-zero status.
    EXPECT_EQ(pclose(pipe), 0);
    ASSERT_TRUE(got);
    char expected[256];
    const ReviewFix& fix = review_.fixes.front();
    std::snprintf(expected, sizeof expected, "1.1 %zu %.7f %.7f", review_.fixes.size(), fix.latDeg,
                  fix.lonDeg);
    EXPECT_EQ(std::string(line).rfind(expected, 0), 0u) << line << " expected " << expected;
    EXPECT_NE(std::string(line).find("2026-12-18T19:00:"), std::string::npos) << line;
}

// Turns, the link lost at 15 s and its bytes back only at 21 s.
TEST(ReviewChart, BreaksAtGapsAndAtTheHeadingWrapAndMarksTheFaultWhereTheDataStopped) {
    const testing::TempFolder dir("review");
    testing::writeRecordedFlight(dir.path, "flight", SimScenario::Turns, 120.0, 15.0, 6.0);
    FlightReview review;
    std::string problem;
    ASSERT_TRUE(reviewFlight(dir.path + "/flight.bin", review, problem)) << problem;
    ASSERT_EQ(review.restarts.size(), 1u);
    EXPECT_NEAR(review.restarts[0].timeS, 15.0, 0.05);
    ASSERT_EQ(review.calibrations.size(), 2u);
    EXPECT_NEAR(review.calibrations[1].beginS, 21.0, 0.05);
    // A heading that goes from 359 to 1 degree steps by 358, far over the 180 allowed here.
    // Without such a step in the flight, the column check at the end of this test would prove
    // nothing.
    bool wraps = false;
    for (std::size_t i = 1; i < review.headingDeg.size(); ++i) {
        wraps = wraps || std::fabs(review.headingDeg[i] - review.headingDeg[i - 1]) > 180.0;
    }
    ASSERT_TRUE(wraps) << "the flight must turn through north";

    const ChartLayout layout;
    const std::string png = dir.path + "/chart.png";
    ASSERT_TRUE(writeChart(review, layout, "pngcairo", png, problem)) << problem;
    Picture picture(png);
    ASSERT_TRUE(picture.ok());
    for (std::int32_t panel = 0; panel < chartPanels; ++panel) {
        int first = 0;
        int last = 0;
        chartPanelRows(layout, panel, first, last);
        for (const double t : {16.5, 18.0, 19.5}) {
            const int column = chartColumn(layout, review, t);
            EXPECT_FALSE(picture.anyInColumn(column, first + 2, last - 2, chartCurveRgb))
                << "panel " << panel << ": a line through the gap at " << t << " s";
        }
        // The fixture gives the fault's byte position two clock times, 15 s and 21 s, so the
        // position alone does not settle where the mark goes. It belongs at the earlier one, when
        // the data stopped.
        const int stopped = chartColumn(layout, review, 15.0);
        const int back = chartColumn(layout, review, 21.0);
        EXPECT_TRUE(picture.anyInColumn(stopped, first + 5, last - 5, chartFaultRgb)) << "panel " << panel;
        EXPECT_FALSE(picture.anyInColumn(back, first + 5, last - 5, chartFaultRgb)) << "panel " << panel;
    }
    // No column of the heading panel is drawn over most of its height.
    int first = 0;
    int last = 0;
    chartPanelRows(layout, 2, first, last);
    // Starts at 30 s because the second calibration ends at about 29 s (21 + 8). A column without
    // curve pixels keeps top at last and bottom at first, so its height is negative and it passes;
    // a wrap joined by a line would exceed half the panel.
    for (int x = chartColumn(layout, review, 30.0); x < chartColumn(layout, review, 119.0); ++x) {
        int top = last;
        int bottom = first;
        for (int y = first + 2; y <= last - 2; ++y) {
            if (Picture::matches(picture.rgb(x, y), chartCurveRgb)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
        ASSERT_LT(bottom - top, (last - first) / 2) << "a wrap drawn across the panel at column " << x;
    }
}

}  // namespace
}  // namespace talvorn

namespace talvorn {
namespace {

// The stream's buffer and size can be relied on only after a flush or close, so fclose comes
// before the string is built. The buffer is allocated by open_memstream and must be freed here.
std::string summaryText(const FlightReview& review, const ReviewSummary& summary) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    printSummary(out, review, summary);
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

TEST(ReviewSummaryText, DurationEndingAndTheAssumedRate) {
    // 59.96 s is the rounding edge: at one decimal it becomes 60.0 and must carry into the
    // minutes, not read 0 min 60.0 s, while 119.94 s rounds down and stays in its minute. An
    // unended log gives the Ending line only when there is a sidecar; the fifth case has none.
    const struct {
        double durationS;
        bool sidecar;
        bool ended;
        bool rateAssumed;
        const char* present;
        const char* absent;
    } cases[] = {
        {60.0, true, true, false, "Duration      1 min 00.0 s\n", "Ending"},
        {59.96, true, true, false, "Duration      1 min 00.0 s\n", "0 min"},
        {119.94, true, true, false, "Duration      1 min 59.9 s\n", "assumed"},
        {5.0, true, false, false, "\nEnding        not recorded", "assumed"},
        {5.0, false, false, true, "5.0 s (no sidecar: 443 frames/s assumed)\n", "Ending"},
        {5.0, true, true, true, "(no clock in the sidecar: 443 frames/s assumed)", "Ending"},
    };
    for (const auto& c : cases) {
        FlightReview review;
        review.recordingPath = "flight.bin";
        review.sidecarFound = c.sidecar;
        review.log.ended = c.ended;
        review.rateAssumed = c.rateAssumed;
        review.rateHz = 443.0;
        ReviewSummary summary;
        summary.durationS = c.durationS;
        const std::string text = summaryText(review, summary);
        EXPECT_NE(text.find(c.present), std::string::npos) << c.durationS << "\n" << text;
        EXPECT_EQ(text.find(c.absent), std::string::npos) << c.durationS << "\n" << text;
    }
}

// Without a clock, time is bytes / 26 per frame / rate. The 20 s stream holds about 2000 frames,
// so it lasts about 20 s at 100 frames/s but only about 4.5 s at 443.
TEST(ReviewRate, AStreamWithoutSidecarIsTimedAtTheGivenRate) {
    const testing::TempFolder dir("review");
    const std::vector<std::uint8_t> bytes = testing::simulatedStream(SimScenario::Level, 20.0);
    const std::string path = dir.path + "/raw.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (const double rate : {100.0, 443.0}) {
        FlightReview review;
        std::string problem;
        ASSERT_TRUE(reviewFlight(path, review, problem, {}, rate)) << problem;
        EXPECT_TRUE(review.rateAssumed);
        EXPECT_NEAR(review.timeS.back(), static_cast<double>(bytes.size()) / 26.0 / rate, 0.05) << rate;
    }
}

}  // namespace
}  // namespace talvorn
