/*
 * Replays a recorded flight into one review object, then derives every product from it. The order
 * is fixed: read the flight, make the folder, write two charts and the track, draw the video if
 * asked, and print the summary last. A failure at any step before the summary ends the run with
 * status 2, so a printed summary means the files it names were reported as written.
 */
#include "review_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "review/flight_review.h"
#include "review/gpx_track.h"
#include "review/instrument_video.h"
#include "review/progress_bar.h"
#include "review/review_chart.h"
#include "review/review_summary.h"

namespace talvorn {

namespace {

int refuse(const std::string& problem) {
    std::fprintf(stderr, "talvorn-review: %s\n", problem.c_str());
    return 2;
}

}  // namespace

int runReview(const ReviewOptions& options) {
    FlightReview review;
    std::string problem;
    ProgressBar bar(stderr, "replaying");
    const bool read = reviewFlight(
        options.flight, review, problem, [&bar](double share) { bar.show(share); }, options.rateHz);
    // Finished on success and failure alike, before refuse writes its line to the same stream.
    bar.finish();
    if (!read) {
        return refuse(problem);
    }
    // Made only once the flight has been read, so a refused one leaves nothing.
    const std::string& outDir = options.outDir;
    struct stat info {};
    if (stat(outDir.c_str(), &info) != 0 && errno == ENOENT) {
        std::error_code error;
        // Makes missing parents too. The error_code form reports failure through the variable
        // instead of throwing.
        std::filesystem::create_directories(outDir, error);
        if (error) {
            return refuse("cannot make the output folder '" + outDir + "': " + error.message());
        }
    }
    // Folder and last extension are dropped: "logs/day1.bin" gives "day1", and with the default
    // folder the base is "./day1".
    std::string stem = std::filesystem::path(options.flight).stem().string();
    const std::string base = outDir + "/" + stem;
    const ChartLayout layout;
    // "svg" becomes "svgcairo" and "pdf" becomes "pdfcairo".
    const std::string printDevice = options.printFormat + "cairo";
    // The calls run left to right and stop at the first failure, so problem belongs to the file
    // that failed. Files already written stay in place.
    if (!writeChart(review, layout, "pngcairo", base + "-chart.png", problem) ||
        !writeChart(review, layout, printDevice.c_str(), base + "-chart." + options.printFormat, problem) ||
        !writeGpxTrack(review, base + ".gpx", problem)) {
        return refuse(problem);
    }
    std::int64_t videoFrames = 0;
    if (!options.videoPath.empty()) {
        ProgressBar drawing(stderr, "drawing");
        const bool made = writeInstrumentVideo(review, options.videoPath, videoFrames, problem,
                                               [&drawing](double share) { drawing.show(share); });
        drawing.finish();
        if (!made) {
            // A failed removal is ignored so that the drawing problem is the one reported. The
            // charts and the track are kept.
            std::error_code ignored;
            std::filesystem::remove(options.videoPath, ignored);
            return refuse(problem);
        }
    }
    printSummary(stdout, review, summariseFlight(review));
    std::printf("Chart         %s-chart.png, %s-chart.%s\n", base.c_str(), base.c_str(),
                options.printFormat.c_str());
    std::printf("Track         %s.gpx\n", base.c_str());
    if (!options.videoPath.empty()) {
        std::printf("Video         %s (%lld frames at 10 per second)\n", options.videoPath.c_str(),
                    static_cast<long long>(videoFrames));
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace talvorn
