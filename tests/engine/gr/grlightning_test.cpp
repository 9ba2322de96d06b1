/*
 * Checks the lightning effect by stepping it with fixed times and comparing its bolts, timers,
 * bound, colour ramp and drawn vertices with hand-computed values. A test creates an effect, adds
 * sources and targets, calls GrLightningUpdate with bit masks of the enabled sources and targets,
 * then reads the object behind the handle or draws it into plain buffers. The exact values rest on
 * the random generator being reseeded before each test and on shapes of zero size, which put bolt
 * ends exactly on the given positions. An extra random draw, or one in another order, would
 * therefore break the expected numbers.
 */
#include "engine/gr/grlightning.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/rand.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grdev.h"
#include "tests/support/gr_recording_backend.h"

namespace {

std::vector<std::string> s_log;

// Narrows each UTF-16 unit to one char, which is lossless only for ASCII; that is enough for the
// substring searches made on s_log.
void CaptureLog(int, const char16_t *text) {
    std::string line;
    for (; *text; ++text)
        line += (char)*text;
    s_log.push_back(line);
}

// A {min, max} size pair. With both at 0 the random size has no effect and the expected positions
// can be compared exactly.
const float kZero[2] = {0, 0};

// Effects made through Create belong to the fixture, so a test must not release them itself.
class GrLightningTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetLive();
        GrMatrixSetIdentity(&m_world);
        // The camera at (5, 0, 10), unrotated.
        GrMatrixSetIdentity(&m_view);
        // A view matrix maps world to camera space, so the eye position enters the fourth column
        // negated.
        m_view.m[0][3] = -5;
        m_view.m[2][3] = -10;
        // Restarts the random sequence for every test, so results do not depend on which tests ran
        // before.
        RandSeed(1);
    }
    void TearDown() override {
        // Handles are released while the property context is still current; the context is then
        // detached before it is destroyed.
        for (HGrLightning l : m_effects)
            HandleRelease(l);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // A refused creation returns null and is not recorded, so TearDown releases real handles only.
    // The defaults give a lifetime of exactly 1 s.
    HGrLightning Create(u32 numSegments, float frequency = 0, float lifeMin = 1, float lifeMax = 1,
                        u32 flags = 0) {
        const float life[2] = {lifeMin, lifeMax};
        HGrLightning l = GrLightningCreate(0, life, frequency, numSegments, 0, 5, 0.5f, 1, flags);
        if (l)
            m_effects.push_back(l);
        return l;
    }
    struct Output {
        std::vector<GrLightningVertex> vertices;
        std::vector<u16> indices;
    };
    // Sizes both buffers from the object's own counts, because the output call asserts that the
    // vertex count it is given matches its bolts.
    Output Draw(HGrLightning l, u32 materialFlags = 0) {
        CIGrLightning *ptr = IGrLightningFromHandle(l);
        Output out;
        out.vertices.resize(ptr->GetVertexCount());
        out.indices.resize(ptr->GetIndexCount());
        // Starts at a value other than the expected 0, so the check below proves that the call
        // wrote it.
        u32 transformed = 7;
        ptr->OutputVertices((u32)out.vertices.size(), out.vertices.data(), GrLightningVertex::Fvf,
                            (u32)out.indices.size(), out.indices.data(), &m_world, &m_view, &transformed,
                            materialFlags);
        EXPECT_EQ(transformed, 0u);
        return out;
    }

    PropContext *m_context = nullptr;
    std::vector<HGrLightning> m_effects;
    GrMatrix m_world, m_view;
};

