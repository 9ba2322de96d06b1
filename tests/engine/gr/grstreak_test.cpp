/*
 * Exercises streak emitters: each keeps a ring of two-point segments that are dropped along its
 * path, fade with age and are joined into a ribbon. A fixture owns one streak and drives it
 * through the public handle calls, then reads the object behind the handle to check rings, running
 * totals and bounds. Emitters must be added before they are moved, and moves must come before
 * drawing or updating the bound, since both use the segments the moves leave. Drawing is checked
 * twice, by a direct call and through the callbacks a back end uses, and both must give the same
 * ribbon indices.
 */
#include "engine/gr/grstreak.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grdev.h"
#include "tests/support/gr_recording_backend.h"

namespace {

const MathVec3 kStill = {0, 0, 0};

class GrStreakTest : public testing::Test {
protected:
    // The context is made current before the streak is created, and TearDown releases the streak
    // while that context is still current.
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetLive();
        m_streak = GrStreakCreate(0);
        m_ptr = IGrStreakFromHandle(m_streak);
    }
    void TearDown() override {
        HandleRelease(m_streak);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Both edge points get the same x and velocity, so the edge stays one unit long, from y = 0 to
    // y = 1, and a segment's place can be checked by x alone.
    void MoveTo(u32 emitter, float dt, float x, const MathVec3 &vel = kStill) {
        GrStreakSetEmitter(m_streak, emitter, dt, {x, 0, 0}, vel, {x, 1, 0}, vel);
    }
    // Index 0 is the oldest segment and count - 1 the one at the emitter's present position. The
    // ring's head is therefore the oldest entry, and the modulo follows the wrap past the end of
    // the storage.
    const GrStreakSegment &Segment(u32 emitter, u32 i) const {
        const GrStreakEmitter *e = m_ptr->m_emitters[emitter];
        return e->ring[(e->head + i) % e->capacity];
    }
    struct Output {
        std::vector<GrStreakVertex> vertices;
        std::vector<u16> indices;
    };
    // Buffers are sized from the streak's own counts, because the output asserts that the vertex
    // count matches its segments.
    Output Draw(u32 materialFlags = 0) {
        Output out;
        out.vertices.resize(m_ptr->GetVertexCount());
        out.indices.resize(m_ptr->GetIndexCount());
        // Starts at 7 so that the check for 0 proves the call wrote it.
        u32 transformed = 7;
        m_ptr->OutputVertices((u32)out.vertices.size(), out.vertices.data(), GrStreakVertex::Fvf,
                              (u32)out.indices.size(), out.indices.data(), nullptr, nullptr, &transformed,
                              materialFlags);
        EXPECT_EQ(transformed, 0u);
        return out;
    }

    PropContext *m_context = nullptr;
    HGrStreak m_streak = nullptr;
    // Borrowed from m_streak and valid until TearDown releases the handle.
    CIGrStreak *m_ptr = nullptr;
};

TEST_F(GrStreakTest, ALongStepCutsTheTimerThenDropsAlongThePath) {
    // The arguments are lifetime 1, period 0.25, texture scale 1 and no flags. The result is the
    // index that later calls use for this emitter.
    EXPECT_EQ(GrStreakAddEmitter(m_streak, 1, 0.25f, 1, 0), 0u);
    const GrStreakEmitter *e = m_ptr->m_emitters[0];
    EXPECT_EQ(e->capacity, 7u);
    EXPECT_EQ(e->color, 0xFFFFFFFFu);
    MoveTo(0, 0, 0);
    EXPECT_EQ(e->count, 1u);
    EXPECT_EQ(m_ptr->m_totalSegments, 1u);
    // dt 10: the timer becomes 1.0, then exactly 4 segments drop at path
    // fractions 0.925, 0.95, 0.975 and 1 of the way to x = 10.
    MoveTo(0, 10, 10);
    // Four periods of 0.25 use up the timer of 1.0; these values are exact in binary, so equality
    // holds.
    EXPECT_EQ(e->timer, 0.0f);
    ASSERT_EQ(e->count, 6u);
    EXPECT_EQ(m_ptr->m_totalSegments, 6u);
    EXPECT_EQ(Segment(0, 0).life, 0.0f) << "the first head faded out";
    const float fractions[4] = {0.925f, 0.95f, 0.975f, 1.0f};
    for (u32 i = 0; i < 4; ++i) {
        const GrStreakSegment &s = Segment(0, 1 + i);
        const float t = fractions[i];
        // This is the path with p0 = p1 = 0 and p2 = 10, divided by 10: t / 2 comes from the
        // starting tangent, and at t = 1 the sum is 0.5 + 0.5, the full move.
        const float h = 0.75f * t * t - 0.25f * t * t * t;
        EXPECT_NEAR(s.a.x, (h + t / 2) * 10, 1e-4f);
        EXPECT_NEAR(s.b.y, 1, 1e-6f);
        // Time left after the drop is (1 - t) x 10 and the lifetime is 1, so t = 0.925 gives life
        // 0.25.
        EXPECT_NEAR(s.life, t == 1.0f ? 1.0f : 1 - (1 - t) * 10, 1e-5f);
        EXPECT_FLOAT_EQ(s.distance, 0.25f * (float)(i + 1));
    }
    EXPECT_EQ(Segment(0, 5).a.x, 10.0f);
    EXPECT_EQ(Segment(0, 5).life, 1.0f);
    // The box of the move holds the head; the dropped ones join at the next move.
    EXPECT_EQ(e->boxMax.x, 10.0f);
    EXPECT_EQ(e->boxMin.x, 0.0f);
}

TEST_F(GrStreakTest, PathPassesThroughItsPointsWithTheMeanTangent) {
    const MathVec3 p0 = {0, 0, 0}, p1 = {2, 0, 0}, p2 = {2, 2, 0};
    // The curve runs from p1 to p2; p0 lies behind it and only shapes the tangent.
    const MathVec3 start = IGrStreakPath(0, p0, p1, p2);
    const MathVec3 end = IGrStreakPath(1, p0, p1, p2);
    EXPECT_EQ(start.x, 2.0f);
    EXPECT_EQ(start.y, 0.0f);
    EXPECT_EQ(end.x, 2.0f);
    EXPECT_EQ(end.y, 2.0f);
    // Tangent at t = 0 is (p2 - p0) / 2 = (1, 1, 0).
    const MathVec3 near0 = IGrStreakPath(0.001f, p0, p1, p2);
    EXPECT_NEAR((near0.x - 2) / 0.001f, 1, 0.01f);
    EXPECT_NEAR(near0.y / 0.001f, 1, 0.01f);
}

TEST_F(GrStreakTest, SegmentsFadeDriftAndGoWhenTheNextHasFaded) {
    GrStreakAddEmitter(m_streak, 1, 0.25f, 1, 0);
    const GrStreakEmitter *e = m_ptr->m_emitters[0];
    const MathVec3 up = {0, 0, 1};
    MoveTo(0, 0, 0, up);
    // Each step lasts one period, so each drops one segment, right at the new position.
    for (int i = 1; i <= 5; ++i)
        MoveTo(0, 0.25f, (float)i, up);
    // One dropped per move, plus the head; the oldest faded to 0 is kept
    // until the next one fades too.
    ASSERT_EQ(e->count, 6u);
    const GrStreakSegment &newest = Segment(0, 4);
    EXPECT_EQ(newest.life, 1.0f);
    EXPECT_EQ(newest.a.x, 5.0f);
    const GrStreakSegment &older = Segment(0, 3);
    EXPECT_FLOAT_EQ(older.life, 0.75f);
    EXPECT_FLOAT_EQ(older.a.z, 0.25f) << "drifted with its velocity";
    // This is the drop at x = 1, four periods old. The first head had faded one move earlier and
    // left once this one reached 0.
    EXPECT_EQ(Segment(0, 0).life, 0.0f);
    EXPECT_LE(e->count, e->capacity);
    // A long rest keeps dropping at the rest point; the path behind is gone.
    for (int i = 0; i < 5; ++i)
        MoveTo(0, 1, 5, up);
    EXPECT_LE(e->count, e->capacity);
    for (u32 i = 0; i < e->count; ++i)
        EXPECT_EQ(Segment(0, i).a.x, 5.0f);
    EXPECT_EQ(m_ptr->m_totalSegments, e->count);
}

TEST_F(GrStreakTest, ByDistanceAnEmitterAtRestNeitherDropsNorFades) {
    GrStreakAddEmitter(m_streak, 1, 0.25f, 1, GR_STREAK_BY_DISTANCE);
    const GrStreakEmitter *e = m_ptr->m_emitters[0];
    MoveTo(0, 0, 0);
    // Drops fall at 0.25 and 0.5 units; with the first head and the present one that makes four.
    MoveTo(0, 0.5f, 0.6f); // 0.6 units: two drops
    ASSERT_EQ(e->count, 4u);
    const float life = Segment(0, 1).life;
    // Each dt is five lifetimes, so fading by time would empty the trail.
    for (int i = 0; i < 4; ++i)
        MoveTo(0, 5, 0.6f);
    EXPECT_EQ(e->count, 4u);
    EXPECT_EQ(Segment(0, 1).life, life);
}

TEST_F(GrStreakTest, DrawnRibbonsOfEveryEmitter) {
    GrStreakAddEmitter(m_streak, 1, 0.25f, 2, 0);
    GrStreakAddEmitter(m_streak, 1, 0.25f, 2, GR_STREAK_WORLD_TEXTURE | GR_STREAK_OPAQUE);
    GrStreakAddEmitter(m_streak, 1, 0.25f, 1, 0);
    const u32 halfRed = 0x80FF0000;
    GrStreakSetEmitterColor(m_streak, 0, &halfRed);
    for (u32 emitter = 0; emitter < 2; ++emitter) {
        MoveTo(emitter, 0, 0);
        MoveTo(emitter, 0.25f, 1); // one drop and the head
    }
    MoveTo(2, 0, 3); // one segment: two vertices, no indices
    // Segments number 3 + 3 + 1 = 7, with two vertices each. Indices take six per gap between
    // neighbours of one emitter: 2 x 6 twice, and none for the third.
    EXPECT_EQ(m_ptr->GetVertexCount(), 14u);
    EXPECT_EQ(m_ptr->GetIndexCount(), 24u);
    const Output out = Draw();
    // Each emitter: the first head (faded by 0.25), the drop, the head.
    const std::vector<u16> expected = {0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3,
                                       6, 8, 9, 6, 9, 7, 8, 10, 11, 8, 11, 9};
    EXPECT_EQ(out.indices, expected);
    const GrStreakVertex *v = out.vertices.data();
    // Alpha: life x 0x80 (floor); the head segment at full alpha and u = 1.
    EXPECT_EQ(v[0].color, 0x60FF0000u);
    EXPECT_EQ(v[4].color, 0x80FF0000u);
    EXPECT_EQ(v[4].u, 1.0f);
    EXPECT_EQ(v[5].v, 1.0f);
    EXPECT_EQ(v[2].u, 1.0f) << "dropped exactly at the head's distance";
    // u falls from 1 at the head by scale x distance behind it: 1 - 2 x 0.25 = 0.5.
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[4].position.x, 1.0f);
    // World texture: u = scale x distance / lifetime; opaque.
    EXPECT_EQ(v[6].u, 0.0f);
    EXPECT_EQ(v[8].u, 0.5f);
    EXPECT_EQ(v[10].u, 0.5f);
    // This segment has faded to 0.75 too, but the opaque flag keeps its alpha full.
    EXPECT_EQ(v[6].color, 0xFFFFFFFFu);
    EXPECT_EQ(v[12].position.x, 3.0f);
    // This material flag halves every channel, rounding down: 0x80 becomes 0x40 and 0xFF becomes
    // 0x7F.
    EXPECT_EQ(Draw(0x2000).vertices[4].color, 0x407F0000u);

