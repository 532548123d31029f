#pragma once

#include <cstdint>
#include <string>

#include "review/flight_review.h"

namespace talvorn {

// The chart's page: five panels stacked (pitch, bank, heading, altitude,
// ground speed) sharing the time axis.
struct ChartLayout {
    std::int32_t widthPx = 1200;
    std::int32_t heightPx = 1500;
    double left = 0.11;  // viewport, share of the page
    double right = 0.97;
    double top = 0.95;
    double bottom = 0.05;
    double gap = 0.02;
};

inline constexpr std::int32_t chartPanels = 5;

// Page rows of panel `index` (0 is pitch, at the top): first and last pixel row.
void chartPanelRows(const ChartLayout& layout, std::int32_t index, std::int32_t& firstRow,
                    std::int32_t& lastRow);
// Page column of time t on the panels' axis.
std::int32_t chartColumn(const ChartLayout& layout, const FlightReview& review, double timeS);

// Colours of the chart, for those who read it back.
inline constexpr std::uint32_t chartCurveRgb = 0x0050C8;
inline constexpr std::uint32_t chartCalibrationRgb = 0xDCDCDC;
inline constexpr std::uint32_t chartFaultRgb = 0xDC0000;
inline constexpr std::uint32_t chartRealignRgb = 0xF0A000;

// Draws the chart with PLplot's cairo devices: "pngcairo", "svgcairo" or
// "pdfcairo". False with one line in `problem` when the file cannot be made.
bool writeChart(const FlightReview& review, const ChartLayout& layout, const char* device,
                const std::string& path, std::string& problem);

}  // namespace talvorn
