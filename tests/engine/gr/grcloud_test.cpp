/*
 * Drives a particle cloud from a fixed random seed and checks its simulation, its handling of bad
 * data and the geometry it writes. A test creates a cloud, adds emitters, steps the cloud and
 * reads the particle array behind the handle. An emitter takes its place from the world transform
 * current at the call that sets it, so the matrix has to be loaded first. Particle ages then pick
 * the colours and flipbook cells that go into the vertex buffer. The last test also draws through
 * the device and calls the callbacks by which a back end has the cloud write its vertices.
 */
#include "engine/gr/grcloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/rand.h"
#include "engine/gr/grcull.h"
#include "engine/gr/grdraw.h"
#include "engine/gr/grperf.h"
#include "tests/support/gr_model_fixture.h"

namespace grcloud_test {

namespace {

// A flat list with one block per frame: the frame number, the particle count, then nine floats for
// each particle in array order. The reader has to walk it from the start, because a block's length
// depends on its count.
const float kReferenceTrace[] = {
#include "data/grcloud_trace.inc"
};

constexpr MathVec3 kZero = {0, 0, 0};
constexpr GrCloudMinMax kNone = {0, 0};

// Takes the matrix by rows, so the translation sits in the fourth column, m[r][3], and each w is
// one component of it. The member after the elements is set to 0.
GrMatrix Rows(const MathVec4 &r0, const MathVec4 &r1, const MathVec4 &r2) {
    GrMatrix m = {{{r0.x, r0.y, r0.z, r0.w}, {r1.x, r1.y, r1.z, r1.w}, {r2.x, r2.y, r2.z, r2.w}}, 0};
    return m;
}

GrMatrix Translation(float x, float y, float z) {
    return Rows({1, 0, 0, x}, {0, 1, 0, y}, {0, 0, 1, z});
}

class GrCloudTest : public GrModelDeviceTest {
protected:
    void SetUp() override {
        GrModelDeviceTest::SetUp();
        // Sizes, directions and lifetimes are drawn at random, so the seed is reset for each test.
        // Without it the exact comparison with the trace would depend on which tests ran before.
        RandSeed(1);
    }
    // The defaults take away what would blur a hand-worked result: equal lifetime ends give each
    // particle the same life, and zero force and drag keep its velocity constant between
    // obstacles.
    HGrCloud Cloud(GrCloudMinMax lifetime = {1, 1}, u32 flags = GR_CLOUD_QUAD_GEOMETRY, float scale = 1,
                   MathVec3 force = kZero, float drag = 0) {
        return m_objects.Keep(GrCloudCreate(0, scale, force, kZero, drag, lifetime, 0, nullptr, flags));
    }
    // An emitter at `at` that sends one particle per `period` at `velocity`.
    u32 Emitter(HGrCloud cloud, const MathVec3 &at, const MathVec3 &velocity, float period = 1.0f,
                u32 shape = GR_CLOUD_EMITTER_SPHERE) {
        // The size range {0, 0} shrinks the sphere to its centre, so particles are born exactly at
        // `at`, and the other zero ranges leave `velocity` unchanged.
        const u32 index = GrCloudAddEmitter(cloud, shape, period, kNone, velocity, kNone, kNone, kNone, {1, 1});
        // GrCloudSetEmitterTransform takes no matrix and reads the loaded world transform, so this
        // line must precede it. The transform stays loaded after the helper returns.
        GrTransformLoad(GR_TRANSFORM_WORLD, Translation(at.x, at.y, at.z));
        GrCloudSetEmitterTransform(cloud, index);
        return index;
    }
    // Passes two enable flags with the same value, which serves clouds of up to two emitters. A
    // cloud with more needs its own array and a direct GrCloudUpdate call.
    static u32 Update(HGrCloud cloud, float dt, u32 enabled = 1) {
        const u32 flags[2] = {enabled, enabled};
        return GrCloudUpdate(cloud, dt, &kZero, 2, flags);
    }
    // The vertices and indices the back end gets for the cloud.
    void Output(HGrCloud cloud, const GrMatrix &world, const GrMatrix &view, u32 materialFlags,
                std::vector<CloudVertex> *vertices, std::vector<u16> *indices) {
        CIGrCloud *ptr = IGrCloudFromHandle(cloud);
        // The buffers take their sizes from the cloud's own counts, so they must be asked for
        // after the last update or change of geometry: both depend on the live particles and on
        // the quad flags.
        vertices->assign(ptr->GetVertexCount(), CloudVertex{});
        indices->assign(ptr->GetIndexCount(), 0);
        u32 transformed = 0;
        ptr->OutputVertices((u32)vertices->size(), vertices->data(), CloudVertex::Fvf, (u32)indices->size(),
                            indices->data(), &world, &view, &transformed, materialFlags);
        EXPECT_EQ(transformed, 1u);
    }
};

TEST_F(GrCloudTest, SimulationFollowsTheReferenceTrace) {
    // The scenario of data/grcloud_trace_gen.py, which models the simulation independently.
    HGrCloud cloud = m_objects.Keep(
        GrCloudCreate(0, 0.5f, {0, 0, -6}, {0.5f, 0, 0}, 0.25f, {0.4f, 0.9f}, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY));
    ASSERT_EQ(GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_LINE, 0.05f, {-1, 1}, {0, 0, 0.5f}, {0.5f, 1}, {0, 2},
                                {0, 0.5f}, {1, 2}),
              0u);
    ASSERT_EQ(GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_RECT, 0.13f, {0.5f, 1.5f}, {1, 0, 1}, kNone, kNone, kNone,
                                {2, 2}),
              1u);
    const MathPlane planes[2] = {{0, 0, 1, -0.6f}, {-1, 0, 0, 2}};
    const u32 types[2] = {GR_CLOUD_OBSTACLE_BOUNCE, GR_CLOUD_OBSTACLE_KILL};
    const float factors[2] = {0.3f, 0};
    GrCloudSetObstacles(cloud, 2, planes, types, factors);
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);

    // 40 frames of 1/30 s make 1.33 s, longer than the 0.9 s upper lifetime, so the run covers
    // particles expiring as well as being born.
    const float dt = 1.0f / 30.0f;
    const u32 enabled[2] = {1, 1};
    size_t at = 0;
    for (u32 frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        // Both emitters move before each update: the line slides 0.1 along x per frame, and the
        // rectangle climbs 0.05 along y. Its rows are a plain rotation, since 0.8 squared plus 0.6
        // squared is 1, so the shape isn't scaled.
        GrTransformLoad(GR_TRANSFORM_WORLD, Translation(0.1f * (float)frame, 0, 1));
        GrCloudSetEmitterTransform(cloud, 0);
        GrTransformLoad(GR_TRANSFORM_WORLD,
                        Rows({0.8f, 0.6f, 0, -1}, {-0.6f, 0.8f, 0, 0.05f * (float)frame}, {0, 0, 1, 1}));
        GrCloudSetEmitterTransform(cloud, 1);
        GrCloudUpdate(cloud, dt, &kZero, 2, enabled);

        // Keeps the two header reads inside the trace. As the comparison is strict, at least one
        // value has to follow the header, so the trace can't end on a frame without particles.
        ASSERT_LT(at + 2, sizeof(kReferenceTrace) / sizeof(float));
        ASSERT_EQ(kReferenceTrace[at], (float)frame);
        // The counts must agree before any particle is compared, because the count also tells how
        // far to move to reach the next frame's block.
        ASSERT_EQ((u32)kReferenceTrace[at + 1], ptr->m_particleArray.Count());
        at += 2;
        for (const GrCloudParticle &p : ptr->m_particleArray) {
            const float *want = &kReferenceTrace[at];
            const float got[9] = {p.position.x, p.position.y, p.position.z, p.velocity.x, p.velocity.y,
                                  p.velocity.z, p.age, p.lifetime, (float)p.angle};
            // Compared bit for bit in effect, with no tolerance: a change in the order of random
            // draws or of float operations shows up here. ASSERT ends the test at the first
            // difference, since later values follow from earlier ones.
            for (u32 i = 0; i < 9; ++i)
                ASSERT_EQ(got[i], want[i]) << "particle " << (&p - ptr->m_particleArray.m_data) << " value " << i;
            at += 9;
        }
    }
    // A trace with values left over means that it was made for more frames or particles than the
    // loop has read.
    EXPECT_EQ(at, sizeof(kReferenceTrace) / sizeof(float));
}