    // The back end reads the same through the dynaset callbacks.
    GrRecordingBackend backend;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    CIGrFrustum *frustum = IGrFrustumGetCurrent();
    // Held while the frustum's id is passed to the callbacks, and given back before the device is
    // released.
    IGrRefAdd(frustum);
    const DdiCallbacks *cb = IGrCallbacksGet();
    const u32 id = (u32)m_ptr->m_id;
    EXPECT_EQ(cb->dynasetGetVertexFvf(id), 0x109u);
    EXPECT_EQ(cb->dynasetGetVertexCount(id), 14u);
    EXPECT_EQ(cb->dynasetGetIndexCount(id), 24u);
    std::vector<GrStreakVertex> vertices(14);
    std::vector<u16> indices(24);
    GrMatrix world;
    GrMatrixSetIdentity(&world);
    u32 transformed = 7;
    cb->dynasetOutput(14, vertices.data(), 0x109, 24, indices.data(), id, (u32)frustum->GetId(), &world,
                      &transformed, 0);
    EXPECT_EQ(indices, expected);
    EXPECT_EQ(vertices[12].position.x, 3.0f);
    // Twelve vertices do not match 7 x 2 = 14. The death runs in a child process, so the releases
    // below still happen here.
    EXPECT_DEATH(cb->dynasetOutput(12, vertices.data(), 0x109, 24, indices.data(), id, (u32)frustum->GetId(),
                                   &world, &transformed, 0),
                 "vertexCount == m_totalSegments \\* 2");
    IGrFrustumRelease(frustum);
    HandleRelease(device);
}

