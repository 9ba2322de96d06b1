#include "engine/gr/grcloth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/gr/grcull.h"
#include "engine/gr/grfvf.h"
#include "tests/support/gr_model_fixture.h"

namespace {

constexpr u32 kFvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
constexpr u32 kStride = 32; // position, normal, one texture pair
const float kStep = 1.0f / 30.0f;
const float kGravity[3] = {0, 0, -9};
const float kNoForce[3] = {0, 0, 0};

// One vertex record of the creation data: position and one texture pair.
struct Vertex {
    float x, y, z, u, v;
};

struct Output {
    std::vector<float> vertices; // 8 floats a vertex
    std::vector<u16> indices;
    u32 transformed = 0;
    MathVec3 Position(u32 i) const { return {vertices[8 * i], vertices[8 * i + 1], vertices[8 * i + 2]}; }
    MathVec3 Normal(u32 i) const { return {vertices[8 * i + 3], vertices[8 * i + 4], vertices[8 * i + 5]}; }
};

class GrClothTest : public GrModelDeviceTest {
protected:
    void SetUp() override {
        GrModelDeviceTest::SetUp();
        GrClothEnable(1);
    }
    void TearDown() override {
        GrClothEnable(1);
        GrModelDeviceTest::TearDown();
    }

    // A cloth of the vertices and one group (transform 0), and a model with
    // it as its only submodel, its world transform a translation.
    HGrCloth Create(const std::vector<Vertex> &vertices, const std::vector<u16> &indices, u32 locked,
                    const u32 *groups = nullptr, u32 flags = 0) {
        HGrCloth cloth = m_objects.Keep(GrClothCreate(1, (u32)vertices.size(), &vertices[0].x,
                                                      (u32)indices.size(), indices.data(), locked, groups, 1,
                                                      nullptr, 0, nullptr, flags));
        const void *geometry = cloth;
        HGrMaterial material = m_objects.Material(0xFF102030, 2);
        m_model = m_objects.Keep(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        return cloth;
    }
    void Place(float x, float scale = 1.0f) { GrTestSetWorld(m_model, 0, {x, 0, 0}, scale); }
    void Update(HGrCloth cloth, float dt = kStep, const float *force = kGravity, float mass = 2.0f, u32 passes = 1) {
        GrClothUpdate(cloth, dt, passes, m_model, 0, force, mass);
    }
    // The output through the back end's dynaset callbacks, with the model's
    // current combined transforms.
    Output Draw(HGrCloth cloth) {
        const DdiCallbacks *cb = IGrCallbacksGet();
        const u32 id = (u32)IGrClothFromHandle(cloth)->m_id;
        Output out;
        EXPECT_EQ(cb->dynasetGetVertexFvf(id), kFvf);
        EXPECT_EQ(IGrClothFromHandle(cloth)->m_vertexSize, kStride);
        const u32 vertices = cb->dynasetGetVertexCount(id);
        const u32 indices = cb->dynasetGetIndexCount(id);
        out.vertices.assign(8 * vertices, -1.0f);
        out.indices.assign(indices, 0xFFFF);
        u32 count = 0;
        const GrMatrix *transforms = nullptr;
        IGrModelGetCombinedTransforms(IGrModelFromHandle(m_model), 0, &count, &transforms);
        CIGrFrustum *frustum = IGrFrustumGetCurrent();
        cb->dynasetOutput(vertices, out.vertices.data(), kFvf, indices, out.indices.data(), id,
                          (u32)frustum->GetId(), transforms, &out.transformed, 0);
        return out;
    }

    HGrModel m_model = nullptr;
};

// Vertex 0 locked at the origin, 1 and 2 free.
const std::vector<Vertex> kCorner = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}};
const std::vector<u16> kCornerTri = {0, 1, 2};

void ExpectVec(const MathVec3 &got, const MathVec3 &want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
}

void ExpectNear(const MathVec3 &got, const MathVec3 &want, float tolerance) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

