/*
 * Writes the per-frame trace as comma-separated text, a fixed header and then one row per call, to
 * a stream the caller keeps open. Header names and row values are matched by position only, so a
 * column must change in both functions.
 */
#include "trace/trace_csv.h"

#include <cinttypes>

namespace talvorn {

void printTraceHeader(std::FILE* output) {
    std::fputs(
        "frame,rollRate,pitchRate,yawRate,pitchTilt,rollTilt,pitchRad,rollRad,headingRad,"
        "rollRateAvg,yawRateAvg,lateralAccelAvg,LinkWatchdog\n",
        output);
}

void printTraceLine(std::FILE* output, std::uint64_t frame, const FlightData& data) {
    const LinkState& link = data.link;
    const AttitudeState& att = data.attitude;
    // Seventeen significant digits are enough to read a double back exactly.
    std::fprintf(
        output, "%" PRIu64 ",%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%" PRId32 "\n",
        frame, link.rollRate, link.pitchRate, link.yawRate, link.pitchTilt, link.rollTilt, load(att.pitchRad),
        load(att.rollRad), load(att.headingRad), load(link.rollRateAvg), load(link.yawRateAvg),
        load(link.lateralAccelAvg), load(data.shell.LinkWatchdog));
}

}  // namespace talvorn
