/*
 * Checks the bytes and text lines meant for the apps. Framing comes first, with its check value
 * and escaping; then each GDL90 message is encoded and read back through the test decoder; then
 * snapshots and the heading watch are driven from a FlightData store; the X-Plane lines come last.
 * Encoders write into the caller's buffer and return the length used, which the tests rely on to
 * cut the result. Only the AHRS tests pass through the framing as well; the other messages are
 * decoded straight from the encoder's output.
 */
#include "efb/gdl90_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "efb/efb_snapshot.h"
#include "efb/gdl90_frame.h"
#include "efb/gdl90_test_decoder.h"
#include "efb/xplane_text.h"

namespace talvorn {
namespace {

using testing::splitFrames;

// Returns the frame cut to the length frameGdl90 reports. A refusal reports 0 and so gives an
// empty vector.
std::vector<std::uint8_t> framed(const std::uint8_t* message, std::size_t length) {
    std::vector<std::uint8_t> out(gdl90MaxFrameBytes);
    out.resize(frameGdl90(message, length, out.data(), out.size()));
    return out;
}

// The heartbeat printed as the framing example of the interface description.
TEST(Gdl90Frame, MatchesThePublishedHeartbeatExample) {
    const std::uint8_t message[] = {0x00, 0x81, 0x41, 0xDB, 0xD0, 0x08, 0x02};
    const std::vector<std::uint8_t> expected = {0x7E, 0x00, 0x81, 0x41, 0xDB, 0xD0,
                                                0x08, 0x02, 0xB3, 0x8B, 0x7E};
    EXPECT_EQ(framed(message, sizeof message), expected);
    // The check value goes out low byte first: 0x8BB3 appears in the frame as 0xB3, 0x8B.
    EXPECT_EQ(gdl90Crc(message, sizeof message), 0x8BB3);
}

TEST(Gdl90Frame, EscapesFlagAndEscapeBytesAndTheCheckValue) {
    // Every byte value once, in messages of the largest length we send.
    for (int first = 0; first < 256; first += 40) {
        std::vector<std::uint8_t> message(gdl90MaxMessageBytes);
        for (std::size_t i = 0; i < message.size(); ++i) {
            message[i] = static_cast<std::uint8_t>(first + static_cast<int>(i) * 7);
        }
        // The flag and escape bytes are put side by side in each pass, so both need escaping
        // whatever the pattern around them holds.
        message[3] = 0x7E;
        message[4] = 0x7D;
        const std::vector<std::uint8_t> frame = framed(message.data(), message.size());
        ASSERT_FALSE(frame.empty());
        for (std::size_t i = 1; i + 1 < frame.size(); ++i) {
            EXPECT_NE(frame[i], 0x7E) << "unescaped flag at " << i;
        }
        const auto frames = splitFrames(frame.data(), frame.size());
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].crcOk);
        EXPECT_TRUE(frames[0].escapesOk);
        EXPECT_EQ(frames[0].message, message);
    }
}

TEST(Gdl90Frame, RefusesWhatDoesNotFit) {
    std::uint8_t message[gdl90MaxMessageBytes + 1] = {};
    std::uint8_t out[gdl90MaxFrameBytes + 8];
    EXPECT_EQ(frameGdl90(message, sizeof message, out, sizeof out), 0u);
    EXPECT_EQ(frameGdl90(message, 0, out, sizeof out), 0u);
    std::uint8_t escapes[4] = {0x7E, 0x7E, 0x7E, 0x7E};
    EXPECT_EQ(frameGdl90(escapes, sizeof escapes, out, 9), 0u);  // needs 2 + 8 + 2
}

EfbSnapshot attitude(double rollDeg, double pitchDeg, double headingDeg) {
    EfbSnapshot s;
    s.attitudeValid = true;
    s.headingValid = true;
    s.rollDeg = rollDeg;
    s.pitchDeg = pitchDeg;
    s.headingDeg = headingDeg;
    return s;
}