// A stored trace: the corner cloth falling under (0, 0, -9) with mass 2, a
// sphere of radius 0.08 at (0.7, 0, -0.1) of transform 0, one constraint
// pass, six calls of 1/30 s while the reference moves x = 5, 5, 5.3, 5.3, 50,
// 50. It shows the placing step, free fall (the step is the float square of
// the float 1/30), the drag of the moving reference (-30 v / m), the sphere
// push-out, the locked vertex following its group and the rigid teleport
// without velocity. The values were worked out in single precision from the
// written stepping rules by a separate script, not by this code.
TEST_F(GrClothTest, SimulationFollowsTheStoredTrace) {
    HGrCloth cloth = Create(kCorner, kCornerTri, 1);
    const float centre[3] = {0.7f, 0, -0.1f}, axis[3] = {0, 0, 1};
    GrClothAddCollider(cloth, GR_CLOTH_COLLIDER_SPHERE, 0, centre, axis, 0.08f);
    static const MathVec3 kTrace[6][3] = {
        {{5.0f, 0.0f, 0.0f}, {6.0f, 0.0f, -0.010000001639127731f}, {5.0f, 1.0f, -0.010000001639127731f}},
        {{5.0f, 0.0f, 0.0f}, {6.0f, 0.0f, -0.020000003278255463f}, {5.0f, 1.0f, -0.020000003278255463f}},
        {{5.300000190734863f, 0.0f, 0.0f},
         {5.993615627288818f, 0.0f, -0.023391537368297577f},
         {4.994999885559082f, 1.0f, -0.040000006556510925f}},
        {{5.300000190734863f, 0.0f, 0.0f},
         {5.984521865844727f, 0.0f, -0.023369237780570984f},
         {4.989999771118164f, 1.0f, -0.07000000774860382f}},
        {{50.0f, 0.0f, 0.0f},
         {50.69248580932617f, 0.0f, -0.021618857979774475f},
         {49.69499969482422f, 1.0f, -0.05000000819563866f}},
        {{50.0f, 0.0f, 0.0f},
         {50.69136047363281f, 0.0f, -0.021375976502895355f},
         {49.69499969482422f, 1.0f, -0.06000000983476639f}},
    };
    const float xs[6] = {5, 5, 5.3f, 5.3f, 50, 50};
    CIGrCloth *c = IGrClothFromHandle(cloth);
    for (u32 step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        Place(xs[step]);
        Update(cloth);
        EXPECT_EQ(c->m_timeAccum, 0.0f);
        for (u32 i = 0; i < 3; ++i)
            ExpectVec(c->m_cps[0].positions[i], kTrace[step][i]);
    }
    EXPECT_EQ(c->m_tag, 0u);
    // The bound is the particles' box in the reference's space.
    const MathVec3 lo = {kTrace[5][2].x - 50, 0, kTrace[5][2].z}, hi = {kTrace[5][1].x - 50, 1, 0};
    EXPECT_NEAR(c->m_bound.m_center.x, (lo.x + hi.x) / 2, 1e-5f);
    EXPECT_NEAR(c->m_bound.m_center.y, 0.5f, 1e-5f);
    EXPECT_NEAR(c->m_bound.m_center.z, lo.z / 2, 1e-5f);
    EXPECT_NEAR(c->m_bound.m_boxExtent.x, (hi.x - lo.x) / 2, 1e-5f);
}

