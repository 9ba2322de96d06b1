// The clock sweep: what its triangles cover at the start, half way and at
// the end, the hand near three and nine o'clock where the tangent is huge,
// and pictures of the cover drawn over a frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/frame/framecontent.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdynaset.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/game/controls/gmclock.h"

namespace gm_clock_test {

constexpr MathRect SQUARE = {0, 0, 1, 1};

std::vector<GmClockVertex> Vertices(const GmClock &clock) {
    const CIGrDynaset *set = (const CIGrDynaset *)IGrDynasetFromHandle(clock.dynaset);
    std::vector<GmClockVertex> out(set->GetVertexCount());
    if (!out.empty())
        std::memcpy(out.data(), set->m_vertices.m_data, out.size() * sizeof(GmClockVertex));
    return out;
}

// The area the triangles cover (they do not overlap).
float Area(const std::vector<GmClockVertex> &v) {
    float area = 0;
    for (size_t i = 0; i + 2 < v.size(); i += 3)
        area += std::fabs((v[i + 1].x - v[i].x) * (v[i + 2].y - v[i].y) -
                          (v[i + 2].x - v[i].x) * (v[i + 1].y - v[i].y)) / 2;
    return area;
}

class GmClockGeometry : public ui_skin::UiSkinFixture {
protected:
    void TearDown() override {
        for (GmClock &clock : m_clocks)
            GmClockDestroy(&clock);
        for (HGrModel model : m_models)
            HandleRelease(model);
        ui_skin::UiSkinFixture::TearDown();
    }
    GmClock *Clock(float total, const MathRect &rect = SQUARE) {
        EXPECT_LT(m_clocks.size(), m_clocks.capacity());
        m_clocks.emplace_back();
        GmClock *clock = &m_clocks.back();
        GmClockCreate(clock, total);
        m_models.push_back(GmClockBuildModel(clock, rect));
        return clock;
    }
    void SetUp() override {
        ui_skin::UiSkinFixture::SetUp();
        m_clocks.reserve(16); // the clocks stay where they are
    }
    std::vector<GmClock> m_clocks;
    std::vector<HGrModel> m_models;
};

TEST_F(GmClockGeometry, AtTheStartFiveTrianglesCoverTheSquareFromTwelveOClock) {
    GmClock *clock = Clock(10);
    const auto v = Vertices(*clock);
    ASSERT_EQ(v.size(), 15u);
    // The first triangle: the centre, the middle of the y1 edge, the x1/y1 corner.
    EXPECT_FLOAT_EQ(v[0].x, 0.5f);
    EXPECT_FLOAT_EQ(v[0].y, 0.5f);
    EXPECT_FLOAT_EQ(v[1].x, 0.5f);
    EXPECT_FLOAT_EQ(v[1].y, 1);
    EXPECT_FLOAT_EQ(v[2].x, 1);
    EXPECT_FLOAT_EQ(v[2].y, 1);
    // The last one closes at the middle of the y1 edge again.
    EXPECT_FLOAT_EQ(v[14].x, 0.5f);
    EXPECT_FLOAT_EQ(v[14].y, 1);
    EXPECT_FLOAT_EQ(Area(v), 1);
    for (const GmClockVertex &p : v) {
        EXPECT_EQ(p.color, 0xFFFFFFFFu);
        EXPECT_EQ(p.z, 0);
        EXPECT_EQ(p.u, 0.5f);
        EXPECT_EQ(p.v, 0.5f);
    }
}

TEST_F(GmClockGeometry, HalfWayTheX0HalfIsCovered) {
    GmClock *clock = Clock(8, {10, 20, 30, 40});
    EXPECT_TRUE(GmClockAdvance(clock, 4));
    const auto v = Vertices(*clock);
    ASSERT_EQ(v.size(), 9u) << "rows 2 to 4";
    for (const GmClockVertex &p : v)
        EXPECT_LE(p.x, 20.0001f);
    EXPECT_NEAR(Area(v), 200, 0.01f);
    EXPECT_NEAR(v[1].x, 20, 1e-4f) << "the hand at six o'clock";
    EXPECT_FLOAT_EQ(v[1].y, 20);
}

TEST_F(GmClockGeometry, AtTheEndTheGeometryStaysAndTheClockReportsIt) {
    GmClock *clock = Clock(2);
    EXPECT_TRUE(GmClockAdvance(clock, 1.5f));
    const auto before = Vertices(*clock);
    EXPECT_FALSE(GmClockAdvance(clock, 0.5f)) << "elapsed equal to the total";
    EXPECT_EQ(clock->elapsedSeconds, 2);
    const auto after = Vertices(*clock);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(GmClockVertex)), 0);
    EXPECT_FALSE(GmClockAdvance(clock, 5)) << "never past the total";
    EXPECT_EQ(clock->elapsedSeconds, 2);
    // Set to the end likewise leaves the triangles; a total of 0 never runs.
    GmClockSet(clock, 2, 2);
    EXPECT_EQ(Vertices(*clock).size(), before.size());
    GmClock *none = Clock(0);
    EXPECT_FALSE(GmClockAdvance(none, 0.1f));
    EXPECT_DEATH(GmClockSet(clock, 3, 2), "elapsedSeconds <= seconds");
    GmClock bad;
    GmClockCreate(&bad, 1);
    EXPECT_DEATH(GmClockBuildModel(&bad, {1, 0, 0, 1}), "MathRectIsValid\\(rect\\)");
    GmClockDestroy(&bad);
}

