// The NMEA parser over a realistic receiver stream, against a plain
// line-splitting parser of the same four sentences.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "common/flight_data.h"
#include "nav/great_circle_leg.h"
#include "nav/nmea_parser.h"

namespace talvorn {
namespace {

// Kept below the ring size, so the write index offered never lands on the read index. Because 1000
// does not divide 4096, successive calls start at different places in the stream and usually cut a
// sentence in two, which each parser must carry over to the next call.
constexpr std::int32_t bytesPerCall = 1000;

// One 4096-byte ring's worth of a 1 Hz receiver in flight with an active
// waypoint: the four parsed sentences among the usual others (GSA, GSV, VTG,
// GLL), whole lines only, the tail padded with line ends.
std::string receiverStream() {
    // Eight sentences make a cycle of 490 bytes. Eight cycles (seconds 0 to 7) fill 3920 bytes,
    // the ninth would pass 4096 and is dropped whole, and the last 176 bytes become line ends.
    std::string stream;
    char line[160];
    for (int second = 0;; ++second) {
        std::string cycle;
        const double minutesNorth = 30.600 + 0.02 * second;
        const double minutesEast = 15.300 + 0.015 * second;
        // snprintf returns the length without the terminator, so just the text is appended. Every
        // sentence must stay shorter than the 160-byte buffer, because the returned length is used
        // as it comes.
        const auto add = [&](int length) { cycle.append(line, static_cast<std::size_t>(length)); };
        add(std::snprintf(line, sizeof line,
                          "$GPGGA,1015%02d.00,45%08.5f,N,007%08.5f,E,1,08,0.9,%.1f,M,48.0,M,,*4B\r\n", second,
                          minutesNorth, minutesEast, 1250.0 + second));
        add(std::snprintf(line, sizeof line, "$GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.8,0.9,1.5*3F\r\n"));
        add(std::snprintf(line, sizeof line,
                          "$GPGSV,3,%d,11,04,71,297,44,05,12,041,38,09,38,111,45,12,26,245,41*7%d\r\n",
                          1 + second % 3, second % 10));
        add(std::snprintf(line, sizeof line,
                          "$GPRMC,1015%02d.00,A,45%08.5f,N,007%08.5f,E,095.5,%05.1f,150602,002.5,E,A*2C\r\n",
                          second, minutesNorth, minutesEast, 36.5 + second));
        add(std::snprintf(line, sizeof line,
                          "$GPRMB,A,0.%02d,L,HOME,FIELD1,4531.000,N,00716.000,E,%05.1f,087.0,095.0,A*1E\r\n",
                          10 + second, 12.5 - 0.03 * second));
        add(std::snprintf(line, sizeof line, "$GPBOD,087.0,T,089.5,M,FIELD1,HOME*47\r\n"));
        add(std::snprintf(line, sizeof line, "$GPVTG,%05.1f,T,034.0,M,095.5,N,176.9,K,A*22\r\n",
                          36.5 + second));
        add(std::snprintf(line, sizeof line, "$GPGLL,45%08.5f,N,007%08.5f,E,1015%02d.00,A,A*6C\r\n",
                          minutesNorth, minutesEast, second));
        // The test comes before the append, so a cycle that does not fit leaves no partial
        // sentence behind.
        if (stream.size() + cycle.size() > static_cast<std::size_t>(GpsRing::size)) {
            break;
        }
        stream += cycle;
    }
    // The length has to equal the ring size: the parsers run from the last byte straight back to
    // the first, and the padding makes that seam a line boundary.
    stream.resize(static_cast<std::size_t>(GpsRing::size), '\n');
    return stream;
}

// The whole ring holds the stream; each call is then handed the next 1000
// bytes by moving writeIndex alone, so only the parser is timed.
void fillRing(GpsRing& ring, const std::string& stream) {
    // Relaxed stores are enough because the same thread fills the ring and later reads it. The
    // stream must not be longer than the ring.
    for (std::size_t i = 0; i < stream.size(); ++i) {
        ring.data[i].store(static_cast<std::uint8_t>(stream[i]), std::memory_order_relaxed);
    }
    // Equal indexes mean an empty ring, so nothing can be taken until offerNextBytes moves
    // writeIndex.
    ring.readIndex.store(0);
    ring.writeIndex.store(0);
}

// Relies on the previous call having emptied the ring, so that readIndex stands where the last
// offer ended. From 4000 the new write index is 5000 % 4096 = 904, and the bytes offered wrap
// round the end.
void offerNextBytes(GpsRing& ring) {
    const std::int32_t read = ring.readIndex.load(std::memory_order_relaxed);
    ring.writeIndex.store((read + bytesPerCall) % GpsRing::size, std::memory_order_release);
}

void setCounters(benchmark::State& state, std::uint64_t allocations) {
    const auto bytes = static_cast<std::int64_t>(state.iterations()) * bytesPerCall;
    state.SetBytesProcessed(bytes);
    // With no iterations the division is by 1 instead of 0.
    state.counters["allocs_per_byte"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(bytes > 0 ? bytes : 1));
}

void BM_ParseNmea(benchmark::State& state) {
    const std::string stream = receiverStream();
    auto data = std::make_unique<FlightData>();
    fillRing(data->link.gpsRing, stream);
    // Read after the stream and the FlightData are built, so their allocations stay out of the
    // count.
    const std::uint64_t allocationsBefore = newCallCount();
    for (auto _ : state) {
        offerNextBytes(data->link.gpsRing);
        parseNmea(*data);
        benchmark::DoNotOptimize(data->nav);
    }
    setCounters(state, newCallCount() - allocationsBefore);
    // The first 1000 bytes already hold two whole cycles, so both countdowns should stand at 200
    // after the run. Anything else means the parser did not publish and its timing is worthless.
    if (data->nav.waypointCountdown != 200 || data->nav.gpsFixCountdown != 200) {
        state.SkipWithError("the stream did not reach the published values");
    }
}
BENCHMARK(BM_ParseNmea);

// Reference: the same bytes taken from the ring and stepped through the
// machine one at a time, as parseNmea did before it scanned between sentences.
void BM_ParseNmeaByteWalk(benchmark::State& state) {
    const std::string stream = receiverStream();
    auto data = std::make_unique<FlightData>();
    fillRing(data->link.gpsRing, stream);
    const std::uint64_t allocationsBefore = newCallCount();
    for (auto _ : state) {
        offerNextBytes(data->link.gpsRing);
        std::uint8_t byte = 0;
        // The limit is tested before takeGpsByte, so no byte is taken and then dropped when the
        // count is reached.
        for (std::int32_t i = 0; i < bytesPerCall && takeGpsByte(data->link.gpsRing, byte); ++i) {
            feedNmeaByte(*data, byte);
        }
        benchmark::DoNotOptimize(data->nav);
    }
    setCounters(state, newCallCount() - allocationsBefore);
    if (data->nav.waypointCountdown != 200 || data->nav.gpsFixCountdown != 200) {
        state.SkipWithError("the stream did not reach the published values");
    }
}
BENCHMARK(BM_ParseNmeaByteWalk);

// Baseline: collect a line, split it at the commas into strings, atof the
// fields of the same four sentences and publish the same values.
struct LineSplittingParser {
    std::string line;
    std::vector<std::string> fields;
};

// Expects a line that starts with '$' and has no line end. The sentences it does not publish, such
// as GSA or VTG, are split as well, so their cost is part of the baseline.
void publishLine(LineSplittingParser& parser, FlightData& data) {
    std::vector<std::string>& f = parser.fields;
    f.clear();
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type comma = parser.line.find(',', start);
        // Empty fields are kept, so an index matches the position in the sentence: "a,,b" gives
        // three fields. At least one field is pushed, which makes f[0] valid below. The last one
        // still carries its checksum.
        f.push_back(
            parser.line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    NavState& nav = data.nav;
    const auto number = [&](std::size_t i) { return std::atof(f[i].c_str()); };
    if (f[0] == "$GPGGA" && f.size() > 10) {
        // Only the seconds of the minute are kept: "101507.00" gives 7. A shorter field leaves the
        // old value.
        nav.fixSeconds = f[1].size() >= 6 ? std::atof(f[1].substr(4, 2).c_str()) : nav.fixSeconds;
        // Degrees and minutes are run together, two digits of degrees for latitude and three for
        // longitude. "4530.60000" becomes 45 + 30.6 / 60 = 45.51.
        nav.fixLatDeg =
            std::atof(f[2].substr(2).c_str()) * 0.016666666666666666 + std::atof(f[2].substr(0, 2).c_str());
        nav.fixLatDeg = f[3] == "S" ? -nav.fixLatDeg : nav.fixLatDeg;
        nav.fixLonDeg =
            std::atof(f[4].substr(3).c_str()) * 0.016666666666666666 + std::atof(f[4].substr(0, 3).c_str());
        // East is negative here, so "00715.30000" with E gives -7.255.
        nav.fixLonDeg = f[5] == "E" ? -nav.fixLonDeg : nav.fixLonDeg;
        nav.fixValid = !f[6].empty() && f[6][0] != '0' ? 1 : 0;
        nav.gpsFixCountdown = nav.fixValid != 0 ? 200 : nav.gpsFixCountdown;
        nav.fixAltitudeFt = number(9) * 3.28084;
        // The previous fix has to be copied out as the start of the leg before the next two lines
        // overwrite it with the new one.
        nav.legFromLat = nav.lastLatDeg;
        nav.legFromLon = nav.lastLonDeg;
        nav.legToLat = nav.lastLatDeg = nav.fixLatDeg;
        nav.legToLon = nav.lastLonDeg = nav.fixLonDeg;
        if (nav.fixValid != 0) {
            computeLeg(data);
            // With only seconds to compare, a smaller value is taken as the next minute: 59 then 0
            // gives 1 s. When the stream starts over, 7 then 0 gives 53 s, which the 3 s limit
            // below rejects.
            const double dt = nav.prevFixSeconds > nav.fixSeconds
                                  ? (nav.fixSeconds + 60.0) - nav.prevFixSeconds
                                  : nav.fixSeconds - nav.prevFixSeconds;
            // A zero interval would divide by zero in the speed.
            if (dt <= 3.0 && dt != 0.0) {
                const double speed = nav.legDistanceSm * 3600.0 * (1.0 / dt);
                // Track and altitude follow the fix only below this speed. A course above 359 is
                // published as 0, so 359.4 becomes 0.
                if (speed < 450.0) {
                    nav.fixTrackDeg =
                        nav.legCourseDeg < 0.0 || nav.legCourseDeg > 359.0 ? 0.0 : nav.legCourseDeg;
                    nav.altitudeFt = nav.fixAltitudeFt;
                }
                nav.fixGroundSpeedKt = speed * 0.868975825092546;
            }
            nav.prevFixSeconds = nav.fixSeconds;
        }
    } else if (f[0] == "$GPRMB" && f.size() > 12) {
        // Any status other than A or V ends the waypoint display at once and leaves the other
        // waypoint values as they were.
        if (f[1] != "A" && f[1] != "V") {
            nav.waypointCountdown = 0;
            return;
        }
        nav.crossTrackNm = f[3] == "L" ? -number(2) : number(2);
        // Four characters are kept, so "FIELD1" becomes "FIEL". The loop fills the rest of the
        // array with zeros to wipe a longer earlier name.
        const std::string name = f[5].substr(0, 4);
        for (std::size_t i = 0; i < nav.waypointName.size(); ++i) {
            nav.waypointName[i] = i < name.size() ? name[i] : '\0';
        }
        nav.waypointRangeNm = number(10);
        nav.waypointBearingTrueDeg = number(11);
        nav.waypointCountdown = 200;
    } else if (f[0] == "$GPRMC" && f.size() > 11) {
        nav.rmcSpeedKt = number(7);
        nav.rmcTrackTrueDeg = number(8);
        // Easterly variation is negative: "002.5" with E gives -2.5. In this stream a further
        // field follows and takes the checksum, so f[11] is the bare letter.
        nav.magVariationDeg = f[11] == "W" ? number(10) : -number(10);
    } else if (f[0] == "$GPBOD" && f.size() > 3) {
        nav.bodBearingMagDeg = std::atof(f[3].substr(0, 5).c_str());
    }
}

// Takes at most 1000 bytes and stops early if the ring runs dry. A '$' throws away an unfinished
// line, so a sentence that lost its end cannot run into the next.
void feedLineSplitting(LineSplittingParser& parser, FlightData& data) {
    GpsRing& ring = data.link.gpsRing;
    for (int i = 0; i < bytesPerCall; ++i) {
        std::uint8_t byte = 0;
        if (!takeGpsByte(ring, byte)) {
            return;
        }
        if (byte == '$') {
            parser.line.clear();
        }
        // Of a "\r\n" pair the first character publishes and clears the line. The second then
        // finds it empty, as does the padding, so nothing is published twice.
        if (byte == '\r' || byte == '\n') {
            if (!parser.line.empty() && parser.line[0] == '$') {
                publishLine(parser, data);
            }
            parser.line.clear();
        } else {
            parser.line += static_cast<char>(byte);
        }
    }
}

void BM_LineSplittingBaseline(benchmark::State& state) {
    const std::string stream = receiverStream();
    auto data = std::make_unique<FlightData>();
    fillRing(data->link.gpsRing, stream);
    // Lives outside the loop so that a sentence cut at the end of one call is completed by the
    // next.
    LineSplittingParser parser;
    const std::uint64_t allocationsBefore = newCallCount();
    for (auto _ : state) {
        offerNextBytes(data->link.gpsRing);
        feedLineSplitting(parser, *data);
        benchmark::DoNotOptimize(data->nav);
    }
    setCounters(state, newCallCount() - allocationsBefore);
    if (data->nav.waypointCountdown != 200 || data->nav.gpsFixCountdown != 200) {
        state.SkipWithError("the stream did not reach the published values");
    }
}
BENCHMARK(BM_LineSplittingBaseline);

}  // namespace
}  // namespace talvorn
