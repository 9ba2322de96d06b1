#include "engine/gr/grfootprint.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtrans.h"
#include "tests/support/gr_recording_backend.h"

namespace {

constexpr float PI = 3.14159265358979f;

// A device on the recording back end and a 90-degree square view reaching
// 100 units.
class GrFootprintTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetLive();
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        for (u32 t = 0; t < GR_TRANSFORMS; ++t)
            GrTransformIdentity(t);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, PI / 2, 100, 1, GR_PERSPECTIVE_VERTICAL);
    }
    void TearDown() override {
        for (u32 t = 0; t < GR_TRANSFORMS; ++t)
            GrTransformIdentity(t);
        HandleRelease(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    std::vector<GrCullLine> Lines() {
        const MathPlane *planes;
        const MathVec3 *points;
        IGrFrustumGetPlanesAndPoints(IGrFrustumGetCurrent(), &planes, &points);
        GrCullLine lines[GR_CULL_MAX_LINE_COUNT];
        u32 count = 99;
        GrGridBounds bounds;
        IGrCullGridLinesFrom(planes, points, {1, 1}, {0, 0}, nullptr, &bounds, lines, &count);
        return std::vector<GrCullLine>(lines, lines + count);
    }

    GrRecordingBackend m_backend;
    PropContext *m_context = nullptr;
    HGrDevice m_device = nullptr;
};

TEST_F(GrFootprintTest, LookingStraightDownTheFootprintIsTheFarRectangle) {
    // From 100 up, the far rectangle lies on the ground: [-100, 100] square.
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 0, 100}, {0, 0, 0}, {0, 1, 0});
    const std::vector<GrCullLine> lines = Lines();
    // The four far edges; the ones along x have nx = 0 and bound no row.
    ASSERT_EQ(lines.size(), 2u);
    for (const GrCullLine &l : lines) {
        EXPECT_NEAR(l.nx * l.nx, 1, 0.02f);
        EXPECT_EQ(l.ny, 0.0f);
        EXPECT_NEAR(l.c, -100 * (l.nx > 0 ? l.nx : -l.nx), 1e-3f) << "the sides at x = -100 and 100";
    }

    // Cells of 30 x 40: columns -4..4, rows -3..3.
    GrGridSpan spans[10];
    GrGridBounds bounds;
    GrCullGridLines({30, 40}, {-5, 5}, spans, &bounds);
    EXPECT_EQ(bounds.x0, -4);
    EXPECT_EQ(bounds.x1, 4);
    EXPECT_EQ(bounds.y0, -3);
    EXPECT_EQ(bounds.y1, 3);
    for (i32 row = -5; row < 5; ++row) {
        const GrGridSpan &s = spans[row + 5];
        const bool inside = row >= -3 && row < 3;
        EXPECT_EQ(s.first, inside ? -4 : 0) << row;
        EXPECT_EQ(s.end, inside ? 4 : 0) << row;
    }
    // A range entirely below the footprint: only empty spans.
    GrGridSpan below[3] = {{1, 1}, {1, 1}, {1, 1}};
    GrCullGridLines({30, 40}, {-9, -6}, below, nullptr);
    for (const GrGridSpan &s : below) {
        EXPECT_EQ(s.first, 0);
        EXPECT_EQ(s.end, 0);
    }
}

TEST_F(GrFootprintTest, LookingLevelTheFootprintIsAWedge) {
    // From (0, 5, 10) towards +y: the shadow is the triangle from (0, 5) to
    // (-100, 105) and (100, 105); the far plane stands upright.
    GrTransformLookAt(GR_TRANSFORM_VIEW, {0, 5, 10}, {0, 6, 10}, {0, 0, 1});
    // Each side plane stands upright; its two edges give one line, and the
    // far edge along x (the far plane's length on the ground) bounds no row.
    const std::vector<GrCullLine> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const GrCullLine &l : lines) {
        EXPECT_NEAR(l.nx * l.nx, 0.5f, 0.01f);
        EXPECT_LT(l.ny, 0) << "pointing away from the wedge, backwards";
        // Through the apex (0, 5).
        EXPECT_NEAR(l.ny * 5 + l.c, 0, 1e-4f);
    }
    GrGridSpan spans[14];
    GrGridBounds bounds;
    const float sx = 6.5f;
    GrCullGridLines({sx, 10}, {-2, 12}, spans, &bounds);
    EXPECT_EQ(bounds.x0, -16);
    EXPECT_EQ(bounds.x1, 16);
    EXPECT_EQ(bounds.y0, 0);
    EXPECT_EQ(bounds.y1, 11);
    for (i32 row = -2; row < 12; ++row) {
        const GrGridSpan &s = spans[row + 2];
        if (row < 0 || row >= 11) {
            EXPECT_EQ(s.first, 0) << row;
            EXPECT_EQ(s.end, 0) << row;
            continue;
        }
        // The widest x of the row is at its top edge, within the box.
        const float half = MathMin((float)(10 * row + 10) - 5, 100);
        EXPECT_EQ(s.first, MathFloorToInt(-half / sx)) << row;
        EXPECT_EQ(s.end, MathCeilToInt(half / sx)) << row;
    }
}

TEST_F(GrFootprintTest, ArgumentsThatCannotWork) {
    GrGridSpan spans[2];
    GrGridBounds bounds;
    EXPECT_DEATH(GrCullGridLines({0, 1}, {0, 2}, spans, &bounds), "gridStep.x > 0");
    EXPECT_DEATH(GrCullGridLines({1, -1}, {0, 2}, spans, &bounds), "gridStep.y > 0");
    EXPECT_DEATH(GrCullGridLines({1, 1}, {0, 2}, nullptr, &bounds), "horzLineRange.min == horzLineRange.max");
    EXPECT_DEATH(GrCullGridLines({1, 1}, {0, 0}, nullptr, nullptr), "horzLineData \\|\\| overallBounds");
    // Bounds alone are fine.
    GrCullGridLines({1, 1}, {3, 3}, nullptr, &bounds);
    EXPECT_LT(bounds.x0, bounds.x1);
}

} // namespace
