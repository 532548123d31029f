/*
 * Feeds NMEA text to runNmeaTrace through in-memory streams and checks the comma-separated lines
 * it writes. runTrace does the stream work and returns the status with the output cut into lines,
 * and columns then cuts a line into fields, so the tests compare text rather than parser state.
 * The tests cover how input length and chunk size set the number of lines, the values in the
 * columns, how odd bytes are shown, and the talker option. Each run opens its own streams.
 */
#include "trace/nmea_trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace talvorn {
namespace {

// The 19 column names, matched exactly. A column added or moved also changes the size checks and
// the numeric indexes used below.
const char* const header =
    "call,gpsFixCountdown,waypointCountdown,waypointName,altitudeFt,fixGroundSpeedKt,fixTrackDeg,rmcSpeedKt,"
    "rmcTrackTrueDeg,magVariationDeg,waypointBearingTrueDeg,waypointRangeNm,crossTrackNm,bodBearingMagDeg,"
    "fixValid,fixLatDeg,fixLonDeg,legDistanceSm,legCourseDeg";

struct Trace {
    int status = -1;
    std::vector<std::string> lines;
};

// The chunk is the number of input bytes given to each parse, so it decides how many lines follow
// the header.
Trace runTrace(const std::string& input, int chunk, bool anyTalker = false) {
    // fmemopen refuses a zero-length buffer; an empty input reads from a one-byte one.
    std::string buffer = input.empty() ? std::string(1, '\0') : input;
    std::FILE* in = fmemopen(buffer.data(), input.empty() ? 1 : buffer.size(), "rb");
    if (input.empty()) {
        std::fgetc(in);
    }
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    Trace trace;
    trace.status = runNmeaTrace(in, out, chunk, anyTalker);
    // Closing flushes the memory stream and brings text and size up to date; reading them earlier
    // could give a short or null buffer.
    std::fclose(out);
    std::fclose(in);
    std::istringstream lines(std::string(text, size));
    // The buffer from open_memstream belongs to the caller. The string stream already holds its
    // own copy.
    std::free(text);
    for (std::string line; std::getline(lines, line);) {
        trace.lines.push_back(line);
    }
    return trace;
}

std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) {
        out.push_back(field);
    }
    // getline yields nothing after a final comma, so "a,b," would give two fields. This adds the
    // empty third one.
    if (!line.empty() && line.back() == ',') {
        out.emplace_back();
    }
    return out;
}

