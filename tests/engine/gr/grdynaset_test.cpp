/*
 * Exercises dynasets, whose vertices and indices are filled in by the caller under a lock, through
 * the public handle calls, the object behind the handle and the callback table a back end uses.
 * The fixture makes a property context current for each test and releases the sets it created at
 * the end. Data goes in between a lock and its unlock, the vertex unlock also takes the box that
 * sets the bound, and the output callback copies the result into caller memory. A small derived
 * class tests the shared base's group tables directly, and death tests pin the asserts on misuse.
 */
#include "engine/gr/grdynaset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtrans.h"
#include "tests/support/gr_recording_backend.h"

namespace {

// Position, colour and one texture set: 24 bytes.
constexpr u32 kFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1);
constexpr u32 kStride = 24;

class GrDynasetTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeSetLive();
    }
    void TearDown() override {
        // The sets go while the context they were created under is still current; only then is it
        // cleared and destroyed.
        for (HGrDynaset d : m_sets)
            HandleRelease(d);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    HGrDynaset Create(u32 fvf = kFvf, u32 transformIndex = 0) {
        HGrDynaset d = GrDynasetCreate(fvf, transformIndex);
        m_sets.push_back(d);
        return d;
    }
    // The unchecked downcast holds only for sets made by GrDynasetCreate, so a GroupedSet must not
    // be passed here.
    static CIGrDynaset *Plain(HGrDynaset d) { return static_cast<CIGrDynaset *>(IGrDynasetFromHandle(d)); }

    PropContext *m_context = nullptr;
    std::vector<HGrDynaset> m_sets;
};

// A member of the family with a full group table.
class GroupedSet : public CIGrDynasetBase {
public:
    using CIGrDynasetBase::CIGrDynasetBase;
    u32 GetVertexFvf() const override { return GR_FVF_POSITION; }
    // The overrides exist only to make the class concrete; its tests look at group tables and
    // bounds and output no vertices.
    void OutputVertices(u32, void *, u32, u32, u16 *, const GrMatrix *, const GrMatrix *, u32 *, u32) override {}
    u32 GetVertexCount() const override { return 0; }
};

