/*
 * Checks frustum snapshots by moving the transform stacks and then reading what
 * IGrFrustumGetCurrent hands back: object identity, reference counts, ids, planes, corner points,
 * occluders and matrices. The fixture installs RecordReleases before it makes a device, so id
 * releases travel from the device's queues into the file-level log. The log's count and the stacks
 * outlive a single test, so SetUp resets them. The plane tests go through Distance, where a
 * positive value means outside.
 */
#include "engine/gr/grcull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtrans.h"

namespace {

constexpr float PI = 3.14159265f;

// A back end that answers success to everything and keeps the id releases
// it is handed.
struct ReleasedId {
    u32 type;
    i32 id;
};
ReleasedId s_released[32];
u32 s_releasedCount;

// Walks a batch of variable-sized records, stepping by the size stored in each header. The walk
// ends when the offset reaches bytes, so a record with size 0 would keep it in place for good.
u32 RecordReleases(u32, u32 bytes, const void *records) {
    for (u32 offset = 0; offset < bytes;) {
        const DdiCmd *cmd = (const DdiCmd *)((const u8 *)records + offset);
        if (cmd->type == DDI_CMD_RELEASE_ID && s_releasedCount < arrsize(s_released)) {
            const DdiCmdReleaseId *release = (const DdiCmdReleaseId *)cmd;
            s_released[s_releasedCount++] = {release->idType, release->id};
        }
        offset += cmd->size;
    }
    return DDI_RESULT_OK;
}

// Gives the true distance only for a unit normal. The callers below use just the sign, so a normal
// whose length is slightly off does no harm.
float Distance(const MathPlane &plane, const MathVec3 &p) {
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// One device on the recording back end; identity stacks at level 0.
class GrFrustum : public testing::Test {
protected:
    void SetUp() override {
        m_previous = IGrDeviceSetInterface(GR_INTERFACE_DX9, RecordReleases);
        m_device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
        ASSERT_TRUE(m_device);
        ResetStacks();
        s_releasedCount = 0;
    }
    void TearDown() override {
        ResetStacks();
        HandleRelease(m_device); // the last device: frustums go
        // Restored after the device is released, so that what the release sends still reaches
        // RecordReleases.
        IGrDeviceSetInterface(GR_INTERFACE_DX9, m_previous);
    }
    static void ResetStacks() {
        for (u32 t = 0; t < GR_TRANSFORMS; ++t)
            GrTransformIdentity(t);
    }

    DdiExecuteProc m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

TEST_F(GrFrustum, OneSnapshotUntilViewOrProjectionChanges) {
    GrTransformPerspective(0, 1.0f, 1000, 1.5f, GR_PERSPECTIVE_VERTICAL);
    CIGrFrustum *first = IGrFrustumGetCurrent();
    EXPECT_EQ(first->GetType(), DDI_ID_FRUSTUM);
    EXPECT_EQ(IGrIdGet(DDI_ID_FRUSTUM, (u32)first->GetId()), first);
    EXPECT_EQ(IGrFrustumGetCurrent(), first);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, {1, 2, 3});
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrTransformScale(GR_TRANSFORM_TEXTURE, {2, 2, 2});
    EXPECT_EQ(IGrFrustumGetCurrent(), first);
    EXPECT_EQ(first->GetRefCount(), 1);

    // A model holds the snapshot while the view changes: it keeps its id,
    // and the next request builds a new object.
    IGrRefAdd(first);
    const i32 firstId = first->GetId();
    IGrIdMarkChanged((u32)GrDeviceGetDefaultId(), DDI_ID_FRUSTUM, (u32)firstId); // the back end made it
    GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, -10});
    // IGrRefAdd made the count 2. The view change gives up the reference of the current snapshot,
    // which leaves the holder's.
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(first->GetId(), firstId);
    CIGrFrustum *second = IGrFrustumGetCurrent();
    EXPECT_NE(second, first);
    EXPECT_NE(second->GetId(), firstId);
    EXPECT_EQ(memcmp(&second->m_view, GrTransformGetMatrix(GR_TRANSFORM_VIEW), sizeof(GrMatrix)), 0);

