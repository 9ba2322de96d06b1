/*
 * Checks the math helpers against results worked out by hand, mostly by walking a table of cases
 * and naming the failing row through a trace. The subjects run from float to integer conversion
 * and bit operations through approximate roots and small vectors to segments, circles, planes and
 * a damped spring. Two kinds of limits matter throughout: arguments outside a conversion's range
 * end the process with code 1, while degenerate geometry, such as a zero vector or a segment
 * without length, has a defined result. The tests share no mutable state, so they can run in any
 * order.
 */
#include "base/rtl/mathutil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(MathConvertTest, SignedRoundFloorCeil) {
    struct Case {
        float val;
        i32 round, floor, ceil;
    } const cases[] = {
        {2.5f, 2, 2, 3},     {3.5f, 4, 3, 4},       {-2.5f, -2, -3, -2},   {-0.5f, 0, -1, 0},
        {0.5f, 0, 0, 1},     {-1.5f, -2, -2, -1},   {0.49999997f, 0, 0, 1}, {1.0f, 1, 1, 1},
        {0.0f, 0, 0, 0},     {1234.75f, 1235, 1234, 1235}, {-1234.25f, -1234, -1235, -1234},
        {0x1FFFFF, 0x1FFFFF, 0x1FFFFF, 0x1FFFFF}, {-0x1FFFFF, -0x1FFFFF, -0x1FFFFF, -0x1FFFFF},
        {2097150.5f, 2097150, 2097150, 2097151},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.val);
        EXPECT_EQ(MathRoundToInt(c.val), c.round);
        EXPECT_EQ(MathFloorToInt(c.val), c.floor);
        EXPECT_EQ(MathCeilToInt(c.val), c.ceil);
        // The float forms must agree with the integer ones. Comparing with == lets -0.0 pass for
        // 0, which matters for inputs such as -0.5.
        EXPECT_EQ(MathRound(c.val), (float)c.round);
        EXPECT_EQ(MathFloor(c.val), (float)c.floor);
        EXPECT_EQ(MathCeil(c.val), (float)c.ceil);
    }
}

// Rounding and ceiling accept inputs down to -0.5, since these still give 0; -0.5 itself is a tie
// that goes to the even 0.
TEST(MathConvertTest, UnsignedRoundFloorCeil) {
    struct Case {
        float val;
        u32 round, ceil;
    } const cases[] = {
        {-0.5f, 0, 0}, {-0.25f, 0, 0}, {0.5f, 0, 1}, {1.5f, 2, 2}, {2.5f, 2, 3},
        {7.0f, 7, 7},  {1000.25f, 1000, 1001}, {0x3FFFFF, 0x3FFFFF, 0x3FFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.val);
        EXPECT_EQ(MathRoundToUnsigned(c.val), c.round);
        EXPECT_EQ(MathCeilToUnsigned(c.val), c.ceil);
    }
    // Floor has its own table because its range starts at 0: the floor of -0.25 would be -1, which
    // an unsigned result cannot hold.
    struct FloorCase {
        float val;
        u32 floor;
    } const floors[] = {{0.0f, 0}, {0.5f, 0}, {0.75f, 0}, {1.5f, 1}, {2.5f, 2}, {4194302.5f, 4194302}, {0x3FFFFF, 0x3FFFFF}};
    for (const FloorCase &c : floors) {
        SCOPED_TRACE(c.val);
        EXPECT_EQ(MathFloorToUnsigned(c.val), c.floor);
    }
}

TEST(MathConvertDeathTest, OutOfRangeValuesFail) {
    // 0x200000 is one above the largest accepted value, 0x1FFFFF; the unsigned limit is one bit
    // wider, 0x3FFFFF.
    EXPECT_EXIT(MathRoundToInt(0x200000), testing::ExitedWithCode(1), "val <= 0x001FFFFF");
    EXPECT_EXIT(MathFloorToInt(-0x200000), testing::ExitedWithCode(1), "val >= -0x001FFFFF");
    // NaN makes every ordered comparison false, so it fails at the lower bound, the check that is
    // reported here.
    EXPECT_EXIT(MathCeilToInt(NAN), testing::ExitedWithCode(1), "val >= -0x001FFFFF");
    EXPECT_EXIT(MathRoundToUnsigned(-0.75f), testing::ExitedWithCode(1), "val >= -0\\.5f");
    EXPECT_EXIT(MathCeilToUnsigned(0x400000), testing::ExitedWithCode(1), "val <= 0x003FFFFF");
    EXPECT_EXIT(MathFloorToUnsigned(-0.25f), testing::ExitedWithCode(1), "val >= 0");
}