// Takes the snapshot through encoding, framing, splitting and decoding, so a broken frame shows up
// here too. If no frame comes back, at throws instead of reading past the end.
testing::Ahrs decodeAhrsOf(const EfbSnapshot& s) {
    std::uint8_t message[ahrsBytes];
    const std::vector<std::uint8_t> frame = framed(message, encodeAhrs(s, message));
    const auto frames = splitFrames(frame.data(), frame.size());
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames.at(0).crcOk);
    const auto ahrs = testing::decodeAhrs(frames.at(0).message);
    EXPECT_TRUE(ahrs.has_value());
    return ahrs.value_or(testing::Ahrs{});
}

TEST(AhrsMessage, CarriesTenthsOfADegree) {
    struct Case {
        const char* name;
        double rollDeg, pitchDeg, headingDeg;
        int roll, pitch, heading;
    } cases[] = {
        {"level", 0.0, 0.0, 0.0, 0, 0, 0},
        {"30 right", 30.0, 0.0, 90.0, 300, 0, 900},
        {"30 left", -30.0, 0.0, 270.0, -300, 0, 2700},
        {"10 up", 0.0, 10.0, 45.0, 0, 100, 450},
        {"10 down", 0.0, -10.0, 180.0, 0, -100, 1800},
        {"inverted", 180.0, 0.0, 10.0, 1800, 0, 100},
        {"inverted other way", -180.0, -2.5, 10.0, -1800, -25, 100},
        {"heading 359.9", 0.0, 0.0, 359.9, 0, 0, 3599},
        {"heading rounds to north", 0.0, 0.0, 359.97, 0, 0, 0},
        {"fractions round", 12.34, -5.66, 123.45, 123, -57, 1235},
    };
    for (const Case& c : cases) {
        const auto a = decodeAhrsOf(attitude(c.rollDeg, c.pitchDeg, c.headingDeg));
        EXPECT_EQ(a.rollTenths, c.roll) << c.name;
        EXPECT_EQ(a.pitchTenths, c.pitch) << c.name;
        EXPECT_EQ(a.headingTenths, c.heading) << c.name;
        EXPECT_FALSE(a.headingMagnetic) << c.name;
        EXPECT_EQ(a.indicatedAirspeed, 0xFFFF) << c.name;
        EXPECT_EQ(a.trueAirspeed, 0xFFFF) << c.name;
    }
}

TEST(AhrsMessage, MarksMagneticHeadingAndInvalidAttitudeOrHeading) {
    EfbSnapshot s = attitude(5.0, 1.0, 200.0);
    s.headingMagnetic = true;
    auto a = decodeAhrsOf(s);
    EXPECT_TRUE(a.headingMagnetic);
    EXPECT_EQ(a.headingTenths, 2000);

    // A heading not yet established goes out invalid beside a valid attitude.
    s.headingValid = false;
    a = decodeAhrsOf(s);
    EXPECT_EQ(a.rollTenths, 50);
    EXPECT_FALSE(a.headingTenths.has_value());

    // An invalid attitude takes the heading with it, even though headingValid is set.
    s.headingValid = true;
    s.attitudeValid = false;
    a = decodeAhrsOf(s);
    EXPECT_FALSE(a.rollTenths.has_value());
    EXPECT_FALSE(a.pitchTenths.has_value());
    EXPECT_FALSE(a.headingTenths.has_value());
}

TEST(AhrsMessage, OutOfRangeAndNonFiniteAnglesStayInTheirFields) {
    const double nan = std::nan("");
    // Roll is limited to 180 degrees and a NaN pitch becomes 0. For the huge negative heading only
    // the range is checked, 0 up to but not including 3600, since such a value has no meaningful
    // remainder.
    const auto a = decodeAhrsOf(attitude(1e9, nan, -1e300));
    EXPECT_EQ(a.rollTenths, 1800);
    EXPECT_EQ(a.pitchTenths, 0);
    ASSERT_TRUE(a.headingTenths.has_value());
    EXPECT_GE(*a.headingTenths, 0);
    EXPECT_LT(*a.headingTenths, 3600);
}