TEST_F(GrClothTest, AtMostOneStepPerCallAtThirtyHertz) {
    HGrCloth cloth = Create(kCorner, kCornerTri, 1);
    CIGrCloth *c = IGrClothFromHandle(cloth);
    Place(0);
    // Nothing moves without time unless the cloth still waits to be placed.
    Update(cloth, 0.0f);
    EXPECT_EQ(c->m_resetPending, 0u);
    const MathVec3 placed = c->m_cps[0].positions[1];
    Update(cloth, 0.0f);
    ExpectVec(c->m_cps[0].positions[1], placed);

    // A long frame runs one step and leaves no debt.
    Update(cloth, 1.0f);
    EXPECT_EQ(c->m_timeAccum, 0.0f);
    const float afterLong = c->m_cps[0].positions[1].z;
    EXPECT_LT(afterLong, placed.z);
    // A short frame steps when no time is left, then waits out the step.
    Update(cloth, 0.01f);
    EXPECT_EQ(c->m_timeAccum, -0.01f + kStep);
    const float afterShort = c->m_cps[0].positions[1].z;
    EXPECT_LT(afterShort, afterLong);
    Update(cloth, 0.01f);
    Update(cloth, 0.01f);
    EXPECT_EQ(c->m_cps[0].positions[1].z, afterShort) << "0.02 s more stays within the step";
    Update(cloth, 0.01f);
    EXPECT_LT(c->m_cps[0].positions[1].z, afterShort);

    // Switched off it neither steps nor draws.
    GrClothEnable(0);
    const MathVec3 before = c->m_cps[0].positions[1];
    Update(cloth, 1.0f);
    ExpectVec(c->m_cps[0].positions[1], before);
    const DdiCallbacks *cb = IGrCallbacksGet();
    EXPECT_EQ(cb->dynasetGetVertexCount((u32)c->m_id), 0u);
    EXPECT_EQ(cb->dynasetGetIndexCount((u32)c->m_id), 0u);
    GrClothEnable(1);
    EXPECT_EQ(cb->dynasetGetVertexCount((u32)c->m_id), 3u);
    EXPECT_EQ(cb->dynasetGetIndexCount((u32)c->m_id), 3u);
}

TEST_F(GrClothTest, JumpsBeyondFortyUnitsTeleportRigidly) {
    struct Case {
        float jump;
        bool teleports;
    };
    for (const Case &k : {Case{40.0f, false}, Case{40.5f, true}, Case{-41.0f, true}}) {
        SCOPED_TRACE(k.jump);
        HGrCloth cloth = Create(kCorner, kCornerTri, 1);
        CIGrCloth *c = IGrClothFromHandle(cloth);
        Place(0);
        Update(cloth);
        Update(cloth);
        const MathVec3 p = c->m_cps[0].positions[1];
        Place(k.jump);
        Update(cloth, kStep, kNoForce);
        const CClothPositionSet &set = c->m_cps[0];
        EXPECT_EQ(c->m_xform.m[0][3], k.jump);
        if (k.teleports) {
            // Moved along with the reference, at rest: old previous + jump.
            EXPECT_EQ(c->m_xformPrev.m[0][3], k.jump);
            ExpectVec(set.positions[1], set.previous[1]);
            EXPECT_NEAR(set.positions[1].x, p.x + k.jump, 1e-4f);
            EXPECT_EQ(set.positions[1].y, 0.0f);
        } else {
            // Simulated: the drag of the fast reference pulls the particle back.
            EXPECT_EQ(c->m_xformPrev.m[0][3], 0.0f);
            EXPECT_LT(set.positions[1].x, p.x);
            EXPECT_NE(set.positions[1].x, set.previous[1].x);
        }
        m_objects.ReleaseAll();
    }
}

