/*
 * Checks geosets from creation to release: vertices go in as raw bytes and come back as groups,
 * bounds, index and vertex pointers, and a combined draw buffer. Geosets made through handles are
 * turned into objects to look inside them and end with GrGeosetRelease; the one made as a bare
 * object ends with IGrRefRelease. The death tests match the text of the failed check, so rewording
 * those conditions breaks them.
 */
#include "engine/gr/grgeo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/os/win32/exe/exeheap.h"

namespace {

// Grouped vertices (format 0x0003): group g at x = 10 g + i.
std::vector<u8> Grouped(const std::vector<u32> &groups) {
    // A vertex takes 16 bytes, a 12 byte position and then the group number, and i counts on
    // across the groups. {0, 0, 1, 1, 1} therefore gives x = 0, 1, 12, 13, 14.
    std::vector<u8> v(groups.size() * 16);
    for (size_t i = 0; i < groups.size(); ++i) {
        float p[3] = {10.0f * groups[i] + i, (float)i, 0};
        memcpy(&v[i * 16], p, 12);
        memcpy(&v[i * 16 + 12], &groups[i], 4);
    }
    return v;
}

TEST(GrGeo, CreationAndGroups) {
    std::vector<u8> verts = Grouped({0, 0, 1, 1, 1});
    const u16 idx[6] = {0, 1, 2, 2, 3, 4};
    const u32 transforms[2] = {1, 2};
    const u32 placements[3] = {0, 3, 1};
    HGrGeoset h = GrGeosetCreateGrouped(5, 0x0003, verts.data(), 6, idx, 2, transforms, 3, placements, 0);
    CIGrGeoset *geo = IGrGeosetFromHandle(h);
    EXPECT_EQ(IGrGeosetGetGroupCount(geo), 2u);
    // Four transforms for three placements: the highest placement is 3, so matrices 0 to 3 are
    // needed.
    EXPECT_EQ(IGrGeosetGetTransformCount(geo), 4u);
    EXPECT_EQ(geo->m_data->m_groupVertexCount[1], 3u);
    const u32 *tc, *pl;
    IGrGeosetGetGroupArrays(geo, &tc, &pl);
    EXPECT_EQ(tc[1], 2u);
    EXPECT_EQ(pl[2], 1u);

    GrBound bounds[2];
    IGrGeosetComputeGroupBounds(geo, bounds);
    EXPECT_EQ(bounds[0].m_center.x, 0.5f);
    // Group 1 spans x 12 to 14, so its centre is 13.
    EXPECT_EQ(bounds[1].m_center.x, 13.0f);

    // The back end's view through callbacks 16 and 17.
    const DdiCallbacks *cb = IGrCallbacksGet();
    u32 count, vertexCount, fvf;
    const u16 *indices;
    const void *vertices;
    cb->geosetGetIndexData((u32)geo->m_id, &count, &indices, &vertexCount);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(indices[4], 3u);
    cb->geosetGetVertexData((u32)geo->m_id, &count, &vertices, &fvf);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(fvf, 0x0003u);
    EXPECT_EQ(memcmp(vertices, verts.data(), verts.size()), 0);

    // Fewer vertices in use: groups up to the first that is not wholly used.
    GrGeosetSetIndices(h, 3, idx, 5, 0);
    EXPECT_EQ(IGrGeosetGetGroupCount(geo), 2u);
    // Group 0 takes both vertices, and group 1 is the first one left short. It still counts, so
    // the answer stays 2.
    GrGeosetSetIndices(h, 3, idx, 2, 0);
    EXPECT_EQ(IGrGeosetGetGroupCount(geo), 2u);
    EXPECT_EQ(IGrGeosetGetVertexCount(geo), 2u);
    EXPECT_EQ(IGrGeosetGetIndexCount(geo), 3u);

    // No placements: one transform.
    std::vector<u8> single = Grouped({0, 0, 0, 0, 0});
    HGrGeoset plain = GrGeosetCreate(5, 0x0001 | GR_FVF_GROUP, single.data(), 6, idx, 0);
    EXPECT_EQ(IGrGeosetGetTransformCount(IGrGeosetFromHandle(plain)), 1u);

    // Adopted blocks, and a copy with its own indices and id.
    u16 *owned = (u16 *)MEM_ALLOC(3 * sizeof(u16), 0);
    owned[0] = 4;
    owned[1] = 3;
    owned[2] = 2;
    // The copy takes over the block itself, so the test doesn't free it. Its vertices are still
    // the full 80 bytes, although h now has two vertices in use.
    HGrGeoset copy = GrGeosetCopy(h, 3, owned, GR_GEOSET_ADOPT_INDICES);
    CIGrGeoset *c = IGrGeosetFromHandle(copy);
    EXPECT_NE(c->m_id, geo->m_id);
    EXPECT_EQ(c->m_data->m_index.m_data, owned);
    EXPECT_EQ(c->m_data->m_vertex.Count(), verts.size());
    for (HGrGeoset g : {h, plain, copy})
        GrGeosetRelease(g);
}

TEST(GrGeo, WriteIntoCombinedBuffer) {
    const float quad[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    CIGrGeoset *geo = IGrGeosetCreate(4, 0x0101, quad, 6, idx, 0);
    GrMatrix world = {}, tex = {};
    world.m[0][0] = world.m[1][1] = world.m[2][2] = 1;
    world.m[2][3] = 5; // moved up by 5
    tex.m[0][3] = 0.5f;
    float dest[8][8] = {};
    u16 destIdx[12];
    u32 vo = 0, io = 0;
    // vo and io run on from call to call: 4 and 6 after the first, 8 and 12 after the second,
    // whose index 3 becomes 3 + 4 = 7.
    IGrGeosetWrite(geo, dest, 0x0105, destIdx, &vo, &io, &world, tex);
    IGrGeosetWrite(geo, dest, 0x0105, destIdx, &vo, &io, nullptr, tex);
    EXPECT_EQ(vo, 8u);
    EXPECT_EQ(io, 12u);
    EXPECT_EQ(destIdx[11], 7u); // the second geoset's indices raised by 4
    EXPECT_EQ(destIdx[6], 4u);
    EXPECT_EQ(dest[1][2], 5.0f);
    EXPECT_EQ(dest[5][2], 0.0f);
    EXPECT_EQ(dest[1][6], 1.5f); // u + 0.5
    EXPECT_EQ(dest[1][5], 0.0f); // zero normal

    // Filling a set the geoset lacks.
    float fill[4][7] = {};
    // A vertex here is seven floats, 28 bytes: the position, set 0 in floats 3 and 4, set 1 in 5
    // and 6.
    IGrGeosetFillTexCoord(geo, fill, 0x0301, 28, {2, 3}, 1);
    EXPECT_EQ(fill[3][5], 2.0f);
    EXPECT_EQ(fill[3][6], 3.0f);
    fill[0][3] = 9;
    IGrGeosetFillTexCoord(geo, fill, 0x0301, 28, {2, 3}, 0); // own set: nothing written
    EXPECT_EQ(fill[0][3], 9.0f);
    IGrRefRelease(geo);
}

TEST(GrGeoDeathTest, Preconditions) {
    const float p[3] = {0, 0, 0};
    EXPECT_EXIT(GrGeosetCreate(1, 0x0004, p, 0, nullptr, 0), testing::ExitedWithCode(1), "GR_FVF_POSITION");
    EXPECT_EXIT(GrGeosetCreateGrouped(1, 0x0001, p, 0, nullptr, 2, nullptr, 0, nullptr, 0),
                testing::ExitedWithCode(1), "GR_FVF_GROUP");
    // Without vertices just one group is allowed, so 2 is refused even though the format has the
    // group field.
    EXPECT_EXIT(GrGeosetCreateGrouped(0, 0x0003, nullptr, 0, nullptr, 2, nullptr, 0, nullptr, 0),
                testing::ExitedWithCode(1), "groupCount == 1");
}

} // namespace
