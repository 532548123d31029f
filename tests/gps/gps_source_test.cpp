// Splitting received text into whole NMEA lines for the ring.
#include "gps/gps_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/flight_data.h"
#include "nav/nmea_parser.h"

namespace talvorn {
namespace {

// Gives the tests a source without a reading thread of its own: run() does nothing, so each test
// hands text to take() itself and can look at the ring as soon as the call returns.
class TextSource final : public GpsSource {
  public:
    explicit TextSource(GpsRing& ring, std::FILE* messages = nullptr) : GpsSource(ring, messages) {}
    std::vector<std::string> json;

  private:
    void run(std::stop_token) override {}
    const char* threadName() const override { return "test"; }
    // The length counts the line's end too, which is why the expected JSON lines carry a "\n".
    void onJsonLine(const char* text, std::size_t length) override { json.emplace_back(text, length); }
};

// Empties the ring as the parser would, one byte at a time until none is left. The bytes are gone
// afterwards, so a second call returns only what came in since.
std::string ringText(GpsRing& ring) {
    std::string out;
    std::uint8_t byte = 0;
    while (takeGpsByte(ring, byte)) {
        out += static_cast<char>(byte);
    }
    return out;
}

// Each chunk is one take() call, standing for one read from a device or socket, so a line's end
// may fall in any chunk. A fresh ring and source per case keep one case's unfinished line out of
// the next.
TEST(GpsSourceLines, OnlyWholeNmeaLinesReachTheRing) {
    const std::string gga = "$GPGGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n";
    const std::string ais = "!AIVDM,1,1,,A,13aEOK?P00PD2wVMdLDRhgvL289?,0*26\r\n";
    const std::string version = "{\"class\":\"VERSION\",\"release\":\"3.22\"}";
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::string ring;
        std::vector<std::string> json;
    };
    // In "JSON lines apart" the first chunk ends with the five characters {"cla and the second
    // brings the rest, so the same VERSION line must come out twice with the GGA between them. The
    // junk line has $GPGGA in its middle, which must not count as a start. The over-long line
    // begins like a real sentence, and neither its 9003 characters nor a remainder of them may
    // show up before the GGA.
    const Case cases[] = {
        {"one line", {gga}, gga, {}},
        {"split anywhere", {gga.substr(0, 7), gga.substr(7, 30), gga.substr(37)}, gga, {}},
        {"AIS left out", {ais + gga}, gga, {}},
        {"JSON lines apart",
         {version + "\n" + gga + version.substr(0, 5), version.substr(5) + "\n"},
         gga,
         {version + "\n", version + "\n"}},
        {"a cut line waits for its end", {gga.substr(0, 40)}, "", {}},
        {"junk lines dropped", {"garbage,$GPGGA,1*00\r\n" + gga}, gga, {}},
        {"over-long line dropped whole", {"$GP" + std::string(9000, 'x') + "\n" + gga}, gga, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ring = std::make_unique<GpsRing>();
        TextSource source(*ring);
        for (const std::string& chunk : c.chunks) {
            source.take(chunk.data(), chunk.size());
        }
        EXPECT_EQ(ringText(*ring), c.ring);
        EXPECT_EQ(source.json, c.json);
        // Only what went into the ring is counted; JSON, AIS and dropped lines add nothing.
        EXPECT_EQ(source.bytesDelivered.load(), c.ring.size());
    }
}

// The ring gets the sentences the parser reads and nothing else; the unread
// talkers' positions are counted for the hint.
TEST(GpsSourceLines, OnlyTheSentencesTheParserReads) {
    // All sentences share these fields and the *00, though their headers would give different
    // checksums. What passes is therefore decided by the header alone, not by the fields or the
    // checksum.
    const std::string tail = ",101530.00,A,4530.600,N,00715.300,E,095.5,271.0,150602,002.5,E,A*00\r\n";
    struct Case {
        const char* what;
        bool anyTalker;
        std::string text;
        std::string ring;
        unsigned unread;
    };
    const std::string gp = "$GPRMC" + tail + "$GPGGA" + tail + "$GPRMB" + tail + "$GPBOD" + tail;
    // None of these is passed on or counted, whatever the setting: unused sentence types, a
    // proprietary one, the talker GX, and two headers cut short. $GNGSA shows that a known talker
    // is not enough to be counted; the sentence must also be one of the four.
    const std::string others = "$GPGSV" + tail + "$GPZDA" + tail + "$GNGSA" + tail + "$GPVTG" + tail +
                               "$PGRME" + tail + "$GXGGA" + tail + "$GPGG" + "\r\n" + "$GP" + "\r\n";
    // One used sentence from each of five talkers, hence the 5 expected when only GP is read.
    const std::string unread =
        "$GNRMC" + tail + "$GLGGA" + tail + "$GABOD" + tail + "$GBRMB" + tail + "$BDGGA" + tail;
    const Case cases[] = {
        {"GP: the four used sentences", false, gp + others, gp, 0},
        {"other talkers counted, not passed on", false, unread + others + gp, gp, 5},
        {"every talker taken", true, unread + others + gp, unread + gp, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto ring = std::make_unique<GpsRing>();
        TextSource source(*ring);
        source.readTalkers(c.anyTalker);
        source.take(c.text.data(), c.text.size());
        EXPECT_EQ(ringText(*ring), c.ring);
        EXPECT_EQ(source.unreadTalkerSentences.load(), c.unread);
        // Leaving out a sentence nobody reads is not a drop; this count is for lines that found no
        // room.
        EXPECT_EQ(source.sentencesDropped.load(), 0u);
    }
}

// Before the parser first runs the ring holds the first lines that fit,
// whole, and says nothing; once it runs, a line that finds no room is left
// out and that is said once.
TEST(GpsSourceLines, HeldUntilTheParserRunsThenDropsAreSaidOnce) {
    std::FILE* messages = std::tmpfile();
    auto ring = std::make_unique<GpsRing>();
    TextSource source(*ring, messages);
    const std::string rmc = "$GPRMC,101530.00,A,4530.600,N,00715.300,E,095.5,271.0,150602,002.5,E,A*00\r\n";
    // The ring holds at most size - 1 bytes, and the division keeps whole lines only. The line has
    // 75 bytes, so a ring of 4096, for example, would take 4095 / 75 = 54 lines and leave 45 bytes
    // unused.
    const std::size_t fit = (GpsRing::size - 1) / rmc.size();
    for (std::size_t i = 0; i < fit + 20; ++i) {
        source.take(rmc.data(), rmc.size());
    }
    EXPECT_EQ(source.sentencesDropped.load(), 20u);
    EXPECT_EQ(std::ftell(messages), 0L);
    std::uint8_t byte = 0;
    // Taking one line's bytes makes room for exactly one more and shows the source that the parser
    // runs. Of the three lines that follow, the first fits and two are dropped, which makes 20 + 2
    // = 22.
    for (std::size_t i = 0; i < rmc.size(); ++i) {
        ASSERT_TRUE(takeGpsByte(*ring, byte));  // the parser takes one line
    }
    source.take(rmc.data(), rmc.size());  // fits again
    source.take(rmc.data(), rmc.size());
    source.take(rmc.data(), rmc.size());
    EXPECT_EQ(source.sentencesDropped.load(), 22u);
    std::string all;
    for (std::size_t i = 0; i < fit; ++i) {
        all += rmc;
    }
    EXPECT_EQ(ringText(*ring), all);
    std::rewind(messages);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, messages), nullptr);
    EXPECT_STREQ(line,
                 "talvorn: the GPS sends more than the instrument reads in time; some of its sentences are "
                 "left out\n");
    // Two lines were dropped since the parser began, yet there is no second message.
    EXPECT_EQ(std::fgets(line, sizeof line, messages), nullptr);
    std::fclose(messages);
}

// A 10 Hz multi-constellation receiver at 115200 baud sends about 1500 bytes
// between two drawn frames, more than the parser takes in one; with only the
// sentences it reads in the ring every frame's parse ends on the latest fix.
TEST(GpsSourceLines, FastReceiverKeepsUpWithTheParser) {
    auto data = std::make_unique<FlightData>();
    // The parser and the source each have their own talker setting. Both must take GN here, or the
    // fixes are lost at one of the two.
    data->nav.nmeaAnyTalker = 1;
    TextSource source(data->link.gpsRing);
    source.readTalkers(true);
    std::string inView;
    // Appended piece by piece: GCC 12 at -O3 warns falsely on the temporaries of a + chain.
    for (const std::string_view talker : {"GP", "GL", "GA", "GB"}) {
        for (int page = 1; page <= 3; ++page) {
            inView += '$';
            inView += talker;
            inView += "GSV,3,";
            inView += std::to_string(page);
            inView += ",12,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*00\r\n";
        }
        inView += "$GNGSA,A,3,01,02,12,14,,,,,,,,,1.5,1.2,0.9,";
        inView += talker == "GP" ? "1" : "2";
        inView += "*00\r\n";
    }
    inView += "$GNVTG,322.5,T,320.0,M,120.0,N,222.2,K,A*00\r\n$GNZDA,101530.00,02,01,2027,00,00*00\r\n";
    for (int tick = 0; tick < 100; ++tick) {
        // The track tells the bursts apart. It goes from 300.0 to 349.5 in halves, which one
        // decimal and a double both hold exactly.
        char track[16];
        std::snprintf(track, sizeof track, "%.1f", 300.0 + tick * 0.5);
        // Ten ticks make a second: tick 37 gives the time 101513.70.
        const std::string burst =
            "$GNGGA,1015" + std::to_string(10 + tick / 10) + "." + std::to_string(tick % 10) +
            "0,4530.600,N,00715.300,E,1,12,0.8,250.0,M,48.0,M,,*00\r\n$GNRMC,101530.00,A,"
            "4530.600,N,00715.300,E,120.0," +
            track + ",020127,2.5,W,A*00\r\n" + inView;
        ASSERT_GT(burst.size(), 1000u);
        source.take(burst.data(), burst.size());
        // One parse per burst. If unread sentences piled up in the ring, the parser would fall
        // behind and the track would be that of an earlier tick.
        parseNmea(*data);
        ASSERT_DOUBLE_EQ(data->nav.rmcTrackTrueDeg, 300.0 + tick * 0.5) << tick;
    }
    EXPECT_EQ(source.sentencesDropped.load(), 0u);
}

TEST(GpsSourceLines, NewConnectionForgetsTheCutLine) {
    auto ring = std::make_unique<GpsRing>();
    TextSource source(*ring);
    const std::string rmc = "$GPRMC,101530.00,A,4530.600,N,00715.300,E,095.5,271.0,150602,002.5,E,A*00\r\n";
    source.take(rmc.data(), 30);
    // Without this the 30 bytes kept from the old connection would run straight into the new line,
    // and the ring would get the two as one garbled sentence.
    source.startConnection();
    source.take(rmc.data(), rmc.size());
    EXPECT_EQ(ringText(*ring), rmc);
}

}  // namespace
}  // namespace talvorn
