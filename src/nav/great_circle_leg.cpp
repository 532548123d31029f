#include "nav/great_circle_leg.h"

#include <cmath>

namespace talvorn {

namespace {

constexpr double degreesToRadians = 0.017452006980802792;  // 1 / 57.3
constexpr double radiansToDegrees = 57.3;
constexpr double fullCircleRad = 6.284;
constexpr double nauticalMilesPerRadian = 3437.7387;
constexpr double statuteMilesPerNauticalMile = 1.1508;

// Rounding can carry the cosine of a very short arc just past 1, where the
// root below has no real value; the nearest valid cosine is the bound.
double clampCosine(double x) {
    if (x > 1.0) {
        return 1.0;
    }
    if (x < -1.0) {
        return -1.0;
    }
    return x;
}

// Arc cosine from the arc tangent, in this order of evaluation. At x = +-1
// the quotient is an infinity and the arc tangent gives exactly 0 or pi.
double arcCosine(double x) {
    const double root = std::sqrt(1.0 - x * x);
    return 2.0 * std::atan(1.0) + std::atan(-(x / root));
}

}  // namespace

void computeLeg(FlightData& data) {
    NavState& nav = data.nav;
    const double phi1 = nav.legFromLat * degreesToRadians;
    const double lambda1 = nav.legFromLon * degreesToRadians;
    const double phi2 = nav.legToLat * degreesToRadians;
    const double lambda2 = nav.legToLon * degreesToRadians;

    const double x =
        std::cos(lambda1 - lambda2) * (std::cos(phi2) * std::cos(phi1)) + std::sin(phi2) * std::sin(phi1);
    // Only a non-finite position gets here with no cosine at all; such a leg has no length.
    if (std::isnan(x)) {
        return;
    }
    const double d = arcCosine(clampCosine(x));
    nav.legDistanceSm = d * nauticalMilesPerRadian * statuteMilesPerNauticalMile;

    if (lambda2 == lambda1) {
        return;
    }
    const double q = (std::sin(phi2) - std::sin(phi1) * std::cos(d)) / (std::sin(d) * std::cos(phi1));
    // A leg that rounds to zero length along one latitude gives 0 / 0: it has no
    // direction, so the course stays.
    if (std::isnan(q)) {
        return;
    }
    const double t = arcCosine(clampCosine(q));
    const double courseRad = std::sin(lambda2 - lambda1) < 0.0 ? t : fullCircleRad - t;
    nav.legCourseDeg = courseRad * radiansToDegrees;
}

}  // namespace talvorn