TEST(MathBitTest, BitPositionsAndValues) {
    // For example 0x28 is binary 101000: highest bit 5, lowest bit 3, lowest bit value 8, two bits
    // set.
    struct Case {
        u32 value, high, low, lowValue, count;
    } const cases[] = {
        {1, 0, 0, 1, 1},
        {2, 1, 1, 2, 1},
        {0x28, 5, 3, 8, 2},
        {0x80000000, 31, 31, 0x80000000, 1},
        {0xFFFFFFFF, 31, 0, 1, 32},
        {0x7FFFFFFF, 30, 0, 1, 31},
        {0xC0000000, 31, 30, 0x40000000, 2},
        {0x12345678, 28, 3, 8, 13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(MathHighBitPos(c.value), c.high);
        EXPECT_EQ(MathLowBitPos(c.value), c.low);
        EXPECT_EQ(MathLowBitValue(c.value), c.lowValue);
        EXPECT_EQ(MathBitCount(c.value), c.count);
    }
    // Zero has no highest bit and yields 0, the same answer as for 1, so a caller that must tell
    // them apart has to test for zero first.
    EXPECT_EQ(MathHighBitPos(0), 0u);
    EXPECT_EQ(MathLowBitValue(0), 0u);
    EXPECT_EQ(MathBitCount(0), 0u);

    // The group-sum formula against a plain count over a spread of words.
    u32 x = 0x9E3779B9;
    for (int i = 0; i < 100000; ++i) {
        // The unsigned arithmetic wraps modulo 2^32, which gives the same scattered sequence on
        // each run, so a failing word can be reproduced.
        x = x * 1664525 + 1013904223;
        ASSERT_EQ(MathBitCount(x), (u32)__builtin_popcount(x)) << std::hex << x;
    }
}

TEST(MathBitTest, MaskOfLowBits) {
    EXPECT_EQ(MathBitMaskCreate(0), 0u);
    EXPECT_EQ(MathBitMaskCreate(1), 1u);
    EXPECT_EQ(MathBitMaskCreate(5), 0x1Fu);
    EXPECT_EQ(MathBitMaskCreate(31), 0x7FFFFFFFu);
    // The full width is an edge case of its own: shifting a 32-bit 1 left by 32 is undefined in
    // C++, so a bare (1 << count) - 1 would not do.
    EXPECT_EQ(MathBitMaskCreate(32), 0xFFFFFFFFu);
    EXPECT_EXIT(MathBitMaskCreate(33), testing::ExitedWithCode(1), "count <= 8 \\* sizeof\\(unsigned\\)");
}

// The fast functions work in place through a pointer. This wrapper and the two after it change
// their own copy of the argument and return it, so the calls can stand inside expressions.
float Recip(float x) {
    MathFastRecip(&x);
    return x;
}
float Sqrt(float x) {
    MathFastSqrt(&x);
    return x;
}
float RecipSqrt(float x) {
    MathFastRecipSqrt(&x);
    return x;
}

TEST(MathFastTest, KnownValues) {
    // These pin the approximation, not the true value: the reciprocal of 1 comes out about 0.2%
    // low and the root of 4 about 0.4% high.
    EXPECT_NEAR(Recip(1.0f), 0.99805f, 0.000005f);
    EXPECT_NEAR(Recip(3.0f), 0.33290f, 0.000005f);
    EXPECT_NEAR(Sqrt(4.0f), 2.0078f, 0.00005f);
    EXPECT_NEAR(RecipSqrt(4.0f), 0.49806f, 0.000005f);
    // Exact table results (an even exponent, the sign carried through).
    EXPECT_FLOAT_EQ(Recip(-2.0f), -0.4990253746509552f);
    // This is four times the magnitude of the result for -2, as the inputs differ only in sign and
    // power of two. RecipSqrt of 0.25 and of 4 are related by the same factor.
    EXPECT_FLOAT_EQ(Recip(0.5f), 1.9961014986038208f);
    EXPECT_FLOAT_EQ(Sqrt(2.0f), 1.419727087020874f);
    EXPECT_FLOAT_EQ(RecipSqrt(2.0f), 0.7043607234954834f);
    EXPECT_FLOAT_EQ(Sqrt(9.0f), 3.0103986263275146f);
    EXPECT_FLOAT_EQ(RecipSqrt(0.25f), 1.9922330379486084f);
}

TEST(MathFastTest, ApproximationsStayCloseOverManyOctaves) {
    // Growing by 1.37% a step takes about 51 samples per octave, across some 43 octaves, so the
    // whole mantissa range is visited at many exponents.
    for (float x = 1.0e-6f; x < 1.0e7f; x *= 1.0137f) {
        SCOPED_TRACE(x);
        // Multiplying by x turns the error into a relative one, so a single tolerance serves tiny
        // and huge inputs alike.
        ASSERT_NEAR(Recip(x) * x, 1.0f, 0.004f);
        ASSERT_NEAR(Recip(-x) * -x, 1.0f, 0.004f);
        float root = std::sqrt(x);
        ASSERT_NEAR(Sqrt(x) / root, 1.0f, 0.008f);
        ASSERT_NEAR(RecipSqrt(x) * root, 1.0f, 0.008f);
    }
}

TEST(MathVecTest, Normalize) {
    MathVec3 v;
    MathNormalize(&v, MathVec3{3, 0, -4});
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, -0.8f);

    MathVec2 w;
    MathNormalize(&w, MathVec2{0, -5});
    EXPECT_FLOAT_EQ(w.x, 0.0f);
    EXPECT_FLOAT_EQ(w.y, -1.0f);

    MathVec3 in = {1, 1, 1};
    MathNormalizeInPlace(&in);
    EXPECT_FLOAT_EQ(in.x, 1 / std::sqrt(3.0f));
    EXPECT_FLOAT_EQ(in.z, 1 / std::sqrt(3.0f));
    MathVec2 in2 = {-2, 0};
    MathNormalizeInPlace(&in2);
    EXPECT_FLOAT_EQ(in2.x, -1.0f);

    // Zero vectors, including negative zeros and squares that underflow, give
    // zeros rather than infinities or NaNs.
    const MathVec3 zeros[] = {{0, 0, 0}, {-0.0f, 0, -0.0f}, {1e-30f, 0, 0}};
    for (const MathVec3 &z : zeros) {
        // Preset to 7 so that an output left unwritten would be noticed.
        v = {7, 7, 7};
        MathNormalize(&v, z);
        EXPECT_EQ(v.x, 0.0f);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_EQ(v.z, 0.0f);
    }
    w = {7, 7};
    MathNormalize(&w, MathVec2{-0.0f, 0});
    EXPECT_EQ(w.x, 0.0f);
    EXPECT_EQ(w.y, 0.0f);
}

