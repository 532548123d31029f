// talvorn-review: the debrief of a recorded flight: a chart, the GPS track
// and a one-page summary.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "review/flight_review.h"
#include "review/gpx_track.h"
#include "review/instrument_video.h"
#include "review/progress_bar.h"
#include "review/review_chart.h"
#include "review/review_summary.h"

namespace {

using namespace talvorn;

int refuse(const std::string& problem) {
    std::fprintf(stderr, "talvorn-review: %s\n", problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{
        "The debrief of a recorded flight (FLIGHT.bin, with FLIGHT.jsonl beside it when there is one):\n"
        "writes DIR/NAME-chart.png, DIR/NAME-chart.svg (or .pdf) and DIR/NAME.gpx and prints a summary.",
        "talvorn-review"};
    std::string flight;
    std::string outDir = ".";
    std::string printFormat = "svg";
    std::string videoPath;
    app.add_option("FLIGHT", flight, "the recording")->required()->type_name("FILE");
    app.add_option("--out", outDir,
                   "folder for the pictures and the track (default: here; made when missing)")
        ->type_name("DIR");
    app.add_option("--print-format", printFormat, "the chart for print: svg or pdf (default svg)")
        ->check(CLI::IsMember({"svg", "pdf"}));
    double rateHz = reviewDefaultRateHz;
    app.add_option("--rate", rateHz,
                   "frames per second of a recording without a sidecar's clock (default 100; 443 fast)")
        ->type_name("HZ")
        ->check(CLI::Range(1.0, 10000.0));
    app.add_option("--instrument-video", videoPath,
                   "the instrument's picture every 100 ms of the flight (.mp4 H.264, or .png animated)")
        ->type_name("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        return refuse(std::string(error.what()) + " (see --help)");
    }
    struct stat info {};
    const bool outMissing = stat(outDir.c_str(), &info) != 0 && errno == ENOENT;
    if (!outMissing && (stat(outDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        return refuse("the output folder '" + outDir + "' is not a folder");
    }

    FlightReview review;
    std::string problem;
    ProgressBar bar(stderr, "replaying");
    const bool read = reviewFlight(
        flight, review, problem, [&bar](double share) { bar.show(share); }, rateHz);
    bar.finish();
    if (!read) {
        return refuse(problem);
    }
    // Made only once the flight has been read, so a refused one leaves nothing.
    if (outMissing) {
        std::error_code error;
        std::filesystem::create_directories(outDir, error);
        if (error) {
            return refuse("cannot make the output folder '" + outDir + "': " + error.message());
        }
    }
    std::string stem = std::filesystem::path(flight).stem().string();
    const std::string base = outDir + "/" + stem;
    const ChartLayout layout;
    const std::string printDevice = printFormat + "cairo";
    if (!writeChart(review, layout, "pngcairo", base + "-chart.png", problem) ||
        !writeChart(review, layout, printDevice.c_str(), base + "-chart." + printFormat, problem) ||
        !writeGpxTrack(review, base + ".gpx", problem)) {
        return refuse(problem);
    }
    std::int64_t videoFrames = 0;
    if (!videoPath.empty()) {
        ProgressBar drawing(stderr, "drawing");
        const bool made = writeInstrumentVideo(review, videoPath, videoFrames, problem,
                                               [&drawing](double share) { drawing.show(share); });
        drawing.finish();
        if (!made) {
            std::error_code ignored;
            std::filesystem::remove(videoPath, ignored);
            return refuse(problem);
        }
    }
    printSummary(stdout, review, summariseFlight(review));
    std::printf("Chart         %s-chart.png, %s-chart.%s\n", base.c_str(), base.c_str(), printFormat.c_str());
    std::printf("Track         %s.gpx\n", base.c_str());
    if (!videoPath.empty()) {
        std::printf("Video         %s (%lld frames at 10 per second)\n", videoPath.c_str(),
                    static_cast<long long>(videoFrames));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