TEST_F(GrClothTest, ScalingTheModelScalesRestLengthsOnce) {
    // A chain of three particles along -z from a locked top.
    const std::vector<Vertex> chain = {{0, 0, 0, 0, 0}, {0, 0, -1, 0, 0.5f}, {0, 0, -2, 0, 1}};
    HGrCloth cloth = Create(chain, {}, 1);
    const u16 pairs[4] = {1, 2, 0, 1};
    const float lengths[2] = {1.0f, 1.5f};
    GrClothSetConstraints(cloth, 0, 2, pairs, lengths);
    CIGrCloth *c = IGrClothFromHandle(cloth);
    auto lengthsNow = [&] {
        return std::vector<float>{c->m_cps[0].constraints[0].restLength, c->m_cps[0].constraints[1].restLength};
    };
    // Sorted by first, then second index.
    EXPECT_EQ(c->m_cps[0].constraints[0].index[0], 0u);
    EXPECT_EQ(c->m_cps[0].constraints[1].index[0], 1u);
    EXPECT_EQ(lengthsNow(), (std::vector<float>{1.5f, 1.0f}));

    // Placed at scale 2: the lengths double at the placing step (the row
    // length comes from the fast square root, good to about 1%).
    Place(0, 2.0f);
    Update(cloth);
    const std::vector<float> doubled = lengthsNow();
    EXPECT_NEAR(doubled[0], 3.0f, 0.03f);
    EXPECT_NEAR(doubled[1], 2.0f, 0.02f);
    Update(cloth);
    EXPECT_EQ(lengthsNow(), doubled) << "an unchanged scale changes nothing";
    Place(0, 1.0f);
    Update(cloth);
    EXPECT_NEAR(lengthsNow()[0], 1.5f, 1e-6f);
    EXPECT_NEAR(lengthsNow()[1], 1.0f, 1e-6f);
    Place(0, 4.0f);
    Update(cloth);
    EXPECT_NEAR(lengthsNow()[0], 6.0f, 0.06f);
    EXPECT_NEAR(lengthsNow()[1], 4.0f, 0.04f);
}

TEST_F(GrClothTest, ConstraintsHoldRestLengthsAndSkipBadEntries) {
    const std::vector<Vertex> chain = {{0, 0, 0, 0, 0}, {0, 0, -1, 0, 0}, {0, 0, -2, 0, 0}, {0, 0, -3, 0, 0}};
    HGrCloth cloth = Create(chain, {}, 1);
    CIGrCloth *c = IGrClothFromHandle(cloth);
    // Unsorted pairs; one names a particle beyond the four, one has no length.
    const u16 pairs[10] = {2, 3, 0, 1, 9, 0, 1, 2, 1, 3};
    const float lengths[5] = {1, 1, 1, 1, 0};
    GrLogCapture log;
    GrClothSetConstraints(cloth, 0, 5, pairs, lengths);
    const CArray<GrClothConstraint> &cs = c->m_cps[0].constraints;
    ASSERT_EQ(cs.Count(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(cs[i].index[0], i);
        EXPECT_EQ(cs[i].index[1], i + 1);
    }
    const std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"2 constraints"), std::u16string::npos);

    // Pulled sideways and down hard, many passes keep the links near their lengths.
    Place(0);
    const float pull[3] = {300, 0, -300};
    for (u32 i = 0; i < 30; ++i)
        Update(cloth, kStep, pull, 1.0f, 16);
    const CClothPositionSet &set = c->m_cps[0];
    for (u32 i = 0; i < 3; ++i) {
        MathVec3 d;
        MathVec3Sub(&d, set.positions[i + 1], set.positions[i]);
        EXPECT_NEAR(std::sqrt(MathVec3LengthSq(d)), 1.0f, 0.1f) << i;
    }
    EXPECT_GT(set.positions[3].x, 0.5f);
}

TEST_F(GrClothTest, CollidersPushFreeParticlesOut) {
    struct Case {
        const char *what;
        u32 type;
        MathVec3 centre, axis;
        float radius;
        MathVec3 start;
        bool (*outside)(const MathVec3 &);
    };
    const Case cases[] = {
        {"plane", GR_CLOTH_COLLIDER_PLANE, {0, 0, -0.5f}, {0, 0, 2}, 0, {1, 0, -0.4f},
         [](const MathVec3 &p) { return p.z >= -0.5f - 0.01f; }},
        {"sphere", GR_CLOTH_COLLIDER_SPHERE, {1, 0, -0.5f}, {0, 0, 0}, 0.45f, {1, 0, -0.1f},
         [](const MathVec3 &p) { return (p.x - 1) * (p.x - 1) + (p.z + 0.5f) * (p.z + 0.5f) >= 0.4f * 0.4f; }},
        {"cylinder", GR_CLOTH_COLLIDER_CYLINDER, {1, 0, -2}, {0, 0, 1}, 0.5f, {1.1f, 0, -0.1f},
         [](const MathVec3 &p) { return (p.x - 1) * (p.x - 1) + p.y * p.y >= 0.45f * 0.45f; }},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {k.start.x, k.start.y, k.start.z, 0, 0}};
        HGrCloth cloth = Create(v, {}, 1);
        GrClothAddCollider(cloth, k.type, 0, &k.centre.x, &k.axis.x, k.radius);
        Place(0);
        // Each pass pushes part of the way out; a few steps get there.
        for (u32 i = 0; i < 20; ++i)
            Update(cloth, kStep, kGravity, 2.0f, 2);
        EXPECT_TRUE(k.outside(IGrClothFromHandle(cloth)->m_cps[0].positions[1]));
        m_objects.ReleaseAll();
    }
}