TEST(MathVecTest, FastNormalizeAndComponentHelpers) {
    // The fast unit vector is the input times the table's 1 / sqrt of its
    // squared length, exactly; in place works too.
    MathVec3 v = {3, 0, -4};
    MathVec3Normalize(&v, v);
    // The squared length is 9 + 16 = 25. Exact comparison works below because the expected values
    // are formed by the same multiplication.
    const float scale = RecipSqrt(25.0f);
    EXPECT_EQ(v.x, 3 * scale);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, -4 * scale);
    // Squaring roughly doubles the relative error of the scale, hence the wider tolerance.
    EXPECT_NEAR(MathVec3LengthSq(v), 1.0f, 0.01f);

    EXPECT_EQ(MathVec3LengthSq({1, -2, 3}), 14.0f);
    MathVec3 d;
    MathVec3Sub(&d, {1, 2, 3}, {0.5f, -2, 4});
    EXPECT_EQ(d.x, 0.5f);
    EXPECT_EQ(d.y, 4.0f);
    EXPECT_EQ(d.z, -1.0f);

    EXPECT_EQ(MathMin(2.0f, -3.0f), -3.0f);
    EXPECT_EQ(MathMax(2.0f, -3.0f), 2.0f);
    EXPECT_EQ(MathMin(-1.0f, 5.0f), -1.0f);
    EXPECT_EQ(MathMax(-1.0f, 5.0f), 5.0f);
}

