// The card-select control's path and scroll math as tables: where cards sit
// on the path, how far the row may scroll, the view's width and field of
// view, the path's points and its Catmull-Rom evaluation, the scale spring.
#include <gtest/gtest.h>

#include <cmath>

#include "vx/ui/uicardselect.h"

namespace {

TEST(UiCardSelectMath, CardsSitSymmetricallyOnThePathAndScroll) {
    const struct {
        u32 index, count, visible;
        float scroll;
        float t;
    } rows[] = {
        {0, 1, 4, 0, 0.5f}, // a lone card in the middle
        {0, 3, 4, 0, 1 / 6.0f},
        {1, 3, 4, 0, 0.5f},
        {2, 3, 4, 0, 5 / 6.0f},
        {0, 4, 4, 0, 0},   // exactly as many as fit: the ends
        {3, 4, 4, 0, 1.0f},
        {0, 10, 4, 0, -1.0f}, // off screen to the left
        {4, 10, 4, 0, 1 / 3.0f},
        {4, 10, 4, 0.25f, 1 / 3.0f + 0.25f},
        {0, 2, 5, 0, 3 / 8.0f},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.index << " of " << row.count << " / " << row.visible);
        EXPECT_NEAR(UiCardSelectPathParam(row.index, row.count, row.visible, row.scroll), row.t, 1e-5f);
    }
}

TEST(UiCardSelectMath, ScrollLimitLetsOnlyLongRowsMove) {
    const struct {
        u32 count, visible;
        float limit; // negative: no scrolling
    } rows[] = {
        {3, 4, 1 / 3.0f}, // ((2 x 0.5) - 2 + 2) / 3
        {2, 4, -1},       // not more than v - 2 cards
        {1, 4, -1},
        {10, 4, 1.5f},
        {9, 10, 1 / 9.0f}, // (4 - 5 + 2) / 9
        {8, 10, -1},       // L >= 0 but not more than v - 2 cards
        {5, 10, -1},       // L < 0
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.count << " / " << row.visible);
        const float limit = UiCardSelectScrollLimit(row.count, row.visible);
        if (row.limit < 0)
            EXPECT_LT(limit, 0);
        else
            EXPECT_NEAR(limit, row.limit, 1e-5f);
    }
}

TEST(UiCardSelectMath, WideFramesWidenTheViewAtTheCardsPlane) {
    const UiCardSelectParams type = {0.6f, 0.6f, -0.2f, 0, 1.0f, 4};
    const UiCardSelectParams tall = {0.33296f, 1.3f, 0, 0.98899f, 1.0f, 8};
    const struct {
        const UiCardSelectParams *params;
        float w, h;
        float width, fov;
    } rows[] = {
        {&type, 800, 600, 2.0f, 1.308997f},   // 2 / a = 1.5 > 0.72
        {&type, 1, 1, 2.0f, 1.308997f},       // before the first layout
        {&type, 2800, 600, 0.72f * 2800 / 600, 2 * std::atan(0.72f * 2800 / 600 * 0.3836635f)},
        {&tall, 800, 600, 1.56f * 800 / 600, 2 * std::atan(1.56f * 800 / 600 * 0.3836635f)}, // 1.5 < 1.56
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
        float width = 0, fov = 0;
        UiCardSelectFieldOfView(*row.params, row.w, row.h, &width, &fov);
        EXPECT_NEAR(width, row.width, 1e-4f);
        EXPECT_NEAR(fov, row.fov, 1e-4f);
    }
}

TEST(UiCardSelectMath, PathBulgesTowardsTheFrontDepth) {
    const UiCardSelectParams type = {0.6f, 0.6f, -0.2f, 0, 1.0f, 4};
    CArray<MathVec3> points;
    UiCardSelectBuildPath(type, 2.0f, &points);
    // v - 1 points on half an ellipse: e = 0.3 + 1, f = e x 0.2.
    ASSERT_EQ(points.Count(), 3u);
    const MathVec3 expected[3] = {{-1.3f, 0, -0.2f}, {0, 0, 0.26f - 0.2f}, {1.3f, 0, -0.2f}};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NEAR(points[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_EQ(points[i].y, 0) << i;
        EXPECT_NEAR(points[i].z, expected[i].z, 1e-5f) << i;
    }
    // Rebuilding replaces the points.
    UiCardSelectBuildPath({0.5f, 0.5f, 0, 0.5f, 1.0f, 5}, 2.0f, &points);
    EXPECT_EQ(points.Count(), 4u);
}

TEST(UiCardSelectMath, PathEvaluationPassesThroughItsPoints) {
    const MathVec3 points[4] = {{-3, 0, 0}, {-1, 0, 1}, {1, 0, 1}, {3, 0, 0}};
    const struct {
        float t;
        MathVec3 position;
        MathVec3 tangent;
    } rows[] = {
        // On a point the segment is degenerate: the point, and half the
        // step from the point before (nothing at the first point).
        {0, {-3, 0, 0}, {0, 0, 0}},
        {1, {3, 0, 0}, {1, 0, -0.5f}},
        // Within the first segment, whose outer point repeats.
        {0.25f, {-1.546875f, 0, 0.796875f}, {2.3125f, 0, 1.0625f}},
        // Half way between the inner points, by symmetry: x 0, flat.
        {0.5f, {0, 0, 1.125f}, {2, 0, 0}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.t);
        MathVec3 p, tangent;
        UiCardSelectEvalPath(points, 4, row.t, &p, &tangent);
        EXPECT_NEAR(p.x, row.position.x, 1e-4f);
        EXPECT_NEAR(p.z, row.position.z, 1e-4f);
        EXPECT_NEAR(tangent.x, row.tangent.x, 1e-4f);
        EXPECT_NEAR(tangent.z, row.tangent.z, 1e-4f);
    }
    // A path of one point stays on it.
    MathVec3 p, tangent;
    UiCardSelectEvalPath(points, 1, 0.5f, &p, &tangent);
    EXPECT_EQ(p.x, -3.0f);
    EXPECT_EQ(tangent.x, 0);
}

TEST(UiCardSelectMathDeathTest, PathParameterOutsideZeroToOneIsAProgrammingError) {
    const MathVec3 points[2] = {{0, 0, 0}, {1, 0, 0}};
    MathVec3 p, tangent;
    EXPECT_EXIT(UiCardSelectEvalPath(points, 2, 1.01f, &p, &tangent), testing::ExitedWithCode(1),
                "t >= 0.0f && t <= 1.0f");
}

TEST(UiCardSelectMath, ScaleSpringSettlesOnItsTargetQuickly) {
    float scale = 1.0f, velocity = 0;
    // One step of 0.05 s: x = 1, k = 0.375: from 1 towards 1.2.
    UiCardSelectStepScale(&scale, &velocity, 1.2f, 0.05f);
    EXPECT_NEAR(scale, 1.2f + (-0.2f + (-0.2f * 20 * 0.05f)) * 0.375f, 1e-5f);
    EXPECT_NEAR(velocity, (0 - 20 * (-0.2f * 20 * 0.05f)) * 0.375f, 1e-5f);
    for (int i = 0; i < 60; ++i)
        UiCardSelectStepScale(&scale, &velocity, 1.2f, 1 / 60.0f);
    EXPECT_NEAR(scale, 1.2f, 1e-3f);
}

} // namespace