// Seventeen significant digits identify a double exactly, so comparing the text compares the full
// value.
std::string g17(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

const std::string fix = "$GPGGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n";

TEST(NmeaTrace, HeaderThenOneLinePerParse) {
    // Newlines pad the 70-byte sentence to 250 bytes. Chunks of 100 then take 100, 100 and 50,
    // giving 3 calls, while 125 and 250 divide evenly and must not add an empty call at the end.
    const std::string input = fix + std::string(250 - fix.size(), '\n');
    for (const auto& [chunk, calls] :
         {std::pair{100, 3}, std::pair{250, 1}, std::pair{1, 250}, std::pair{125, 2}}) {
        SCOPED_TRACE(chunk);
        const Trace trace = runTrace(input, chunk);
        EXPECT_EQ(trace.status, 0);
        ASSERT_EQ(trace.lines.size(), static_cast<std::size_t>(calls) + 1);
        EXPECT_EQ(trace.lines[0], header);
        for (int call = 1; call <= calls; ++call) {
            const std::vector<std::string> line = columns(trace.lines[static_cast<std::size_t>(call)]);
            ASSERT_EQ(line.size(), 19u);
            EXPECT_EQ(line[0], std::to_string(call));
        }
    }
}

TEST(NmeaTrace, EmptyInputGivesHeaderOnly) {
    const Trace trace = runTrace("", 100);
    EXPECT_EQ(trace.status, 0);
    ASSERT_EQ(trace.lines.size(), 1u);
    EXPECT_EQ(trace.lines[0], header);
}

TEST(NmeaTrace, ColumnsCarryPublishedValues) {
    const std::string input =
        fix + "$GPRMB,A,0.25,L,HOME,FIELD1,4531.000,N,00716.000,E,012.5,087.0,095.0,A*00\r\n" +
        "$GPRMC,101530.00,A,4530.600,N,00715.300,E,095.5,271.0,150602,002.5,E,A*00\r\n" +
        "$GPBOD,087.0,T,089.5,M,FIELD1,HOME*00\r\n";
    const Trace trace = runTrace(input, 1000);
    ASSERT_EQ(trace.lines.size(), 2u);
    const std::vector<std::string> line = columns(trace.lines[1]);
    ASSERT_EQ(line.size(), 19u);
    // One chunk holds all four sentences, so the single line shows their combined result. FIELD1
    // is cut to four bytes, and east variation, east longitude and a left cross-track come out
    // negative. Latitude 4530.600 is 45 degrees plus 30.6 minutes, or 45.51.
    const std::vector<std::string> expected = {"1",
                                               "200",
                                               "200",
                                               "FIEL",
                                               "0",
                                               "0",
                                               "0",
                                               "95.5",
                                               "271",
                                               "-2.5",
                                               "87",
                                               "12.5",
                                               "-0.25",
                                               "89.5",
                                               "1",
                                               g17(30.6 * 0.016666666666666666 + 45.0),
                                               g17(-(15.3 * 0.016666666666666666 + 7.0))};
    EXPECT_EQ(std::vector<std::string>(line.begin(), line.begin() + 17), expected);
    // The first fix forms its leg from latitude 0, longitude 0: about 3173 miles, course about 7 degrees.
    EXPECT_NEAR(std::atof(line[17].c_str()), 3173.1300479293286, 1e-9);
    EXPECT_NEAR(std::atof(line[18].c_str()), 7.072646340471373, 1e-12);
}

// The destination keeps any four bytes; the trace shows the unprintable ones
// as '?' and printable ones, a quote included, as they are.
TEST(NmeaTrace, UnprintableWaypointCharactersShowAsQuestionMarks) {
    const std::string input =
        std::string("$GPRMB,A,0.25,L,HOME,A\x01\"b,4531.000,N,00716.000,E,012.5,087.0,095.0,A*00\r\n");
    const Trace trace = runTrace(input, 1000);
    ASSERT_EQ(trace.lines.size(), 2u);
    const std::vector<std::string> line = columns(trace.lines[1]);
    ASSERT_EQ(line.size(), 19u);
    EXPECT_EQ(line[3], "A?\"b");
}

// A log can be tried before flight: $GN sentences trace as their $GP twins
// with --nmea-talkers any, and not at all without it.
TEST(NmeaTrace, AnyTalkerReadsGnAsGp) {
    const std::string gp =
        "$GPGGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n"
        "$GPRMC,101530.00,A,4530.600,N,00715.300,E,095.5,271.0,150602,002.5,E,A*00\r\n"
        "$GPGGA,101531.00,4530.600,N,00715.3124,E,1,07,1.2,251.0,M,48.0,M,,*00\r\n";
    std::string gn = gp;
    // The search may resume at the same position because the replaced text no longer matches. Both
    // prefixes are three bytes, so chunks split both logs at the same places.
    for (std::size_t at = gn.find("$GP"); at != std::string::npos; at = gn.find("$GP", at)) {
        gn.replace(at, 3, "$GN");
    }
    // Chunks of 50 cut the 70-byte first sentence, so this also compares sentences that span
    // calls.
    const Trace expected = runTrace(gp, 50);
    EXPECT_EQ(runTrace(gn, 50, true).lines, expected.lines);
    EXPECT_EQ(runTrace(gp, 50, true).lines, expected.lines);
    const Trace ignored = runTrace(gn, 50);
    // Newlines of equal length give the same number of calls, so the lines can match one for one.
    const Trace nothing = runTrace(std::string(gn.size(), '\n'), 50);
    EXPECT_EQ(ignored.lines, nothing.lines);
}

}  // namespace
}  // namespace talvorn