TEST_F(GrStreakTest, BoundOfAllEmittersAndMisuse) {
    GrStreakUpdateBound(m_streak);
    EXPECT_EQ(m_ptr->m_bound.m_center.x, 0.0f);
    EXPECT_EQ(m_ptr->m_bound.m_boxExtent.x, 0.0f);
    GrStreakAddEmitter(m_streak, 1, 0.25f, 1, 0);
    GrStreakAddEmitter(m_streak, 1, 0.25f, 1, 0);
    MoveTo(0, 0, -2);
    MoveTo(1, 0, 4);
    GrStreakUpdateBound(m_streak);
    // Edges at x = -2 and x = 4 give centre 1 and half-size 3; y from 0 to 1 gives half-size 0.5.
    EXPECT_EQ(m_ptr->m_bound.m_center.x, 1.0f);
    EXPECT_EQ(m_ptr->m_bound.m_boxExtent.x, 3.0f);
    EXPECT_EQ(m_ptr->m_bound.m_boxExtent.y, 0.5f);

    EXPECT_DEATH(GrStreakAddEmitter(m_streak, 1, 0, 1, 0), "period > 0");
    EXPECT_DEATH(GrStreakAddEmitter(m_streak, 0, 1, 1, 0), "lifeTime > 0");
    // Two emitters exist, so 2 is the first index out of range.
    EXPECT_DEATH(MoveTo(2, 0, 0), "emitter < m_emitters.Count\\(\\)");
}

} // namespace
