// --nmea: NMEA text through a fresh GPS ring and the sentence parser, one CSV
// line per parse, the way the frame procedure drains the ring once per frame.
#include "trace/nmea_trace.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "common/flight_data.h"
#include "nav/nmea_parser.h"

namespace talvorn {

namespace {

constexpr const char* nmeaTraceHeader =
    "call,gpsFixCountdown,waypointCountdown,waypointName,altitudeFt,fixGroundSpeedKt,fixTrackDeg,"
    "rmcSpeedKt,rmcTrackTrueDeg,magVariationDeg,waypointBearingTrueDeg,waypointRangeNm,crossTrackNm,"
    "bodBearingMagDeg,fixValid,fixLatDeg,fixLonDeg,legDistanceSm,legCourseDeg\n";

constexpr int largestChunk = 1000;

// The name up to its zero byte; anything but printable ASCII shows as '?'.
// A comma cannot be kept (it ends the field), but is shown as '?' all the
// same so a line always has the same columns.
void printWaypointName(std::FILE* output, const NavState& nav) {
    for (const char c : nav.waypointName) {
        if (c == '\0') {
            break;
        }
        const bool printable = c >= ' ' && c <= '~' && c != ',';
        std::fputc(printable ? c : '?', output);
    }
}

void printLine(std::FILE* output, long call, const NavState& nav) {
    std::fprintf(output, "%ld,%d,%u,", call, static_cast<int>(nav.gpsFixCountdown),
                 static_cast<unsigned>(nav.waypointCountdown));
    printWaypointName(output, nav);
    std::fprintf(output,
                 ",%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%d,%.17g,%.17g,%.17g,%.17g\n",
                 nav.altitudeFt, nav.fixGroundSpeedKt, nav.fixTrackDeg, nav.rmcSpeedKt, nav.rmcTrackTrueDeg,
                 nav.magVariationDeg, nav.waypointBearingTrueDeg, nav.waypointRangeNm, nav.crossTrackNm,
                 nav.bodBearingMagDeg, static_cast<int>(nav.fixValid), nav.fixLatDeg, nav.fixLonDeg,
                 nav.legDistanceSm, nav.legCourseDeg);
}

}  // namespace

int runNmeaTrace(std::FILE* input, std::FILE* output, int chunk, bool anyTalker) {
    if (chunk < 1 || chunk > largestChunk) {
        std::fprintf(stderr, "talvorn-replay: --chunk takes a whole number from 1 to 1000\n");
        return 2;
    }
    auto data = std::make_unique<FlightData>();
    data->nav.nmeaAnyTalker = anyTalker ? 1 : 0;
    std::uint8_t buffer[largestChunk];
    std::fputs(nmeaTraceHeader, output);
    long call = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(chunk), input);
        if (got == 0) {
            break;
        }
        // At most 1000 bytes go in and the parse drains up to 1000, so the
        // ring never holds more than one chunk.
        for (std::size_t i = 0; i < got; ++i) {
            appendGpsByte(data->link.gpsRing, buffer[i]);
        }
        parseNmea(*data);
        printLine(output, ++call, data->nav);
        if (got < static_cast<std::size_t>(chunk)) {
            break;
        }
    }
    return 0;
}

}  // namespace talvorn