    // The holder lets go: the id leaves the device and the table, the object
    // waits as a spare.
    IGrFrustumRelease(first);
    // Reading through first after the release works because the object is kept as a spare with one
    // reference. Its id and type have been cleared.
    EXPECT_EQ(first->GetId(), DDI_INVALID_ID);
    EXPECT_EQ(first->GetType(), DDI_IDS);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_FALSE(IdMgrIsValid(IdMgrTable(DDI_ID_FRUSTUM), (u32)firstId));
    // The release was only queued until now. Exactly one may arrive, so neither the view change
    // nor the building of the second snapshot released an id.
    ASSERT_TRUE(GrDeviceExecuteQueues(m_device));
    ASSERT_EQ(s_releasedCount, 1u);
    EXPECT_EQ(s_released[0].type, DDI_ID_FRUSTUM);
    EXPECT_EQ(s_released[0].id, firstId);

    // The next snapshot reuses the spare, with an id again.
    GrTransformRotate(GR_TRANSFORM_PROJECTION, 0.1f, {0, 1, 0});
    CIGrFrustum *third = IGrFrustumGetCurrent();
    EXPECT_EQ(third, first);
    EXPECT_EQ(third->GetType(), DDI_ID_FRUSTUM);
    EXPECT_EQ(IGrIdGet(DDI_ID_FRUSTUM, (u32)third->GetId()), third);
    EXPECT_EQ(memcmp(&third->m_projection, GrTransformGetMatrix(0), sizeof(GrMatrix)), 0);
}

TEST_F(GrFrustum, PerspectiveSnapshot) {
    const float dist = 48000;
    // With a field of view of 90 degrees and aspect 1, the half extent at distance 48000 is 48000
    // * tan(45) = 48000, which gives the corners below. The comparison is bitwise, so even a
    // negative zero in the eye point would fail it.
    GrTransformPerspective(0, PI / 2, dist, 1, GR_PERSPECTIVE_VERTICAL);
    const CIGrFrustum *f = IGrFrustumGetCurrent();
    const MathVec3 points[5] = {{0, 0, 0}, {-dist, -dist, dist}, {dist, -dist, dist}, {dist, dist, dist},
                                {-dist, dist, dist}};
    EXPECT_EQ(memcmp(f->m_points, points, sizeof(points)), 0);
    EXPECT_EQ(f->m_planes[4].a, 0.0f);
    EXPECT_EQ(f->m_planes[4].b, 0.0f);
    // The normal need not be exactly unit length: c may lie between 0.996 and 1.004. The exact
    // test of d against -dist * c then makes sure that the plane still passes through z = 48000.
    EXPECT_NEAR(f->m_planes[4].c, 1.0f, 0.004f);
    EXPECT_NEAR(f->m_planes[4].d, -dist, dist * 0.004f);
    EXPECT_EQ(f->m_planes[4].d, -dist * f->m_planes[4].c);
    // The depth stops a 1024th short of the far distance: 48000 - 46.875 = 47953.125.
    EXPECT_FLOAT_EQ(f->m_depth, dist * (1 - 1.0f / 1024));

    // Every plane points out of the volume; there is no near plane.
    const MathVec3 inside[] = {{0, 0, 100}, {-0.9f * dist, 0.9f * dist, 0.95f * dist}, {0, 0, 1e-3f}};
    for (const MathVec3 &p : inside)
        for (u32 i = 0; i < GR_FRUSTUM_PLANES; ++i)
            EXPECT_LT(Distance(f->m_planes[i], p), 0) << p.x << " " << p.y << " " << p.z << " plane " << i;
    // At z = 100 the volume reaches 100 to either side, so 200 lies outside. The plane order is
    // -x, -y, +x, +y, far.
    struct Outside {
        MathVec3 p;
        u32 plane;
    } const outside[] = {
        {{-200, 0, 100}, 0}, {{0, -200, 100}, 1}, {{200, 0, 100}, 2}, {{0, 200, 100}, 3}, {{0, 0, 1.01f * dist}, 4},
    };
    for (const Outside &o : outside)
        EXPECT_GT(Distance(f->m_planes[o.plane], o.p), 0) << o.plane;

    const MathPlane *planes;
    const MathVec3 *pointsOut;
    IGrFrustumGetPlanesAndPoints(f, &planes, &pointsOut);
    EXPECT_EQ(planes, f->m_planes);
    EXPECT_EQ(pointsOut, f->m_points);
    i32 id;
    float depth;
    u32 occluderCount;
    const MathPlane *occluders;
    IGrFrustumGetCullData(f, &id, &planes, &depth, &occluderCount, &occluders);
    EXPECT_EQ(id, f->GetId());
    EXPECT_EQ(depth, f->m_depth);
    EXPECT_EQ(occluderCount, 0u);
    EXPECT_EQ(IGrFrustumGetView(f), &f->m_view);
}

