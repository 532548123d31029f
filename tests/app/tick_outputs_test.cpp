// What each per-tick output makes of a few representative ticks, byte for
// byte: the EFB's GDL 90 and X-Plane datagrams, the web's /state.json and the
// GPS log's line. A change in how a tick is read must leave all of them alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

#include "efb/efb_snapshot.h"
#include "efb/gdl90_frame.h"
#include "efb/gdl90_messages.h"
#include "efb/xplane_text.h"
#include "gps/readout_log.h"
#include "platform/drawing_surface.h"
#include "support/null_surface.h"
#include "web/frame_mirror.h"
#include "web/frame_publisher.h"

namespace talvorn {
namespace {

// A failed comparison prints the enumerator's number, so 0 is NoFix and 3 is BatteryLow.
enum class Tick { NoFix, Fix, LinkLost, BatteryLow };

// A flight in the air: the attitude, a fix with a waypoint shown, then the
// case's changes.
void fill(FlightData& data, Tick tick) {
    // These angles reach the XATT line in degrees: 0.2 rad is 11.46 and prints as 11.5, -0.05 rad
    // is -2.86 and prints as -2.9. The pitch trim of 0.015 is not part of that figure; the web
    // state lists it as a field of its own.
    store(data.attitude.rollRad, 0.2);
    store(data.attitude.pitchRad, -0.05);
    store(data.attitude.headingRad, 4.0);
    store(data.shell.pitchTrim, 0.015);
    store(data.shell.LinkWatchdog, 12);
    store(data.link.moduleBattery, 140);
    data.shell.noticePending = 0;
    data.shell.noticeOpen = 0;
    NavState& nav = data.nav;
    nav.gpsFixCountdown = 150;
    nav.waypointCountdown = 90;
    nav.waypointName = {'K', 'S', 'F', 'O', '\0'};
    nav.altitudeFt = 4520.5;
    // Speed and track are stored twice with different values, so the expected text shows which
    // pair an output uses. XGPS takes the rmc pair: 113 kt is 58.1 m/s, and the track is 229.75
    // rather than 231.5.
    nav.fixGroundSpeedKt = 112.25;
    nav.fixTrackDeg = 231.5;
    nav.rmcSpeedKt = 113.0;
    nav.rmcTrackTrueDeg = 229.75;
    // With a fix, XATT subtracts this from the heading: 4.0 rad is 229.2 degrees, and 229.18 +
    // 13.5 gives 242.7. Without a fix the line keeps 229.2.
    nav.magVariationDeg = -13.5;
    nav.waypointBearingTrueDeg = 240.125;
    nav.waypointRangeNm = 17.3;
    nav.crossTrackNm = -0.42;
    nav.bodBearingMagDeg = 253.0;
    nav.fixValid = 1;
    nav.fixLatDeg = 37.6188;
    // Positive here means west. The web state and XGPS turn the sign and give -122.375, while the
    // GPS log writes the stored 122.375 unchanged.
    nav.fixLonDeg = 122.375;
    nav.lastLatDeg = 37.6188;
    nav.lastLonDeg = 122.375;
    // The two leg values show up in the GPS log alone, as the last two columns.
    nav.legDistanceSm = 19.9;
    nav.legCourseDeg = 240.0;
    switch (tick) {
        // Only the countdowns and the valid flag are cleared; position, speeds and waypoint name
        // stay filled in. The web state and the log still print those stale values beside their
        // zero countdowns, whereas the EFB output must drop the position.
        case Tick::NoFix:
            nav.gpsFixCountdown = 0;
            nav.waypointCountdown = 0;
            nav.fixValid = 0;
            break;
        case Tick::Fix:
            break;
        // Touches the link alone, so the position lines must stay identical to those of Fix. What
        // changes is the attitude: the XATT line vanishes and the web status becomes commError.
        case Tick::LinkLost:
            store(data.shell.LinkWatchdog, -1);
            break;
        case Tick::BatteryLow:
            store(data.shell.LinkWatchdog, -2);
            store(data.link.moduleBattery, 118);
            data.shell.noticePending = 1;
            break;
    }
}

std::string hex(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    // Room for two hex digits and the terminating NUL; a byte never needs more than two digits.
    char two[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

// The messages of one slow round and one attitude round, unframed, one per line.
std::string efbBytes(const FlightData& data) {
    EfbSnapshot s = readEfbSnapshot(readInstrumentReadings(data));
    // Ties the heading to the attitude instead of to what the snapshot reader decided, so the
    // NoFix case still gets an XATT line with a heading.
    s.headingValid = s.attitudeValid;
    const OwnshipIdentity id{};
    std::uint8_t message[gdl90MaxMessageBytes];
    std::string text = hex(message, encodeHeartbeat(s, message)) + "\n";
    text += hex(message, encodeOwnship(s, id, message)) + "\n";
    // Without a position this message is left out altogether, which is why the NoFix text is one
    // line shorter here than the others.
    if (s.positionValid) {
        text += hex(message, encodeGeoAltitude(s, message)) + "\n";
    }
    text += hex(message, encodeAhrs(s, message)) + "\n";
    char line[256];
    // Appended by returned length, so a formatter that writes nothing adds nothing, as XGPS does
    // without a fix. No separator is added either, and the two texts run together as
    // "58.1XATTTalvorn" in the Fix case.
    text.append(line, formatXgps(s, line, sizeof line));
    text.append(line, formatXatt(s, line, sizeof line));
    return text;
}

std::string webState(const FlightData& data) {
    testing::NullSurface surface;
    FramePublisher publisher(surface);
    // A new publisher sees exactly one tick, hence "tick":1 and "frame":0 in each expected state.
    // The fixed time point of 123456 ms keeps tickTimeMs independent of the real clock.
    publisher.afterTick(
        tickSnapshotOf(data, std::chrono::steady_clock::time_point(std::chrono::milliseconds(123456))),
        data.drawing);
    // take() has to report the tick just published before latest() is read for it.
    EXPECT_TRUE(publisher.take());
    return stateJson(publisher.latest().snapshot, publisher.latest().complete);
}

std::string gpsLogLine(const FlightData& data) {
    char line[512];
    const std::size_t length =
        formatReadouts(TickReadouts{7, readInstrumentReadings(data).gps}, line, sizeof line);
    return std::string(line, length);
}

TEST(TickOutputs, EachOutputKeepsItsBytes) {
    // Each string is the complete output, not a pattern. The log writes doubles with 17
    // significant digits, so 17.3 reads 17.300000000000001 there but 17.3 in the web state;
    // changing either number format breaks these cases.
    struct Case {
        Tick tick;
        const char* efb;
        const char* web;
        const char* gpsLog;
    } cases[] = {
        {Tick::NoFix,
         "00010000000000\n"
         "0a01f00000000000000000fff000fff800000154414c564f524e2000\n"
         "65010073ffe308f4ffffffff\n"
         "XATTTalvorn,229.2,-2.9,11.5",
         R"({"status":"flying","tick":1,"frame":0,"drawn":false,"tickTimeMs":123456.0,"complete":true,"linkWatchdog":12,"moduleBattery":140,"attitude":{"pitchRad":-0.05,"rollRad":0.2,"headingRad":4.0,"pitchTrim":0.015},"gps":{"fixValid":false,"gpsFixCountdown":0,"waypointCountdown":0,"waypointName":"KSFO","latDeg":37.6188,"lonDeg":-122.375,"altitudeFt":4520.5,"fixGroundSpeedKt":112.25,"fixTrackDeg":231.5,"rmcSpeedKt":113.0,"rmcTrackTrueDeg":229.75,"magVariationDeg":-13.5,"waypointBearingTrueDeg":240.125,"waypointRangeNm":17.3,"crossTrackNm":-0.42,"bodBearingMagDeg":253.0}})",
         "7,0,0,KSFO,4520.5,112.25,231.5,113,229.75,-13.5,240.125,17.300000000000001,-0.41999999999999998,"
         "253,0,37.6188,122.375,19.899999999999999,240\n"},
        {Tick::Fix,
         "00810000000000\n"
         "0a01f000001ac04ba8fa50fff977071800a30154414c564f524e2000\n"
         "0b03887fff\n"
         "65010073ffe388f4ffffffff\n"
         "XGPSTalvorn,-122.3750,37.6188,1377.8,229.75,58.1XATTTalvorn,242.7,-2.9,11.5",
         R"({"status":"flying","tick":1,"frame":0,"drawn":false,"tickTimeMs":123456.0,"complete":true,"linkWatchdog":12,"moduleBattery":140,"attitude":{"pitchRad":-0.05,"rollRad":0.2,"headingRad":4.0,"pitchTrim":0.015},"gps":{"fixValid":true,"gpsFixCountdown":150,"waypointCountdown":90,"waypointName":"KSFO","latDeg":37.6188,"lonDeg":-122.375,"altitudeFt":4520.5,"fixGroundSpeedKt":112.25,"fixTrackDeg":231.5,"rmcSpeedKt":113.0,"rmcTrackTrueDeg":229.75,"magVariationDeg":-13.5,"waypointBearingTrueDeg":240.125,"waypointRangeNm":17.3,"crossTrackNm":-0.42,"bodBearingMagDeg":253.0}})",
         "7,150,90,KSFO,4520.5,112.25,231.5,113,229.75,-13.5,240.125,17.300000000000001,-0.41999999999999998,"
         "253,1,37.6188,122.375,19.899999999999999,240\n"},
        {Tick::LinkLost,
         "00810000000000\n"
         "0a01f000001ac04ba8fa50fff977071800a30154414c564f524e2000\n"
         "0b03887fff\n"
         "65017fff7fffffffffffffff\n"
         "XGPSTalvorn,-122.3750,37.6188,1377.8,229.75,58.1",
         R"({"status":"commError","tick":1,"frame":0,"drawn":false,"tickTimeMs":123456.0,"complete":true,"linkWatchdog":-1,"moduleBattery":140,"attitude":{"pitchRad":-0.05,"rollRad":0.2,"headingRad":4.0,"pitchTrim":0.015},"gps":{"fixValid":true,"gpsFixCountdown":150,"waypointCountdown":90,"waypointName":"KSFO","latDeg":37.6188,"lonDeg":-122.375,"altitudeFt":4520.5,"fixGroundSpeedKt":112.25,"fixTrackDeg":231.5,"rmcSpeedKt":113.0,"rmcTrackTrueDeg":229.75,"magVariationDeg":-13.5,"waypointBearingTrueDeg":240.125,"waypointRangeNm":17.3,"crossTrackNm":-0.42,"bodBearingMagDeg":253.0}})",
         "7,150,90,KSFO,4520.5,112.25,231.5,113,229.75,-13.5,240.125,17.300000000000001,-0.41999999999999998,"
         "253,1,37.6188,122.375,19.899999999999999,240\n"},
        {Tick::BatteryLow,
         "00810000000000\n"
         "0a01f000001ac04ba8fa50fff977071800a30154414c564f524e2000\n"
         "0b03887fff\n"
         "65017fff7fffffffffffffff\n"
         "XGPSTalvorn,-122.3750,37.6188,1377.8,229.75,58.1",
         R"({"status":"lowBattery","tick":1,"frame":0,"drawn":false,"tickTimeMs":123456.0,"complete":true,"linkWatchdog":-2,"moduleBattery":118,"attitude":{"pitchRad":-0.05,"rollRad":0.2,"headingRad":4.0,"pitchTrim":0.015},"gps":{"fixValid":true,"gpsFixCountdown":150,"waypointCountdown":90,"waypointName":"KSFO","latDeg":37.6188,"lonDeg":-122.375,"altitudeFt":4520.5,"fixGroundSpeedKt":112.25,"fixTrackDeg":231.5,"rmcSpeedKt":113.0,"rmcTrackTrueDeg":229.75,"magVariationDeg":-13.5,"waypointBearingTrueDeg":240.125,"waypointRangeNm":17.3,"crossTrackNm":-0.42,"bodBearingMagDeg":253.0}})",
         "7,150,90,KSFO,4520.5,112.25,231.5,113,229.75,-13.5,240.125,17.300000000000001,-0.41999999999999998,"
         "253,1,37.6188,122.375,19.899999999999999,240\n"},
    };
    for (const Case& c : cases) {
        // make_unique value-initialises the object, so no case inherits anything from the one
        // before and the fields fill() leaves alone have the same start in each.
        auto data = std::make_unique<FlightData>();
        fill(*data, c.tick);
        const std::string efb = efbBytes(*data);
        const std::string web = webState(*data);
        const std::string log = gpsLogLine(*data);
        EXPECT_EQ(efb, c.efb) << static_cast<int>(c.tick);
        EXPECT_EQ(web, c.web) << static_cast<int>(c.tick);
        EXPECT_EQ(log, c.gpsLog) << static_cast<int>(c.tick);
    }
}

}  // namespace
}  // namespace talvorn
