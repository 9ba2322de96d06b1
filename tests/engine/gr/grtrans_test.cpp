/*
 * Checks a set of process-wide matrix stacks: how slots and levels move, how factors compose, and
 * how points, rays and planes pass through the tops. Each test builds matrices on numbered stacks,
 * then reads the current top through a pointer into the stack and compares it with hand-computed
 * points, exact bits or an identity product. Stack 0 is the projection, which also carries an
 * inverse that must follow its top; stack 1 is the view. The fixture only restarts the current
 * level of each stack, so a test has to pop whatever it pushes. Fatal preconditions come last, as
 * death tests.
 */
#include "engine/gr/grtrans.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float PI = 3.14159265f;

// Treats the 3x4 matrix as affine, with column vectors and the translation in the fourth column.
// There is no divide, so the result is only meaningful where the missing fourth row is 0, 0, 0, 1.
MathVec3 Apply(const GrMatrix &m, const MathVec3 &p) {
    return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
            m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
            m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

void ExpectNear(const MathVec3 &a, const MathVec3 &b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// The fourth column never meets r == c, so it is expected to be zero, which covers the
// translation. The flags are not compared: a product that is numerically the identity passes
// whatever flags it carries.
void ExpectIdentity(const GrMatrix &m, float tolerance) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, tolerance) << "[" << r << "][" << c << "]";
}

// Bitwise, flags included. 0.0 and -0.0 count as different, and a change in the last bit of any
// element fails, so this suits copies and golden values but not recomputed results.
bool SameMatrix(const GrMatrix &a, const GrMatrix &b) {
    return memcmp(&a, &b, sizeof(a)) == 0;
}

// The stacks are process-wide: every test starts and ends at level 0 with
// identity tops.
class GrTransform : public testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // An identity keeps the current level and pops nothing. A test that left a push behind would
    // hand its level to the next test in the same process, so pushes and pops must balance within
    // each test.
    static void Reset() {
        for (u32 t = 0; t < GR_TRANSFORMS; ++t)
            GrTransformIdentity(t);
    }
};

TEST_F(GrTransform, SlotsAndLevels) {
    // Identity at level 0 restarts at slot 1; a factor takes the next slot and
    // leaves the old one untouched.
    const GrMatrix *restart = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Reset already left the stack at slot 1, so a second identity gives the same address. All
    // later slot checks count from this pointer.
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), restart);
    GrTransformRotate(GR_TRANSFORM_WORLD, 0.5f, {0, 0, 1});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), restart + 1);
    EXPECT_EQ(restart->flags, 0u);

    // Translate and strip change the top in place unless it is the level's
    // saved slot.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 2, 3});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), restart + 1);
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Copied by value: the pointer names a slot in the stack, and the later checks need the
    // contents as they were at the push.
    const GrMatrix saved = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {4, 5, 6});
    // The push made restart + 1 the saved slot of the new level, so the first translate has to
    // move to restart + 2. The second one finds an unsaved top and stays there.
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), restart + 2);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {4, 5, 6});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), restart + 2);
    GrTransformStrip(GR_TRANSFORM_WORLD, GR_MATRIX_STRIP_TRANSLATION);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), restart + 2);
    EXPECT_TRUE(SameMatrix(restart[1], saved));

    // Rewind by one keeps the level and returns to its entry matrix; an
    // identity restarts the level after its saved slot.
    GrTransformRewind(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), restart + 1);
    // The scale takes restart + 2 again, overwriting what the rewind dropped. The identity then
    // lands on that same slot, one past the saved restart + 1, and the pop steps back to the saved
    // one.
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, 2);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), restart + 2);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD), restart + 1);
    EXPECT_TRUE(SameMatrix(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), saved));

    // Several levels at once.
    for (int i = 0; i < 3; ++i) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 0, 0});
    }
    // Each of the three pushes saved a different top, x shifted by 0, 1 and 2. Popping all three
    // at once must return to the first, not the nearest.
    GrTransformPop(GR_TRANSFORM_WORLD, 3);
    EXPECT_TRUE(SameMatrix(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), saved));
}