TEST_F(GrClothTest, GroupAndColliderIndicesFromDataAreChecked) {
    // Locked vertex 1 names group 5 of a one-group cloth: taken as group 0.
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    const u32 groups[2] = {0, 5};
    GrLogCapture log;
    HGrCloth cloth = Create(v, kCornerTri, 2, groups);
    CIGrCloth *c = IGrClothFromHandle(cloth);
    EXPECT_EQ(c->m_vertGroups[1], 0u);
    // A collider on world transform 7 of a one-transform model and one of an
    // unknown type are skipped.
    const float centre[3] = {0, 0, 0}, axis[3] = {0, 0, 1};
    GrClothAddCollider(cloth, GR_CLOTH_COLLIDER_SPHERE, 7, centre, axis, 100.0f);
    GrClothAddCollider(cloth, 3, 0, centre, axis, 1.0f);
    EXPECT_EQ(c->m_colliders.Count(), 1u);
    GrModelSetTag(m_model, 0x5eed);
    Place(3);
    Update(cloth);
    Update(cloth);
    EXPECT_EQ(c->m_tag, 0x5eedu);
    ExpectVec(c->m_cps[0].positions[1], {4, 0, 0});
    EXPECT_LT(c->m_cps[0].positions[2].z, 0.0f) << "the huge sphere was not applied";
    bool groupLine = false, typeLine = false, colliderLine = false;
    for (const std::u16string &line : log.Lines()) {
        groupLine |= line.find(u"1 vertex groups beyond the 1 groups") != std::u16string::npos;
        typeLine |= line.find(u"unknown type 3") != std::u16string::npos;
        colliderLine |= line.find(u"collider transform 7") != std::u16string::npos;
    }
    EXPECT_TRUE(groupLine);
    EXPECT_TRUE(typeLine);
    EXPECT_TRUE(colliderLine);

    // Triangles naming vertices beyond the cloth are dropped at creation.
    HGrCloth bad = Create(v, {0, 1, 2, 0, 1, 3}, 1);
    EXPECT_EQ(IGrClothFromHandle(bad)->m_ib[0].Count(), 3u);
}

