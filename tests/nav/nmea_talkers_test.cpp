// The talker option: every receiver log with its four sentences sent by
// another talker reads exactly as the original $GP log when every talker is
// taken, and changes nothing when it is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "common/flight_data.h"
#include "nmea_feed.h"

namespace talvorn {
namespace {

using testing::feedNmea;
using testing::navSnapshot;

const char* const logs[] = {"bt451.log", "haicom-305N.log", "cat-ms352.log", "garmin-geko201.log",
                            "gp-320fw-2019-04-07-coldboot.log"};
const char* const otherTalkers[] = {"GN", "GL", "GA", "GB", "BD"};

std::string readLog(const std::string& name) {
    std::ifstream file(std::string(TALVORN_NAV_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    std::string text;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line[0] != '#') {
            text += line;
            text += '\n';
        }
    }
    return text;
}

// "$GP" before GGA, RMC, RMB and BOD becomes "$" + talker; other sentences stay.
std::string withTalker(const std::string& text, const std::string& talker) {
    std::string out = text;
    for (const char* sentence : {"GGA", "RMC", "RMB", "BOD"}) {
        const std::string from = std::string("$GP") + sentence;
        const std::string to = "$" + talker + sentence;
        for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
            out.replace(at, from.size(), to);
        }
    }
    return out;
}

struct Parse {
    std::unique_ptr<FlightData> data = std::make_unique<FlightData>();
    explicit Parse(bool anyTalker) { data->nav.nmeaAnyTalker = anyTalker ? 1 : 0; }
    std::string after(const std::string& text) {
        feedNmea(*data, text);
        return navSnapshot(data->nav);
    }
};

TEST(NmeaTalkers, OtherTalkersReadAsGpWhenTaken) {
    for (const char* log : logs) {
        const std::string gp = readLog(log);
        const std::string expected = Parse(false).after(gp);
        for (const char* talker : otherTalkers) {
            SCOPED_TRACE(std::string(log) + " as " + talker);
            EXPECT_EQ(Parse(true).after(withTalker(gp, talker)), expected);
        }
    }
}

// Ignored sentences leave the parser as if their lines were not there.
TEST(NmeaTalkers, WithoutTheOptionOtherTalkersAreAsIfAbsent) {
    for (const char* log : logs) {
        const std::string gp = readLog(log);
        std::string without;
        for (std::size_t at = 0; at < gp.size();) {
            const std::size_t end = std::min(gp.find('\n', at), gp.size() - 1) + 1;
            const std::string line = gp.substr(at, end - at);
            if (withTalker(line, "GN") == line) {
                without += line;
            }
            at = end;
        }
        for (const char* talker : otherTalkers) {
            SCOPED_TRACE(std::string(log) + " as " + talker);
            EXPECT_EQ(Parse(false).after(withTalker(gp, talker)), Parse(false).after(without));
        }
    }
}

// The option on a plain $GP log changes nothing either.
TEST(NmeaTalkers, GpLogsReadTheSameWithTheOption) {
    for (const char* log : logs) {
        SCOPED_TRACE(log);
        const std::string gp = readLog(log);
        EXPECT_EQ(Parse(true).after(gp), Parse(false).after(gp));
    }
}

TEST(NmeaTalkers, HeadersAreCountedForTheHint) {
    struct Case {
        const char* what;
        bool anyTalker;
        const char* input;
        unsigned taken;
        unsigned other;
    };
    // Only the four sentences the parser uses count, from either side.
    const Case cases[] = {
        {"GP: the used sentences", false, "$GPGSA\n$GPGSV\n$GPZDA\n$GPGGA\n$GPRMC\n$GPRMB\n$GPBOD\n", 4, 0},
        {"GN, GL, GA, GB ignored", false, "$GNGGA\n$GLGSV\n$GARMC\n$GBGSA\n$GARMB\n$GBBOD\n", 0, 4},
        {"BD ignored too, other talkers not counted", false, "$BDGGA\n$BDGSV\n$GXGGA\n$PGRME\n", 0, 1},
        {"a multi-constellation receiver", false, "$GNGGA\n$GNRMC\n$GPGSV\n$GLGSV\n$GNGSA\n$GPZDA\n", 0, 2},
        {"every talker taken", true, "$GNGSV\n$GLGSA\n$GAGSV\n$GBGSA\n$BDGSV\n$GPGSA\n", 0, 0},
        {"every talker taken, used sentences", true, "$GNGGA\n$BDRMC\n$GLBOD\n$GARMB\n$GPGGA\n", 5, 0},
        {"cut headers", true, "$B$GX$BX,$GPGG$GPRM,", 0, 0},
        {"a cut unread header gives way to the next sentence", false,
         "$GNG$GPRMC\n$BD$GPGGA\n$B$GPBOD\n$GNGGX\n", 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parse run(c.anyTalker);
        run.after(c.input);
        EXPECT_EQ(run.data->nav.nmeaTakenTalkerCount, c.taken);
        EXPECT_EQ(run.data->nav.nmeaOtherTalkerCount, c.other);
    }
}

// Reading an unread talker's sentence name for the hint leaves the machine
// where it always went: back to waiting for '$', its field untouched.
TEST(NmeaTalkers, CountingAnUnreadNameLeavesTheMachineIdle) {
    for (const char* cut : {"$GNG", "$GNGG", "$BDG", "$BDGG", "$GLRM"}) {
        SCOPED_TRACE(cut);
        Parse run(false);
        run.after(cut);
        EXPECT_EQ(run.data->nav.nmeaState, 0);
        EXPECT_EQ(run.data->nav.nmeaFieldLen, 0);
        EXPECT_EQ(run.data->nav.nmeaCharCount, 0);
    }
}

// A header the machine does not know abandons at its first wrong byte, as
// "$GX" always did: "$B" followed by anything but D is no sentence.
TEST(NmeaTalkers, BrokenBdHeaderAbandonsTheSentence) {
    Parse run(true);
    run.after("$BXGGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n");
    EXPECT_EQ(run.data->nav.gpsFixCountdown, 0);
    EXPECT_EQ(run.data->nav.nmeaState, 0);
    run.after("$BDGGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n");
    EXPECT_EQ(run.data->nav.gpsFixCountdown, 200);
}

}  // namespace
}  // namespace talvorn
