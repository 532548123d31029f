/*
 * Writes the fixes of a review as a GPX track, built whole in memory with pugixml and saved in one
 * step at the end. Times are written only when the review has a real start time, and fixes without
 * a usable position are left out.
 */
#include "review/gpx_track.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pugixml.hpp>

namespace talvorn {

namespace {

constexpr double feetToMetres = 0.3048;

std::string isoTime(double unixS) {
    // Rounding down keeps the fraction from going negative, even before the epoch: 90.25 splits
    // into second 90 and .250.
    const double whole = std::floor(unixS);
    const std::time_t seconds = static_cast<std::time_t>(whole);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    const std::size_t used = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    std::snprintf(text + used, sizeof text - used, ".%03dZ",
                  static_cast<int>(std::lround((unixS - whole) * 1000.0)) % 1000);
    return text;
}

std::string number(double value, const char* format) {
    char text[40];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

bool writeGpxTrack(const FlightReview& review, const std::string& path, std::string& problem) {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node gpx = document.append_child("gpx");
    gpx.append_attribute("version") = "1.1";
    gpx.append_attribute("creator") = "talvorn-review";
    gpx.append_attribute("xmlns") = "http://www.topografix.com/GPX/1/1";
    gpx.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    gpx.append_attribute("xsi:schemaLocation") =
        "http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd";
    // Without a start time the fixes count from zero, and writing them would date the flight to
    // 1970, so both the metadata and the points go without a time.
    const bool clocked = review.startUnixS > 0.0;
    if (clocked) {
        gpx.append_child("metadata").append_child("time").text() = isoTime(review.startUnixS).c_str();
    }
    pugi::xml_node track = gpx.append_child("trk");
    track.append_child("name").text() =
        review.log.started.empty() ? "Talvorn flight" : review.log.started.c_str();
    pugi::xml_node segment = track.append_child("trkseg");
    for (const ReviewFix& fix : review.fixes) {
        // NaN compares false with any limit, so the range tests alone would let it through.
        if (!std::isfinite(fix.latDeg) || !std::isfinite(fix.lonDeg) || std::fabs(fix.latDeg) > 90.0 ||
            std::fabs(fix.lonDeg) > 180.0) {
            continue;
        }
        pugi::xml_node point = segment.append_child("trkpt");
        point.append_attribute("lat") = number(fix.latDeg, "%.7f").c_str();
        point.append_attribute("lon") = number(fix.lonDeg, "%.7f").c_str();
        // An unusable altitude drops only this element and keeps the point. The GPX schema wants
        // ele before time. As an example, 1000 ft is written as 304.8.
        if (std::isfinite(fix.altitudeFt)) {
            point.append_child("ele").text() = number(fix.altitudeFt * feetToMetres, "%.1f").c_str();
        }
        if (clocked) {
            point.append_child("time").text() = isoTime(fix.unixS).c_str();
        }
    }
    if (!document.save_file(path.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) {
        problem = "cannot write the track '" + path + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace talvorn