TEST_F(GrDynasetTest, WrittenDataReachesTheBackEndThroughTheCallbacks) {
    HGrDynaset d = Create(kFvf, 5);
    CIGrDynaset *set = Plain(d);
    EXPECT_EQ(set->m_vertexSize, kStride);
    // The range is the highest transform index plus one: index 5 gives 6.
    EXPECT_EQ(set->m_transformRange, 6u);
    const u32 *counts, *transforms;
    set->GetGroupTransforms(&counts, &transforms);
    EXPECT_EQ(set->m_groupCount, 1u);
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(transforms[0], 5u);

    u8 *v = (u8 *)GrDynasetLockVertices(d, 4);
    // The 96 bytes hold the distinct values 0 to 95, so a shifted or swapped byte shows up in the
    // comparison after output.
    for (u32 i = 0; i < 4 * kStride; ++i)
        v[i] = (u8)i;
    GrDynasetUnlockVertices(d, {-1, -2, -3}, {1, 2, 3});
    EXPECT_EQ(set->m_bound.m_center.x, 0.0f);
    // Half the box's size on y: (2 - -2) / 2 = 2.
    EXPECT_EQ(set->m_bound.m_boxExtent.y, 2.0f);
    u16 *idx = GrDynasetLockIndices(d, 6);
    const u16 quad[6] = {0, 1, 2, 2, 1, 3};
    memcpy(idx, quad, sizeof(quad));
    GrDynasetUnlockIndices(d);

    // The back end asks for the format and counts, then has the set write into its space.
    GrRecordingBackend backend;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    CIGrFrustum *frustum = IGrFrustumGetCurrent();
    // This reference is held while the frustum's id is passed to the output callback, and is
    // dropped before the device is released.
    IGrRefAdd(frustum);
    const DdiCallbacks *cb = IGrCallbacksGet();
    const u32 id = (u32)set->m_id;
    EXPECT_EQ(cb->dynasetGetVertexFvf(id), kFvf);
    EXPECT_EQ(cb->dynasetGetVertexCount(id), 4u);
    EXPECT_EQ(cb->dynasetGetIndexCount(id), 6u);
    std::vector<u8> vertices(4 * kStride);
    u16 indices[6] = {};
    // Starts at a nonzero value so that the 0 expected later proves the callback wrote it.
    u32 transformed = 7;
    cb->dynasetOutput(4, vertices.data(), kFvf, 6, indices, id, (u32)frustum->GetId(), nullptr, &transformed, 0);
    EXPECT_EQ(memcmp(vertices.data(), v, vertices.size()), 0);
    EXPECT_EQ(memcmp(indices, quad, sizeof(quad)), 0);
    EXPECT_EQ(transformed, 0u);

    // Without indices the output copies none.
    GrDynasetSetIndices(d, 0, nullptr);
    // Setting no indices gives up the index storage, whereas locking fewer vertices keeps the
    // capacity.
    EXPECT_EQ(set->m_index.m_alloc, 0u);
    EXPECT_EQ(cb->dynasetGetIndexCount(id), 0u);
    u16 untouched = 0xBEEF;
    cb->dynasetOutput(4, vertices.data(), kFvf, 0, &untouched, id, (u32)frustum->GetId(), nullptr, &transformed, 0);
    EXPECT_EQ(untouched, 0xBEEF);
    // Counts or format that differ from the set's.
    EXPECT_DEATH(cb->dynasetOutput(3, vertices.data(), kFvf, 0, nullptr, id, (u32)frustum->GetId(), nullptr,
                                   &transformed, 0),
                 "vertexCount == m_vertexCount");
    EXPECT_DEATH(cb->dynasetOutput(4, vertices.data(), GR_FVF_POSITION, 0, nullptr, id, (u32)frustum->GetId(),
                                   nullptr, &transformed, 0),
                 "vertexFvf == m_vertexFvf");
    IGrFrustumRelease(frustum);
    HandleRelease(device);
}