// The C runtime's sequence from state 1: 41, 18467, 6334, 26500, 19169,
// 15724, 11478, ... A source disc and a target ball of zero size draw: the
// source timer (41), the target choice (18467), nothing for the ball, the
// start disc's angle (6334), the midpoint's y then x (26500, 19169) and the
// bolt's random value (15724).
TEST_F(GrLightningTest, OneSegmentBoltFollowsTheRandomTraceAndFacesTheCamera) {
    HGrLightning l = Create(1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(GrLightningAddSource(l, GR_LIGHTNING_SHAPE_DISC, 0.1f, kZero, {0, 0, 0}, 1), 0u);
    GrLightningAddTarget(l, GR_LIGHTNING_SHAPE_SPHERE, kZero, {10, 0, 0});
    EXPECT_EQ(GrLightningUpdate(l, 0.1f, 1, 1), 1u);
    CIGrLightning *ptr = IGrLightningFromHandle(l);
    ASSERT_EQ(ptr->m_bolts.Count(), 1u);
    const GrLightningBolt &bolt = ptr->m_bolts[0];
    // The timer counts up and one period is taken off per bolt. It starts at 0.1 * 41 / 32767 =
    // 0.000125, reaches 0.100125 after the step, spawns one bolt and falls back to 0.000125.
    EXPECT_NEAR(ptr->m_sources[0].timer, 0.1f * 41 / 32767, 1e-6f);
    // Maps a draw from 0..32767 to -1..1 and scales it by 2: 19169 gives 0.340 for x, and 26500
    // gives 1.235 for y.
    EXPECT_NEAR(bolt.points[1].x, (19169 * 2 / 32767.0f - 1) * 2, 1e-5f);
    EXPECT_NEAR(bolt.points[1].y, (26500 * 2 / 32767.0f - 1) * 2, 1e-5f);
    EXPECT_NEAR(bolt.random, 15724 / 32767.0f, 1e-6f);
    EXPECT_EQ(Rand(), 11478u) << "exactly six values drawn";

    // Bound of the live bolts' end points.
    EXPECT_EQ(ptr->m_bound.m_center.x, 0.0f) << "the bound follows at the next update";
    // Both masks are 0, so no bolt is added; the step only ages the live one and refreshes the
    // bound. The ends at x = 0 and x = 10 put its centre at 5.
    GrLightningUpdate(l, 0.01f, 0, 0);
    EXPECT_EQ(ptr->m_bound.m_center.x, 5.0f);

    // 4 vertices and the indices (0, 2, 1), (1, 2, 3). Along x with the eye
    // above: the ribbon opens sideways along y, the x offset is along -z.
    EXPECT_EQ(ptr->GetVertexFvf(), 0x109u);
    const Output out = Draw(l);
    ASSERT_EQ(out.vertices.size(), 4u);
    EXPECT_EQ(out.indices, (std::vector<u16>{0, 2, 1, 1, 2, 3}));
    const float px = bolt.points[1].x, py = bolt.points[1].y;
    const GrLightningVertex &v0 = out.vertices[0], &v1 = out.vertices[1], &v2 = out.vertices[2],
                            &v3 = out.vertices[3];
    // The ends are single vertices and each inner point is a pair, one vertex per side of the
    // ribbon. One segment thus gives tip, pair, tip: 4 vertices forming two triangles.
    EXPECT_EQ(v0.position.x, 0.0f);
    EXPECT_EQ(v3.position.x, 10.0f);
    EXPECT_NEAR(v1.position.x, 5, 1e-5f);
    // With py = 1.235 the midpoint lies at y = -12.35, and the pair straddles it at -11.85 and
    // -12.85. With px = 0.340 both vertices have z = -3.40.
    EXPECT_NEAR(v1.position.y, 0.5f - 10 * py, 0.01f);
    EXPECT_NEAR(v2.position.y, -0.5f - 10 * py, 0.01f);
    EXPECT_NEAR(v1.position.z, -10 * px, 1e-4f);
    EXPECT_NEAR(v2.position.z, -10 * px, 1e-4f);
    // Texture: one repetition per 5 units, 10 units in two steps.
    EXPECT_EQ(v0.u, 0.0f);
    // The tips lie on the centre line of the texture, while the pair takes its two edges, 0 and 1.
    EXPECT_EQ(v0.v, 0.5f);
    EXPECT_EQ(v1.u, 1.0f);
    EXPECT_EQ(v1.v, 0.0f);
    EXPECT_EQ(v2.v, 1.0f);
    EXPECT_EQ(v3.u, 2.0f);
    for (const GrLightningVertex &v : out.vertices)
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
    // This material flag halves all four channels, alpha included: 0xFF becomes 0x7F.
    EXPECT_EQ(Draw(l, 0x2000).vertices[0].color, 0x7F7F7F7Fu);
}

TEST_F(GrLightningTest, ManySegmentsIndexEveryQuadOfEveryBolt) {
    HGrLightning l = Create(3);
    GrLightningAddSource(l, GR_LIGHTNING_SHAPE_DISC, 0.05f, kZero, {0, 0, 0}, 1);
    GrLightningAddTarget(l, GR_LIGHTNING_SHAPE_DISC, kZero, {0, 10, 0});
    // A step of 0.1 s holds two periods of 0.05 s, hence two bolts.
    GrLightningUpdate(l, 0.1f, 1, 1);
    CIGrLightning *ptr = IGrLightningFromHandle(l);
    ASSERT_EQ(ptr->m_bolts.Count(), 2u);
    const Output out = Draw(l);
    ASSERT_EQ(out.vertices.size(), 16u);
    // The indices of one bolt: 3 segments give 2 * 3 + 2 = 8 vertices and 6 * 3 = 18 indices. The
    // second bolt repeats them shifted by its 8 vertices.
    const std::vector<u16> one = {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 4, 6, 5, 5, 6, 7};
    ASSERT_EQ(out.indices.size(), 36u);
    for (u32 i = 0; i < 18; ++i) {
        EXPECT_EQ(out.indices[i], one[i]);
        EXPECT_EQ(out.indices[18 + i], one[i] + 8);
    }
    // The back end reads the same through the dynaset callbacks.
    GrRecordingBackend backend;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    CIGrFrustum *frustum = IGrFrustumGetCurrent();
    // Holds the frustum for as long as its id is in use; the matching release is at the end of the
    // test.
    IGrRefAdd(frustum);
    const DdiCallbacks *cb = IGrCallbacksGet();
    const u32 id = (u32)ptr->m_id;
    EXPECT_EQ(cb->dynasetGetVertexFvf(id), 0x109u);
    EXPECT_EQ(cb->dynasetGetVertexCount(id), 16u);
    EXPECT_EQ(cb->dynasetGetIndexCount(id), 36u);
    std::vector<GrLightningVertex> vertices(16);
    std::vector<u16> indices(36);
    u32 transformed = 7;
    cb->dynasetOutput(16, vertices.data(), 0x109, 36, indices.data(), id, (u32)frustum->GetId(), &m_world,
                      &transformed, 0);
    EXPECT_EQ(indices, out.indices);
    // Vertex 7 is the far tip of the first bolt and sits on the target. The tips do not depend on
    // the camera, which here is the frustum's and not the fixture's m_view.
    EXPECT_EQ(vertices[7].position.y, 10.0f);
    EXPECT_DEATH(cb->dynasetOutput(15, vertices.data(), 0x109, 36, indices.data(), id, (u32)frustum->GetId(),
                                   &m_world, &transformed, 0),
                 "vertexCount == m_bolts.Count");
    IGrFrustumRelease(frustum);
    HandleRelease(device);
}

TEST_F(GrLightningTest, ZeroSegmentsOrReversedLifetimeAreRefusedWithALogLine) {
    s_log.clear();
    LogHandlerAdd(CaptureLog);
    EXPECT_EQ(Create(0), nullptr);
    EXPECT_EQ(Create(2, 0, 2, 1), nullptr);
    // A bad shape or size from data is logged and drawn as a disc.
    HGrLightning l = Create(1);
    // A minimum above the maximum: the minimum is kept and the extent becomes 0, not -2.
    const float reversed[2] = {3, 1};
    GrLightningAddSource(l, 9, 0.1f, reversed, {0, 0, 0}, 1);
    // Removed before the first ASSERT, which returns from the test on failure and would otherwise
    // leave the handler installed.
    LogHandlerRemove(CaptureLog);
    // One line for each refused creation, one for the unknown shape 9 and one for the reversed
    // size.
    ASSERT_EQ(s_log.size(), 4u);
    EXPECT_NE(s_log[0].find("at least one segment"), std::string::npos);
    EXPECT_NE(s_log[1].find("lifetime"), std::string::npos);
    const GrLightningSource &source = IGrLightningFromHandle(l)->m_sources[0];
    EXPECT_EQ(source.shape, GR_LIGHTNING_SHAPE_DISC);
    EXPECT_EQ(source.size.min, 3.0f);
    EXPECT_EQ(source.size.extent, 0.0f);
    // Misuse from code still asserts.
    EXPECT_DEATH(GrLightningSetSource(l, 1, 0, 0.1f, kZero, {0, 0, 0}, 1), "index < m_sources.Count\\(\\)");
    EXPECT_DEATH(GrLightningSetTarget(l, 0, 0, kZero, {0, 0, 0}), "index < m_targets.Count\\(\\)");
}

TEST_F(GrLightningTest, EmissionMasksPeriodsAndTheTimeStep) {
    // Bolts live 10 s, so those spawned by the long step below are all still there to be counted.
    HGrLightning l = Create(1, 0, 10, 10);
    CIGrLightning *ptr = IGrLightningFromHandle(l);
    GrLightningAddSource(l, GR_LIGHTNING_SHAPE_DISC, 0.001f, kZero, {0, 0, 0}, 0x2); // only target 1
    // The requested 0.001 s is raised to the shortest period, 0.01 s.
    EXPECT_EQ(ptr->m_sources[0].period, 0.01f);
    GrLightningAddTarget(l, GR_LIGHTNING_SHAPE_DISC, kZero, {1, 0, 0});
    GrLightningAddTarget(l, GR_LIGHTNING_SHAPE_DISC, kZero, {2, 0, 0});
    // Target 1 disabled: the source shares no bit with the enabled targets.
    EXPECT_EQ(GrLightningUpdate(l, 0.5f, 1, 0x1), 0u);
    EXPECT_EQ(ptr->m_bolts.Count(), 0u);
    // A disabled source keeps its timer.
    const float timer = ptr->m_sources[0].timer;
    GrLightningUpdate(l, 0.5f, 0, 0x3);
    EXPECT_EQ(ptr->m_sources[0].timer, timer);
    // 5 s count as 1 s: about 100 bolts of 0.01 s.
    ptr->m_sources[0].timer = 0;
    // The result tells whether bolts are alive, not how many: it is 1 with about 100 of them.
    EXPECT_EQ(GrLightningUpdate(l, 5, 1, 0x3), 1u);
    EXPECT_GE(ptr->m_bolts.Count(), 99u);
    EXPECT_LE(ptr->m_bolts.Count(), 100u);
    for (const GrLightningBolt &b : ptr->m_bolts)
        EXPECT_EQ(b.target, 1u);
    // A period of 0 set later is floored too (else the source would spawn forever).
    GrLightningSetSource(l, 0, 0, 0, kZero, {0, 0, 0}, 0x2);
    EXPECT_EQ(ptr->m_sources[0].period, 0.01f);
}

TEST_F(GrLightningTest, ThirtyTwoTargetsAreAllChosen) {
    HGrLightning l = Create(1, 0, 10, 10);
    CIGrLightning *ptr = IGrLightningFromHandle(l);
    GrLightningAddSource(l, GR_LIGHTNING_SHAPE_DISC, 0.01f, kZero, {0, 0, 0}, 0xFFFFFFFF);
    for (u32 i = 0; i < 32; ++i)
        GrLightningAddTarget(l, GR_LIGHTNING_SHAPE_DISC, kZero, {(float)i + 1, 0, 0});
    // Targets are selected by a 32-bit mask, one bit each, so a 33rd would have no bit.
    EXPECT_DEATH(GrLightningAddTarget(l, 0, kZero, {0, 0, 0}), "m_targets.Count\\(\\) < 32");
    // Three steps of 1 s at a period of 0.01 s make about 300 bolts, enough for the seeded
    // sequence to hit all 32 targets.
    for (int i = 0; i < 3; ++i)
        GrLightningUpdate(l, 1, 0xFFFFFFFF, 0xFFFFFFFF);
    u32 chosen = 0;
    for (const GrLightningBolt &b : ptr->m_bolts) {
        chosen |= 1u << b.target;
        // Target i sits at x = i + 1 with no size, so the end point identifies the target.
        EXPECT_EQ(b.end.x, (float)b.target + 1);
    }
    EXPECT_EQ(chosen, 0xFFFFFFFFu);
}

TEST_F(GrLightningTest, MovesShiftLiveBoltsAndDeadBoltsRecycleTheirPoints) {
    HGrLightning l = Create(2, 0, 0.3f, 0.3f);
    CIGrLightning *ptr = IGrLightningFromHandle(l);
    GrLightningAddSource(l, GR_LIGHTNING_SHAPE_DISC, 0.25f, kZero, {0, 0, 0}, 1);
    GrLightningAddTarget(l, GR_LIGHTNING_SHAPE_DISC, kZero, {4, 0, 0});
    ptr->m_sources[0].timer = 0;
    // 0.26 s passes the period of 0.25 s once, leaving 0.01 s on the timer.
    GrLightningUpdate(l, 0.26f, 1, 1);
    ASSERT_EQ(ptr->m_bolts.Count(), 1u);
    const GrLightningBolt before = ptr->m_bolts[0];
    // The copied bolt still points to the same point storage, so the values are saved separately
    // to detect a change.
    const MathVec2 shape[2] = {before.points[1], before.points[2]};
    GrLightningSetSource(l, 0, 0, 0.25f, kZero, {1, 0, 0}, 1);
    GrLightningSetTarget(l, 0, 0, kZero, {4, 2, 0});
    const GrLightningBolt &moved = ptr->m_bolts[0];
    EXPECT_EQ(moved.start.x, 1.0f);
    EXPECT_EQ(moved.end.y, 2.0f);
    // Points are offsets relative to the line between the ends, so moving an end leaves them as
    // they were.
    EXPECT_EQ(moved.points[1].x, shape[0].x);
    EXPECT_EQ(moved.points[2].y, shape[1].y);

    // The bolt dies past its lifetime; the next one takes its points.
    EXPECT_EQ(GrLightningUpdate(l, 0.1f, 0, 1), 1u);
    // The age is now 0.1 + 0.25 = 0.35 s, past the lifetime of 0.3 s. The source is masked off, so
    // nothing replaces the bolt.
    EXPECT_EQ(GrLightningUpdate(l, 0.25f, 0, 1), 0u);
    EXPECT_EQ(ptr->m_freePoints.Count(), 1u);
    // The masked source kept its 0.01 s; with 0.3 s more it passes one period and spawns a single
    // bolt.
    GrLightningUpdate(l, 0.3f, 1, 1);
    ASSERT_EQ(ptr->m_bolts.Count(), 1u);
    EXPECT_EQ(ptr->m_bolts[0].points, before.points);
    EXPECT_EQ(ptr->m_freePoints.Count(), 0u);
}

TEST_F(GrLightningTest, RegenerationReshapesEveryBoltAndMovesThePhase) {
    HGrLightning l = Create(2, 10, 5, 5, GR_LIGHTNING_RANDOM_OFFSET);
    CIGrLightning *ptr = IGrLightningFromHandle(l);
    GrLightningAddSource(l, GR_LIGHTNING_SHAPE_DISC, 0.04f, kZero, {0, 0, 0}, 1);
    GrLightningAddTarget(l, GR_LIGHTNING_SHAPE_DISC, kZero, {4, 0, 0});
    GrLightningUpdate(l, 0.05f, 1, 1);
    ASSERT_EQ(ptr->m_bolts.Count(), 1u);
    // The phase stays 0 until the first regeneration, even with the random offset flag set.
    EXPECT_EQ(ptr->m_phase, 0.0f);
    const MathVec2 first = ptr->m_bolts[0].points[1];
    GrLightningUpdate(l, 0.06f, 0, 1); // the timer of 0.1 s runs out
    EXPECT_NE(ptr->m_phase, 0.0f);
    EXPECT_GE(ptr->m_phase, -1.0f);
    EXPECT_LE(ptr->m_phase, 1.0f);
    EXPECT_NE(ptr->m_bolts[0].points[1].x, first.x);
    // The timer restarts at the full 1 / 10 s; the 0.01 s by which 0.05 + 0.06 overshot is not
    // carried over.
    EXPECT_NEAR(ptr->m_regenTimer, 0.1f, 1e-6f);
    // Texture start: the phase plus the bolt's own random value.
    EXPECT_NEAR(Draw(l).vertices[0].u, ptr->m_phase + ptr->m_bolts[0].random, 1e-6f);
}

TEST_F(GrLightningTest, ColourRampBySampledAge) {
    HGrLightning l = Create(1, 0, 0.05f, 0.1f);
    CIGrLightning *ptr = IGrLightningFromHandle(l);
    const float times[2] = {0, 0.1f};
    const u32 colors[2] = {0xC8000000, 0x00C8C8C8};
    GrLightningSetColorRamp(l, 2, times, colors);
    // 0.1 s at 60 samples a second: 7 samples, 60 per second.
    ASSERT_EQ(ptr->m_colorRamp.Count(), 7u);
    EXPECT_EQ(ptr->m_colorRamp.m_alloc, 7u);
    EXPECT_EQ(ptr->m_rampRate, 60.0f);
    EXPECT_EQ(ptr->m_colorRamp[0], 0xC8000000u);
    // Sample 3 of 0..6 is halfway, and each channel is blended on its own: 0xC8 falling to 0 and 0
    // rising to 0xC8 both give 0x64.
    EXPECT_EQ(ptr->m_colorRamp[3], 0x64646464u);
    EXPECT_EQ(ptr->m_colorRamp[6], 0x00C8C8C8u);
    // Age times rate gives the sample: 0.05 * 60 = 3.
    EXPECT_EQ(ptr->RampColor(0.05f), 0x64646464u);
    // One key: one colour, rate 0.
    const u32 red = 0xFFFF0000;
    GrLightningSetColorRamp(l, 1, times, &red);
    EXPECT_EQ(ptr->m_colorRamp.Count(), 1u);
    // With a rate of 0 every age maps to sample 0.
    EXPECT_EQ(ptr->RampColor(0.09f), red);
    // A long lifetime is capped at 16 samples.
    HGrLightning longer = Create(1, 0, 1, 2);
    GrLightningSetColorRamp(longer, 2, times, colors);
    EXPECT_EQ(IGrLightningFromHandle(longer)->m_colorRamp.Count(), 16u);
    // 2 s at 60 samples a second would need 121, so the rate drops until the 16 samples span the
    // longest lifetime: 15 / 2 = 7.5.
    EXPECT_EQ(IGrLightningFromHandle(longer)->m_rampRate, 7.5f);
}

} // namespace