TEST_F(GmClockGeometry, NearThreeAndNineOClockTheHandMeetsTheMiddleOfTheSide) {
    const struct {
        float fraction;
        float x, y;
        size_t vertices;
    } cases[] = {
        {0.25f, 1, 0.5f, 12},     // pi/2: the middle of the x1 edge
        {0.2499999f, 1, 0.5f, 12},
        {0.75f, 0, 0.5f, 6},      // 3 pi/2: the middle of the x0 edge
        {0.7500001f, 0, 0.5f, 6},
    };
    for (const auto &c : cases) {
        GmClock *clock = Clock(1);
        GmClockSet(clock, c.fraction, 1);
        const auto v = Vertices(*clock);
        ASSERT_EQ(v.size(), c.vertices) << c.fraction;
        EXPECT_NEAR(v[1].x, c.x, 1e-5f) << c.fraction;
        EXPECT_NEAR(v[1].y, c.y, 1e-5f) << c.fraction;
        EXPECT_NEAR(Area(v), 1 - c.fraction, 1e-5f) << c.fraction;
    }
}

TEST(GmClockCount, DestroyingMoreClocksThanWereMadeIsRefused) {
    GmClock clock = {};
    EXPECT_DEATH(GmClockDestroy(&clock), "s_count");
}

// --- Pictures ------------------------------------------------------------------------------

constexpr u32 SIDE = 48;
constexpr float X0 = 40, Y0 = 40;

// A frame that draws one clock over its rectangle on a light plate, so the
// cover's edge shows.
int ClockFrameProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_PAINT) {
        const FrameMsgPaint &paint = *(const FrameMsgPaint *)msg;
        GmClock *clock = (GmClock *)*hdr.param;
        const u32 light = 0xFFD0C8B0;
        HGrMaterial plate = GrBuildColorMaterialEx(light, 992, 0);
        const float rect[4] = {0, 0, paint.width, paint.height};
        FrameAddTexture(hdr.frameId, rect, plate, {1, 1}, {0, 0}, 0, nullptr);
        GrMaterialRelease(plate);
        HGrModel model = GmClockBuildModel(clock, {0, 0, paint.width, paint.height});
        FrameAddModels(hdr.frameId, 1, &model, 1);
        HandleRelease(model);
    } else if (hdr.msgId == FRAME_MSG_CREATE) {
        *hdr.param = (unsigned_ptr) * (void **)msg;
    }
    return FrameDefProc(hdr, msg, out);
}

class GmClockPicture : public ui_skin::UiSkinFixture {
protected:
    // The frame's square and a margin of four pixels, cut from the screen.
    golden::Image Picture(GmClock *clock) {
        Create(0, 0, ClockFrameProc, clock, {X0, Y0, SIDE, SIDE});
        Settle();
        golden::Image screen;
        Frame(&screen);
        golden::Image cut;
        cut.width = cut.height = SIDE + 8;
        const u32 left = (u32)X0 - 4, top = ui_skin::H - (u32)Y0 - SIDE - 4;
        for (u32 y = 0; y < cut.height; ++y)
            for (u32 x = 0; x < cut.width; ++x)
                cut.argb.push_back(screen.argb[(top + y) * screen.width + left + x]);
        return cut;
    }
};

TEST_F(GmClockPicture, CoverNearThreeAndNineOClock) {
    const struct {
        const char *name;
        float elapsed;
    } cases[] = {
        {"clock_sweep_quarter", 2.4999f},
        {"clock_sweep_three_quarters", 7.5001f},
    };
    for (const auto &c : cases) {
        GmClock clock;
        GmClockCreate(&clock, 10);
        GmClockSet(&clock, c.elapsed, 10);
        EXPECT_TRUE(golden::Match(c.name, Picture(&clock)));
        FrameDestroy(FrameGetChild(0, 1));
        GmClockDestroy(&clock);
    }
}

} // namespace gm_clock_test