// The curve through three points runs from the middle one (t = 0) to the
// last (t = 1), leaving the middle one along half the chord of its
// neighbours; over evenly spaced points on a line it moves evenly.
TEST(MathVecTest, CurvePoint) {
    // The points are neither evenly spaced nor on one line, so a wrong weight shows up in the
    // coordinates.
    const MathVec3 p0 = {0, 0, 0}, p1 = {10, 0, 0}, p2 = {20, 10, -4};
    struct Case {
        float t;
        MathVec3 expected;
    } cases[] = {
        {0, p1},
        {1, p2},
        // a = 0.15625: weights -0.09375, 0.6875, 0.40625.
        {0.5f, {15, 4.0625f, -1.625f}},
    };
    for (const Case &c : cases) {
        MathVec3 out;
        MathVec3CurvePoint(c.t, p0, p1, p2, &out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-5f) << c.t;
        EXPECT_NEAR(out.y, c.expected.y, 1e-5f) << c.t;
        EXPECT_NEAR(out.z, c.expected.z, 1e-5f) << c.t;
    }
    MathVec3 near;
    const float e = 1e-3f;
    MathVec3CurvePoint(e, p0, p1, p2, &near);
    // A forward difference over a small step stands in for the derivative: the expected slope is
    // 20 / 2 = 10 in x and 10 / 2 = 5 in y. The tolerance absorbs curvature and float rounding.
    EXPECT_NEAR((near.x - p1.x) / e, (p2.x - p0.x) / 2, 0.05f) << "the tangent at the start";
    EXPECT_NEAR((near.y - p1.y) / e, (p2.y - p0.y) / 2, 0.05f);
    // On evenly spaced collinear points the result must be the middle point plus t times the
    // spacing, (1, 2, 3) + t * (1, 2, 3).
    for (float t : {0.1f, 0.3f, 0.7f, 0.9f}) {
        MathVec3 out = {9, 9, 9};
        MathVec3CurvePoint(t, {0, 0, 0}, {1, 2, 3}, {2, 4, 6}, &out);
        EXPECT_NEAR(out.x, 1 + t, 1e-6f);
        EXPECT_NEAR(out.y, 2 + 2 * t, 1e-6f);
        EXPECT_NEAR(out.z, 3 + 3 * t, 1e-6f);
    }
    MathVec3 inPlace = p0;
    MathVec3CurvePoint(1, inPlace, p1, p2, &inPlace);
    EXPECT_EQ(inPlace.x, p2.x) << "out may be one of the points";
}

TEST(MathVecTest, SmallRecords) {
    // Takes a corner and a size but stores two corners: x1 = 1 + 3 and y1 = 2 + 4.
    MathRect r = MathRectFromPosSize(1, 2, 3, 4);
    EXPECT_EQ(r.x0, 1.0f);
    EXPECT_EQ(r.y0, 2.0f);
    EXPECT_EQ(r.x1, 4.0f);
    EXPECT_EQ(r.y1, 6.0f);

    MathVec4 s = MathVec4Add({1, 2, 3, 4}, {10, 20, 30, 40});
    EXPECT_EQ(s.x, 11.0f);
    EXPECT_EQ(s.y, 22.0f);
    EXPECT_EQ(s.z, 33.0f);
    EXPECT_EQ(s.w, 44.0f);

    // A quarter of the way: 2 + 0.25 * 4 = 3 and 10 + 0.25 * (-20) = 5.
    MathVec2 l = MathVec2Lerp({2, 10}, {6, -10}, 0.25f);
    EXPECT_EQ(l.x, 3.0f);
    EXPECT_EQ(l.y, 5.0f);
}

