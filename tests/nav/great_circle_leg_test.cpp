#include "nav/great_circle_leg.h"

#include <gtest/gtest.h>

#include <cmath>

namespace talvorn {
namespace {

constexpr double untouchedCourse = 123.0;

struct LegCase {
    const char* name;
    double fromLat, fromLon, toLat, toLon;
    double distanceSm;  // expected, within tolerance
    double courseDeg;   // expected, within tolerance; untouchedCourse when it must stay
    double tolerance;
};

// Longitudes are west positive. Expected values follow from the short
// constants (1/57.3 and 57.3, 6.284) rather than from pi.
const LegCase legCases[] = {
    {"IdenticalPositionsStandStill", 45.51, -7.255, 45.51, -7.255, 0.0, untouchedCourse, 0.0},
    {"DueNorthKeepsCourse", 45.0, 7.0, 46.0, 7.0, 69.0427521, untouchedCourse, 1e-6},
    {"OneDegreeEast", 0.0, 0.0, 0.0, -1.0, 69.0427521, 90.0066295, 1e-6},
    {"OneDegreeWest", 0.0, 0.0, 0.0, 1.0, 69.0427521, 270.0665705, 1e-6},
    {"DueSouthKeepsCourse", 10.0, -20.0, 9.0, -20.0, 69.0427521, untouchedCourse, 1e-6},
    // cos of the central angle rounds to 1 + 2^-52: without the bound the root is NaN.
    {"NearlyEqualPositionsClampedToZeroDistance", 70.2639, -40.3906, 70.2639, -40.390599999, 0.0,
     untouchedCourse, 0.0},
    // q rounds to about 1.17 for this 6-centimetre leg: bounded to 1, t = 0 and the course 0.
    {"CourseQuotientPastOneClamped", -61.1086, 84.0702, -61.108599000000005, 84.070199999, 5.8951224e-05, 0.0,
     1e-10},
};

TEST(ComputeLeg, TableOfLegs) {
    for (const LegCase& c : legCases) {
        SCOPED_TRACE(c.name);
        FlightData data;
        data.nav.legCourseDeg = untouchedCourse;
        data.nav.legFromLat = c.fromLat;
        data.nav.legFromLon = c.fromLon;
        data.nav.legToLat = c.toLat;
        data.nav.legToLon = c.toLon;
        computeLeg(data);
        EXPECT_NEAR(data.nav.legDistanceSm, c.distanceSm, c.tolerance);
        if (c.courseDeg == untouchedCourse) {
            EXPECT_EQ(data.nav.legCourseDeg, untouchedCourse);
        } else {
            EXPECT_NEAR(data.nav.legCourseDeg, c.courseDeg, c.tolerance);
        }
        EXPECT_TRUE(std::isfinite(data.nav.legDistanceSm));
        EXPECT_TRUE(std::isfinite(data.nav.legCourseDeg));
    }
}

// The one-degree leg written out in the evaluation order, so the result is
// pinned to the last bit, not only to a tolerance.
TEST(ComputeLeg, OneDegreeEastInWrittenOrder) {
    FlightData data;
    data.nav.legToLon = -1.0;
    computeLeg(data);

    const double lambda2 = -1.0 * 0.017452006980802792;
    const double x =
        std::cos(0.0 - lambda2) * (std::cos(0.0) * std::cos(0.0)) + std::sin(0.0) * std::sin(0.0);
    const double d = 2.0 * std::atan(1.0) + std::atan(-(x / std::sqrt(1.0 - x * x)));
    EXPECT_EQ(data.nav.legDistanceSm, d * 3437.7387 * 1.1508);
    EXPECT_EQ(data.nav.legCourseDeg, 2.0 * std::atan(1.0) * 57.3);
}

TEST(ComputeLeg, WestwardCourseUsesShortFullCircle) {
    FlightData data;
    data.nav.legToLon = 1.0;
    computeLeg(data);
    EXPECT_EQ(data.nav.legCourseDeg, (6.284 - 2.0 * std::atan(1.0)) * 57.3);
}

// A course just west of north passes 360 with the short full circle.
TEST(ComputeLeg, JustWestOfNorthComesOutAbove360) {
    FlightData data;
    data.nav.legToLat = 1.0;
    data.nav.legToLon = 1e-9;
    computeLeg(data);
    EXPECT_GT(data.nav.legCourseDeg, 360.0);
    EXPECT_LT(data.nav.legCourseDeg, 360.0733);
}

TEST(ComputeLeg, NonFiniteInputLeavesBothResults) {
    FlightData data;
    data.nav.legDistanceSm = 5.0;
    data.nav.legCourseDeg = untouchedCourse;
    data.nav.legToLat = NAN;
    data.nav.legToLon = 1.0;
    computeLeg(data);
    EXPECT_EQ(data.nav.legDistanceSm, 5.0);
    EXPECT_EQ(data.nav.legCourseDeg, untouchedCourse);
}

}  // namespace
}  // namespace talvorn