TEST_F(GrTransform, FactorsApplyFirst) {
    // top := top x R: the newest factor applies first to a point.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {10, 0, 0});
    GrTransformRotate(GR_TRANSFORM_WORLD, PI / 2, {0, 0, 1});
    GrTransformScale(GR_TRANSFORM_WORLD, {2, 3, 4});
    const GrMatrix &m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // Equality, not a bit test: the translate adds no flag on this stack, while unequal factors
    // set both scale flags. Three equal factors set GR_MATRIX_SCALE alone, as the next block
    // shows.
    EXPECT_EQ(m.flags, GR_MATRIX_ROTATION | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    // (1, 1, 1) -> scale (2, 3, 4) -> rotate about z by 90 degrees (the axis
    // convention turns x towards -y) -> shift.
    ExpectNear(Apply(m, {1, 1, 1}), {13, -2, 4}, 1e-5f);

    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {2, 2, 2}, {1, 2, 3});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->flags, GR_MATRIX_SCALE);
    // The offset is not scaled: 2 * 1 + 1 = 3, then 4 and 5. These values are exact in float,
    // hence the zero tolerance.
    ExpectNear(Apply(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), {1, 1, 1}), {3, 4, 5}, 0);

    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const float s = std::sqrt(0.5f);
    // Takes the three rows, each with its offset as fourth component. For (s, s, 0) with s * s =
    // 0.5, x is 0.5 - 0.5 + 1 = 1, y is 0.5 + 0.5 + 2 = 3 and z is 3.
    GrTransformMultiplyRigid(GR_TRANSFORM_WORLD, {s, -s, 0, 1}, {s, s, 0, 2}, {0, 0, 1, 3});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_WORLD)->flags, GR_MATRIX_ROTATION);
    ExpectNear(Apply(*GrTransformGetMatrix(GR_TRANSFORM_WORLD), {s, s, 0}), {1, 3, 3}, 1e-6f);

    // Texture stacks may mirror and flatten.
    GrTransformScale(GR_TRANSFORM_TEXTURE, {-1, 0, 1});
    EXPECT_EQ(GrTransformGetMatrix(GR_TRANSFORM_TEXTURE)->m[0][0], -1.0f);

    // Points and vectors through the top and back.
    MathVec3 points[2] = {{1, 0, 0}, {0, 1, 5}};
    // Works in place, so the inverse call below starts from the transformed values. Points take
    // the offset, giving (1 + s, 2 + s, 3) for the first; the vectors further down do not, giving
    // (s, s, 0).
    GrTransformPoints(GR_TRANSFORM_WORLD, false, 2, points);
    ExpectNear(points[0], {1 + s, 2 + s, 3}, 1e-6f);
    GrTransformPoints(GR_TRANSFORM_WORLD, true, 2, points);
    ExpectNear(points[1], {0, 1, 5}, 1e-6f);
    MathVec3 vectors[1] = {{1, 0, 0}};
    GrTransformVectors(GR_TRANSFORM_WORLD, false, 1, vectors);
    ExpectNear(vectors[0], {s, s, 0}, 1e-6f);
    GrTransformVectors(GR_TRANSFORM_WORLD, true, 1, vectors);
    ExpectNear(vectors[0], {1, 0, 0}, 1e-6f);
}