TEST_F(GrClothTest, OutputInterpolatesBetweenStepsInTheSubmodelsFrame) {
    HGrCloth cloth = Create(kCorner, kCornerTri, 1, nullptr, GR_CLOTH_NORMALIZE_NORMALS);
    CIGrCloth *c = IGrClothFromHandle(cloth);
    Place(2);
    // Before the first step the rest shape shows through the transforms.
    Output out = Draw(cloth);
    EXPECT_EQ(out.transformed, 1u);
    ExpectVec(out.Position(0), {2, 0, 0});
    ExpectVec(out.Position(1), {3, 0, 0});
    ExpectVec(out.Position(2), {2, 1, 0});
    EXPECT_EQ(out.vertices[6 + 8], 1.0f) << "texture coordinates of vertex 1";
    EXPECT_EQ(out.indices, kCornerTri);

    Update(cloth);
    Update(cloth);
    Update(cloth);
    const MathVec3 last = c->m_cps[0].positions[1], prev = c->m_cps[0].previous[1];
    ASSERT_NE(last.z, prev.z);
    // Just before the next step the output shows the last one; right after
    // a step (a full step still to wait) the one before; halfway between.
    struct Case {
        float accum;
        float t;
    };
    for (const Case &k : {Case{0, 1}, Case{kStep, 0}, Case{kStep / 2, 0.5f}}) {
        SCOPED_TRACE(k.t);
        c->m_timeAccum = k.accum;
        out = Draw(cloth);
        ExpectNear(out.Position(1), {3, 0, prev.z + k.t * (last.z - prev.z)}, 1e-6f);
        ExpectVec(out.Position(0), {2, 0, 0});
        // The flat triangle's normal: +z, near unit length.
        ExpectNear(out.Normal(1), {0, 0, 1}, 0.05f);
    }
    // The output re-expresses the particles relative to the submodel's
    // current transform: moving the model moves them with it at once.
    c->m_timeAccum = 0;
    Place(7);
    out = Draw(cloth);
    ExpectNear(out.Position(1), {8, 0, last.z}, 1e-6f);
    ExpectVec(out.Position(0), {7, 0, 0});
}

TEST_F(GrClothTest, DoubleSidedClothsWriteABackFace) {
    HGrCloth cloth = Create(kCorner, kCornerTri, 1, nullptr, GR_CLOTH_DOUBLE_SIDED);
    Place(0);
    Update(cloth);
    Update(cloth);
    const Output out = Draw(cloth);
    ASSERT_EQ(out.vertices.size(), 6u * 8);
    EXPECT_EQ(out.indices, (std::vector<u16>{0, 1, 2, 5, 4, 3}));
    for (u32 i = 0; i < 3; ++i) {
        ExpectVec(out.Position(i + 3), out.Position(i));
        const MathVec3 n = out.Normal(i), back = out.Normal(i + 3);
        EXPECT_GT(n.z, 0.0f);
        ExpectVec(back, {0 - n.x, 0 - n.y, 0 - n.z});
        EXPECT_EQ(out.vertices[8 * (i + 3) + 6], out.vertices[8 * i + 6]);
    }
}

TEST_F(GrClothTest, SoftLockBlendsTowardsTheAnimatedPlace) {
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    const u32 groups[3] = {0, 0, 0};
    HGrCloth cloth = Create(v, kCornerTri, 1, groups, GR_CLOTH_SOFT_LOCK);
    const float weights[2] = {1.0f, 0.0f};
    GrClothSetSoftLock(cloth, 2, weights);
    CIGrCloth *c = IGrClothFromHandle(cloth);
    EXPECT_EQ(c->m_softLock.m_alloc, 2u);
    Place(0);
    for (u32 i = 0; i < 4; ++i)
        Update(cloth);
    const Output out = Draw(cloth);
    ExpectVec(out.Position(1), {1, 0, 0});                       // weight 1: animated
    EXPECT_EQ(out.Position(2).z, c->m_cps[0].positions[2].z); // weight 0: simulated
    EXPECT_LT(out.Position(2).z, -0.05f);
}