TEST_F(GrDynasetTest, ArraysKeepTheirCapacityAndOldBytes) {
    HGrDynaset d = Create();
    CIGrDynaset *set = Plain(d);
    u8 *v = (u8 *)GrDynasetLockVertices(d, 10);
    memset(v, 0xAB, 10 * kStride);
    GrDynasetUnlockVertices(d, {0, 0, 0}, {1, 1, 1});
    const u32 capacity = set->m_vertices.m_alloc;
    GrDynasetLockVertices(d, 2);
    GrDynasetUnlockVertices(d, {0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(set->GetVertexCount(), 2u);
    EXPECT_EQ(set->m_vertices.m_alloc, capacity);
    v = (u8 *)GrDynasetLockVertices(d, 10);
    // Byte 239 lies past the 48 bytes that two vertices use, so it can only come from the first
    // fill.
    EXPECT_EQ(v[10 * kStride - 1], 0xAB) << "bytes beyond the smaller count are kept";
    GrDynasetUnlockVertices(d, {0, 0, 0}, {1, 1, 1});

    GrDynasetLockVertices(d, 0);
    GrDynasetUnlockVertices(d, {0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(set->GetVertexCount(), 0u);
    // The bound follows the box even with no vertices: (0 + 2) / 2 = 1.
    EXPECT_EQ(set->m_bound.m_center.x, 1.0f);

    const u16 tri[3] = {2, 1, 0};
    GrDynasetSetIndices(d, 3, tri);
    EXPECT_EQ(set->m_index.Count(), 3u);
    EXPECT_EQ(set->m_index[0], 2u);
}

TEST_F(GrDynasetTest, BoundsAtAndBeyondTheLimit) {
    HGrDynaset d = Create();
    CIGrDynaset *set = Plain(d);
    const float lim = 1000000.0f;
    struct Case {
        MathVec3 lo, hi;
        bool kept;
    } cases[] = {
        {{-lim, -lim, -lim}, {lim, lim, lim}, true},
        {{-lim, -lim, -1e7f}, {lim, lim, lim}, false},
        {{-lim, -lim, -lim}, {lim, 2e6f, lim}, false},
        {{0, 0, 0}, {NAN, 1, 1}, false},
    };
    for (const Case &c : cases) {
        GrDynasetLockVertices(d, 1);
        // A good box centred on 2 goes in first, so a zero bound afterwards must come from the
        // second unlock and not from a fresh set.
        GrDynasetUnlockVertices(d, {1, 1, 1}, {3, 3, 3});
        ASSERT_EQ(set->m_bound.m_center.x, 2.0f);
        GrDynasetLockVertices(d, 1);
        GrDynasetUnlockVertices(d, c.lo, c.hi);
        GrBound zero{};
        // A refused box leaves every byte of the bound zero; a kept one, even centred on the
        // origin, has a nonzero extent.
        EXPECT_EQ(memcmp(&set->m_bound, &zero, sizeof(zero)) != 0, c.kept);
    }
}

TEST_F(GrDynasetTest, GroupTablesAndBounds) {
    const u32 counts[3] = {1, 2, 1};
    const u32 transforms[4] = {0, 7, 2, 3};
    // The counts add up to the four transforms, 1 + 2 + 1, and the highest transform, 7, makes the
    // range 8.
    GroupedSet *set = new GroupedSet(3, counts, 4, transforms);
    // Made with new and not through a handle, the set is held by this reference and stays out of
    // m_sets.
    IGrRefAdd(set);
    EXPECT_EQ(set->m_groupCount, 3u);
    EXPECT_EQ(set->m_transformRange, 8u);
    set->SetBoundFromBox({0, 0, 0}, {2, 4, 6});
    // GetGroupBounds fills one entry per group, so the array needs m_groupCount elements; each
    // gets the whole set's bound.
    GrBound bounds[3];
    set->GetGroupBounds(bounds);
    for (const GrBound &b : bounds)
        EXPECT_EQ(memcmp(&b, &set->m_bound, sizeof(b)), 0);
    IGrRefRelease(set);

    // No arrays: one transform 0 per group; no groups is one group.
    GroupedSet *plain = new GroupedSet(0, nullptr, 0, nullptr);
    IGrRefAdd(plain);
    EXPECT_EQ(plain->m_groupCount, 1u);
    EXPECT_EQ(plain->m_groupTransforms.Count(), 1u);
    EXPECT_EQ(plain->m_transformRange, 1u);
    IGrRefRelease(plain);

    const u32 zero[2] = {1, 0};
    EXPECT_DEATH(new GroupedSet(2, zero, 0, nullptr), "m_groupTransformCount\\[group\\]");
}

TEST_F(GrDynasetTest, LockMisuseAsserts) {
    HGrDynaset d = Create();
    EXPECT_DEATH(GrDynasetUnlockVertices(d, {0, 0, 0}, {1, 1, 1}), "m_verticesLocked");
    EXPECT_DEATH(GrDynasetUnlockIndices(d), "m_indicesLocked");
    GrDynasetLockVertices(d, 1);
    // The failing call runs in a child process, so here the vertices stay locked once and the
    // final unlock still matches.
    EXPECT_DEATH(GrDynasetLockVertices(d, 1), "!m_verticesLocked");
    GrDynasetLockIndices(d, 3);
    EXPECT_DEATH(GrDynasetLockIndices(d, 3), "!m_indicesLocked");
    // Indices can be replaced while locked; the locks are independent.
    const u16 tri[3] = {0, 0, 0};
    GrDynasetSetIndices(d, 3, tri);
    GrDynasetUnlockIndices(d);
    GrDynasetUnlockVertices(d, {0, 0, 0}, {1, 1, 1});
}

} // namespace