TEST(HeartbeatMessage, SaysPositionValidAndInitialised) {
    for (const bool valid : {false, true}) {
        EfbSnapshot s;
        s.positionValid = valid;
        std::uint8_t message[heartbeatBytes];
        // The vector reads the buffer only in its constructor, after encodeHeartbeat has filled it
        // and returned the length. The other message tests use the same pattern.
        std::vector<std::uint8_t> m(message, message + encodeHeartbeat(s, message));
        const auto h = testing::decodeHeartbeat(m);
        ASSERT_TRUE(h.has_value());
        EXPECT_EQ(h->gpsPositionValid, valid);
        EXPECT_TRUE(h->uatInitialised);
        EXPECT_FALSE(h->utcOk);
    }
    EfbSnapshot s;
    s.utcKnown = true;
    // The last second of the day: 86399 is 65536 + 20863, so a 16-bit field would lose the top bit
    // and read 20863.
    s.utcSecondsOfDay = 86399;  // needs the 17th bit
    std::uint8_t message[heartbeatBytes];
    std::vector<std::uint8_t> m(message, message + encodeHeartbeat(s, message));
    const auto h = testing::decodeHeartbeat(m);
    EXPECT_TRUE(h->utcOk);
    EXPECT_EQ(h->secondsSinceMidnight, 86399u);
}

// Speed is capped at 4094 because 4095, or 0xFFF, stands for no speed, as the row without a fix
// shows. Track has steps of 360 / 256 = 1.40625 degrees, so 359 becomes step 255, which reads back
// as 358.59375. At 25 kt the airborne bit is still off; at 110 kt it is on.
TEST(OwnshipMessage, CarriesPositionSpeedTrackAndIdentity) {
    // Misc: airborne 0x8, extrapolated 0x4 (never: each report is from the
    // latest fix), true track 0x1. Without a fix: position and NIC zero.
    struct Case {
        bool fix;
        double lat, lon, speedKt, trackDeg;
        double expectLat, expectLon;
        int expectSpeed;
        double expectTrack;
        int expectMisc, expectNic;
    } cases[] = {
        {true, 45.5, 7.25, 110.0, 45.0, 45.5, 7.25, 110, 45.0, 0x9, 7},
        {true, -33.9, -151.2, 0.0, 0.0, -33.9, -151.2, 0, 0.0, 0x0, 7},
        {true, 89.99, 179.99, 5000.0, 359.0, 89.99, 179.99, 4094, 358.59375, 0x9, 7},
        {true, -89.99, -179.99, 25.0, 180.0, -89.99, -179.99, 25, 180.0, 0x1, 7},
        {false, 45.5, 7.25, 110.0, 45.0, 0.0, 0.0, 0xFFF, 0.0, 0x0, 0},
    };
    OwnshipIdentity id;
    for (const Case& c : cases) {
        EfbSnapshot s;
        s.positionValid = c.fix;
        s.latDeg = c.lat;
        s.lonDeg = c.lon;
        s.groundSpeedKt = c.speedKt;
        s.trackTrueDeg = c.trackDeg;
        s.trackValid = c.fix && c.speedKt >= 2.0;
        std::uint8_t message[ownshipBytes];
        std::vector<std::uint8_t> m(message, message + encodeOwnship(s, id, message));
        const auto o = testing::decodeOwnship(m);
        ASSERT_TRUE(o.has_value());
        // The tolerance is one step of a signed 24-bit angle, 180 / 2^23 degrees.
        EXPECT_NEAR(o->latDeg, c.expectLat, 180.0 / 8388608.0) << c.lat;
        EXPECT_NEAR(o->lonDeg, c.expectLon, 180.0 / 8388608.0) << c.lon;
        EXPECT_EQ(o->groundSpeedKt, c.expectSpeed);
        EXPECT_NEAR(o->trackDeg, c.expectTrack, 1.41) << c.trackDeg;
        EXPECT_EQ(o->misc, c.expectMisc) << c.lat;
        EXPECT_EQ(o->nic, c.expectNic) << c.lat;
        // Altitude and vertical speed go out as their no-data codes. The address and callsign
        // below come from the default OwnshipIdentity.
        EXPECT_EQ(o->altitudeCode, 0xFFF);
        EXPECT_EQ(o->verticalCode, 0x800);
        EXPECT_EQ(o->addressType, 1);
        EXPECT_EQ(o->address, 0xF00000u);
        EXPECT_EQ(o->callsign, "TALVORN ");
        EXPECT_EQ(o->emitter, 1);
        EXPECT_EQ(o->alertStatus, 0);
    }
}

