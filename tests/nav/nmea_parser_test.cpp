/*
 * Feeds NMEA text through the GPS ring into the parser and checks the navigation state it leaves.
 * One table of sentences, each with expected values, serves three purposes: it is checked
 * directly, replayed at every split point, and used as raw material for a mutated stream. Other
 * tests parse recorded receiver logs and compare parseNmea with a plain byte-by-byte walk. The
 * parser keeps its progress in the flight data, so a test starts from a fresh store, and the
 * sentences fed earlier decide what a later one yields: a speed, for instance, needs a previous
 * fix.
 */
#include "nav/nmea_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nmea_feed.h"

namespace talvorn {
namespace {

using testing::feedNmea;
using testing::navSnapshot;

// Minutes to degrees as the parser does it: minutes x 1/60, then plus degrees.
double degreesOf(double wholeDegrees, double minutes) {
    // The multiplication by the rounded 1/60 and the order of the operations matter: dividing by
    // 60 could differ in the last bit, and many checks compare exactly. For 45 and 30.6 the result
    // is 45.51.
    return minutes * 0.016666666666666666 + wholeDegrees;
}

const double lat4530600 = degreesOf(45.0, 30.6);
// Longitudes are west positive, so an eastern one is negative: 7 degrees 15.3 minutes east is
// -7.255.
const double eastLon00715300 = -degreesOf(7.0, 15.3);

// The example fix, and the same place 1 s later 0.0124 minutes of longitude
// further east: 0.01 statute miles along the parallel, 36 mph.
const std::string fixAt30 = "$GPGGA,101530.00,4530.600,N,00715.300,E,1,07,1.2,250.0,M,48.0,M,,*00\r\n";
const std::string fixAt31East = "$GPGGA,101531.00,4530.600,N,00715.3124,E,1,07,1.2,251.0,M,48.0,M,,*00\r\n";
// Statute miles per hour to knots: 36 mph is about 31.28 knots.
const double speed36MphKt = 36.0 * 0.868975825092546;

// A named way to read one number out of the state. The lambdas below capture nothing, so they
// convert to plain function pointers, and the name is what a failed check prints.
struct Value {
    const char* name;
    double (*read)(const NavState&);
};

const Value fixSeconds{"fixSeconds", [](const NavState& n) { return n.fixSeconds; }};
const Value fixLatDeg{"fixLatDeg", [](const NavState& n) { return n.fixLatDeg; }};
const Value fixLonDeg{"fixLonDeg", [](const NavState& n) { return n.fixLonDeg; }};
// Integers are widened to double so that one kind of check serves every field; values of this size
// convert exactly.
const Value fixValid{"fixValid", [](const NavState& n) { return double(n.fixValid); }};
const Value fixAltitudeFt{"fixAltitudeFt", [](const NavState& n) { return n.fixAltitudeFt; }};
const Value lastLatDeg{"lastLatDeg", [](const NavState& n) { return n.lastLatDeg; }};
const Value lastLonDeg{"lastLonDeg", [](const NavState& n) { return n.lastLonDeg; }};
const Value prevFixSeconds{"prevFixSeconds", [](const NavState& n) { return n.prevFixSeconds; }};
const Value legDistanceSm{"legDistanceSm", [](const NavState& n) { return n.legDistanceSm; }};
const Value gpsFixCountdown{"gpsFixCountdown", [](const NavState& n) { return double(n.gpsFixCountdown); }};
const Value altitudeFt{"altitudeFt", [](const NavState& n) { return n.altitudeFt; }};
const Value groundSpeedKt{"fixGroundSpeedKt", [](const NavState& n) { return n.fixGroundSpeedKt; }};
const Value fixTrackDeg{"fixTrackDeg", [](const NavState& n) { return n.fixTrackDeg; }};
// Expecting exactly 0 here shows that the track was copied from the leg course, without writing
// out the course itself.
const Value trackMinusLegCourse{"fixTrackDeg - legCourseDeg",
                                [](const NavState& n) { return n.fixTrackDeg - n.legCourseDeg; }};
const Value crossTrackNm{"crossTrackNm", [](const NavState& n) { return n.crossTrackNm; }};
const Value rangeNm{"waypointRangeNm", [](const NavState& n) { return n.waypointRangeNm; }};
const Value bearingDeg{"waypointBearingTrueDeg", [](const NavState& n) { return n.waypointBearingTrueDeg; }};
const Value waypointCountdown{"waypointCountdown",
                              [](const NavState& n) { return double(n.waypointCountdown); }};
const Value rmcSpeedKt{"rmcSpeedKt", [](const NavState& n) { return n.rmcSpeedKt; }};
const Value rmcTrackDeg{"rmcTrackTrueDeg", [](const NavState& n) { return n.rmcTrackTrueDeg; }};
const Value magVariationDeg{"magVariationDeg", [](const NavState& n) { return n.magVariationDeg; }};
const Value bodBearingDeg{"bodBearingMagDeg", [](const NavState& n) { return n.bodBearingMagDeg; }};
const Value state{"nmeaState", [](const NavState& n) { return double(n.nmeaState); }};

// An exact check uses ==, so an expected 0.0 also accepts -0.0.
struct Check {
    Value value;
    double expected;
    double tolerance = 0.0;  // 0: exactly
};

// The input may hold several sentences in a row. The earlier ones set up the state, and the checks
// look only at what remains after the last byte.
struct SentenceCase {
    const char* name;
    std::string input;
    std::vector<Check> checks;
    const char* waypointName = nullptr;  // checked when given
};

const std::string rmbField1 = "$GPRMB,A,0.25,L,HOME,FIELD1,4531.000,N,00716.000,E,012.5,087.0,095.0,A*00\r\n";
const std::string rmcEast = "$GPRMC,101530.00,A,4530.600,N,00715.300,E,095.5,271.0,150602,002.5,E,A*00\r\n";

// Changes the first occurrence only, so callers include the neighbouring commas to pin the field
// they mean. If the text is not found, find gives npos and replace throws std::out_of_range, so a
// mistyped pattern fails loudly instead of testing the unchanged sentence.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Each case starts from a zeroed fix, so an expected 0.0 usually means that the sentence was
// abandoned before that field was stored. Where a second sentence follows, its values differ from
// the first one's: an altitude of 300.0 that never appears shows that nothing was published, while
// prevFixSeconds may still move, as from 31 to 35 in the four-second case.
std::vector<SentenceCase> sentenceCases() {
    // Two cases worked through. Seconds 59 then 1 make an interval of 2 s, so the 0.01 mile leg
    // gives 18 mph, half of speed36MphKt. A latitude field of just "5" holds no degrees, so the 7
    // left by the previous longitude is used: 5/60 + 7 = 7.0833.
    return {
        {"GgaExampleFix",
         fixAt30,
         {{fixSeconds, 30.0},
          {fixLatDeg, lat4530600},
          {fixLatDeg, 45.51, 1e-12},
          {fixLonDeg, eastLon00715300},
          {fixLonDeg, -7.255, 1e-12},
          {fixValid, 1},
          {gpsFixCountdown, 200},
          {fixAltitudeFt, 250.0 * 3.28084},
          {fixAltitudeFt, 820.21, 1e-9},
          {lastLatDeg, lat4530600},
          {lastLonDeg, eastLon00715300},
          // First fix: 30 s after the initial prevFixSeconds of 0, so nothing is published.
          {prevFixSeconds, 30.0},
          {altitudeFt, 0.0},
          {groundSpeedKt, 0.0},
          {state, 0}}},
        {"GgaQualityZeroMovesLastPositionOnly",
         replaced(fixAt30, ",E,1,", ",E,0,"),
         {{fixValid, 0},
          {gpsFixCountdown, 0},
          {lastLatDeg, lat4530600},
          {lastLonDeg, eastLon00715300},
          {legDistanceSm, 0.0},
          {prevFixSeconds, 0.0}}},
        {"GgaSouthAndWest",
         "$GPGGA,101530.00,4530.600,S,00715.300,W,1,07,1.2,250.0,M,48.0,M,,*00\r\n",
         {{fixLatDeg, -lat4530600}, {fixLonDeg, -eastLon00715300}}},
        {"GgaEmptyQualityIsNoFix",
         replaced(fixAt30, ",E,1,", ",E,,"),
         {{fixValid, 0}, {gpsFixCountdown, 0}, {lastLatDeg, lat4530600}}},
        {"TwoFixesOneSecondApartGive36Mph",
         fixAt30 + fixAt31East,
         {{groundSpeedKt, speed36MphKt, 2e-3},
          {trackMinusLegCourse, 0.0},
          {fixTrackDeg, 90.0066, 1e-2},
          {altitudeFt, 251.0 * 3.28084},
          {prevFixSeconds, 31.0}}},
        {"FixesFourSecondsApartPublishNothing",
         fixAt30 + fixAt31East + replaced(replaced(fixAt31East, "101531", "101535"), "251.0", "300.0"),
         {{groundSpeedKt, speed36MphKt, 2e-3},
          {fixTrackDeg, 90.0066, 1e-2},
          {altitudeFt, 251.0 * 3.28084},
          {prevFixSeconds, 35.0}}},
        {"SecondsWrapFrom59To1",
         replaced(fixAt30, "101530", "101559") + replaced(fixAt31East, "101531", "101601"),
         {{groundSpeedKt, speed36MphKt / 2.0, 1e-3}, {prevFixSeconds, 1.0}}},
        {"SameSecondTwiceKeepsSpeedTrackAndAltitude",
         fixAt30 + fixAt31East +
             replaced(replaced(fixAt31East, "00715.3124", "00715.4000"), "251.0", "300.0"),
         {{groundSpeedKt, speed36MphKt, 2e-3},
          {fixTrackDeg, 90.0066, 1e-2},
          {altitudeFt, 251.0 * 3.28084},
          {prevFixSeconds, 31.0},
          {lastLonDeg, -degreesOf(7.0, 15.4)}}},
        {"SpeedOf450MphOrMoreSetsOnlySpeed",
         // 0.248 minutes east in 1 s: 0.2 statute miles, 720 mph.
         fixAt30 + fixAt31East +
             replaced(replaced(replaced(fixAt31East, "101531", "101532"), "00715.3124", "00715.5604"),
                      "251.0", "300.0"),
         {{groundSpeedKt, 720.0 * 0.868975825092546, 0.05},
          {fixTrackDeg, 90.0066, 1e-2},
          {altitudeFt, 251.0 * 3.28084}}},
        {"AltitudeOfEightCharactersAbandonsBeforeFix",
         replaced(fixAt30, ",250.0,", ",250.0000,"),
         {{fixValid, 1}, {gpsFixCountdown, 200}, {fixAltitudeFt, 0.0}, {lastLatDeg, 0.0}, {state, 0}}},
        {"DoubledDollarIsNotRecognised",
         "$" + fixAt30,
         {{fixSeconds, 0.0}, {fixValid, 0}, {gpsFixCountdown, 0}, {lastLatDeg, 0.0}, {state, 0}}},
        {"DollarInsideSentenceDoesNotRestart",
         "$GPRMC,1015" + rmcEast,
         {{rmcSpeedKt, 0.0}, {rmcTrackDeg, 0.0}, {state, 0}}},
        {"LatitudeOfThirteenCharactersAbandons",
         replaced(fixAt30, "4530.600", "4530.60000000"),
         {{fixSeconds, 30.0}, {fixLatDeg, 0.0}, {fixValid, 0}, {lastLatDeg, 0.0}}},
        {"RmbWaypoint",
         rmbField1,
         {{crossTrackNm, -0.25}, {rangeNm, 12.5}, {bearingDeg, 87.0}, {waypointCountdown, 200}, {state, 0}},
         "FIEL"},
        {"RmbShortDestinationName",
         rmbField1 + replaced(rmbField1, "FIELD1", "AB"),
         {{waypointCountdown, 200}},
         "AB"},
        {"RmbSteerRightKeepsSign", replaced(rmbField1, ",L,", ",R,"), {{crossTrackNm, 0.25}}, "FIEL"},
        {"RmbEmptyStatusClearsCountdown",
         rmbField1 + "$GPRMB,,0.50,R,HOME,AB,4531.000,N,00716.000,E,001.0,001.0,095.0,A*00\r\n",
         {{waypointCountdown, 0}, {crossTrackNm, -0.25}, {rangeNm, 12.5}},
         "FIEL"},
        {"RmbUnknownStatusClearsCountdown",
         rmbField1 + replaced(rmbField1, "$GPRMB,A,", "$GPRMB,X,"),
         {{waypointCountdown, 0}, {crossTrackNm, -0.25}}},
        {"RmcEastVariationIsNegative",
         rmcEast,
         {{rmcSpeedKt, 95.5}, {rmcTrackDeg, 271.0}, {magVariationDeg, -2.5}}},
        {"RmcWestVariationIsPositive", replaced(rmcEast, ",002.5,E,", ",002.5,W,"), {{magVariationDeg, 2.5}}},
        {"RmcEmptyStatusAbandons", replaced(rmcEast, ",A,4530", ",,4530"), {{rmcSpeedKt, 0.0}}},
        {"BodMagneticBearing", "$GPBOD,087.0,T,089.5,M,FIELD1,HOME*00\r\n", {{bodBearingDeg, 89.5}}},
        {"BodReadsFirstFiveCharacters",
         "$GPBOD,087.0,T,123.45,M,FIELD1,HOME*00\r\n",
         {{bodBearingDeg, 123.4}}},
        // Numbers beyond any double abandon their sentence: nothing after them changes.
        {"OverflowingCrossTrackKeepsWaypoint",
         rmbField1 + replaced(replaced(rmbField1, "0.25", "9e999"), "012.5", "001.0"),
         {{crossTrackNm, -0.25}, {rangeNm, 12.5}, {waypointCountdown, 200}}},
        {"OverflowingAltitudeAbandonsFix",
         fixAt30 + replaced(fixAt31East, "251.0", "9e999"),
         {{fixAltitudeFt, 250.0 * 3.28084}, {lastLonDeg, eastLon00715300}, {prevFixSeconds, 30.0}}},
        {"AltitudeOverflowingInFeetAbandonsFix",
         fixAt30 + replaced(fixAt31East, "251.0", "1e308"),
         {{fixAltitudeFt, 250.0 * 3.28084}, {lastLonDeg, eastLon00715300}}},
        {"OverflowingVariationKeepsItsSign",
         rmcEast + replaced(rmcEast, "002.5", "-9e999"),
         {{magVariationDeg, -2.5}}},
        {"OverflowingBodBearingKeepsIt",
         "$GPBOD,087.0,T,089.5,M,FIELD1,HOME*00\r\n$GPBOD,087.0,T,9e999,M,FIELD1,HOME*00\r\n",
         {{bodBearingDeg, 89.5}}},
        // Field lengths at and one past their limits, and fields too short to
        // reach the characters that are converted.
        {"GgaTimeOfElevenCharactersAbandonsAfterItsSeconds",
         replaced(fixAt30, "101530.00,", "101530.0000,"),
         {{fixSeconds, 30.0}, {fixLatDeg, 0.0}, {lastLatDeg, 0.0}, {gpsFixCountdown, 0}, {state, 0}}},
        {"GgaTimeShorterThanSixKeepsSecondsReadBefore",
         fixAt30 + replaced(fixAt30, "101530.00,", "10154,"),
         {{fixSeconds, 30.0}, {prevFixSeconds, 30.0}, {groundSpeedKt, 0.0}}},
        // After the first sentence the degrees last read are the longitude's 7.
        {"GgaLatitudeShorterThanItsDegreesUsesDegreesReadBefore",
         fixAt30 + replaced(fixAt30, ",4530.600,", ",5,"),
         {{fixLatDeg, degreesOf(7.0, 5.0)}, {lastLatDeg, degreesOf(7.0, 5.0)}}},
        {"GgaEmptyLatitudeIsDegreesReadBefore",
         fixAt30 + replaced(fixAt30, ",4530.600,", ",,"),
         {{fixLatDeg, 7.0}, {lastLatDeg, 7.0}}},
        {"GgaSixthNorthSouthCharacterAbandonsUnlooked",
         replaced(fixAt30, ",N,", ",NNNNNS,"),
         {{fixLatDeg, lat4530600}, {lastLatDeg, 0.0}, {state, 0}}},
        {"GgaEverySouthLetterNegates",
         replaced(fixAt30, ",N,", ",SNSNS,"),
         {{fixLatDeg, -lat4530600}, {lastLatDeg, -lat4530600}}},
        {"GgaDilutionOfEightCharactersPasses",
         replaced(fixAt30, ",1.2,", ",1.234567,"),
         {{lastLatDeg, lat4530600}, {fixAltitudeFt, 250.0 * 3.28084}}},
        {"GgaDilutionOfNineCharactersAbandonsAtItsComma",
         replaced(fixAt30, ",1.2,", ",1.2345678,"),
         {{fixValid, 1}, {gpsFixCountdown, 200}, {fixAltitudeFt, 0.0}, {lastLatDeg, 0.0}}},
        // An empty direction: its comma enters the rest of field 3, so every
        // later field is read one place late and the sentence never completes.
        {"RmbEmptyDirectionShiftsLaterFields",
         replaced(rmbField1, ",L,", ",,"),
         {{crossTrackNm, 0.25}, {rangeNm, 87.0}, {bearingDeg, 95.0}, {waypointCountdown, 0}, {state, 31}},
         "4531"},
        {"RmbDestinationPositionOfFortyCharactersPasses",
         replaced(rmbField1, "4531.000,N,00716.000,E",
                  std::string(20, '1') + ",N," + std::string(18, '2') + ",E"),
         {{rangeNm, 12.5}, {waypointCountdown, 200}},
         "FIEL"},
        {"RmbDestinationPositionOfFortyOneCharactersAbandons",
         replaced(rmbField1, "4531.000,N,00716.000,E",
                  std::string(20, '1') + ",N," + std::string(19, '2') + ",E"),
         {{crossTrackNm, -0.25}, {rangeNm, 0.0}, {waypointCountdown, 0}, {state, 0}},
         "FIEL"},
        {"RmbClosingVelocityOfTenCharactersAbandons",
         replaced(rmbField1, ",095.0,", ",0095.00000,"),
         {{rangeNm, 12.5}, {bearingDeg, 87.0}, {waypointCountdown, 0}, {state, 0}}},
        {"BodMagneticBearingOfEightCharactersReadsFive",
         "$GPBOD,087.0,T,123.4567,M,FIELD1,HOME*00\r\n",
         {{bodBearingDeg, 123.4}}},
        {"BodMagneticBearingOfNineCharactersAbandons",
         "$GPBOD,087.0,T,089.5,M,FIELD1,HOME*00\r\n$GPBOD,087.0,T,123.45678,M,FIELD1,HOME*00\r\n",
         {{bodBearingDeg, 89.5}, {state, 0}}},
    };
}

// Uses EXPECT rather than ASSERT so that one wrong field does not hide the others of the same
// case.
void expectChecks(const NavState& nav, const std::vector<Check>& checks) {
    for (const Check& check : checks) {
        const double got = check.value.read(nav);
        // A tolerance of zero must go through EXPECT_EQ, since the expected values are built with
        // the parser's own arithmetic and have to match to the last bit.
        if (check.tolerance == 0.0) {
            EXPECT_EQ(got, check.expected) << check.value.name;
        } else {
            EXPECT_NEAR(got, check.expected, check.tolerance) << check.value.name;
        }
    }
}

TEST(ParseNmea, TableOfSentences) {
    for (const SentenceCase& c : sentenceCases()) {
        SCOPED_TRACE(c.name);
        // A new store for each case, so that no countdown, half-read field or previous fix leaks
        // from one case into the next.
        auto data = std::make_unique<FlightData>();
        feedNmea(*data, c.input);
        expectChecks(data->nav, c.checks);
        if (c.waypointName != nullptr) {
            // Compares up to the first NUL, so the case that puts "AB" over "FIEL" also proves
            // that the shorter name is terminated and leaves no "EL" showing.
            EXPECT_STREQ(data->nav.waypointName.data(), c.waypointName);
        }
    }
}

// The unit byte after the altitude's comma runs the fix, whatever it is.
TEST(ParseNmea, FixProcessedOnByteAfterAltitudeComma) {
    // The pattern ",250.0," is 7 characters long, so the cut falls right after the comma that
    // closes the altitude.
    const std::string upToComma = fixAt30.substr(0, fixAt30.find(",250.0,") + 7);
    auto data = std::make_unique<FlightData>();
    feedNmea(*data, upToComma);
    // At this point the altitude is already converted, yet the position has not been taken over:
    // the machine waits in state 16 for one more byte.
    EXPECT_EQ(data->nav.nmeaState, 16);
    EXPECT_EQ(data->nav.fixAltitudeFt, 250.0 * 3.28084);
    EXPECT_EQ(data->nav.lastLatDeg, 0.0);
    // The dollar serves as the unit byte here. It completes the fix and returns the machine to
    // state 0; it does not open a new sentence.
    feedNmea(*data, "$");
    EXPECT_EQ(data->nav.nmeaState, 0);
    EXPECT_EQ(data->nav.lastLatDeg, lat4530600);
    EXPECT_EQ(data->nav.prevFixSeconds, 30.0);
}

// Speed from the leg and the interval, in the written order (dt 2.0 here).
TEST(ParseNmea, GroundSpeedFromLegAndWrappedInterval) {
    auto data = std::make_unique<FlightData>();
    feedNmea(*data, replaced(fixAt30, "101530", "101559") + replaced(fixAt31East, "101531", "101601"));
    const NavState& nav = data->nav;
    // Seconds 59 to 1 give 1 - 59 = -58, which wraps to 2. The factors stand in the parser's
    // order, with the reciprocal of the interval as a factor of its own, because regrouping them
    // could change the last bit.
    EXPECT_EQ(nav.fixGroundSpeedKt, nav.legDistanceSm * 3600.0 * (1.0 / 2.0) * 0.868975825092546);
    EXPECT_EQ(nav.fixTrackDeg, nav.legCourseDeg);
}

// The short full circle puts a course just west of north above 359, which is shown as 0.
TEST(ParseNmea, TrackAbove359PublishedAsZero) {
    auto data = std::make_unique<FlightData>();
    // Starts from 45 so that the final 0.0 must have been written; from the initial 0.0 the check
    // would pass even if no track were published.
    data->nav.fixTrackDeg = 45.0;
    // The second fix lies 0.009 minutes north and 0.0001 minutes west of the first. At this
    // latitude that is about 0.45 degrees west of north, so the course comes out near 359.6 with
    // the short full circle of about 360.07. The leg takes 1 s at some 32 knots, slow enough for
    // the track to be published.
    feedNmea(*data, fixAt30 + replaced(replaced(fixAt31East, "4530.600", "4530.609"), "00715.3124,E",
                                       "00715.2999,E"));
    EXPECT_GT(data->nav.legCourseDeg, 359.0);
    EXPECT_EQ(data->nav.fixTrackDeg, 0.0);
}

// The dilution field is measured only at its comma; an endless one must not
// run its counter towards overflow.
TEST(ParseNmea, EndlessDilutionFieldCountStopsPastLimit) {
    // After 3000 digits the machine is still in the dilution field, state 14, and the count rests
    // at 9, one past the 8 characters that pass.
    auto data = std::make_unique<FlightData>();
    feedNmea(*data, "$GPGGA,101530.00,4530.600,N,00715.300,E,1,07," + std::string(3000, '9'));
    EXPECT_EQ(data->nav.nmeaState, 14);
    EXPECT_EQ(data->nav.nmeaCommaCount, 9);
    // The comma is where the length is finally judged: the sentence is dropped and the 250.0 after
    // it is not read as an altitude.
    feedNmea(*data, ",250.0,M");
    EXPECT_EQ(data->nav.nmeaState, 0);
    EXPECT_EQ(data->nav.fixAltitudeFt, 0.0);
}

// All inputs as one stream, used to leave the parser in a state well away from its initial one.
std::string allCaseInputs() {
    std::string all;
    for (const SentenceCase& c : sentenceCases()) {
        all += c.input;
    }
    return all;
}

// Cuts every input at every position and requires the same final state, so whatever the parser
// needs to resume must live in the navigation state and not in locals of one call. The snapshot
// also covers the state number, the counters and the live field text, so a difference in
// half-finished work shows as well.
TEST(ParseNmea, EverySplitIntoTwoCallsMatchesOneCall) {
    for (const SentenceCase& c : sentenceCases()) {
        SCOPED_TRACE(c.name);
        auto whole = std::make_unique<FlightData>();
        feedNmea(*whole, c.input);
        const std::string expected = navSnapshot(whole->nav);
        // Runs from 1 to size - 1, so neither part is empty.
        for (std::size_t split = 1; split < c.input.size(); ++split) {
            auto parts = std::make_unique<FlightData>();
            feedNmea(*parts, std::string_view(c.input).substr(0, split));
            feedNmea(*parts, std::string_view(c.input).substr(split));
            // ASSERT, since after one bad split the remaining ones would mostly repeat the same
            // long text difference.
            ASSERT_EQ(navSnapshot(parts->nav), expected) << "split at byte " << split;
        }
    }
}

// 1500 bytes in the ring: one call takes 1000, the sentence cut there is
// finished by the next call.
TEST(ParseNmea, SentenceCutByThousandByteLimitCompletesNextCall) {
    // 980 newlines put the sentence's first 20 bytes, "$GPRMB,A,0.25,L,HOME", inside the first
    // 1000. The cut falls just before the comma after HOME, and the closing newlines fill the
    // input past 1500.
    const std::string input = std::string(1000 - 20, '\n') + rmbField1 + std::string(1500, '\n');
    auto reference = std::make_unique<FlightData>();
    // The reference gets the same 1500 bytes from feedNmea, which parses after 1000 and again
    // after 500.
    feedNmea(*reference, input.substr(0, 1500));

    auto data = std::make_unique<FlightData>();
    // Appended without parsing in between, so the first parseNmea finds more than it may take in
    // one call. 1500 bytes fit the 4096-byte ring.
    for (std::size_t i = 0; i < 1500; ++i) {
        appendGpsByte(data->link.gpsRing, static_cast<std::uint8_t>(input[i]));
    }
    parseNmea(*data);
    EXPECT_EQ(data->link.gpsRing.readIndex.load(), 1000);
    // The countdown is set only near the end of the sentence, so 0 now and 200 after the next call
    // show that the second call finished it.
    EXPECT_EQ(data->nav.waypointCountdown, 0);
    parseNmea(*data);
    EXPECT_EQ(data->link.gpsRing.readIndex.load(), 1500);
    EXPECT_EQ(data->nav.waypointCountdown, 200);
    EXPECT_EQ(navSnapshot(data->nav), navSnapshot(reference->nav));
}

TEST(ParseNmea, EmptyRingChangesNothing) {
    auto data = std::make_unique<FlightData>();
    // A used state makes the check stronger: a call on an empty ring that reset or advanced
    // anything would show against these values, but might not against zeros.
    feedNmea(*data, allCaseInputs());
    const std::string before = navSnapshot(data->nav);
    parseNmea(*data);
    EXPECT_EQ(navSnapshot(data->nav), before);
}

TEST(ParseNmea, ReadsAcrossTheRingWrap) {
    auto data = std::make_unique<FlightData>();
    // Both indexes at 4090 mean an empty ring six slots before its end. "$GPRMC" fills slots 4090
    // to 4095 and the comma after it lands in slot 0, so the sentence is read across the wrap.
    data->link.gpsRing.writeIndex.store(4090);
    data->link.gpsRing.readIndex.store(4090);
    feedNmea(*data, rmcEast);
    EXPECT_EQ(data->nav.rmcSpeedKt, 95.5);
    EXPECT_EQ(data->nav.magVariationDeg, -2.5);
    // The sentence has 75 bytes: 4090 + 75 - 4096 = 69.
    EXPECT_EQ(data->link.gpsRing.readIndex.load(), static_cast<std::int32_t>(4090 + rmcEast.size() - 4096));
}

TEST(ParseNmea, StateOutsideTableReturnsToIdle) {
    // 46 is the highest state expectSane accepts, so 47, 1000 and -1 lie outside the range, while
    // 27 lies within it and must be handled the same way.
    for (const std::int32_t bad : {27, 47, -1, 1000}) {
        auto data = std::make_unique<FlightData>();
        data->nav.nmeaState = bad;
        // The byte that meets the bad state is used up by the return to idle, so this dollar
        // starts nothing. The full sentence below then has to parse normally, which shows the
        // recovery is complete.
        feedNmea(*data, "$");
        EXPECT_EQ(data->nav.nmeaState, 0) << bad;
        feedNmea(*data, rmcEast);
        EXPECT_EQ(data->nav.rmcSpeedKt, 95.5) << bad;
    }
}

// Real receiver output (GPSD regression logs, see data/COPYING.gpsd). The
// expected figures are read off the sentences by hand: positions from the
// latitude and longitude fields, speeds from the distance between two fixes.

std::string receiverLog(const char* name) {
    // Binary mode keeps the receiver's bytes, carriage returns and NULs included, as they were
    // recorded.
    std::ifstream file(std::string(TALVORN_NAV_TEST_DATA) + "/" + name, std::ios::binary);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. An unreadable file gives an empty text.
    EXPECT_TRUE(file.good()) << name;
    std::string text;
    for (std::string line; std::getline(file, line);) {
        // Lines that begin with '#' are the log's own comments and are left out. Every kept line
        // gets a newline, even a last one that had none, and through() relies on that to find the
        // line's end.
        if (line.empty() || line[0] != '#') {
            text += line;
            text += '\n';
        }
    }
    return text;
}

// The log up to the end of the line that starts with `sentence`.
std::string through(const std::string& log, const std::string& sentence) {
    // Takes the first match. If there is none, the failure is recorded and the result is empty:
    // find from npos gives npos again, and npos + 1 wraps to 0.
    const std::size_t at = log.find(sentence);
    EXPECT_NE(at, std::string::npos) << sentence;
    return log.substr(0, log.find('\n', at) + 1);
}

// Parses from the beginning of the text each time, so the last fix is measured against the fix the
// receiver sent before it.
std::unique_ptr<FlightData> parsed(const std::string& text) {
    auto data = std::make_unique<FlightData>();
    feedNmea(*data, text);
    return data;
}

TEST(ParseNmeaLogs, Bt451StationaryThenDriving) {
    const std::string log = receiverLog("bt451.log");
    {
        SCOPED_TRACE("stationary, 152506.00 after 152505.50");
        auto data = parsed(through(log, "$GPGGA,152506.00"));
        EXPECT_NEAR(data->nav.fixLatDeg, 55.0 + 47.82126 / 60.0, 1e-9);
        EXPECT_NEAR(data->nav.fixLonDeg, -(23.0 + 34.14117 / 60.0), 1e-9);
        EXPECT_LT(data->nav.fixGroundSpeedKt, 1.0);
        EXPECT_EQ(data->nav.altitudeFt, 36.5 * 3.28084);
        EXPECT_EQ(data->nav.gpsFixCountdown, 200);
    }
    // A 2 Hz receiver: the seconds of 143307.00 and 143307.50 are both 07, so
    // that pair publishes nothing, and the half-second leg to 143308.00 counts
    // as a whole second: about half the car's 32 knots.
    const double speedAt0700 = parsed(through(log, "$GPGGA,143307.00"))->nav.fixGroundSpeedKt;
    // Compared exactly: if the half-second fix publishes nothing, the speed of the fix before it
    // must still be there unchanged.
    EXPECT_EQ(parsed(through(log, "$GPGGA,143307.50"))->nav.fixGroundSpeedKt, speedAt0700);
    auto data = parsed(through(log, "$GPGGA,143308.00"));
    const NavState& nav = data->nav;
    EXPECT_NEAR(nav.fixLatDeg, 55.0 + 46.81975 / 60.0, 1e-9);
    EXPECT_NEAR(nav.fixLonDeg, -(23.0 + 34.70604 / 60.0), 1e-9);
    // 0.00339' south and 0.00514' west at 55.78 N: 0.00446 nm, 220.5 degrees.
    EXPECT_NEAR(nav.fixGroundSpeedKt, 16.04, 0.05);
    EXPECT_NEAR(nav.fixTrackDeg, 220.5, 0.2);
    EXPECT_EQ(nav.altitudeFt, 127.1 * 3.28084);
    // The receiver's own speed is stored apart from the one computed from positions, so 32.0 here
    // and about 16 above stand side by side.
    EXPECT_EQ(nav.rmcSpeedKt, 32.0);
    EXPECT_EQ(nav.rmcTrackTrueDeg, 221.54);
}

TEST(ParseNmeaLogs, Haicom305NMovingWest) {
    const std::string log = receiverLog("haicom-305N.log");
    auto data = parsed(through(log, "$GPGGA,095330.796"));
    const NavState& nav = data->nav;
    // South and east are both negative.
    EXPECT_NEAR(nav.fixLatDeg, -(27.0 + 12.6413 / 60.0), 1e-9);
    EXPECT_NEAR(nav.fixLonDeg, -(153.0 + 3.1218 / 60.0), 1e-9);
    // 0.0008' of longitude at 27.21 S in one second: 0.000711 nm, 2.56 kn, due west.
    EXPECT_NEAR(nav.fixGroundSpeedKt, 2.56, 0.02);
    // West comes out as 270.07 and not 270 because the short constants are used: (6.284 - 1.5708)
    // x 57.3 = 270.07.
    EXPECT_NEAR(nav.fixTrackDeg, 270.07, 0.05);
    EXPECT_EQ(nav.altitudeFt, 12.4 * 3.28084);
    EXPECT_EQ(nav.rmcSpeedKt, 1.67);
    EXPECT_EQ(nav.rmcTrackTrueDeg, 276.34);
    // Empty variation field: 0.0, negated because the next byte is not W.
    EXPECT_EQ(nav.magVariationDeg, 0.0);
}

// Latitude fields of 13 characters: every GGA is abandoned, only RMC values come through.
TEST(ParseNmeaLogs, CatMs352GgaAbandonedRmcThrough) {
    auto data = parsed(receiverLog("cat-ms352.log"));
    const NavState& nav = data->nav;
    // Zeros throughout, from the countdown to the leg, show that no GGA got as far as its quality
    // field.
    EXPECT_EQ(nav.gpsFixCountdown, 0);
    EXPECT_EQ(nav.fixValid, 0);
    EXPECT_EQ(nav.fixLatDeg, 0.0);
    EXPECT_EQ(nav.lastLatDeg, 0.0);
    EXPECT_EQ(nav.lastLonDeg, 0.0);
    EXPECT_EQ(nav.fixAltitudeFt, 0.0);
    EXPECT_EQ(nav.altitudeFt, 0.0);
    EXPECT_EQ(nav.legDistanceSm, 0.0);
    EXPECT_EQ(nav.fixGroundSpeedKt, 0.0);
    EXPECT_EQ(nav.rmcSpeedKt, 0.037);
    EXPECT_EQ(nav.rmcTrackTrueDeg, 282.19);
    EXPECT_EQ(nav.magVariationDeg, -999.9);
}

TEST(ParseNmeaLogs, GarminGeko201EmptyWaypointSentences) {
    const std::string log = receiverLog("garmin-geko201.log");
    {
        // Stops at the first BOD line, so the checks below see the receiver's first group of
        // sentences and not the later movement.
        auto data = parsed(through(log, "$GPBOD"));
        const NavState& nav = data->nav;
        EXPECT_EQ(nav.rmcSpeedKt, 10.8);
        EXPECT_EQ(nav.rmcTrackTrueDeg, 0.0);
        EXPECT_EQ(nav.magVariationDeg, 2.5);
        // Fix quality 8 (simulation) is not 0, so it counts as a fix.
        EXPECT_EQ(nav.fixValid, 1);
        // A western longitude, hence positive.
        EXPECT_NEAR(nav.fixLatDeg, 40.0 + 23.86 / 60.0, 1e-9);
        EXPECT_NEAR(nav.fixLonDeg, 3.0 + 39.163 / 60.0, 1e-9);
        // $GPRMB,V,,,,,,,,,,,,A,S reaches its closing-velocity comma with every field empty.
        EXPECT_EQ(nav.waypointCountdown, 200);
        // An empty destination field still stores a name, which is then the empty string.
        EXPECT_STREQ(nav.waypointName.data(), "");
        EXPECT_EQ(nav.waypointRangeNm, 0.0);
        EXPECT_EQ(nav.bodBearingMagDeg, 0.0);
    }
    // 0.006' north in the 2 s from 214350 to 214352: 0.006 nm, 10.8 kn, as the RMC says.
    auto data = parsed(through(log, "$GPGGA,214352"));
    // 0.006 nm in 2 s is 0.003 nm per second, times 3600 gives 10.8 knots.
    EXPECT_NEAR(data->nav.fixGroundSpeedKt, 10.8, 0.01);
    EXPECT_EQ(data->nav.altitudeFt, 695.7 * 3.28084);
}

// The rules that must hold after any input whatever. The checks are ASSERTs, which leave only this
// function, so a caller that wants to stop at the first breach has to ask HasFatalFailure itself.
void expectSane(const FlightData& data) {
    const NavState& nav = data.nav;
    ASSERT_GE(nav.nmeaState, 0);
    ASSERT_LE(nav.nmeaState, 46);
    ASSERT_GE(nav.nmeaFieldLen, 0);
    // Strictly less than the array size, so the position for the next character is still inside
    // the field buffer.
    ASSERT_LT(nav.nmeaFieldLen, static_cast<std::int32_t>(nav.nmeaField.size()));
    // One overflowing number would spread: an infinite altitude or position turns later results
    // into infinity or NaN. Hence every listed value has to be finite, the intermediate ones as
    // well as those that are shown.
    for (const double value : {nav.altitudeFt,
                               nav.fixGroundSpeedKt,
                               nav.fixTrackDeg,
                               nav.rmcSpeedKt,
                               nav.rmcTrackTrueDeg,
                               nav.magVariationDeg,
                               nav.waypointBearingTrueDeg,
                               nav.waypointRangeNm,
                               nav.crossTrackNm,
                               nav.bodBearingMagDeg,
                               nav.fixLatDeg,
                               nav.fixLonDeg,
                               nav.fixSeconds,
                               nav.fixAltitudeFt,
                               nav.lastLatDeg,
                               nav.lastLonDeg,
                               nav.prevFixSeconds,
                               nav.legDistanceSm,
                               nav.legCourseDeg,
                               nav.nmeaDegrees}) {
        ASSERT_TRUE(std::isfinite(value));
    }
    // The upper bound is 359 and not 360 because a course above 359 is published as 0.
    ASSERT_GE(nav.fixTrackDeg, 0.0);
    ASSERT_LE(nav.fixTrackDeg, 359.0);
    // Names keep at most four characters, "FIEL" from "FIELD1", so index 4 has to stay the
    // terminator.
    ASSERT_EQ(nav.waypointName[4], '\0');
}

// A '$' inside a sentence, junk after checksums, an over-long line, NUL bytes.
TEST(ParseNmeaLogs, Gp320fwMalformedColdBoot) {
    const std::string log = receiverLog("gp-320fw-2019-04-07-coldboot.log");
    {
        // The damaged lines before this fix are parsed too, so the right position here shows that
        // the machine found its way back to a sentence start.
        auto data = parsed(through(log, "$GPGGA,000343.03"));
        EXPECT_EQ(data->nav.fixValid, 1);
        EXPECT_NEAR(data->nav.fixLatDeg, 48.0 + 8.9993 / 60.0, 1e-9);
        EXPECT_NEAR(data->nav.fixLonDeg, -(11.0 + 35.0798 / 60.0), 1e-9);
        EXPECT_EQ(data->nav.fixAltitudeFt, 460.0 * 3.28084);
    }
    {
        auto data = parsed(through(log, "$GPRMC,000345.03"));
        EXPECT_EQ(data->nav.rmcSpeedKt, 0.1);
        EXPECT_EQ(data->nav.rmcTrackTrueDeg, 0.0);
        EXPECT_EQ(data->nav.magVariationDeg, -3.0);
    }
    // The same damaged log in pieces of several sizes, so that calls end at different places
    // inside the bad lines. The state is checked after every piece, not just at the end.
    for (const std::size_t chunk : {1u, 7u, 100u, 1000u}) {
        SCOPED_TRACE(chunk);
        auto data = std::make_unique<FlightData>();
        for (std::size_t at = 0; at < log.size(); at += chunk) {
            feedNmea(*data, std::string_view(log).substr(at, chunk));
            expectSane(*data);
        }
    }
}

// Valid sentences of every kind, cut, spliced and sprinkled with bytes that
// matter to the machine, plus plain noise: megabytes of it in random pieces.
std::size_t below(std::mt19937& random, std::size_t bound) { return random() % bound; }

// Builds at least `size` bytes. About one piece in ten is pure noise of 0 to 199 random bytes; the
// others are known sentences with up to three edits. Starting from valid text matters, because
// random bytes alone would hardly ever spell a sentence header and the deeper states would stay
// untested.
std::string robustnessStream(std::mt19937& random, std::size_t size) {
    std::vector<std::string> sentences;
    for (const SentenceCase& c : sentenceCases()) {
        sentences.push_back(c.input);
    }
    for (const char* name : {"bt451.log", "haicom-305N.log", "garmin-geko201.log"}) {
        std::istringstream lines(receiverLog(name));
        for (std::string line; std::getline(lines, line);) {
            // getline removes only the newline, so a carriage return already in the line stays and
            // is followed by another.
            sentences.push_back(line + "\r\n");
        }
    }
    // Pieces with a meaning for the parser: separators, sentence starts, direction and status
    // letters, and numbers at or beyond the range of a double. The NUL is built with a count,
    // since a string made from the literal "\0" would be empty.
    const std::string tokens[] = {
        ",",     "$",  "$GP", "$GPGGA,", "$GPRMB,A,",          "$GPRMC,", "$GPBOD,", "9e999", "-9e999",
        "1e308", "-0", ".",   "e",       "99999999999",        "S",       "E",       "W",     "L",
        "A",     "V",  "*",   "\r\n",    std::string(1, '\0'), "\xff"};
    std::string out;
    out.reserve(size + 256);
    // Whole pieces are added, so the stream may end somewhat past `size`.
    while (out.size() < size) {
        const std::size_t kind = below(random, 10);
        if (kind == 0) {
            for (std::size_t n = below(random, 200); n > 0; --n) {
                out += static_cast<char>(below(random, 256));
            }
            continue;
        }
        std::string s = sentences[below(random, sentences.size())];
        // An erase or a cut can empty the sentence. The loop must stop then, because below() would
        // take a remainder by zero.
        for (std::size_t edits = below(random, 4); edits > 0 && !s.empty(); --edits) {
            const std::size_t at = below(random, s.size());
            switch (below(random, 5)) {
                case 0:
                    s[at] = static_cast<char>(below(random, 256));
                    break;
                case 1:
                    // erase stops at the end of the string, so the count may reach past it.
                    s.erase(at, 1 + below(random, 8));
                    break;
                case 2:
                    s.insert(at, tokens[below(random, std::size(tokens))]);
                    break;
                case 3:
                    // A run of 1 to 120 equal digits pushes a field past its length limit or makes
                    // a very large number.
                    s.insert(at,
                             std::string(1 + below(random, 120), static_cast<char>('0' + below(random, 10))));
                    break;
                default:
                    // Drops the tail, line end included, so the next piece is joined straight onto
                    // an unfinished sentence.
                    s.resize(at);
                    break;
            }
        }
        out += s;
    }
    return out;
}

TEST(ParseNmeaRobustness, MegabytesOfMutatedSentencesStaySane) {
    // The seed is fixed, so a failure reported after some byte comes back at the same place when
    // the test is run again.
    std::mt19937 random(5150);
    const std::string stream = robustnessStream(random, 4u << 20);
    // One store takes the whole 4 MiB, so damage left by one sentence is still there when the next
    // arrives.
    auto data = std::make_unique<FlightData>();
    std::set<std::int32_t> statesSeen;
    int fixesWithSpeed = 0;
    double lastSpeed = 0.0;
    for (std::size_t at = 0; at < stream.size();) {
        // 1 to 1000 bytes, so each feedNmea makes a single parse call and the state is inspected
        // after every call. The last piece may reach past the end; substr shortens it.
        const std::size_t piece = 1 + below(random, 1000);
        feedNmea(*data, std::string_view(stream).substr(at, piece));
        at += piece;
        expectSane(*data);
        // Needed because a failed ASSERT in expectSane returns only from there; without this test
        // the loop would go on for megabytes.
        if (::testing::Test::HasFatalFailure()) {
            FAIL() << "after byte " << at;
        }
        statesSeen.insert(data->nav.nmeaState);
        // Counts changes of the published speed. Two fixes in a row with the same speed count
        // once, so the figure is a lower bound.
        if (data->nav.fixGroundSpeedKt != lastSpeed) {
            lastSpeed = data->nav.fixGroundSpeedKt;
            ++fixesWithSpeed;
        }
    }
    // The stream really drives the machine: pieces end in nearly every state,
    // and many fixes get as far as a speed.
    EXPECT_GE(statesSeen.size(), 40u);
    EXPECT_GE(fixesWithSpeed, 200);
}

// parseNmea skips the bytes between sentences in one scan; the byte-by-byte
// walk it replaces is the reference. The same bytes in the same pieces must
// leave the same store and the same read position after every call, over the
// receiver logs (comment lines included) and the fuzz seeds, in pieces from
// one byte to more than a call's budget and around the ring's size.
void walkOneCall(FlightData& data) {
    // The limit of 1000 has to equal what one parseNmea call takes, otherwise the read positions
    // of the two stores would part even with correct parsing.
    for (int i = 0; i < 1000; ++i) {
        std::uint8_t byte = 0;
        if (!takeGpsByte(data.link.gpsRing, byte)) {
            return;
        }
        feedNmeaByte(data, byte);
    }
}

// The raw bytes, unlike receiverLog: comment lines stay in, which gives the scan long stretches
// between sentences to skip.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file.good()) << path;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(ParseNmeaScan, SkippingBetweenSentencesLeavesWhatTheByteWalkLeaves) {
    std::vector<std::filesystem::path> inputs;
    for (const char* folder : {TALVORN_NAV_TEST_DATA, TALVORN_NMEA_CORPUS}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // The licence text lies in the same folder as the logs but is not parser input.
            if (entry.is_regular_file() && entry.path().filename() != "COPYING.gpsd") {
                inputs.push_back(entry.path());
            }
        }
    }
    // A directory is listed in no fixed order; sorting makes runs visit the files alike.
    std::sort(inputs.begin(), inputs.end());
    // Without this floor an empty folder would let the test pass without comparing anything.
    ASSERT_GE(inputs.size(), 12u);
    std::vector<std::size_t> pieces;
    // Every size from 1 to 30 moves the call boundaries through sentence headers and short fields
    // at all offsets.
    for (std::size_t piece = 1; piece <= 30; ++piece) {
        pieces.push_back(piece);
    }
    // Sizes on both sides of the 1000-byte budget and up to the ring's 4096. Above 1000 a backlog
    // builds up: pieces of 1499 leave 499 more unread bytes after each call. Both rings get
    // identical bytes, so the two stores must agree even when the ring has no room left.
    for (const std::size_t piece : {64u, 100u, 255u, 999u, 1000u, 1001u, 1499u, 2048u, 4000u, 4096u}) {
        pieces.push_back(piece);
    }
    for (const auto& path : inputs) {
        const std::string text = fileBytes(path);
        for (const std::size_t piece : pieces) {
            SCOPED_TRACE(path.filename().string() + " in pieces of " + std::to_string(piece));
            auto scanned = std::make_unique<FlightData>();
            auto walked = std::make_unique<FlightData>();
            // The snapshots are compared with EXPECT so that a difference is printed by field
            // name; the read positions are returned, and a mismatch there ends the loops through
            // `same`.
            const auto compare = [&] {
                EXPECT_EQ(navSnapshot(scanned->nav), navSnapshot(walked->nav));
                return scanned->link.gpsRing.readIndex.load() == walked->link.gpsRing.readIndex.load();
            };
            bool same = true;
            std::size_t call = 0;
            for (std::size_t at = 0; at < text.size() && same; at += piece, ++call) {
                const std::size_t end = std::min(text.size(), at + piece);
                for (std::size_t i = at; i < end; ++i) {
                    appendGpsByte(scanned->link.gpsRing, static_cast<std::uint8_t>(text[i]));
                    appendGpsByte(walked->link.gpsRing, static_cast<std::uint8_t>(text[i]));
                }
                parseNmea(*scanned);
                walkOneCall(*walked);
                // Every call for big pieces; small ones every 16th call, to keep the test quick.
                if (piece >= 64 || call % 16 == 0) {
                    // compare() has to come first: HasFailure reports what it has just recorded.
                    same = compare() && !HasFailure();
                }
            }
            // Five calls take up to 5000 bytes, more than the ring can hold, so any backlog is
            // emptied. They also check the end of the text, which the every-16th rule may have
            // passed over.
            for (int drain = 0; drain < 5 && same; ++drain) {
                parseNmea(*scanned);
                walkOneCall(*walked);
                same = compare() && !HasFailure();
            }
            // Ends the whole test at the first file and piece size that differ; the trace names
            // both.
            ASSERT_TRUE(same);
        }
    }
}

}  // namespace
}  // namespace talvorn