TEST_F(GrClothTest, LevelsOfDetailShareAPrefixAndRebuildTheRest) {
    // Four vertices; level 1 keeps the first three, vertex 3 is rebuilt as the
    // mean of 1 and 2.
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}, {0.5f, 0.5f, 0, 0, 0}};
    HGrCloth cloth = Create(v, {0, 1, 3, 0, 3, 2}, 1);
    CIGrCloth *c = IGrClothFromHandle(cloth);
    GrClothSetLod(cloth, 5);
    EXPECT_EQ(c->m_lodLevel, 0u) << "a single-level cloth stays at level 0";

    const u16 low[3] = {0, 1, 2};
    const float weights[3] = {0, 0.5f, 0.5f};
    const u16 sources[3] = {0, 1, 2};
    GrClothSetLowLod(cloth, 3, 3, low, weights, sources);
    EXPECT_EQ(c->m_numLodLevels, 2u);
    Place(0);
    Update(cloth);
    Update(cloth);
    c->m_timeAccum = 0.01f;
    GrClothSetLod(cloth, 5);
    EXPECT_EQ(c->m_lodLevel, 1u);
    EXPECT_EQ(c->m_timeAccum, 0.0f) << "the next call steps at once";
    EXPECT_EQ(c->m_normals.Count(), 3u);
    for (u32 i = 0; i < 3; ++i)
        ExpectVec(c->m_cps[1].positions[i], c->m_cps[0].positions[i]);
    const DdiCallbacks *cb = IGrCallbacksGet();
    EXPECT_EQ(cb->dynasetGetVertexCount((u32)c->m_id), 3u);
    EXPECT_EQ(cb->dynasetGetIndexCount((u32)c->m_id), 3u);
    for (u32 i = 0; i < 3; ++i)
        Update(cloth);
    Output out = Draw(cloth);
    ASSERT_EQ(out.vertices.size(), 3u * 8);
    EXPECT_EQ(out.indices, (std::vector<u16>{0, 1, 2}));

    GrClothSetLod(cloth, 0);
    EXPECT_EQ(c->m_lodLevel, 0u);
    const CClothPositionSet &full = c->m_cps[0];
    const CClothPositionSet &reduced = c->m_cps[1];
    for (u32 i = 0; i < 3; ++i)
        ExpectVec(full.positions[i], reduced.positions[i]);
    const MathVec3 mid = {0.5f * reduced.positions[1].x + 0.5f * reduced.positions[2].x,
                          0.5f * reduced.positions[1].y + 0.5f * reduced.positions[2].y,
                          0.5f * reduced.positions[1].z + 0.5f * reduced.positions[2].z};
    ExpectNear(full.positions[3], mid, 1e-6f);
    ExpectVec(full.previous[3], full.positions[3]);
    Update(cloth);
    out = Draw(cloth);
    ASSERT_EQ(out.vertices.size(), 4u * 8);
    EXPECT_EQ(out.indices.size(), 6u);
}

TEST_F(GrClothTest, BadLevelTransitionsFollowVertexZero) {
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}};
    HGrCloth cloth = Create(v, kCornerTri, 1);
    const u16 low[3] = {0, 1, 1};
    const float weights[3] = {0.2f, 0.3f, 0.5f};
    const u16 sources[3] = {0, 1, 40};
    GrLogCapture log;
    GrClothSetLowLod(cloth, 2, 3, low, weights, sources);
    const GrClothLodTransition &tr = IGrClothFromHandle(cloth)->m_lodTransitions[0];
    EXPECT_EQ(tr.vertex[2], 0u);
    EXPECT_EQ(tr.weight[0], 1.0f);
    EXPECT_EQ(log.Lines().size(), 1u);
    Place(0);
    Update(cloth);
    GrClothSetLod(cloth, 1);
    GrClothSetLod(cloth, 0);
    ExpectVec(IGrClothFromHandle(cloth)->m_cps[0].positions[2], IGrClothFromHandle(cloth)->m_cps[0].positions[0]);
}

TEST_F(GrClothTest, PreconditionsAssert) {
    HGrCloth cloth = Create(kCorner, kCornerTri, 1);
    const float w[3] = {1, 1, 1};
    EXPECT_DEATH(GrClothSetSoftLock(cloth, 3, w), "count == m_cps\\[0\\].GetPositionCount\\(\\) - m_numLockedVerts");
    const u16 idx[3] = {0, 0, 0};
    EXPECT_DEATH(GrClothSetLowLod(cloth, 4, 0, idx, w, idx), "vertexCount <= m_cps\\[0\\].GetPositionCount\\(\\)");
    EXPECT_DEATH(GrClothSetLowLod(cloth, 0, 0, idx, w, idx), "vertexCount >= m_numLockedVerts");
}

} // namespace
