// Model vertex formats and the interleaving of separate vertex streams.
#include "engine/model/mdlfvf.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/grfvf.h"

namespace {

// Byte offset of a component: the size of every component below its bit.
u32 ComponentOffset(u32 grFvf, u32 bit) {
    // Subtracting 1 from a one-bit flag leaves a mask of the bits below it, so `bit` must be a
    // single bit, and the components must lie in the vertex in bit order.
    return GrFvfGetVertexSize(grFvf & (bit - 1));
}

// Copies `bytes` a vertex from a sequential source to the component's place.
void CopyComponent(u8 *dest, u32 stride, u32 vertexCount, u32 offset, const void *source, u32 bytes) {
    if (!(offset + bytes <= stride))
        AssertFail("destOffset + sourceSize <= destStride", __FILE__, __LINE__);
    ASSERT(source || !vertexCount);
    const u8 *src = (const u8 *)source;
    for (u32 v = 0; v < vertexCount; ++v)
        memcpy(dest + v * stride + offset, src + v * bytes, bytes);
}

float LoadFloat(const u8 *p) {
    float f;
    memcpy(&f, p, sizeof(f));
    return f;
}

} // namespace

// Bits 0..3 stay, tangent and bitangent drop from bits 12 and 13 to 4 and 5, and the texture sets
// rise from bit 4 to bit 8. Tangent bits caught by the last shift land above bit 15, where the
// cast removes them: 0x1015 becomes 0x10115, then 0x0115.
u16 MdlFvfToGrFvf(u32 modelFvf) {
    return (u16)((modelFvf & 0xF) | (((modelFvf >> 12) << 4) & 0x3F) | ((modelFvf >> 4) << 8));
}

u32 MdlFvfFromStreams(u32 hasNormals, u32 hasTangents, u32 hasBitangents, u32 hasGroups, u32 texCoordCount,
                      u32 groupCount, u32 *modelFvf, u32 *vertexSize) {
    ASSERT(modelFvf);
    ASSERT(vertexSize);
    ASSERT(texCoordCount <= GR_FVF_TEXCOORD_SETS);
    // Two sets give ((1 << 2) - 1) << 4 = 0x30. A ninth set would reach 0x1000, the tangent bit,
    // so the count has to stay bounded.
    u32 fvf = MDL_FVF_POSITION | (((1u << texCoordCount) - 1) << 4);
    if (hasNormals)
        fvf |= MDL_FVF_NORMAL;
    if (hasTangents)
        fvf |= MDL_FVF_TANGENT;
    if (hasBitangents)
        fvf |= MDL_FVF_BITANGENT;
    if (hasGroups || groupCount > 1)
        fvf |= MDL_FVF_GROUP;
    *modelFvf = fvf;
    *vertexSize = GrFvfGetVertexSize(MdlFvfToGrFvf(fvf));
    return *vertexSize;
}

void MdlFvfInterleave(u8 *dest, u32 grFvf, u32 stride, u32 vertexCount, const float *positions,
                      const float *normals, const float *tangents, const float *bitangents,
                      const float *const *texCoordSets, u32 groupCount, const u32 *groupVertexCounts) {
    ASSERT(dest || !vertexCount);
    static const u32 s_vectorBits[4] = {GR_FVF_POSITION, GR_FVF_NORMAL, GR_FVF_TANGENT, GR_FVF_BITANGENT};
    const float *vectors[4] = {positions, normals, tangents, bitangents};
    for (u32 i = 0; i < 4; ++i) {
        if (grFvf & s_vectorBits[i])
            CopyComponent(dest, stride, vertexCount, ComponentOffset(grFvf, s_vectorBits[i]), vectors[i], 12);
    }
    const u32 firstSet = ComponentOffset(grFvf, GR_FVF_TEXCOORD0);
    // Stops at the first missing set, so the sets in use must run from 0 without a gap. Each takes
    // two floats, 8 bytes.
    for (u32 i = 0; i < GR_FVF_TEXCOORD_SETS && (grFvf & (GR_FVF_TEXCOORD0 << i)); ++i) {
        ASSERT(texCoordSets);
        CopyComponent(dest, stride, vertexCount, firstSet + 8 * i, texCoordSets[i], 8);
    }
    if (grFvf & GR_FVF_GROUP) {
        const u32 offset = ComponentOffset(grFvf, GR_FVF_GROUP);
        if (!(offset + 4 <= stride))
            AssertFail("destOffset + sourceSize <= destStride", __FILE__, __LINE__);
        // With counts {2, 3}, vertices 0 and 1 get group 0 and vertices 2 to 4 get group 1.
        // Vertices beyond the last run keep the bytes they had.
        u32 index = 0;
        for (u32 g = 0; g < groupCount; ++g) {
            ASSERT(groupVertexCounts);
            for (u32 n = 0; n < groupVertexCounts[g] && index < vertexCount; ++n, ++index)
                memcpy(dest + index * stride + offset, &g, 4);
        }
    }
}

u32 MdlFvfTexCoordsEqual(u32 grFvf, u32 stride, const u8 *a, const u8 *b) {
    if (!(GR_FVF_TEXCOORDS(8) & grFvf))
        AssertFail("GR_FVF_TEXCOORDS(8) & grFvf", __FILE__, __LINE__);
    // Takes everything from the first set to the end of the stride as coordinate pairs, which
    // needs the texture sets to be the last components of the vertex.
    for (u32 offset = ComponentOffset(grFvf, GR_FVF_TEXCOORD0); offset + 8 <= stride; offset += 8) {
        for (u32 c = 0; c < 2; ++c) {
            float d = LoadFloat(a + offset + 4 * c) - LoadFloat(b + offset + 4 * c);
            if (d > 0.00390625f || d < -0.00390625f)
                return 0;
        }
    }
    return 1;
}