// The point is projected onto the line and the parameter is held to the segment, so points before
// a or beyond b yield that end.
TEST(MathGeometryTest, SegmentClosestPoint) {
    const MathVec3 a = {0, 0, 0}, b = {10, 0, 0};
    struct Case {
        MathVec3 p, expect;
    } const cases[] = {
        {{-5, 3, 0}, {0, 0, 0}},  // before a
        {{15, -1, 2}, {10, 0, 0}}, // beyond b
        {{4, 3, -7}, {4, 0, 0}},  // inside
        {{10, 5, 0}, {10, 0, 0}}, // exactly over b
    };
    for (const Case &c : cases) {
        MathVec3 out;
        MathSegmentClosestPoint(&out, a, b, c.p);
        EXPECT_FLOAT_EQ(out.x, c.expect.x);
        EXPECT_FLOAT_EQ(out.y, c.expect.y);
        EXPECT_FLOAT_EQ(out.z, c.expect.z);
    }
    MathVec3 out;
    // With both ends equal the squared length is 0 and there is nothing to divide by; the result
    // is the shared end.
    MathSegmentClosestPoint(&out, {1, 2, 3}, {1, 2, 3}, {5, 5, 5});
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.z, 3.0f);
}

TEST(MathGeometryTest, SegmentDistanceSquared) {
    const MathVec2 a = {0, 0}, b = {4, 0};
    struct Case {
        MathVec2 p;
        // t is the clamped position along the segment. For (-3, 4) it is 0 and the distance is
        // measured to a: 9 + 16 = 25.
        float distSq, t;
    } const cases[] = {
        {{2, 3}, 9, 0.5f},
        {{-3, 4}, 25, 0},
        {{7, -4}, 25, 1},
        {{1, 0}, 0, 0.25f},
    };
    for (const Case &c : cases) {
        float t = -1;
        EXPECT_FLOAT_EQ(MathSegmentDistSq(c.p, a, b, &t), c.distSq);
        EXPECT_FLOAT_EQ(t, c.t);
        // The output for t is optional; leaving it out must not change the distance.
        EXPECT_FLOAT_EQ(MathSegmentDistSq(c.p, a, b), c.distSq);
    }
    // A segment whose ends coincide is its start point.
    float t = -1;
    EXPECT_FLOAT_EQ(MathSegmentDistSq({4, 5}, {1, 1}, {1, 1}, &t), 25.0f);
    EXPECT_EQ(t, 0.0f);
}

TEST(MathGeometryTest, LineAndSegmentIntersection) {
    float s = -1, t = -1;
    // p0 + s d0 = (1, 0) + s (2, 2); p1 + t d1 = (0, 2) + t (4, -2): meet at (2, 1).
    ASSERT_TRUE(MathLineIntersect({1, 0}, {2, 2}, {0, 2}, {4, -2}, &s, &t));
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    // Lines meet outside the segments' spans.
    ASSERT_TRUE(MathLineIntersect({0, 0}, {1, 0}, {5, -1}, {0, 0.5f}, &s, &t));
    EXPECT_FLOAT_EQ(s, 5.0f);
    EXPECT_FLOAT_EQ(t, 2.0f);
    // Parallel: false, outputs untouched.
    s = t = 42;
    // The second direction is -2 times the first, so opposite directions count as parallel too.
    EXPECT_FALSE(MathLineIntersect({0, 0}, {1, 1}, {0, 1}, {-2, -2}, &s, &t));
    EXPECT_EQ(s, 42.0f);
    EXPECT_EQ(t, 42.0f);

    struct Case {
        // d0 and d1 are offsets, not end points: a segment runs from p to p + d.
        MathVec2 p0, d0, p1, d1;
        bool meet;
    } const cases[] = {
        {{1, 0}, {2, 2}, {0, 2}, {4, -2}, true},    // crossing
        {{0, 2}, {4, -2}, {1, 0}, {2, 2}, true},    // the same, other sign of the cross product
        {{0, 0}, {2, 0}, {2, -1}, {0, 2}, true},    // touching at the end of the first
        {{0, 0}, {1, 0}, {5, -1}, {0, 2}, false},   // the lines meet at s = 5
        {{5, -1}, {0, 2}, {0, 0}, {1, 0}, false},   // the same, swapped
        {{0, 0}, {4, 0}, {2, 1}, {0, 0.5f}, false}, // the second stops short
        {{0, 0}, {1, 1}, {0, 1}, {1, 1}, false},    // parallel
    };
    // Both parameters must lie in 0 to 1, ends included: touching at s = 1 counts. In the row with
    // the short second segment s is 0.5 but t is -2, so there is no meeting. Swapping the segments
    // of the first row changes the cross product from -12 to 12 and must not change the answer.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.p0.x << "," << c.p0.y << " / " << c.p1.x << "," << c.p1.y);
        EXPECT_EQ(MathSegmentIntersect(c.p0, c.d0, c.p1, c.d1), c.meet);
    }
}

