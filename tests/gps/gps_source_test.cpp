// Splitting received text into whole NMEA lines for the ring.
#include "gps/gps_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace talvorn {
namespace {

// Gives the tests the line splitter of GpsSource without a thread: run does nothing, and the tests
// hand text to take themselves. NMEA lines then show up in the ring and JSON lines in json, so
// both outputs can be compared after the last chunk.
class TextSource final : public GpsSource {
public:
    explicit TextSource(GpsRing& ring) : GpsSource(ring, nullptr) {}
    std::vector<std::string> json;

private:
    void run(std::stop_token) override {}
    const char* threadName() const override { return "test"; }
    void onJsonLine(const char* text, std::size_t length) override { json.emplace_back(text, length); }
};

// Empties the ring as it reads, so a second call returns only what arrived since the first.
std::string ringText(GpsRing& ring) {
    std::string out;
    std::uint8_t byte = 0;
    while (takeGpsByte(ring, byte)) {
        out += static_cast<char>(byte);
    }
    return out;
}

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
    // A JSON line is handed over with its line end, even when it comes in two chunks. The
    // over-long line starts with $GP like a real sentence, yet none of its 9004 bytes may reach
    // the ring, and the sentence right after it must still come through.
    const Case cases[] = {
        {"one line", {gga}, gga, {}},
        {"split anywhere", {gga.substr(0, 7), gga.substr(7, 30), gga.substr(37)}, gga, {}},
        {"AIS and NMEA", {ais + gga}, ais + gga, {}},
        {"JSON lines apart", {version + "\n" + gga + version.substr(0, 5), version.substr(5) + "\n"}, gga,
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
        // Only bytes that went into the ring count, so JSON, dropped lines and a cut line add
        // nothing.
        EXPECT_EQ(source.bytesDelivered.load(), c.ring.size());
    }
}

TEST(GpsSourceLines, NewConnectionForgetsTheCutLine) {
    auto ring = std::make_unique<GpsRing>();
    TextSource source(*ring);
    const std::string rmc = "$GPRMC,101530.00,A,4530.600,N,00715.300,E,095.5,271.0,150602,002.5,E,A*00\r\n";
    // The first 30 bytes end after "N," with no line end, so they stay held back. Without
    // startConnection the whole sentence sent next would be glued onto them as one line.
    source.take(rmc.data(), 30);
    source.startConnection();
    source.take(rmc.data(), rmc.size());
    EXPECT_EQ(ringText(*ring), rmc);
}

}  // namespace
}  // namespace talvorn