TEST_F(GrCloudTest, EmittersFromDataAreValidatedWhenAdded) {
    HGrCloud cloud = Cloud({1, 1});
    struct Case {
        const char *what;
        u32 shape;
        float period;
        GrCloudMinMax size, mass;
    };
    // Each row breaks a single rule. NaN has its own row because every ordered comparison with it
    // is false, so a plain `period <= 0` test would let it pass. The mass range {0, 1} is refused
    // although its upper end is positive.
    const Case refused[] = {
        {"unknown shape", 5, 0.1f, kNone, {1, 1}},
        {"shape far out of range", 0xFFFFFFFF, 0.1f, kNone, {1, 1}},
        {"zero period", GR_CLOUD_EMITTER_RING, 0, kNone, {1, 1}},
        {"NaN period", GR_CLOUD_EMITTER_RING, NAN, kNone, {1, 1}},
        {"massless particles", GR_CLOUD_EMITTER_LINE, 0.1f, kNone, {0, 1}},
        {"size range upside down", GR_CLOUD_EMITTER_SPHERE, 0.1f, {2, 1}, {1, 1}},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.what);
        // A new capture for each row, so the count of one line below belongs to that refusal
        // alone.
        GrLogCapture log;
        EXPECT_EQ(GrCloudAddEmitter(cloud, c.shape, c.period, c.size, kZero, kNone, kNone, kNone, c.mass),
                  GR_CLOUD_NO_EMITTER);
        const std::vector<std::u16string> lines = log.Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(u"emitter refused"), std::u16string::npos);
    }
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    EXPECT_EQ(ptr->m_emitters.Count(), 0u);
    // A refused emitter index is ignored by the setters, and updates run.
    GrCloudSetEmitterTransform(cloud, GR_CLOUD_NO_EMITTER);
    EXPECT_EQ(Update(cloud, 0.5f), 0u);

    // Capacity: a lifetime's worth per emitter, capped at 128.
    EXPECT_EQ(GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_RING, 0.1f, kNone, kZero, kNone, kNone, kNone, {1, 1}), 0u);
    // 1 s of lifetime at one particle per 0.1 s is 10, and one more makes 11.
    EXPECT_GE(ptr->m_particleArray.m_alloc, 11u);
    EXPECT_EQ(GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_RING, 1e-9f, kNone, kZero, kNone, kNone, kNone, {1, 1}), 1u);
    // The first emitter's 11 plus the cap of 128. Uncapped, a period of 1e-9 s would ask for about
    // a billion particles.
    EXPECT_GE(ptr->m_particleArray.m_alloc, 139u);
    EXPECT_EQ(ptr->m_emitters[1].timer, 1e-9f);

    // Lifetimes that are not above zero give no cloud.
    GrLogCapture log;
    EXPECT_EQ(GrCloudCreate(0, 1, kZero, kZero, 0, {0, 1}, 0, nullptr, 0), nullptr);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(GrCloudTest, EmissionTimingPausesAndTheBound) {
    HGrCloud cloud = Cloud({1, 1}, GR_CLOUD_QUAD_GEOMETRY, 2.0f);
    Emitter(cloud, {5, 0, 0}, {0, 1, 0}, 0.1f);
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);

    // The timer starts at the period: the first step emits at once.
    EXPECT_EQ(Update(cloud, 0.05f), 1u);
    // The timer stands at 0.1 + 0.05 = 0.15, enough for one period of 0.1 but not for two.
    ASSERT_EQ(ptr->m_particleArray.Count(), 1u);
    // A copy, not a reference: the zero step below is checked against it byte by byte.
    const GrCloudParticle first = ptr->m_particleArray[0];
    EXPECT_NEAR(first.age, 0.05f, 1e-6f);
    EXPECT_NEAR(first.position.y, 0.05f, 1e-6f);
    // The bound holds the particle widened by 1.5 x default scale.
    EXPECT_NEAR(ptr->m_bound.m_boxExtent.x, 3.0f, 1e-5f);
    // With a single particle the bound is centred on it, and at a default scale of 2 it reaches
    // 1.5 x 2 = 3 to each side.
    EXPECT_NEAR(ptr->m_bound.m_center.x, 5.0f, 1e-5f);

    // dt 0: nothing moves or is born.
    const u32 before = GrPerfGetCounter(GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM, GR_PERIOD_CURRENT);
    EXPECT_EQ(Update(cloud, 0), 1u);
    EXPECT_EQ(ptr->m_particleArray.Count(), 1u);
    EXPECT_EQ(memcmp(&ptr->m_particleArray[0], &first, sizeof(first)), 0);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM, GR_PERIOD_CURRENT), before + 1);
    // Disabled emitters only age their particles.
    EXPECT_EQ(Update(cloud, 0.3f, 0), 1u);
    // Enabled, the emitter would have added three particles in 0.3 s. The one there ages from 0.05
    // to 0.35 and lives on.
    EXPECT_EQ(ptr->m_particleArray.Count(), 1u);

    // A long pause emits one lifetime's worth, not the whole pause's.
    Update(cloud, 1000.0f);
    // 1 s of lifetime over a 0.1 s period gives 10, where 1000 s of emission would give 10000. The
    // particle from before the pause has expired.
    EXPECT_EQ(ptr->m_particleArray.Count(), 10u);
    for (const GrCloudParticle &p : ptr->m_particleArray)
        EXPECT_LE(p.age, p.lifetime);
    // So does a pause longer than the rounding can count.
    Update(cloud, 1e9f);
    // Near 1e9 neighbouring floats are 64 apart, so the part of a period left over is lost and the
    // exact count isn't fixed. Only the limit of one lifetime's worth plus one is checked.
    EXPECT_LE(ptr->m_particleArray.Count(), 11u);

    // Stopping: the emitters go, the longest remaining lifetime returns.
    for (GrCloudParticle &p : ptr->m_particleArray)
        p.age = 0.9f;
    // With a lifetime of 1, this particle has 0.75 s left and the others 0.1 s. The next half
    // second takes it to 0.75 and the rest past their end, and the one after that empties the
    // cloud.
    ptr->m_particleArray[2].age = 0.25f;
    EXPECT_FLOAT_EQ(GrCloudStopEmitters(cloud), 0.75f);
    EXPECT_EQ(ptr->m_emitters.Count(), 0u);
    EXPECT_EQ(Update(cloud, 0.5f), 1u);
    EXPECT_EQ(ptr->m_particleArray.Count(), 1u);
    EXPECT_EQ(Update(cloud, 0.5f), 0u);
    EXPECT_FLOAT_EQ(GrCloudStopEmitters(cloud), 0.0f);
    // An empty cloud and a far one have the zero bound.
    EXPECT_EQ(ptr->m_bound.m_boxExtent.x, 0.0f);
}