TEST(MathGeometryTest, RayCircle) {
    // Centre (10, 0) and radius 2, so along the x axis the circle spans 8 to 12.
    const MathCircle circle = {10, 0, 2};
    struct Case {
        MathVec2 origin, dir;
        bool touches, lineMeets;
        // Parameters are in units of dir, not distance: from the origin with dir (10, 0) the
        // crossings at 8 and 12 are 0.8 and 1.2.
        float t0, t1;
    } const cases[] = {
        {{0, 0}, {10, 0}, true, true, 0.8f, 1.2f},       // enters within the segment
        {{11, 0}, {10, 0}, true, true, -0.3f, 0.1f},     // starts inside, leaves
        {{9.5f, 0}, {1, 0}, true, true, -1.5f, 2.5f},    // lies wholly inside
        {{0, 0}, {4, 0}, false, true, 2.0f, 3.0f},       // stops short of the circle
        {{20, 0}, {5, 0}, false, true, -2.4f, -1.6f},    // circle behind the start
        {{0, 5}, {20, 0}, false, false, 0, 0},           // misses
        {{10, -2}, {0, 4}, true, true, 0.0f, 1.0f},      // a diameter, end to end
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.origin.x << "," << c.origin.y);
        float t0 = 99, t1 = 99;
        // A touch means that the span t0 to t1 overlaps 0 to 1. A segment wholly inside, with -1.5
        // and 2.5, therefore touches although neither crossing lies on it.
        EXPECT_EQ(MathRayCircleIntersect(circle, c.origin, c.dir, &t0, &t1), c.touches);
        float r0 = 99, r1 = 99;
        // MathRayCircle judges the unbounded line, so it may succeed where the segment test fails;
        // the parameters of both must still be identical.
        EXPECT_EQ(MathRayCircle(circle, c.origin, c.dir, &r0, &r1), c.lineMeets);
        if (c.lineMeets) {
            EXPECT_NEAR(t0, c.t0, 1e-5f);
            EXPECT_NEAR(t1, c.t1, 1e-5f);
            EXPECT_EQ(r0, t0);
            EXPECT_EQ(r1, t1);
        }
    }
    float t0, t1;
    // The start is the circle's centre, yet without a direction there are no crossings to compute
    // and the answer is false.
    EXPECT_FALSE(MathRayCircleIntersect(circle, {10, 0}, {0, 0}, &t0, &t1)) << "no direction";
}

TEST(MathGeometryTest, PlaneFromPoints) {
    MathPlane plane;
    // The normal follows the cross product of the edges from the first point, (1, 0, 0) x (0, 1,
    // 0) = (0, 0, 1). As a point satisfies ax + by + cz + d = 0, d is -5 at height 5.
    MathPlaneFromPoints(&plane, {0, 0, 5}, {1, 0, 5}, {0, 1, 5});
    EXPECT_FLOAT_EQ(plane.a, 0.0f);
    EXPECT_FLOAT_EQ(plane.b, 0.0f);
    EXPECT_FLOAT_EQ(plane.c, 1.0f);
    EXPECT_FLOAT_EQ(plane.d, -5.0f);

    // A tilted plane: unit normal, every point on it.
    const MathVec3 p[3] = {{1, 2, 3}, {4, -1, 0}, {-2, 5, 1}};
    MathPlaneFromPoints(&plane, p[0], p[1], p[2]);
    EXPECT_NEAR(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c, 1.0f, 1e-6f);
    for (const MathVec3 &q : p)
        EXPECT_NEAR(plane.a * q.x + plane.b * q.y + plane.c * q.z + plane.d, 0.0f, 1e-5f);
    // Reversing the winding turns the normal around.
    MathPlane reversed;
    MathPlaneFromPoints(&reversed, p[2], p[1], p[0]);
    EXPECT_NEAR(reversed.a, -plane.a, 1e-6f);
    EXPECT_NEAR(reversed.b, -plane.b, 1e-6f);
    EXPECT_NEAR(reversed.c, -plane.c, 1e-6f);
    // d changes sign along with the normal, because both equations describe the same plane.
    EXPECT_NEAR(reversed.d, -plane.d, 1e-5f);
}