// Values go to the nearest multiple of five: 1252.6 / 5 is 250.52, so step 251 gives 1255. A
// height too large for the signed 16-bit field stops at 32767 steps, 163835 ft.
TEST(GeoAltitudeMessage, FiveFootStepsBothSidesOfSeaLevel) {
    struct Case {
        double ft;
        int expect;
    } cases[] = {{0.0, 0}, {1250.0, 1250}, {1252.6, 1255}, {-300.0, -300}, {1e9, 32767 * 5}};
    for (const Case& c : cases) {
        EfbSnapshot s;
        s.altitudeFt = c.ft;
        std::uint8_t message[geoAltitudeBytes];
        std::vector<std::uint8_t> m(message, message + encodeGeoAltitude(s, message));
        EXPECT_EQ(testing::decodeGeoAltitudeFt(m), c.expect) << c.ft;
    }
}

// encodeDeviceId takes only the buffer, so neither a snapshot nor an OwnshipIdentity is passed in
// to shape these values.
TEST(DeviceIdMessage, NamesTalvorn) {
    std::uint8_t message[deviceIdBytes];
    std::vector<std::uint8_t> m(message, message + encodeDeviceId(message));
    const auto d = testing::decodeDeviceId(m);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->version, 1);
    EXPECT_EQ(d->serial, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(d->name, "Talvorn");
    EXPECT_EQ(d->longName, "Talvorn AHRS");
    EXPECT_EQ(d->capabilities, 1u);  // altitude above mean sea level
}

// Which store fields become which values, and when they count as valid.
TEST(EfbSnapshot, ReadsWhatTheInstrumentShows) {
    auto data = std::make_unique<FlightData>();
    store(data->attitude.rollRad, std::numbers::pi / 6);
    store(data->attitude.pitchRad, -0.1);
    store(data->attitude.headingRad, 6.28);
    data->nav.lastLatDeg = 45.5;
    data->nav.lastLonDeg = 7.25;  // west positive in the store
    data->nav.fixValid = 1;
    data->nav.altitudeFt = 1250.0;
    data->nav.fixGroundSpeedKt = 95.0;
    data->nav.fixTrackDeg = 45.0;
    data->nav.rmcSpeedKt = 100.0;
    data->nav.rmcTrackTrueDeg = 50.0;

    // The watchdog decides the attitude: the rows above zero are valid, those at zero or below are
    // not. Position needs a running fix countdown even though fixValid stays 1. A running waypoint
    // countdown switches speed and track to the rmc fields and marks the heading magnetic.
    struct Case {
        const char* name;
        std::int32_t watchdog, fixCountdown;
        std::uint8_t waypointCountdown;
        bool attitudeValid, positionValid, magnetic;
        double speed, track;
    } cases[] = {
        {"calibrating", 0, 0, 0, false, false, false, 95.0, 45.0},
        {"flying with a fix", 13, 150, 0, true, true, false, 95.0, 45.0},
        {"with a waypoint", 13, 150, 100, true, true, true, 100.0, 50.0},
        {"link lost", -1, 150, 0, false, true, false, 95.0, 45.0},
        {"battery flat", -3, 150, 0, false, true, false, 95.0, 45.0},
        {"fix run out", 15, 0, 0, true, false, false, 95.0, 45.0},
    };
    for (const Case& c : cases) {
        store(data->shell.LinkWatchdog, c.watchdog);
        data->nav.gpsFixCountdown = c.fixCountdown;
        data->nav.waypointCountdown = c.waypointCountdown;
        const EfbSnapshot s = readEfbSnapshot(readInstrumentReadings(*data));
        EXPECT_EQ(s.attitudeValid, c.attitudeValid) << c.name;
        EXPECT_EQ(s.positionValid, c.positionValid) << c.name;
        EXPECT_EQ(s.headingMagnetic, c.magnetic) << c.name;
        EXPECT_DOUBLE_EQ(s.groundSpeedKt, c.speed) << c.name;
        EXPECT_DOUBLE_EQ(s.trackTrueDeg, c.track) << c.name;
        EXPECT_DOUBLE_EQ(s.lonDeg, -7.25) << c.name;
        if (s.attitudeValid) {
            EXPECT_NEAR(s.rollDeg, 30.0, 1e-9) << c.name;
            EXPECT_NEAR(s.headingDeg, 359.8175, 1e-3) << c.name;
        }
    }
    // A watchdog of 15 alone leaves the attitude valid, as in the table's last row, so the refusal
    // comes from the NaN roll.
    store(data->shell.LinkWatchdog, 15);
    store(data->attitude.rollRad, std::nan(""));
    EXPECT_FALSE(readEfbSnapshot(readInstrumentReadings(*data)).attitudeValid);
}

