/*
 * Checks the polygon point test and centre query against worked values and a slower
 * double-precision reference, then the growth rules of the two-dimensional bit array. Each random
 * polygon is held twice: as a vector, read by the reference and the distance helper, and as a
 * CArray copy for the function under test. Sample points close to an edge are dropped before the
 * two answers are compared, as rounding could tip them either way.
 */
#include "engine/services/polygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/services/bitarray2d.h"

namespace {

CArray<MathVec2> Polygon(const std::vector<MathVec2> &points) {
    CArray<MathVec2> out;
    for (const MathVec2 &p : points)
        ArrayAdd(out, p);
    return out;
}

// Reference: even-odd ray casting in double precision.
bool Reference(const MathVec2 &p, const std::vector<MathVec2> &poly) {
    bool inside = false;
    // j trails i by one and starts at the last vertex, so the closing edge is covered too.
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double xi = poly[i].x, yi = poly[i].y, xj = poly[j].x, yj = poly[j].y;
        // The first condition passes only edges whose ends lie on different sides of p.y, which
        // also keeps yj - yi from being zero in the division. For (50, 50) in the 100 square, the
        // edge at x = 100 toggles and the one at x = 0 does not: inside.
        if ((yi > p.y) != (yj > p.y) && p.x < (xj - xi) * (p.y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

double EdgeDistance(const MathVec2 &p, const std::vector<MathVec2> &poly) {
    double best = 1e30;
    for (size_t i = 0; i < poly.size(); ++i) {
        const MathVec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        const double dx = b.x - a.x, dy = b.y - a.y;
        // Neighbouring vertices must differ, or this divides by zero.
        double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
        // Clamping measures to the segment, not to the endless line through it.
        t = std::max(0.0, std::min(1.0, t));
        best = std::min(best, std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y));
    }
    return best;
}

TEST(Polygon, ContainsPointInEitherWinding) {
    const std::vector<MathVec2> square = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    const std::vector<MathVec2> reversed(square.rbegin(), square.rend());
    for (const auto &points : {square, reversed}) {
        const CArray<MathVec2> poly = Polygon(points);
        EXPECT_TRUE(PolygonContainsPoint({50, 50}, poly));
        EXPECT_FALSE(PolygonContainsPoint({150, 50}, poly));
        EXPECT_FALSE(PolygonContainsPoint({50, -10}, poly));
    }
    // An edge through the point adds nothing: on the west edge of the
    // counter-clockwise square only the east edge counts (inside), on the
    // east edge the west one does not (outside).
    EXPECT_TRUE(PolygonContainsPoint({0, 50}, Polygon(square)));
    EXPECT_FALSE(PolygonContainsPoint({100, 50}, Polygon(square)));
}

TEST(Polygon, RandomStarPolygonsAgreeWithReferenceAwayFromEdges) {
    std::mt19937 rng(152);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int n = 0; n < 200; ++n) {
        // A star-shaped polygon about (500, 500), 3 to 12 vertices.
        const int count = 3 + (int)(unit(rng) * 10);
        std::vector<MathVec2> points;
        for (int i = 0; i < count; ++i) {
            // Jitter stays within 0.8 of a step, so the angles keep rising: with 4 vertices, the
            // first lies in 0 to 72 degrees and the second starts at 90.
            const float angle = (float)(2 * M_PI * (i + 0.8 * unit(rng)) / count);
            const float radius = 50 + 400 * unit(rng);
            points.push_back({500 + radius * std::cos(angle), 500 + radius * std::sin(angle)});
        }
        if (unit(rng) < 0.5f)
            points.assign(points.rbegin(), points.rend());
        const CArray<MathVec2> poly = Polygon(points);
        for (int k = 0; k < 100; ++k) {
            const MathVec2 p = {1000 * unit(rng), 1000 * unit(rng)};
            if (EdgeDistance(p, points) < 2.0)
                continue;
            EXPECT_EQ(PolygonContainsPoint(p, poly), Reference(p, points));
        }
    }
}

TEST(Polygon, CentreAndRadius) {
    MathVec2 centre;
    float radiusSquared;
    PolygonGetCentre(Polygon({{0, 0}, {4, 0}, {4, 2}, {0, 2}}), &centre, &radiusSquared);
    EXPECT_EQ(centre.x, 2);
    EXPECT_EQ(centre.y, 1);
    // Each corner is 2 across and 1 up or down from the centre: 4 + 1 = 5.
    EXPECT_EQ(radiusSquared, 5);
    PolygonGetCentre(Polygon({{3, -1}}), &centre, &radiusSquared);
    EXPECT_EQ(centre.x, 3);
    EXPECT_EQ(radiusSquared, 0);
}

TEST(BitArray2d, RowsGrowZeroedAndNeverShrink) {
    BitArray2d array;
    BitArray2dSetWidth(&array, 2); // row 0: 3 words
    array[1] = 0xF0;
    BitArray2dAddRows(&array, 2); // rows 1 and 2, 3 words each
    for (u32 r = 1; r <= 2; ++r) {
        CArray<u32> *row = BitArray2dGetRow(&array, r);
        ASSERT_EQ(row->Count(), 3u);
        for (u32 w : *row)
            EXPECT_EQ(w, 0u);
    }
    // Marks the last word of the last row, to show that widening keeps the contents.
    BitArray2dGetRow(&array, 2)->At(2) = 7;
    BitArray2dSetWidth(&array, 0); // never shrinks
    BitArray2dSetWidth(&array, 4);
    u32 rows = 0;
    BitArray2d *cursor = nullptr;
    while (CArray<u32> *row = BitArray2dNextRow(&array, &cursor)) {
        EXPECT_EQ(row->Count(), 5u);
        EXPECT_EQ(row->At(4), 0u);
        ++rows;
    }
    EXPECT_EQ(rows, 3u);
    EXPECT_EQ(array[1], 0xF0u);
    EXPECT_EQ(BitArray2dGetRow(&array, 2)->At(2), 7u);
    // The argument is the highest row index wanted, not a number to add, so row 3 still does not
    // exist below.
    BitArray2dAddRows(&array, 1); // rows exist already: nothing added
    EXPECT_DEATH(BitArray2dGetRow(&array, 3), "array");
}

} // namespace