TEST(MathSmoothDampTest, AtRestStaysAndMovingConverges) {
    // The fields are smoothing time, value, target and velocity. With value equal to target and no
    // velocity a step must change nothing, not even by rounding.
    MathSpring3 rest = {0.5f, {1, -2, 3}, {1, -2, 3}, {0, 0, 0}};
    MathSmoothDamp3(&rest, 0.016f);
    EXPECT_EQ(rest.value.x, 1.0f);
    EXPECT_EQ(rest.value.y, -2.0f);
    EXPECT_EQ(rest.value.z, 3.0f);
    EXPECT_EQ(rest.velocity.x, 0.0f);
    EXPECT_EQ(rest.velocity.y, 0.0f);
    EXPECT_EQ(rest.velocity.z, 0.0f);

    // One step: omega 2, x 0.2, k = 1 / (1 + 0.2 + 0.02 + 0.00133).
    MathSpring3 spring = {1.0f, {10, -4, 0}, {0, 0, 0}, {0, 1, 0}};
    MathSmoothDamp3(&spring, 0.1f);
    // k is about 0.818777. The offset from the target is 10 and the step term (0 + 2 * 10) * 0.1 =
    // 2, so the value is (10 + 2) * k and the velocity (0 - 2 * 2) * k.
    EXPECT_NEAR(spring.value.x, 9.825327f, 1e-5f);
    EXPECT_NEAR(spring.velocity.x, -3.275109f, 1e-5f);
    // With offset -4 and starting velocity 1 the step term is (1 - 8) * 0.1 = -0.7, which gives
    // the value -4.7 * k and the velocity (1 + 1.4) * k.
    EXPECT_NEAR(spring.value.y, -3.848253f, 1e-5f);
    EXPECT_NEAR(spring.velocity.y, 1.965065f, 1e-5f);

    // Critically damped: from rest it closes in without overshooting.
    MathSpring3 chase = {0.3f, {0, 0, 0}, {5, -5, 1}, {0, 0, 0}};
    float last = 0;
    // 300 steps of 0.016 cover 4.8, sixteen times the smoothing time of 0.3, which is long enough
    // to settle within the tolerance.
    for (int i = 0; i < 300; ++i) {
        MathSmoothDamp3(&chase, 0.016f);
        ASSERT_GE(chase.value.x, last);
        ASSERT_LE(chase.value.x, 5.0f);
        last = chase.value.x;
    }
    EXPECT_NEAR(chase.value.x, 5.0f, 1e-3f);
    EXPECT_NEAR(chase.value.y, -5.0f, 1e-3f);
    EXPECT_NEAR(chase.value.z, 1.0f, 1e-3f);
}

TEST(MathVec2Test, AddNormalizeAndPointSegmentDistance) {
    const MathVec2 sum = MathVec2Add({1, 2}, {3, -5});
    EXPECT_EQ(sum.x, 4.0f);
    EXPECT_EQ(sum.y, -3.0f);
    MathVec2 v = {3, 4};
    // Returns the length from before the scaling and normalizes in place; a zero vector reports 0
    // and keeps its zeros.
    EXPECT_EQ(MathVec2Normalize(&v), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    MathVec2 zero = {0, 0};
    EXPECT_EQ(MathVec2Normalize(&zero), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
    struct Row {
        MathVec2 p;
        float distSq, t;
    } rows[] = {{{5, 3}, 9, 0.5f}, {{-2, 0}, 4, 0}, {{13, -1}, 10, 1}};
    for (const Row &row : rows) {
        float t = -1;
        EXPECT_FLOAT_EQ(MathPointSegmentDistSq(row.p, {0, 0}, {10, 0}, &t), row.distSq);
        EXPECT_FLOAT_EQ(t, row.t);
    }
}

} // namespace