// Each case leaves stack 0 in some state, and the inverse kept beside it must match that top. The
// builders capture nothing, so they convert to plain function pointers, and each returns to level
// 0 so that Reset can prepare the next.
TEST_F(GrTransform, ProjectionInverseFollowsEveryOperation) {
    struct Case {
        const char *name;
        void (*build)();
    } const cases[] = {
        {"perspective", [] { GrTransformPerspective(0, 1.2f, 48000, 1.6f, GR_PERSPECTIVE_DIAGONAL); }},
        {"off-centre frustum", [] { GrTransformFrustum(0, {-3, -1, 5, 2}, 100); }},
        {"orthographic", [] { GrTransformOrtho(0, {-200, -100, 600, 500}, 1000); }},
        {"factors",
         [] {
             GrTransformPerspective(0, 1.0f, 1000, 1.5f, GR_PERSPECTIVE_HORIZONTAL);
             GrTransformTranslate(0, {1, 2, 3});
             GrTransformRotate(0, 0.3f, {0, 0.6f, 0.8f});
             GrTransformScale(0, {2, 3, 4});
             GrTransformScaleUniform(0, 0.5f);
             GrTransformScaleTranslate(0, {2, 1, 0.5f}, {7, 8, 9});
         }},
        {"rigid and look-at",
         [] {
             const float r = std::sqrt(0.5f);
             GrTransformMultiplyRigid(0, {r, -r, 0, 4}, {r, r, 0, 5}, {0, 0, 1, 6});
             GrTransformLookAt(0, {1, 2, 3}, {4, -5, 6}, {0, 0, -1});
         }},
        {"sub-rectangles",
         [] {
             GrTransformPerspective(0, 1.3f, 500, 1.0f, GR_PERSPECTIVE_VERTICAL);
             GrTransformSubRect(0, {0, 0, 1, 1}, {0.25f, 0.5f, 0.75f, 1}, {0.125f, 0}, {1, 1}, true);
             GrTransformSubRect(0, {0, 0, 2, 2}, {1, 1, 2, 3}, {0, 0.5f}, {1, 2}, false);
         }},
        {"push, pop and rewind",
         [] {
             GrTransformFrustum(0, {-1, -1, 1, 1}, 10);
             GrTransformPush(0);
             GrTransformScale(0, {5, 5, 5});
             // Drops the scale but stays on level 1. The second push makes level 2, so popping 2
             // ends on the frustum itself, and the inverse must have gone back with it.
             GrTransformRewind(0, 1);
             GrTransformTranslate(0, {1, 1, 1});
             GrTransformPush(0);
             GrTransformRotate(0, 1.0f, {1, 0, 0});
             GrTransformPop(0, 2);
         }},
        {"inverse view and pop inverse",
         [] {
             // The view comes first because the multiply below uses the view top as it stands at
             // that moment.
             GrTransformLookAt(1, {100, 0, 50}, {0, 0, 0}, {0, 0, -1});
             GrTransformOrtho(0, {-1, -2, 3, 4}, 50);
             GrTransformMultiplyInverseView(0);
             GrTransformPush(0);
             GrTransformTranslate(0, {3, 2, 1});
             GrTransformPopInverse(0);
         }},
        {"loaded", [] {
             // Has shear, a negative scale and an offset, so its inverse cannot be had by
             // transposing or by inverting the diagonal alone. The determinant is 2 * -3 * 0.001 =
             // -0.006, so an inverse exists.
             GrMatrix m = {{{2, 1, 0, 0}, {0, -3, 0, 1}, {0, 0, 0.001f, 0}}, 0xE};
             GrTransformLoad(0, m);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        c.build();
        GrMatrix product;
        GrMatrixMultiply(&product, *GrTransformGetMatrix(0), *IGrTransformGetInverseProjection());
        ExpectIdentity(product, 2e-5f);
        GrMatrixMultiply(&product, *IGrTransformGetInverseProjection(), *GrTransformGetMatrix(0));
        ExpectIdentity(product, 2e-3f); // the far-plane scale magnifies rounding this way round
    }
}

// Compares exact bits, so even a reordering of the arithmetic can fail here. In the second case
// the ortho rectangle is 800 by 600, with half extents 400 and 300. The sub-rectangle covers half
// the unit rectangle each way and doubles them: the inverse diagonal is 800, 600, 1000 and the
// top's is 1/800, 1/600, 1/1000.
TEST_F(GrTransform, ProjectionGoldenValues) {
    struct Case {
        void (*build)();
        GrMatrix top, inverse;
    } const cases[] = {
        {[] { GrTransformPerspective(0, 1.308997f, 48000.0f, 4.0f / 3.0f, GR_PERSPECTIVE_DIAGONAL); },
         {{{0x1.1cb1a4p-15f, 0, 0, 0}, {0, 0x1.7b9786p-15f, 0, 0}, {0, 0, 0x1.5d867cp-16f, 0}}, 0x6},
         {{{0x1.cc656ep+14f, 0, 0, 0}, {0, 0x1.594c12p+14f, 0, 0}, {0, 0, 0x1.77p+15f, 0}}, 0x6}},
        {[] {
             GrTransformOrtho(0, {-200, -100, 600, 500}, 1000);
             GrTransformSubRect(0, {0, 0, 1, 1}, {0.25f, 0.5f, 0.75f, 1}, {0.125f, 0}, {1, 1}, true);
         },
         {{{0x1.47ae14p-10f, 0, 0x1.47ae14p-12f, -0x1p-1f},
           {0, 0x1.b4e81cp-10f, 0x1.b4e81cp-11f, -0x1.555556p-1f},
           {0, 0, 0x1.0624dep-10f, 0}},
          0x1E},
         {{{0x1.9p+9f, 0, -0x1.f4p+7f, 0x1.9p+8f}, {0, 0x1.2cp+9f, -0x1.f4p+8f, 0x1.9p+8f}, {0, 0, 0x1.f4p+9f, 0}},
          0x1E}},
    };
    for (const Case &c : cases) {
        Reset();
        c.build();
        EXPECT_TRUE(SameMatrix(*GrTransformGetMatrix(0), c.top));
        EXPECT_TRUE(SameMatrix(*IGrTransformGetInverseProjection(), c.inverse));
    }
}

TEST_F(GrTransform, PerspectiveAndFieldOfView) {
    const float fov = PI / 2, dist = 48000;
    // Diagonal: the aspect is limited to 16:9 for the height only.
    GrTransformPerspective(0, fov, dist, 2.0f, GR_PERSPECTIVE_DIAGONAL);
    // Half the height at the far distance. With 16:9, sqrt(3.1605 + 1) is about 2.04, so h is
    // about 0.49 * dist. The width still uses the full aspect of 2, which makes half the width 2 *
    // h.
    const float h = dist * std::tan(fov / 2) / std::sqrt(GR_PERSPECTIVE_MAX_ASPECT * GR_PERSPECTIVE_MAX_ASPECT + 1);
    // A reference into the stack, not a copy, so its checks have to come before the stack is
    // rebuilt below.
    const GrMatrix &p = *GrTransformGetMatrix(0);
    EXPECT_FLOAT_EQ(p.m[1][1], 2 / (2 * h));
    EXPECT_FLOAT_EQ(p.m[0][0], 2 / (4 * h));
    EXPECT_EQ(p.m[2][2], 1 / dist);
    EXPECT_EQ(p.flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    float slopes[2];
    GrTransformGetViewSlopes(slopes);
    EXPECT_FLOAT_EQ(slopes[0], 2 * h / dist);
    EXPECT_FLOAT_EQ(slopes[1], h / dist);

    GrTransformIdentity(0);
    GrTransformPerspective(0, fov, dist, 1.5f, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformGetViewSlopes(slopes);
    // A 90 degree angle has a half-angle tangent of 1. That is the x slope for the horizontal type
    // and the y slope for the vertical one; the aspect gives the other, 1 / 1.5 or 1.5.
    EXPECT_FLOAT_EQ(slopes[0], 1.0f);
    EXPECT_FLOAT_EQ(slopes[1], 1 / 1.5f);
    GrTransformIdentity(0);
    GrTransformPerspective(0, fov, dist, 1.5f, GR_PERSPECTIVE_VERTICAL);
    GrTransformGetViewSlopes(slopes);
    EXPECT_FLOAT_EQ(slopes[0], 1.5f);
    EXPECT_FLOAT_EQ(slopes[1], 1.0f);
    // Without a device the aspect is 1.
    GrTransformIdentity(0);
    GrTransformPerspectiveDevice(0, fov, dist, GR_PERSPECTIVE_VERTICAL);
    GrTransformGetViewSlopes(slopes);
    EXPECT_FLOAT_EQ(slopes[0], 1.0f);

    EXPECT_EQ(GrPerspectiveConvertFov(1.5707964f, 4.0f / 3, GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_VERTICAL),
              0x1.4978fap+0f); // 2 atan(0.75)
    // The same type on both sides must return the angle bit for bit, even at an aspect of 3, which
    // is past the diagonal limit.
    EXPECT_EQ(GrPerspectiveConvertFov(0.7f, 3, GR_PERSPECTIVE_DIAGONAL, GR_PERSPECTIVE_DIAGONAL), 0.7f);
    // Every conversion and its way back.
    for (u32 from = 0; from < 3; ++from) {
        for (u32 to = 0; to < 3; ++to) {
            // Below 16:9, so the diagonal limit does not come into play.
            const float aspect = 1.6f;
            float there = GrPerspectiveConvertFov(1.1f, aspect, (EGrPerspectiveType)from, (EGrPerspectiveType)to);
            float back = GrPerspectiveConvertFov(there, aspect, (EGrPerspectiveType)to, (EGrPerspectiveType)from);
            EXPECT_NEAR(back, 1.1f, 2e-6f) << from << " -> " << to;
        }
    }
    // Horizontal and vertical of one view seen diagonally agree.
    float fromH = GrPerspectiveConvertFov(1.2f, 1.5f, GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_DIAGONAL);
    float v = GrPerspectiveConvertFov(1.2f, 1.5f, GR_PERSPECTIVE_HORIZONTAL, GR_PERSPECTIVE_VERTICAL);
    EXPECT_NEAR(GrPerspectiveConvertFov(v, 1.5f, GR_PERSPECTIVE_VERTICAL, GR_PERSPECTIVE_DIAGONAL), fromH, 1e-6f);
}

TEST_F(GrTransform, ScreenWorldAndPlanes) {
    const float dist = 48000;
    GrTransformPerspective(0, PI / 2, dist, 1.0f, GR_PERSPECTIVE_VERTICAL);
    MathVec3 out;
    GrTransformScreenToWorld(&out, 0, 0, true);
    ExpectNear(out, {0, 0, dist}, 0);
    // The flag picks the far or the near plane, and near is far / 1024, here 46.875. At 90 degrees
    // and aspect 1 the far half extent equals dist, so screen (1, -1) maps to (dist, -dist, dist).
    GrTransformScreenToWorld(&out, 0, 0, false);
    ExpectNear(out, {0, 0, dist / 1024}, 0);
    GrTransformScreenToWorld(&out, 1, -1, true);
    ExpectNear(out, {dist, -dist, dist}, 0);

    // Through a view: the camera at (100, 0, 0) looking along -x.
    GrTransformLookAt(GR_TRANSFORM_VIEW, {100, 0, 0}, {0, 0, 0}, {0, 0, -1});
    GrTransformScreenToWorld(&out, 0, 0, true);
    ExpectNear(out, {100 - dist, 0, 0}, 0.01f);
    GrTransformScreenToRay(&out, 0, 0);
    // The length of the ray is held only to 0.004, while the zero components must be exact. For
    // the screen edge below, fabs leaves open which side of the view y points to.
    EXPECT_NEAR(out.x, -1.0f, 0.004f);
    EXPECT_EQ(out.y, 0.0f);
    EXPECT_EQ(out.z, 0.0f);
    GrTransformScreenToRay(&out, 1, 0);
    EXPECT_NEAR(out.x, -std::sqrt(0.5f), 0.004f);
    EXPECT_NEAR(std::fabs(out.y), std::sqrt(0.5f), 0.004f);

    // Planes are carried through the perspective 4x4 form like homogeneous
    // points: each picks up the rows of its components.
    MathPlane planes[2] = {{1, 0, 0, 0}, {0, 0, 0, 1}};
    GrTransformPlanes(2, planes);
    // The x scale is 1 at 90 degrees, so the first plane is unchanged. The second picks up -near *
    // far / (far - near) = -46.875 * 1024 / 1023, about -46.92. The view set above has no part in
    // either.
    const MathPlane expect[2] = {{1, 0, 0, 0}, {0, 0, -0x1.775dd8p+5f, 0}};
    EXPECT_EQ(memcmp(planes, expect, sizeof(planes)), 0);
}

TEST_F(GrTransform, InverseViewAndPopInverse) {
    GrTransformLookAt(GR_TRANSFORM_VIEW, {10, 20, 30}, {0, 0, 0}, {0, 0, -1});
    GrTransformMultiplyInverseView(GR_TRANSFORM_WORLD);
    GrMatrix product;
    GrMatrixMultiply(&product, *GrTransformGetMatrix(GR_TRANSFORM_VIEW), *GrTransformGetMatrix(GR_TRANSFORM_WORLD));
    ExpectIdentity(product, 1e-5f);

    // Pop-inverse: the popped top's inverse times the restored top.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 2, 3});
    const GrMatrix *entrySlot = GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // The pointer serves the slot check and the copy serves the contents check, since the pointer
    // alone could not show that the slot was overwritten.
    const GrMatrix entry = *entrySlot;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformScale(GR_TRANSFORM_WORLD, {2, 4, 8});
    GrTransformPopInverse(GR_TRANSFORM_WORLD);
    const GrMatrix &m = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    // (T S)^-1 T = S^-1 T^-1 T = S^-1.
    ExpectNear(Apply(m, {2, 4, 8}), {1, 1, 1}, 1e-6f);
    ExpectNear(Apply(m, {0, 0, 0}), {0, 0, 0}, 1e-6f);
    // The result lies in the slot after the restored one, which is intact.
    EXPECT_EQ(&m, entrySlot + 1);
    EXPECT_TRUE(SameMatrix(*entrySlot, entry));
}

TEST_F(GrTransform, StripActsOnBothProjectionTops) {
    GrTransformScaleTranslate(0, {2, 2, 2}, {5, 6, 7});
    GrTransformStrip(0, GR_MATRIX_STRIP_SCALE);
    const GrMatrix &top = *GrTransformGetMatrix(0);
    const GrMatrix &inverse = *IGrTransformGetInverseProjection();
    EXPECT_EQ(top.flags, 0u);
    EXPECT_EQ(inverse.flags, 0u);
    EXPECT_NEAR(top.m[0][0], 1.0f, 0.004f);
    EXPECT_NEAR(inverse.m[0][0], 1.0f, 0.004f);
    EXPECT_EQ(top.m[0][3], 5.0f);
    // The inverse of x * 2 + 5 is x * 0.5 - 2.5. Stripping the scale brings both diagonals to
    // about 1 but leaves both offsets, so afterwards the pair no longer multiplies to the
    // identity.
    EXPECT_EQ(inverse.m[0][3], -2.5f);
}

using GrTransformDeathTest = GrTransform;

TEST_F(GrTransformDeathTest, PreconditionsAreFatal) {
    // EXPECT_EXIT runs the call in a child process, so pushes and factors made there never reach
    // this process's stacks. The text is a regular expression matched against stderr, which is why
    // parentheses are escaped.
    auto exits = [](void (*run)(), const char *text) {
        EXPECT_EXIT(run(), testing::ExitedWithCode(1), text) << text;
    };
    exits([] { GrTransformIdentity(GR_TRANSFORMS); }, "transform < GR_TRANSFORMS");
    exits([] { GrTransformRotate(7, 1, {0, 0, 1}); }, "transform < GR_TRANSFORMS");
    exits([] { GrTransformPop(2, 0); }, "popCount");
    exits([] { GrTransformPop(2, 1); }, "m_pushIndex >= popCount");
    exits([] { GrTransformRewind(2, 2); }, "m_pushIndex >= popCount");
    exits([] { GrTransformPopInverse(2); }, "m_pushIndex >= popCount");
    exits(
        [] {
            for (u32 i = 1; i < PUSH_COUNT; ++i)
                GrTransformPush(2);
            // Printed once the allowed pushes are done, so the pattern proves that the limit
            // stopped the next push and not an earlier one. The count in the text is a literal and
            // has to follow PUSH_COUNT by hand.
            fprintf(stderr, "29 pushes\n");
            GrTransformPush(2);
        },
        "29 pushes.*m_pushIndex != PUSH_COUNT");
    exits(
        [] {
            // Identity at level 0 uses slot 1: slots 2 to 95 hold 94 rotations.
            for (u32 i = 2; i < MATRIX_COUNT; ++i)
                GrTransformRotate(2, 0.1f, {1, 0, 0});
            fprintf(stderr, "94 rotations\n");
            GrTransformRotate(2, 0.1f, {1, 0, 0});
        },
        "94 rotations.*m_matrixIndex != MATRIX_COUNT");
    // The squared length is 1.21, off by 0.21. The look-at below checks the plain length instead:
    // 0.98 is off by 0.02, past its 0.01.
    exits([] { GrTransformRotate(2, 1, {0, 0, 1.1f}); }, "fabs\\(magSq - 1.0f\\) < 0.02f");
    exits([] { GrTransformLookAt(1, {0, 0, 0}, {1, 0, 0}, {0, 0, 0.98f}); }, "fabs\\(upMag - 1.0f\\) < 0.01f");
    exits([] { GrTransformScale(1, {1, 1, 1}); }, "transform != GR_TRANSFORM_VIEW");
    exits([] { GrTransformScale(2, {1, 0, 1}); }, "scale.y > 0");
    exits([] { GrTransformScaleUniform(4, -1); }, "scale > 0");
    exits([] { GrTransformScaleUniform(2, 10000); }, "scale < 10000.0f");
    exits([] { GrTransformScaleTranslate(4, {1, 1, -1}, {0, 0, 0}); }, "scale.z > 0");
    exits([] { GrTransformFrustum(1, {-1, -1, 1, 1}, 1); }, "transform != GR_TRANSFORM_VIEW");
    exits([] { GrTransformSubRect(1, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0}, {1, 1}, false); },
          "transform != GR_TRANSFORM_VIEW");
    // The perspective types run from 0 to 2, so 3 is the first value without a case.
    exits([] { GrTransformPerspective(0, 1, 1, 1, (EGrPerspectiveType)3); },
          "No valid case for switch variable 'EGrPerspectiveType'");
    exits([] { GrPerspectiveConvertFov(1, 1, GR_PERSPECTIVE_DIAGONAL, (EGrPerspectiveType)5); },
          "No valid case for switch variable 'EGrPerspectiveType'");
    exits(
        [] {
            // The inverse direction of GrTransformPoints refuses unequal scale, although
            // GrTransformPopInverse accepts it.
            GrTransformScale(2, {1, 2, 1});
            MathVec3 p = {0, 0, 0};
            GrTransformPoints(2, true, 1, &p);
        },
        "!\\(flags & GR_MATRIX_NON_UNIFORM_SCALE\\)");
}

} // namespace
