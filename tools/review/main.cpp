// talvorn-review: the debrief of a recorded flight: a chart, the GPS track
// and a one-page summary.
#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <string>

#include "review_run.h"

namespace {

using namespace talvorn;

// Status 2 marks bad input or usage; it is returned so that main can end with it directly.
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
    // The accepted words matter beyond this check: runReview uses the value both as the file
    // extension and as the start of the chart device's name.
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
    // parse fills the variables bound above by reference. CallForHelp derives from ParseError, so
    // it has to be caught first; in the other order a request for help would end as an error with
    // status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        return refuse(std::string(error.what()) + " (see --help)");
    }
    struct stat info {};
    // Only ENOENT counts as missing, and runReview makes that folder later. Any other stat
    // failure, such as a parent that may not be searched, is refused below together with a path
    // that is a plain file. Refusing here spares the user the replay of the whole flight first.
    const bool outMissing = stat(outDir.c_str(), &info) != 0 && errno == ENOENT;
    if (!outMissing && (stat(outDir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
        return refuse("the output folder '" + outDir + "' is not a folder");
    }
    ReviewOptions options;
    options.flight = flight;
    options.outDir = outDir;
    options.printFormat = printFormat;
    options.rateHz = rateHz;
    options.videoPath = videoPath;
    return runReview(options);
}