TEST_F(GrFrustum, OrthographicSnapshotThroughAView) {
    // Looking down from (0, 0, -500) with an orthographic box 200 x 100 deep
    // 1000: the view maps +z of view space to +z of the world.
    GrTransformOrtho(0, {-100, -50, 100, 50}, 1000);
    GrTransformTranslate(GR_TRANSFORM_VIEW, {0, 0, 500});
    const CIGrFrustum *f = IGrFrustumGetCurrent();
    // View z runs from 0 to 1000 and the view adds 500, so world z runs from -500 to 500. The
    // points are thus stored in world space.
    EXPECT_EQ(f->m_points[0].z, -500.0f);
    EXPECT_EQ(f->m_points[3].x, 100.0f);
    EXPECT_EQ(f->m_points[3].y, 50.0f);
    EXPECT_EQ(f->m_points[3].z, 500.0f);
    EXPECT_FLOAT_EQ(f->m_depth, 1000 * (1 - 1.0f / 1024));
    // An outside probe lies one unit past one plane and must be inside the others. No probe lies
    // behind z = -500, since the planes do not close the volume there.
    struct Probe {
        MathVec3 p;
        i32 outsidePlane; // -1: inside every plane
    } const probes[] = {
        {{0, 0, 0}, -1}, {{99, 49, 499}, -1}, {{-101, 0, 0}, 0}, {{0, -51, 0}, 1},
        {{101, 0, 0}, 2}, {{0, 51, 0}, 3},    {{0, 0, 501}, 4},
    };
    for (const Probe &probe : probes) {
        for (u32 i = 0; i < GR_FRUSTUM_PLANES; ++i) {
            float d = Distance(f->m_planes[i], probe.p);
            if ((i32)i == probe.outsidePlane)
                EXPECT_GT(d, 0) << i;
            else
                EXPECT_LT(d, 0) << probe.p.x << " " << probe.p.y << " " << probe.p.z << " plane " << i;
        }
    }
}

