// Geosets: immutable indexed triangle meshes in one vertex format, with
// their vertices divided into groups that models place with their own world
// transforms. The back end reads a geoset's arrays by id.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grint.h"

HANDLE_DECLARE(HGrGeoset);

// Ownership flags: adopt the caller's MemAlloc block instead of copying it.
enum : u32 {
    GR_GEOSET_ADOPT_INDICES = 0x1,
    GR_GEOSET_ADOPT_VERTICES = 0x2,
};

class CIGrGeosetData : public CRefObject {
public:
    CArrayExact<u16> m_index;
    u32 m_groupCount = 1;
    u32 m_vertexCount = 0;
    CArrayExact<u8> m_vertex;
    CArrayExact<u32> m_groupVertexCount;
    CArrayExact<u32> m_groupTransformCount;
    CArrayExact<u32> m_placements;
    u32 m_vertexFvf = 0;
    u32 m_vertexTotal = 0;
    u32 m_vertexSize = 0;
    u32 m_transformCount = 1;
};

class CIGrGeoset : public IGrIdObject {
public:
    CIGrGeoset() : IGrIdObject(DDI_ID_GEOSET) {}
    ~CIGrGeoset() override;

    CIGrGeosetData *m_data = nullptr;
};

HGrGeoset GrGeosetCreate(u32 vertexCount, u32 vertexFvf, const void *vertices, u32 indexCount, const u16 *indices,
                         u32 ownership);
HGrGeoset GrGeosetCreateGrouped(u32 vertexCount, u32 vertexFvf, const void *vertices, u32 indexCount,
                                const u16 *indices, u32 groupCount, const u32 *groupTransformCounts,
                                u32 placementCount, const u32 *placements, u32 ownership);
// A geoset of `count` textured quads of quadSize, side by side along x from
// the origin (quad i from (i * width, 0) to ((i + 1) * width, height)),
// quad i showing the texture rectangle at texPositions[i] of texSizes[i]
// (texture coordinates, v growing downwards as the picture's rows do, so
// the quad's top edge shows the rectangle's first row). Position and one
// texture coordinate set per vertex; count at most GR_IMAGE_QUADS_MAX.
constexpr u32 GR_IMAGE_QUADS_MAX = 0x4000;
HGrGeoset GrGeosetCreateImageQuads(const MathVec2 &quadSize, u32 count, const MathVec2 *texPositions,
                                   const MathVec2 *texSizes);
HGrGeoset GrGeosetCopy(HGrGeoset source, u32 indexCount, const u16 *indices, u32 ownership);
void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16 *indices, u32 vertexCount, u32 ownership);
void GrGeosetRelease(HGrGeoset geoset);

// The object without a handle, one reference for the caller.
CIGrGeoset *IGrGeosetCreate(u32 vertexCount, u32 vertexFvf, const void *vertices, u32 indexCount,
                            const u16 *indices, u32 ownership);
CIGrGeoset *IGrGeosetFromHandle(HGrGeoset geoset);
u32 IGrGeosetGetGroupCount(const CIGrGeoset *geoset);
i32 IGrGeosetGetId(const CIGrGeoset *geoset);
u32 IGrGeosetGetIndexCount(const CIGrGeoset *geoset);
u32 IGrGeosetGetVertexCount(const CIGrGeoset *geoset);
u32 IGrGeosetGetTransformCount(const CIGrGeoset *geoset);
void IGrGeosetGetGroupArrays(const CIGrGeoset *geoset, const u32 **transformCounts, const u32 **placements);
// One bound per group in use.
void IGrGeosetComputeGroupBounds(const CIGrGeoset *geoset, GrBound *bounds);
// Appends the geoset to a combined buffer at the offsets, which then grow.
void IGrGeosetWrite(const CIGrGeoset *geoset, void *destVertices, u32 destFvf, u16 *destIndices, u32 *vertexOffset,
                    u32 *indexOffset, const GrMatrix *world, const GrMatrix &texMatrix);
// Writes (u, v) into texture set `texCoord` of the written vertices when the
// geoset's own format lacks that set.
void IGrGeosetFillTexCoord(const CIGrGeoset *geoset, void *destVertices, u32 destFvf, u32 stride,
                           const MathVec2 &value, u32 texCoord);
void IGrGeosetZeroTexCoord(const CIGrGeoset *geoset, void *destVertices, u32 destFvf, u32 stride, u32 texCoord);

// Callbacks 16 and 17.
void IGrGeosetGetIndexData(u32 id, u32 *indexCount, const u16 **indices, u32 *vertexCount);
void IGrGeosetGetVertexData(u32 id, u32 *vertexTotal, const void **vertices, u32 *fvf);