TEST_F(GrCloudTest, ObstaclesBounceSlideStopAndKill) {
    struct Case {
        const char *what;
        u32 type;
        float factor;
        bool alive;
        float z;      // position after the step
        float vz, vx; // velocity after the step
    };
    // From z 1 at velocity (1, 0, -3) for 0.5 s against the plane z = 0
    // (crossed two thirds into the step).
    const Case cases[] = {
        {"bounce: reflected and damped", GR_CLOUD_OBSTACLE_BOUNCE, 0.5f, true, 0.25f, 1.5f, 0.5f},
        {"slide: the velocity kept and damped", GR_CLOUD_OBSTACLE_SLIDE, 0.5f, true, -0.25f, -1.5f, 0.5f},
        {"stop: resting on the plane", GR_CLOUD_OBSTACLE_STOP, 0.5f, true, 0.0f, 0.0f, 0.0f},
        {"kill: gone in that step", GR_CLOUD_OBSTACLE_KILL, 0.0f, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HGrCloud cloud = Cloud({10, 10});
        // A period of 5 s gives one particle at the first step and no second one during the half
        // second that follows, so index 0 is the one under test.
        Emitter(cloud, {0, 0, 1}, {1, 0, -3}, 5.0f);
        const MathPlane plane = {0, 0, 1, 0};
        GrCloudSetObstacles(cloud, 1, &plane, &c.type, &c.factor);
        CIGrCloud *ptr = IGrCloudFromHandle(cloud);
        Update(cloud, 1e-6f); // born at z 1
        ASSERT_EQ(ptr->m_particleArray.Count(), 1u);
        Update(cloud, 0.5f);
        ASSERT_EQ(ptr->m_particleArray.Count(), c.alive ? 1u : 0u);
        if (!c.alive)
            continue;
        const GrCloudParticle &p = ptr->m_particleArray[0];
        // The hit comes after 1/3 s, which leaves 1/6 s of the step. Bounce turns -3 into 3 x 0.5
        // = 1.5 and rises 1.5 / 6 = 0.25. Slide keeps the direction at -1.5 and ends at -0.25,
        // beyond the plane. The factor damps x as well, from 1 to 0.5.
        EXPECT_NEAR(p.position.z, c.z, 1e-4f);
        EXPECT_NEAR(p.velocity.z, c.vz, 1e-4f);
        EXPECT_NEAR(p.velocity.x, c.vx, 1e-4f);
    }

    // Unknown obstacle types from data are skipped with a log line.
    HGrCloud cloud = Cloud();
    const MathPlane planes[2] = {{0, 0, 1, 0}, {0, 1, 0, 0}};
    const u32 types[2] = {7, GR_CLOUD_OBSTACLE_KILL};
    const float factors[2] = {0, 0};
    GrLogCapture log;
    GrCloudSetObstacles(cloud, 2, planes, types, factors);
    EXPECT_EQ(log.Lines().size(), 1u);
    // The entry after the unknown one is still taken and moves up to index 0, so obstacle indices
    // don't have to match those of the caller's arrays.
    ASSERT_EQ(IGrCloudFromHandle(cloud)->m_obstacles.Count(), 1u);
    EXPECT_EQ(IGrCloudFromHandle(cloud)->m_obstacles[0].type, (u32)GR_CLOUD_OBSTACLE_KILL);
}

TEST_F(GrCloudTest, ShapesPlaceParticlesOnTheirEmitter) {
    struct Case {
        const char *what;
        u32 shape;
        GrCloudMinMax size;
        float minRadius, maxRadius; // of the spawn offset
        bool inPlane;               // offset in the emitter's x-y plane
    };
    const Case cases[] = {
        {"ring", GR_CLOUD_EMITTER_RING, {1, 2}, 1, 2, true},
        {"line", GR_CLOUD_EMITTER_LINE, {-1, 1}, 0, 1, true},
        {"rect", GR_CLOUD_EMITTER_RECT, {1, 1}, 0, 1.4143f, true},
        {"solid sphere", GR_CLOUD_EMITTER_SPHERE, {0, 2}, 0, 2, false},
        {"spherical shell", GR_CLOUD_EMITTER_SPHERE, {1, 1}, 0.97f, 1.03f, false},
        {"model without a model", GR_CLOUD_EMITTER_MODEL, {1, 1}, 0, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HGrCloud cloud = Cloud({10, 10});
        // Zero velocity leaves each particle where it was born, so its distance from the emitter
        // at (3, 4, 5) is the spawn offset itself.
        GrCloudAddEmitter(cloud, c.shape, 0.01f, c.size, kZero, kNone, kNone, kNone, {1, 1});
        GrTransformLoad(GR_TRANSFORM_WORLD, Translation(3, 4, 5));
        GrCloudSetEmitterTransform(cloud, 0);
        Update(cloud, 0.5f, 1);
        CIGrCloud *ptr = IGrCloudFromHandle(cloud);
        // The timer starts at 0.01 and gains 0.5, which is 51 periods, and with 10 s to live none
        // of the particles has expired.
        ASSERT_EQ(ptr->m_particleArray.Count(), 51u);
        float largest = 0;
        for (const GrCloudParticle &p : ptr->m_particleArray) {
            const MathVec3 d = {p.position.x - 3, p.position.y - 4, p.position.z - 5};
            const float r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            largest = r > largest ? r : largest;
            EXPECT_GE(r, c.minRadius - 1e-4f);
            EXPECT_LE(r, c.maxRadius + 1e-4f);
            // The emitter's transform is a pure translation, so its x-y plane is parallel to the
            // world's and the offset's z has to vanish.
            if (c.inPlane) {
                EXPECT_NEAR(d.z, 0, 1e-5f);
            }
        }
        // The limits above would also hold if all particles sat at the centre of a shape whose
        // inner radius is 0. One of them must therefore reach 80% of the outer radius, for the
        // rectangle 1.13 of the 1.41 to its corner.
        EXPECT_GE(largest, c.maxRadius * 0.8f) << "offsets use the size";
    }
}

TEST_F(GrCloudTest, ModelEmittersSpawnOnTheModelSurface) {
    HGrMaterial material = m_objects.Material(0xFFFFFFFF, 2);
    HGrModel model = m_objects.Model({m_objects.Quad(9, -1, 11, 1, 7)}, {material});
    GrTestSetWorld(model, 0, {0, 0, 0});
    HGrCloud cloud = Cloud({10, 10});
    const u32 emitter =
        GrCloudAddEmitter(cloud, GR_CLOUD_EMITTER_MODEL, 0.01f, {0.5f, 0.5f}, kZero, kNone, {1, 1}, kNone, {1, 1});
    // The model has a single submodel, so index 0 is valid and 3 is not. The valid one is kept
    // although the list contains a bad one.
    const u32 submodels[2] = {0, 3};
    GrLogCapture log;
    GrCloudSetEmitterModel(cloud, emitter, model, 2, submodels);
    EXPECT_EQ(log.Lines().size(), 1u) << "the submodel beyond the model is dropped";
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    ASSERT_EQ(ptr->m_emitters[0].submodels.Count(), 1u);
    // The timer reaches 0.01 + 0.205 = 0.215, or 21.5 periods. The half period keeps float
    // rounding from tipping the count of 21.
    Update(cloud, 0.205f);
    ASSERT_EQ(ptr->m_particleArray.Count(), 21u);
    u32 positiveZ = 0;
    for (const GrCloudParticle &p : ptr->m_particleArray) {
        // A quad corner plus half a unit into the normal's hemisphere,
        // flying outwards at that offset.
        const MathVec3 born = {p.position.x - p.velocity.x * p.age, p.position.y - p.velocity.y * p.age,
                               p.position.z - p.velocity.z * p.age};
        // With no force or drag the velocity is constant, so stepping back by velocity x age finds
        // the birthplace. Corners at x 9 and 11 both lie 1 from x 10, and the two fabs calls let
        // one check cover both. The 0.5 offset plus a little slack makes 0.51.
        EXPECT_LE(std::fabs(std::fabs(born.x - 10.0f) - 1.0f), 0.51f) << born.x;
        EXPECT_LE(std::fabs(std::fabs(born.y) - 1.0f), 0.51f) << born.y;
        EXPECT_LE(std::fabs(born.z - 7.0f), 0.51f) << born.z;
        const float speed = std::sqrt(p.velocity.x * p.velocity.x + p.velocity.y * p.velocity.y +
                                      p.velocity.z * p.velocity.z);
        EXPECT_NEAR(speed, 0.5f, 0.02f);
        positiveZ += p.velocity.z > 0;
    }
    // All the z velocities share a sign, so the offsets stay on one side of the quad. Which side
    // that is isn't fixed here.
    EXPECT_TRUE(positiveZ == 0 || positiveZ == 21u) << "one hemisphere: " << positiveZ;
    // The cloud holds a reference: the model outlives its handle.
    GrCloudStopEmitters(cloud);
    EXPECT_EQ(ptr->m_emitters.Count(), 0u);
}

// ---------------------------------------------------------------------------
// Drawing

TEST_F(GrCloudTest, RampsResampleTheKeys) {
    // 2 s of lifetime: 121 samples at 60 per second.
    HGrCloud cloud = Cloud({1, 2});
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    const float times[2] = {0.5f, 1.5f};
    const u32 colors[2] = {0x00000000, 0xC8643200};
    GrCloudSetColorRamp(cloud, 2, times, colors);
    // 2 s at 60 samples per second, plus one so that both ends of the lifetime have a sample.
    ASSERT_EQ(ptr->m_colorRamp.Count(), 121u);
    EXPECT_EQ(ptr->m_colorRamp.m_alloc, 121u);
    EXPECT_FLOAT_EQ(ptr->m_rampRate, 60.0f);
    EXPECT_EQ(ptr->m_colorRamp[0], 0x00000000u);  // before the first key
    // Sample 60 is at 1.0 s, midway between the keys at 0.5 and 1.5 s. Each byte is blended by
    // itself: C8 to 64, 64 to 32, 32 to 19.
    EXPECT_EQ(ptr->m_colorRamp[60], 0x64321900u); // half way
    EXPECT_EQ(ptr->m_colorRamp[120], 0xC8643200u); // after the last key
    EXPECT_EQ(ptr->RampIndex(1.0f), 60u);
    EXPECT_EQ(ptr->RampIndex(2.0f), 120u);

    // One key without a scale ramp: one colour, rate 0.
    const u32 one = 0x80FF0000;
    GrCloudSetColorRamp(cloud, 1, times, &one);
    EXPECT_EQ(ptr->m_colorRamp.Count(), 1u);
    // A rate of 0 sends any age to index 0, so the lookup by age works for a single colour too.
    EXPECT_EQ(ptr->m_rampRate, 0.0f);
    EXPECT_EQ(ptr->RampIndex(1.7f), 0u);
    // A scale ramp then expands the colour ramp to copies of it.
    const float scales[3] = {-1.0f, 4.0f, 2.0f};
    const float scaleTimes[3] = {0.0f, 1.0f, 2.0f};
    GrCloudSetScaleRamp(cloud, 3, scaleTimes, scales);
    ASSERT_EQ(ptr->m_scaleRamp.Count(), 121u);
    ASSERT_EQ(ptr->m_colorRamp.Count(), 121u);
    EXPECT_EQ(ptr->m_colorRamp[77], one);
    // The default scale is the largest key, 4. Sample 30 lies midway between -1 and 4, which gives
    // 1.5, and sample 90 midway between 4 and 2, which gives 3.
    EXPECT_EQ(ptr->m_defaultScale, 4.0f);
    EXPECT_NEAR(ptr->m_scaleRamp[30], 1.5f, 1e-4f);
    EXPECT_NEAR(ptr->m_scaleRamp[90], 3.0f, 1e-4f);
    // One scale key: no ramp, that key's scale.
    GrCloudSetScaleRamp(cloud, 1, scaleTimes, scales);
    EXPECT_EQ(ptr->m_scaleRamp.Count(), 0u);
    // A lone key is taken as it is, even below 0, unlike the floor of 0 that two negative keys
    // meet further down.
    EXPECT_EQ(ptr->m_defaultScale, -1.0f);
    // Every key below 0: default scale 0.
    const float negative[2] = {-1.0f, -2.0f};
    GrCloudSetScaleRamp(cloud, 2, scaleTimes, negative);
    EXPECT_EQ(ptr->m_defaultScale, 0.0f);

    // 5 s: capped at 256 samples, 51 per second.
    HGrCloud longer = Cloud({1, 5});
    GrCloudSetColorRamp(longer, 2, times, colors);
    // 5 s would need 5 x 60 + 1 = 301 samples. The cap of 256 leaves 255 steps, and 255 / 5 gives
    // the rate of 51.
    EXPECT_EQ(IGrCloudFromHandle(longer)->m_colorRamp.Count(), 256u);
    EXPECT_FLOAT_EQ(IGrCloudFromHandle(longer)->m_rampRate, 51.0f);
}

TEST_F(GrCloudTest, FlipbookFramesWrapAndBadGridsAreRefused) {
    HGrCloud cloud = Cloud({10, 10}, 0);
    Emitter(cloud, kZero, kZero, 5.0f);
    Update(cloud, 0.5f);
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    ASSERT_EQ(ptr->m_particleArray.Count(), 1u);
    EXPECT_EQ(ptr->GetVertexCount(), 3u);

    GrLogCapture log;
    GrCloudSetFlipbook(cloud, 0, 2, 0, 4, 1);
    GrCloudSetFlipbook(cloud, 2, 2, 0, 0, 1);
    GrCloudSetFlipbook(cloud, 2, 2, 0, 4, -1);
    GrCloudSetFlipbook(cloud, 2, 2, 0, 4, 1e30f);
    // One line for each call above: no columns, no frames, a negative rate, and a rate so high
    // that the frame number would outgrow an integer. None of them leaves a flipbook behind.
    EXPECT_EQ(log.Lines().size(), 4u);
    EXPECT_EQ(ptr->m_flipbook, nullptr);

    // 2 x 2 cells, frames 1..4; fps x age rounds to 3: frame (3 + 1) mod 4 = 0, cell 1.
    GrCloudSetFlipbook(cloud, 2, 2, 1, 4, 6.0f);
    // Setting a flipbook turns the quad flag on, so the particle goes from 3 vertices to 4 with 6
    // indices. Counts read before the call no longer hold.
    EXPECT_EQ(ptr->m_flags & GR_CLOUD_QUAD_GEOMETRY, (u32)GR_CLOUD_QUAD_GEOMETRY);
    EXPECT_EQ(ptr->GetVertexCount(), 4u);
    EXPECT_EQ(ptr->GetIndexCount(), 6u);
    GrMatrix identity;
    GrMatrixSetIdentity(&identity);
    std::vector<CloudVertex> vertices;
    std::vector<u16> indices;
    Output(cloud, identity, identity, 0, &vertices, &indices);
    // Cell 1 of a 2 x 2 grid is the second column of the first row: u from 0.5 to 1 and v from 0
    // to 0.5, going round the cell from its corner at the smallest u and v.
    const MathVec2 want[4] = {{0.5f, 0}, {1, 0}, {1, 0.5f}, {0.5f, 0.5f}};
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_EQ(vertices[k].tex.x, want[k].x) << k;
        EXPECT_EQ(vertices[k].tex.y, want[k].y) << k;
    }
    // Frame 3 (cell 4) lies on the grid's third row.
    EXPECT_EQ(ptr->m_flipbook->texCoords[12].y, 1.0f);
}

TEST_F(GrCloudTest, QuadsFlatQuadsAndTrianglesAreWrittenAroundEachParticle) {
    GrMatrix world = Translation(1, 2, 3);
    world.m[0][0] = world.m[1][1] = world.m[2][2] = 2; // scale 2
    GrMatrix view;
    GrMatrixSetIdentity(&view);

    struct Case {
        const char *what;
        u32 flags;
        u32 vertices, indices;
    };
    const Case cases[] = {
        {"camera-facing quads", GR_CLOUD_QUAD_GEOMETRY, 4, 6},
        {"flat quads without the quad flag", GR_CLOUD_FLAT, 4, 6},
        {"triangles", 0, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HGrCloud cloud = Cloud({10, 10}, c.flags);
        // The timer reaches 0.4 + 0.5 = 0.9, which is 2.25 periods of 0.4, hence two particles. A
        // second one is needed to see the index offset between particles.
        Emitter(cloud, {1, 0, 0}, kZero, 0.4f);
        Update(cloud, 0.5f); // two particles at (1, 0, 0)
        CIGrCloud *ptr = IGrCloudFromHandle(cloud);
        ASSERT_EQ(ptr->m_particleArray.Count(), 2u);
        // Each byte is expected at half its value, rounded down: FF gives 7F, 80 gives 40. A ramp
        // of one key keeps the colour the same at both ages.
        const u32 colors[1] = {0xFF806040};
        const float t0 = 0;
        GrCloudSetColorRamp(cloud, 1, &t0, colors);
        std::vector<CloudVertex> v;
        std::vector<u16> idx;
        Output(cloud, world, view, 0x2000, &v, &idx);
        ASSERT_EQ(v.size(), 2 * c.vertices);
        ASSERT_EQ(idx.size(), 2 * c.indices);
        for (const CloudVertex &vertex : v)
            EXPECT_EQ(vertex.color, 0x7F403020u) << "halved colour";
        // The centre is the particle under the world transform: (3, 2, 3).
        if (c.vertices == 4) {
            // Two triangles per quad share the edge from vertex 1 to 3. The second particle
            // repeats the pattern with 4 added.
            const u16 want[12] = {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6};
            EXPECT_EQ(memcmp(idx.data(), want, sizeof(want)), 0);
            const float wideX = std::fabs(v[1].position.x - v[0].position.x);
            if (c.flags & GR_CLOUD_FLAT) {
                // A diagonal of 2 units, in the x-y plane.
                const float dx = v[2].position.x - v[0].position.x, dy = v[2].position.y - v[0].position.y;
                EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 2.0f, 0.02f);
                EXPECT_EQ(v[0].position.z, 3.0f);
            } else {
                // World scale 2 and cloud scale 1 give a side of 2, so the corners lie 1 from the
                // centre at (3, 2). A flat quad has its diagonal, not its side, equal to 2.
                EXPECT_NEAR(wideX, 2.0f, 0.02f);
                EXPECT_NEAR(v[0].position.x, 2.0f, 0.02f);
                EXPECT_NEAR(v[0].position.y, 3.0f, 0.02f);
                EXPECT_NEAR(v[2].position.y, 1.0f, 0.02f);
            }
            EXPECT_EQ(v[2].tex.x, 1.0f);
            EXPECT_EQ(v[3].tex.y, 1.0f);
        } else {
            // The triangle's apex 1.5 x scale above the centre.
            // (The world scale comes from the fast square root: within 1%.)
            EXPECT_NEAR(v[0].position.x, 3.0f, 1e-5f);
            // The apex is at 2 + 1.5 x 2 = 5 and the base at 2 - 0.5 x 2 = 1. As the triangle
            // reaches beyond the particle's square, its texture coordinates run outside 0 to 1.
            EXPECT_NEAR(v[0].position.y, 5.0f, 0.03f);
            EXPECT_NEAR(v[1].position.x, 5.0f, 0.02f);
            EXPECT_NEAR(v[2].position.y, 1.0f, 0.02f);
            EXPECT_EQ(v[0].tex.y, -1.0f);
            EXPECT_EQ(v[2].tex.x, -0.5f);
        }
    }
}

TEST_F(GrCloudTest, SortedCloudsDrawBackToFrontThroughTheBackEnd) {
    HGrCloud cloud = Cloud({10, 10}, GR_CLOUD_QUAD_GEOMETRY);
    // Emitters along the camera's forward axis (+z), added nearest first.
    for (float z : {1.0f, 9.0f, 4.0f, 6.0f, 2.0f})
        Emitter(cloud, {0, 0, z}, kZero, 10.0f);
    // The Emitter helper leaves the last emitter's translation loaded as the world transform, so
    // it is put back before anything else uses it.
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Five emitters need five flags, more than the Update helper passes.
    const u32 enabled[5] = {1, 1, 1, 1, 1};
    GrCloudUpdate(cloud, 0.1f, &kZero, 5, enabled);
    CIGrCloud *ptr = IGrCloudFromHandle(cloud);
    ASSERT_EQ(ptr->m_particleArray.Count(), 5u);

    // The cloud drawn as a model's submodel reaches the back end as a dynaset draw.
    HGrMaterial material = m_objects.Material(0x80FFFFFF, 5, 0, GR_TEXOP_BLEND);
    const void *geometries[1] = {cloud};
    HGrModel model = m_objects.Keep(GrModelCreate(1, geometries, &material, nullptr, nullptr));
    GrModelSetFrustum(model);
    GrTestSetWorld(model, 0, {0, 0, 0});
    m_backend.Clear();
    GrDeviceDrawModels(m_device, 1, &model, 0);
    // The recorded commands are read after the flush, and the records were cleared before the
    // draw, so the count covers this draw alone.
    GrDeviceFlush(m_device);
    u32 draws = 0;
    for (const GrRecordingBackend::Record &r : m_backend.m_records) {
        if (r.type == DDI_CMD_DRAW_DYNASET && r.As<DdiCmdDrawGeometry>().geometryId == ptr->m_id)
            ++draws;
    }
    EXPECT_EQ(draws, 1u);

    // The back end asks for the counts and has the cloud write; a sorting
    // material flag puts the far particles first.
    const DdiCallbacks *cb = IGrCallbacksGet();
    const u32 id = (u32)ptr->m_id;
    EXPECT_EQ(cb->dynasetGetVertexFvf(id), CloudVertex::Fvf);
    ASSERT_EQ(cb->dynasetGetVertexCount(id), 20u);
    ASSERT_EQ(cb->dynasetGetIndexCount(id), 30u);
    CIGrFrustum *frustum = IGrFrustumGetCurrent();
    // The frustum is passed on by its id, so a reference is held until the last call that names it
    // and released at the end.
    IGrRefAdd(frustum);
    std::vector<CloudVertex> v(20);
    std::vector<u16> idx(30);
    GrMatrix identity;
    GrMatrixSetIdentity(&identity);
    u32 transformed = 0;
    cb->dynasetOutput(20, v.data(), CloudVertex::Fvf, 30, idx.data(), id, (u32)frustum->GetId(), &identity,
                      &transformed, 0x40000);
    EXPECT_EQ(transformed, 1u);
    const float order[5] = {9, 6, 4, 2, 1};
    for (u32 i = 0; i < 5; ++i) {
        // Sorting reorders the cloud's own particle array, not just the output. The birth order 1,
        // 9, 4, 6, 2 becomes 9, 6, 4, 2, 1, so an index into the array doesn't stay with one
        // particle across a sorted draw.
        EXPECT_EQ(ptr->m_particleArray[i].position.z, order[i]) << i;
        EXPECT_NEAR(v[4 * i].position.z, order[i], 1e-5f) << i;
    }
    // The vertex count must equal the cloud's 20 exactly, and 16 stops on an assertion.
    // EXPECT_DEATH runs the call in a child process, so the cloud and the frustum here are
    // untouched.
    EXPECT_DEATH(cb->dynasetOutput(16, v.data(), CloudVertex::Fvf, 30, idx.data(), id, (u32)frustum->GetId(),
                                   &identity, &transformed, 0),
                 "vertexCount ==");
    IGrFrustumRelease(frustum);
}

} // namespace

} // namespace grcloud_test
