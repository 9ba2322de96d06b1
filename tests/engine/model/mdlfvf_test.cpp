// Model vertex formats: conversion to the renderer's format, building a
// format from a mesh's streams, interleaving and texture-coordinate
// comparison.
#include "engine/model/mdlfvf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/gr/grfvf.h"

namespace {

TEST(MdlFvf, ToRendererFormat) {
    struct Case {
        u32 model;
        u32 renderer;
    };
    const Case cases[] = {
        {0x2007, 0x0027},                // tangent bit moves, bitangent kept at 0x20; the shifted bits are cut
        {0x0035, 0x0305},                // two texture sets, normal, position
        {0x1017, 0x0117},                // group, tangent, one set
        {0x0FF5, 0xFF05},                // all eight sets
        {0x3000 | 0x0005, 0x0035},       // tangent and bitangent
    };
    for (const Case &c : cases)
        EXPECT_EQ(MdlFvfToGrFvf(c.model), c.renderer) << std::hex << c.model;
}

TEST(MdlFvf, FromStreams) {
    u32 fvf = 0, size = 0;
    // One group without the group flag has no group index; two groups have one.
    EXPECT_EQ(MdlFvfFromStreams(1, 0, 0, 0, 1, 1, &fvf, &size), 32u);
    EXPECT_EQ(fvf, 0x15u);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(MdlFvfFromStreams(1, 0, 0, 0, 1, 2, &fvf, &size), 36u);
    EXPECT_EQ(fvf, 0x17u);
    EXPECT_EQ(MdlFvfFromStreams(1, 1, 1, 1, 2, 1, &fvf, &size), 12u + 4 + 12 + 12 + 12 + 16);
    EXPECT_EQ(fvf, 0x3037u);
    EXPECT_EQ(size, GrFvfGetVertexSize(MdlFvfToGrFvf(fvf)));
    // Without normals the position alone.
    EXPECT_EQ(MdlFvfFromStreams(0, 0, 0, 0, 0, 0, &fvf, &size), 12u);
    EXPECT_EQ(fvf, 0x1u);
}

float At(const std::vector<u8> &v, u32 offset) {
    float f;
    memcpy(&f, v.data() + offset, 4);
    return f;
}

TEST(MdlFvf, InterleaveComponentsAndGroups) {
    // Three vertices with position, group, normal, tangent and two sets.
    const u32 grFvf = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_TEXCOORDS(2);
    const u32 stride = GrFvfGetVertexSize(grFvf);
    ASSERT_EQ(stride, 12u + 4 + 12 + 12 + 16);
    const float positions[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float normals[9] = {0, 0, -1, 0, 0, -1, 0, 1, 0};
    const float tangents[9] = {1, 0, 0, 1, 0, 0, 0, 0, 1};
    const float set0[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const float set1[6] = {1.1f, 1.2f, 1.3f, 1.4f, 1.5f, 1.6f};
    const float *sets[2] = {set0, set1};
    // The runs cover more vertices than there are: the fill stops at the end.
    const u32 runs[2] = {1, 5};
    std::vector<u8> out(stride * 3, 0xCD);
    MdlFvfInterleave(out.data(), grFvf, stride, 3, positions, normals, tangents, nullptr, sets, 2, runs);
    for (u32 v = 0; v < 3; ++v) {
        const u32 base = v * stride;
        EXPECT_EQ(At(out, base + 0), positions[3 * v]);
        EXPECT_EQ(At(out, base + 8), positions[3 * v + 2]);
        u32 group;
        memcpy(&group, out.data() + base + 12, 4);
        EXPECT_EQ(group, v == 0 ? 0u : 1u);
        EXPECT_EQ(At(out, base + 16 + 8), normals[3 * v + 2]);
        EXPECT_EQ(At(out, base + 28), tangents[3 * v]);
        EXPECT_EQ(At(out, base + 40), set0[2 * v]);
        EXPECT_EQ(At(out, base + 52), set1[2 * v + 1]);
    }
}

TEST(MdlFvf, TexCoordsCompareWithinOne256th) {
    const u32 grFvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
    const u32 stride = GrFvfGetVertexSize(grFvf);
    struct Case {
        float a, b;
        u32 equal;
    };
    const Case cases[] = {{0.5f, 0.5f, 1}, {0.5f, 0.5039f, 1}, {0.5f, 0.505f, 0}, {0.505f, 0.5f, 0}};
    for (const Case &c : cases) {
        // The differing value sits in the second set's v, the last component.
        std::vector<u8> a(stride, 0), b(stride, 0);
        memcpy(a.data() + stride - 4, &c.a, 4);
        memcpy(b.data() + stride - 4, &c.b, 4);
        EXPECT_EQ(MdlFvfTexCoordsEqual(grFvf, stride, a.data(), b.data()), c.equal) << c.a << " " << c.b;
    }
}

} // namespace
