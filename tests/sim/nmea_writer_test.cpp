/*
 * Checks NMEA sentences as text, and the route geometry that feeds them. Small wrappers turn a
 * writer's buffer and returned length into a string; checkedBody verifies the framing and checksum
 * and strips them, and fieldsOf splits the rest so that a test can pick a field by its number. For
 * route sentences a position usually passes through describeWaypoint first, and its report then
 * goes to the writers. Expected texts are literals, so a change in padding, rounding or field
 * order fails here.
 */
#include "sim/nmea_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace talvorn {
namespace {

std::string latitude(double deg) {
    char text[32];
    // The string takes its size from the returned length, so a wrong length fails the comparison
    // even when the buffer holds the right characters.
    const std::size_t length = formatLatitude(deg, text, sizeof text);
    return std::string(text, length);
}

std::string longitude(double deg) {
    char text[32];
    const std::size_t length = formatLongitude(deg, text, sizeof text);
    return std::string(text, length);
}

// Checks "$BODY*hh\r\n" with an independent XOR and returns BODY.
std::string checkedBody(const std::string& sentence) {
    EXPECT_GE(sentence.size(), 6U);
    EXPECT_EQ(sentence.front(), '$');
    EXPECT_EQ(sentence.substr(sentence.size() - 2), "\r\n");
    const std::size_t star = sentence.rfind('*');
    // Five characters end a sentence: the star, two hex digits, CR and LF.
    EXPECT_EQ(star, sentence.size() - 5) << sentence;
    unsigned sum = 0;
    // The sum leaves out both the '$' at index 0 and the star itself.
    for (std::size_t i = 1; i < star; ++i) {
        sum ^= static_cast<unsigned char>(sentence[i]);
    }
    // Room for two digits and the terminating zero; an XOR of bytes cannot exceed FF.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    EXPECT_EQ(sentence.substr(star + 1, 2), hex) << sentence;
    EXPECT_LE(sentence.size(), 82U) << "longer than NMEA allows: " << sentence;
    return sentence.substr(1, star - 1);
}

// Keeps empty fields, so that field numbers stay fixed: "M,," gives "M" and two empty strings.
std::vector<std::string> fieldsOf(const std::string& body) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = body.find(',', start);
        // At the last field comma is npos, which makes the count huge; substr then stops at the
        // end of the text.
        fields.push_back(body.substr(start, comma - start));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

// True for "-0.0" or "-0.00". "-0.1" fails because of its 1, and "0.0" because it has no sign.
bool isNegativeZero(const std::string& field) {
    return !field.empty() && field[0] == '-' && field.find_first_not_of("-0.") == std::string::npos;
}

std::string gga(const GpsReport& fix) {
    char text[128];
    return std::string(text, writeGga(fix, text, sizeof text));
}

std::string rmc(const GpsReport& fix) {
    char text[128];
    return std::string(text, writeRmc(fix, text, sizeof text));
}

std::string rmb(const WaypointReport& leg) {
    char text[128];
    return std::string(text, writeRmb(leg, text, sizeof text));
}

std::string bod(const WaypointReport& leg) {
    char text[128];
    return std::string(text, writeBod(leg, text, sizeof text));
}

// One degree along the equator, about 60.04 NM on a true course of 90. It lives at namespace scope
// because reports refer to their waypoint by pointer.
constexpr SimWaypoint eastbound{"ORIGIN", "DEST1", 0.0, 0.0, 0.0, 1.0};

TEST(NmeaWriter, CoordinatesAsAReceiverWritesThem) {
    struct Case {
        double deg;
        const char* lat;
        const char* lon;
    };
    // The fraction of a degree becomes minutes: 45.51 has 0.51 * 60 = 30.6, hence 4530.6000.
    // Latitude pads the degrees to two digits and longitude to three; the sign shows only in the
    // letter.
    const Case cases[] = {
        {45.51, "4530.6000,N", "04530.6000,E"},
        {-33.9, "3354.0000,S", "03354.0000,W"},
        {7.255, "0715.3000,N", "00715.3000,E"},
        {-87.6, "8736.0000,S", "08736.0000,W"},
        {0.0, "0000.0000,N", "00000.0000,E"},
        {45.999999999, "4600.0000,N", "04600.0000,E"},  // the minutes carry, never 60.0000
        {-0.5, "0030.0000,S", "00030.0000,W"},
        {90.0, "9000.0000,N", "09000.0000,E"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(latitude(c.deg), c.lat) << c.deg;
        EXPECT_EQ(longitude(c.deg), c.lon) << c.deg;
    }
    // Rounding up to 180 must not lose the hemisphere of the unrounded value.
    EXPECT_EQ(longitude(-179.9999999999), "18000.0000,W");
    EXPECT_EQ(longitude(200.0), "18000.0000,E");  // limited, never a 4-digit degree
    // NaN compares false with everything, so a plain range check would let it through; zero is
    // expected instead.
    EXPECT_EQ(latitude(NAN), "0000.0000,N");
}

TEST(NmeaWriter, GgaCarriesTimePositionFixAndAltitude) {
    GpsReport fix;
    // The start is noon, and 3661 s is 1 h 1 min 1 s, hence 130101.
    fix.utcSeconds = simStartUtcSeconds + 3661;
    fix.latDeg = 45.51;
    fix.lonDeg = -7.255;
    fix.altitudeM = 250.0;
    EXPECT_EQ(checkedBody(gga(fix)), "GPGGA,130101.00,4530.6000,N,00715.3000,W,1,08,0.9,250.0,M,48.0,M,,");
}

TEST(NmeaWriter, RmcCarriesSpeedTrackDateAndVariation) {
    GpsReport fix;
    fix.utcSeconds = simStartUtcSeconds;
    fix.latDeg = -33.9;
    fix.lonDeg = 151.2;
    // Speed and track are rounded to one decimal and padded to three integer digits: 95.46 becomes
    // 095.5 and 271.04 becomes 271.0. The variation loses its sign to the letter, so -3.8 becomes
    // 003.8,W.
    fix.groundSpeedKt = 95.46;
    fix.trackTrueDeg = 271.04;
    fix.magVariationEastDeg = -3.8;
    EXPECT_EQ(checkedBody(rmc(fix)),
              "GPRMC,120000.00,A,3354.0000,S,15112.0000,E,095.5,271.0,150624,003.8,W,A");
    fix.magVariationEastDeg = 12.6;
    EXPECT_EQ(fieldsOf(checkedBody(rmc(fix)))[11], "E");
}

TEST(NmeaWriter, DatesAndTimesRollOver) {
    struct Case {
        std::int64_t utcSeconds;
        const char* time;
        const char* date;
    };
    // Seconds count from 2000-01-01. Day 8825 is 8766 days for 2000 to 2023 plus 31 for January
    // and 28 more, which lands on 29 February 2024. Day 36525 opens 2100, and 59 days later
    // January and a 28-day February are over. The year has two digits, so 2000 and 2100 both print
    // 00.
    const Case cases[] = {
        {simStartUtcSeconds + 12 * 3600, "000000.00", "160624"},
        {simStartUtcSeconds + 12 * 3600 - 1, "235959.00", "150624"},
        {8825LL * 86400, "000000.00", "290224"},  // 2024 is a leap year
        {8826LL * 86400, "000000.00", "010324"},
        {0, "000000.00", "010100"},
        {36525LL * 86400 + 59, "000059.00", "010100"},    // 2100-01-01
        {(36525LL + 59) * 86400, "000000.00", "010300"},  // 2100 has no 29 February
    };
    for (const Case& c : cases) {
        GpsReport fix;
        fix.utcSeconds = c.utcSeconds;
        const std::vector<std::string> fields = fieldsOf(checkedBody(rmc(fix)));
        EXPECT_EQ(fields[1], c.time) << c.utcSeconds;
        EXPECT_EQ(fields[9], c.date) << c.utcSeconds;
    }
}

TEST(NmeaWriter, RouteGeometry) {
    // One degree of arc on a sphere of 6371 km radius is 111.195 km, or 60.0405 NM.
    EXPECT_NEAR(distanceNm(0.0, 0.0, 1.0, 0.0), 60.0405, 1e-3);
    EXPECT_NEAR(initialBearingDeg(0.0, 0.0, 1.0, 0.0), 0.0, 1e-9);
    EXPECT_NEAR(initialBearingDeg(0.0, 0.0, 0.0, 1.0), 90.0, 1e-9);
    // West must come out as 270, not -90.
    EXPECT_NEAR(initialBearingDeg(0.0, 0.0, 0.0, -1.0), 270.0, 1e-9);
    EXPECT_NEAR(initialBearingDeg(0.0, 0.0, -1.0, 0.0), 180.0, 1e-9);

    GpsReport south;  // south of an eastbound leg: right of course
    south.latDeg = -0.1;
    south.lonDeg = 0.5;
    south.groundSpeedKt = 100.0;
    south.trackTrueDeg = 90.0;
    const WaypointReport right = describeWaypoint(eastbound, south);
    // 0.1 degree is 6.004 NM; positive means right of course.
    EXPECT_NEAR(right.crossTrackNm, 6.004, 1e-3);
    EXPECT_NEAR(right.legTrueDeg, 90.0, 1e-9);
    // Only the part of the ground speed that points at the waypoint closes the range. Here the
    // bearing is about 78.7 and the track 90, so about 98 of the 100 kt count.
    EXPECT_NEAR(right.closingKt, 100.0 * std::cos(right.bearingTrueDeg * M_PI / 180.0 - M_PI / 2), 1e-9);
    EXPECT_FALSE(right.arrived);
    // The letter tells which way to steer, so it is the opposite of the side the aircraft is on.
    EXPECT_EQ(fieldsOf(checkedBody(rmb(right)))[3], "L");

    GpsReport north = south;
    north.latDeg = 0.1;
    const WaypointReport left = describeWaypoint(eastbound, north);
    EXPECT_NEAR(left.crossTrackNm, -6.004, 1e-3);
    EXPECT_EQ(fieldsOf(checkedBody(rmb(left)))[3], "R");

    GpsReport there = south;
    there.latDeg = 0.0;
    there.lonDeg = 0.999;
    // 0.001 degree short of the destination is about 0.06 NM.
    EXPECT_TRUE(describeWaypoint(eastbound, there).arrived);
}

TEST(NmeaWriter, RmbAndBodForALeg) {
    GpsReport fix;
    fix.latDeg = -0.01;
    fix.lonDeg = 0.5;
    fix.groundSpeedKt = 120.0;
    fix.trackTrueDeg = 90.0;
    fix.magVariationEastDeg = 2.5;
    const WaypointReport leg = describeWaypoint(eastbound, fix);
    const std::vector<std::string> f = fieldsOf(checkedBody(rmb(leg)));
    // Stops the test here on a wrong count, since the lines below index up to 13.
    ASSERT_EQ(f.size(), 15U);
    EXPECT_EQ(f[0], "GPRMB");
    EXPECT_EQ(f[1], "A");
    EXPECT_EQ(f[2], "0.60");
    EXPECT_EQ(f[3], "L");
    EXPECT_EQ(f[4], "ORIGIN");
    EXPECT_EQ(f[5], "DEST1");
    EXPECT_EQ(f[6] + f[7] + f[8] + f[9], "0000.0000N00100.0000E");
    // Half a degree is 30.02 NM. The bearing below is atan(0.5 / 0.01) = 88.85, printed as 088.9.
    EXPECT_EQ(f[10], "030.0");
    EXPECT_EQ(f[11], "088.9");
    EXPECT_EQ(f[12], "120.0");
    EXPECT_EQ(f[13], "V");
    // This is the course of the leg, not the bearing from the aircraft. East variation is
    // subtracted: 90.0 - 2.5 = 87.5. The destination comes before the origin, the reverse of RMB.
    EXPECT_EQ(checkedBody(bod(leg)), "GPBOD,090.0,T,087.5,M,DEST1,ORIGIN");
}

TEST(NmeaWriter, NoWaypointNoSentence) {
    const WaypointReport none;
    char text[128];
    EXPECT_EQ(writeRmb(none, text, sizeof text), 0U);
    EXPECT_EQ(writeBod(none, text, sizeof text), 0U);
}

TEST(NmeaWriter, TooSmallABufferWritesNothing) {
    GpsReport fix;
    // Too short for either sentence; the GGA expected above takes 72 characters with its framing.
    // The result must be 0, not the length of a cut sentence.
    char text[40];
    EXPECT_EQ(writeGga(fix, text, sizeof text), 0U);
    EXPECT_EQ(writeRmc(fix, text, sizeof text), 0U);
}

// The parser reading these sentences gives up on a field longer than it
// allows; even absurd values must stay within those lengths.
TEST(NmeaWriter, ExtremeValuesStayWithinFieldLimits) {
    // Each value tries another way to spoil a field: 1e9 its width, NaN and infinity its digits,
    // 359.97 a rounding up to 360.0, and the small negatives a rounding to "-0.0".
    const double extremes[] = {0.0, -0.01, 1e9, -1e9, NAN, INFINITY, -INFINITY, 359.97, -0.02};
    for (const double x : extremes) {
        GpsReport fix;
        fix.utcSeconds = simStartUtcSeconds;
        fix.latDeg = x;
        fix.lonDeg = x;
        fix.altitudeM = x;
        fix.groundSpeedKt = x;
        fix.trackTrueDeg = x;
        fix.magVariationEastDeg = x;
        const std::vector<std::string> g = fieldsOf(checkedBody(gga(fix)));
        ASSERT_EQ(g.size(), 15U);
        EXPECT_LE(g[1].size(), 10U);
        EXPECT_LE(g[2].size(), 12U);
        EXPECT_LE(g[4].size(), 14U);
        EXPECT_LE(g[9].size(), 7U) << g[9];
        const std::vector<std::string> r = fieldsOf(checkedBody(rmc(fix)));
        ASSERT_EQ(r.size(), 13U);
        EXPECT_LE(r[1].size(), 30U);
        // The position counts as one run of four fields, with a comma added for each.
        EXPECT_LE(r[3].size() + r[4].size() + r[5].size() + r[6].size() + 4, 30U);
        EXPECT_LE(r[7].size(), 7U) << r[7];
        EXPECT_LE(r[8].size(), 9U) << r[8];
        EXPECT_LE(r[10].size(), 9U) << r[10];

        // Filled by hand instead of by describeWaypoint, so that the extremes reach the writers
        // unchanged.
        WaypointReport leg;
        leg.waypoint = &eastbound;
        leg.crossTrackNm = x;
        leg.rangeNm = x;
        leg.bearingTrueDeg = x;
        leg.closingKt = x;
        leg.legTrueDeg = x;
        leg.legMagDeg = x;
        const std::vector<std::string> b = fieldsOf(checkedBody(rmb(leg)));
        ASSERT_EQ(b.size(), 15U);
        EXPECT_LE(b[2].size(), 6U) << b[2];
        EXPECT_LE(b[10].size(), 9U) << b[10];
        EXPECT_LE(b[11].size(), 9U) << b[11];
        EXPECT_LE(b[12].size(), 9U) << b[12];
        const std::vector<std::string> o = fieldsOf(checkedBody(bod(leg)));
        EXPECT_LE(o[1].size(), 6U);
        EXPECT_LE(o[3].size(), 8U);

        // The letters are those of "nan" and "inf"; finding any one of them means a value was
        // printed without being limited.
        for (const std::string* field : {&g[9], &r[7], &r[8], &r[10], &b[2], &b[10], &b[12]}) {
            EXPECT_FALSE(isNegativeZero(*field)) << *field;
            EXPECT_EQ(field->find_first_of("naif"), std::string::npos) << *field;
        }
    }
}

}  // namespace
}  // namespace talvorn