// The heading counts once the estimator has first taken the display's
// track, and again only after the next loss of the attitude.
TEST(HeadingWatch, EstablishedOnceTheHeadingFollowsTheTrack) {
    constexpr double degree = std::numbers::pi / 180.0;
    // The rows run in order against one HeadingWatch, so each depends on those before it. A
    // difference of 0.5 degrees counts as following the track and 3 degrees does not. Once
    // established, the heading holds through a turn to 300 until the lost link clears it. The last
    // row measures across north: from 359.8 to 0.3 is 0.5 degrees.
    struct Step {
        const char* name;
        std::int32_t watchdog;
        double headingDeg, trackDeg;
        bool established;
    } steps[] = {
        {"calibrating", 0, 0.0, 270.0, false},
        {"stand-in heading", 13, 0.57, 270.0, false},
        {"gyro drift, no track yet", 13, 3.0, 0.0, false},
        {"half a degree short of the track", 14, 269.5, 270.0, true},
        {"turning away keeps it", 15, 300.0, 270.0, true},
        {"link lost", -1, 300.0, 270.0, false},
        {"recalibrated, not yet taken", 13, 0.57, 270.0, false},
        {"across north", 13, 359.8, 0.3, true},
    };
    auto data = std::make_unique<FlightData>();
    HeadingWatch watch;
    for (const Step& step : steps) {
        store(data->shell.LinkWatchdog, step.watchdog);
        store(data->attitude.headingRad, step.headingDeg * degree);
        store(data->display.gpsTrackRad, step.trackDeg * degree);
        EXPECT_EQ(watchHeading(watch, readInstrumentReadings(*data)), step.established) << step.name;
    }
    // The last row left the heading established with the link up, so only the NaN can turn the
    // answer to false.
    store(data->attitude.headingRad, std::nan(""));
    EXPECT_FALSE(watchHeading(watch, readInstrumentReadings(*data)));
}

// Values that round to zero at the printed places are written "0.0", never
// "-0.0"; a value that rounds away from zero keeps its sign.
TEST(XPlaneText, NoNegativeZero) {
    // The printed lines give heading, pitch, roll and longitude, latitude, so the columns here are
    // in another order. In the second row a roll of -0.06 prints as -0.1, but the heading of 0.04
    // as 0.0.
    struct Case {
        double roll, pitch, heading, lat, lon;
        const char* xatt;
        const char* xgps;
    } cases[] = {
        {-0.04, -0.049, -0.01, -0.00004, -0.00001, "XATTTalvorn,0.0,0.0,0.0",
         "XGPSTalvorn,0.0000,0.0000,0.0,0.00,0.0"},
        {-0.06, -0.051, 0.04, -0.00006, -0.00005001, "XATTTalvorn,0.0,-0.1,-0.1",
         "XGPSTalvorn,-0.0001,-0.0001,0.0,0.00,0.0"},
        {-0.0, 0.0, 10.0, 45.5, -7.25, "XATTTalvorn,10.0,0.0,0.0",
         "XGPSTalvorn,-7.2500,45.5000,0.0,0.00,0.0"},
    };
    for (const Case& c : cases) {
        EfbSnapshot s = attitude(c.roll, c.pitch, c.heading);
        s.positionValid = true;
        s.latDeg = c.lat;
        s.lonDeg = c.lon;
        // This altitude and the speed and track below are the same for each row and round to zero:
        // -0.1 ft is -0.03 m and -0.01 kt is -0.005 m/s.
        s.altitudeFt = -0.1;
        s.groundSpeedKt = -0.01;
        s.trackValid = true;
        s.trackTrueDeg = -0.001;
        char line[xplaneLineBytes];
        EXPECT_EQ(std::string(line, formatXatt(s, line, sizeof line)), c.xatt);
        EXPECT_EQ(std::string(line, formatXgps(s, line, sizeof line)), c.xgps);
    }
}

}  // namespace
}  // namespace talvorn