TEST_F(GrFrustum, OccluderPlanes) {
    // A 20 x 20 quad 100 in front of the eye at the origin, in both windings.
    const MathVec3 quads[] = {
        {-10, -10, 100}, {10, -10, 100}, {10, 10, 100}, {-10, 10, 100},
        {-10, 10, 100},  {10, 10, 100},  {10, -10, 100}, {-10, -10, 100},
        {-10, -10, 300}, {10, -10, 300}, {10, 10, 300}, {-10, 10, 300},
    };
    // Three quads of four corners give 3 * 5 = 15 planes. The third quad is counted but not
    // probed.
    GrTransformSetOccluders(3, quads);
    const CIGrFrustum *f = IGrFrustumGetCurrent();
    ASSERT_EQ(f->m_occluders.Count(), 15u);
    // Hidden means behind the quad and within the pyramid from the eye through its edges. At z =
    // 150 the half width is 10 * 150 / 100 = 15, which covers (9, -9); at z = 200 it is 20, which
    // leaves out 50 and 25. The reversed winding must give the same answers.
    struct Probe {
        MathVec3 p;
        bool hidden;
    } const probes[] = {
        {{0, 0, 200}, true}, {{9, -9, 150}, true}, {{0, 0, 50}, false}, {{50, 0, 200}, false}, {{0, -25, 200}, false},
    };
    for (u32 quad = 0; quad < 2; ++quad) {
        for (const Probe &probe : probes) {
            bool hidden = true;
            for (u32 i = 0; i < GR_OCCLUDER_PLANES; ++i)
                hidden = hidden && Distance(f->m_occluders[GR_OCCLUDER_PLANES * quad + i], probe.p) < 0;
            EXPECT_EQ(hidden, probe.hidden) << quad << ": " << probe.p.x << " " << probe.p.y << " " << probe.p.z;
        }
    }

    GrTransformSetOccluders(0, nullptr);
    // The occluders are stored in the current snapshot itself, so f changes without being
    // requested again.
    EXPECT_EQ(f->m_occluders.Count(), 0u);
    // A change of view drops them with the snapshot.
    GrTransformSetOccluders(1, quads);
    GrTransformTranslate(GR_TRANSFORM_VIEW, {1, 0, 0});
    EXPECT_EQ(IGrFrustumGetCurrent()->m_occluders.Count(), 0u);
}

TEST_F(GrFrustum, BackEndReadsMatrices) {
    GrTransformPerspective(0, 1.2f, 5000, 1.25f, GR_PERSPECTIVE_HORIZONTAL);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {100, 0, 50}, {0, 0, 0}, {0, 0, -1});
    const CIGrFrustum *f = IGrFrustumGetCurrent();
    float view[16], projection[16], eye[3];
    IGrCallbacksGet()->frustumGetMatrices((u32)f->GetId(), view, projection, eye);
    float expectView[16], expectProjection[16];
    IGrMatrixTo4x4(*GrTransformGetMatrix(GR_TRANSFORM_VIEW), expectView);
    IGrPerspectiveTo4x4(*GrTransformGetMatrix(0), expectProjection);
    EXPECT_EQ(memcmp(view, expectView, sizeof(view)), 0);
    EXPECT_EQ(memcmp(projection, expectProjection, sizeof(projection)), 0);
    EXPECT_NEAR(eye[0], 100.0f, 1e-4f);
    EXPECT_NEAR(eye[1], 0.0f, 1e-4f);
    EXPECT_NEAR(eye[2], 50.0f, 1e-4f);

    // An orthographic snapshot hands over the affine form.
    GrTransformIdentity(0);
    GrTransformOrtho(0, {-1, -1, 1, 1}, 10);
    f = IGrFrustumGetCurrent();
    IGrCallbacksGet()->frustumGetMatrices((u32)f->GetId(), view, projection, eye);
    IGrMatrixTo4x4(*GrTransformGetMatrix(0), expectProjection);
    EXPECT_EQ(memcmp(projection, expectProjection, sizeof(projection)), 0);
}

using GrFrustumDeathTest = GrFrustum;

// EXPECT_EXIT runs its statement in a child process. The device released in the second case is
// therefore still alive here, and TearDown can release it.
TEST_F(GrFrustumDeathTest, Preconditions) {
    // The back end reads an id without an object (0 is never given out).
    EXPECT_EXIT(
        {
            IGrFrustumGetCurrent();
            float matrices[35];
            IGrCallbacksGet()->frustumGetMatrices(0, matrices, matrices + 16, matrices + 32);
        },
        testing::ExitedWithCode(1), "Assertion failed: ptr");
    EXPECT_EXIT(
        {
            HandleRelease(m_device);
            IGrFrustumGetCurrent();
        },
        testing::ExitedWithCode(1), "IGrDeviceGetCount\\(\\)");
}

} // namespace
