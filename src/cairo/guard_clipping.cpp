/*
 * Cuts geometry to the square reaching guardPx from zero on both axes. Polygons pass through one
 * clipSide call per side, each reading what the previous one wrote; lines instead narrow a
 * parameter interval and touch their ends only on success. The two predicates classify single
 * coordinates.
 */
#include "cairo/guard_clipping.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace talvorn {

namespace {

// Sutherland-Hodgman against one side of the guard square.
template <typename Inside, typename Cross>
void clipSide(const std::vector<DPoint>& in, std::vector<DPoint>& out, Inside inside, Cross cross) {
    out.clear();
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const DPoint& a = in[i];
        // The modulo joins the last vertex to the first, so the closing edge is clipped too.
        const DPoint& b = in[(i + 1) % n];
        const bool aIn = inside(a);
        const bool bIn = inside(b);
        if (aIn) {
            out.push_back(a);
        }
        // Exactly one end is inside here, so the ends differ along the tested axis and the
        // division in atX or atY cannot be by zero.
        if (aIn != bIn) {
            out.push_back(cross(a, b));
        }
    }
}

}  // namespace

bool outsideGuard(double value) { return value < -guardPx || value > guardPx; }

// The limit itself fails here but passes outsideGuard as inside; NaN and infinities fail.
bool wholeWithinGuard(double value) { return std::floor(value) == value && std::abs(value) < guardPx; }

void clipPolygon(const Point* points, std::int32_t count, std::vector<DPoint>& ring,
                 std::vector<DPoint>& next) {
    ring.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        ring.push_back({static_cast<double>(points[i].x), static_cast<double>(points[i].y)});
    }
    // From (16380, 0) to (16390, 10) with x 16384, the fraction is 0.4 and y becomes 4.
    const auto atX = [](const DPoint& a, const DPoint& b, double x) {
        return DPoint{x, a.y + (b.y - a.y) * ((x - a.x) / (b.x - a.x))};
    };
    const auto atY = [](const DPoint& a, const DPoint& b, double y) {
        return DPoint{a.x + (b.x - a.x) * ((y - a.y) / (b.y - a.y)), y};
    };
    clipSide(
        ring, next, [](const DPoint& p) { return p.x >= -guardPx; },
        [&](const DPoint& a, const DPoint& b) { return atX(a, b, -guardPx); });
    clipSide(
        next, ring, [](const DPoint& p) { return p.x <= guardPx; },
        [&](const DPoint& a, const DPoint& b) { return atX(a, b, guardPx); });
    clipSide(
        ring, next, [](const DPoint& p) { return p.y >= -guardPx; },
        [&](const DPoint& a, const DPoint& b) { return atY(a, b, -guardPx); });
    clipSide(
        next, ring, [](const DPoint& p) { return p.y <= guardPx; },
        [&](const DPoint& a, const DPoint& b) { return atY(a, b, guardPx); });
}

// Liang-Barsky against the guard square; false when nothing is left.
bool clipLine(DPoint& a, DPoint& b) {
    double t0 = 0.0;
    double t1 = 1.0;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // The point at parameter t is within side i when t * p[i] <= q[i]; a negative p enters there,
    // a positive one leaves.
    const std::array<double, 4> p{-dx, dx, -dy, dy};
    const std::array<double, 4> q{a.x + guardPx, guardPx - a.x, a.y + guardPx, guardPx - a.y};
    for (std::size_t i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) {
                return false;
            }
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) {
            return false;
        }
    }
    // Both ends are computed from the old a, which the next line overwrites.
    const DPoint start = a;
    a = {start.x + t0 * dx, start.y + t0 * dy};
    b = {start.x + t1 * dx, start.y + t1 * dy};
    return true;
}

}  // namespace talvorn
