// Dynamic vertex sets ("dynasets"): geometry whose vertices and indices the
// caller rewrites whenever it likes (trails, footprints, generated quads).
// Unlike a geoset's, a dynaset's data goes to the back end at every draw: the
// back end reads its vertex format and counts through callbacks 10 to 12,
// reserves buffer space and has the set write into it through callback 13.
//
// CIGrDynasetBase is also the base of the objects that make their geometry
// themselves (cloth, particle clouds, lightning, streaks): they share DDI id
// type 2, the handle key 'grgm' with geosets, the bound and the vertex-group
// data, and the virtual operations the back end reads them through.
//
// Interactive thread only; the back end's callbacks come on the same thread.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "engine/gr/grbound.h"
#include "engine/gr/grint.h"
#include "engine/gr/grmatrix.h"

HANDLE_DECLARE(HGrDynaset);

// Boxes beyond this coordinate give the zero bound.
constexpr float GR_DYNASET_BOUND_LIMIT = 1000000.0f;

class CIGrDynasetBase : public IGrIdObject {
public:
    // One group of one transform.
    explicit CIGrDynasetBase(u32 transformIndex);
    // A full group table: groupCount groups (0 taken as 1), each with
    // groupTransformCount[g] transforms (1 each without the array), and the
    // max(transformCount, groupCount) transform indices (zeros without the array).
    CIGrDynasetBase(u32 groupCount, const u32 *groupTransformCount, u32 transformCount, const u32 *transforms);
    ~CIGrDynasetBase() override;

    virtual u32 GetTag() const { return 0; }
    virtual u32 GetVertexFvf() const = 0;
    // Writes vertexCount vertices of vertexFvf and indexCount indices into the
    // back end's space; matrices are the submodel's world transforms by
    // transform index, view the camera's. *outTransformed: 1 when the
    // vertices already carry the group transforms.
    virtual void OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                                const GrMatrix *matrices, const GrMatrix *view, u32 *outTransformed,
                                u32 materialFlags) = 0;
    virtual u32 GetIndexCount() const { return 0; }
    virtual u32 GetVertexCount() const = 0;

    // One copy of the bound per group.
    void GetGroupBounds(GrBound *out) const;
    void GetGroupTransforms(const u32 **counts, const u32 **transforms) const;
    // The bound of the box; a coordinate beyond GR_DYNASET_BOUND_LIMIT gives
    // the zero bound.
    void SetBoundFromBox(const MathVec3 &minPoint, const MathVec3 &maxPoint);
    void ClearBound();

    GrBound m_bound{};
    CArray<u32> m_groupTransformCount;
    CArray<u32> m_groupTransforms;
    u32 m_transformRange = 0;
    u32 m_groupCount = 0;
};

// The plain dynaset.
class CIGrDynaset : public CIGrDynasetBase {
public:
    CIGrDynaset(u32 vertexFvf, u32 transformIndex);
    ~CIGrDynaset() override;

    u32 GetVertexFvf() const override { return m_vertexFvf; }
    void OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                        const GrMatrix *matrices, const GrMatrix *view, u32 *outTransformed,
                        u32 materialFlags) override;
    u32 GetIndexCount() const override { return m_index.Count(); }
    u32 GetVertexCount() const override { return m_vertexCount; }

    u32 m_indicesLocked = 0;
    u32 m_verticesLocked = 0;
    CArray<u16> m_index{128};
    CArray<u8> m_vertices{256};
    u32 m_vertexCount = 0;
    u32 m_vertexFvf = 0;
    u32 m_vertexSize = 0;
};

HGrDynaset GrDynasetCreate(u32 vertexFvf, u32 transformIndex);
// vertexCount vertices of the set's format to write; the bytes keep their
// old values.
void *GrDynasetLockVertices(HGrDynaset dynaset, u32 vertexCount);
// The box of the vertices written becomes the bound.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const MathVec3 &minPoint, const MathVec3 &maxPoint);
u16 *GrDynasetLockIndices(HGrDynaset dynaset, u32 indexCount);
void GrDynasetUnlockIndices(HGrDynaset dynaset);
// Replaces the indices by a copy, locked or not; 0 frees them.
void GrDynasetSetIndices(HGrDynaset dynaset, u32 indexCount, const u16 *indices);

// Internal: the object behind a 'grgm' handle of DDI id type 2.
CIGrDynasetBase *IGrDynasetFromHandle(const void *handle);

// Callbacks 10 to 13.
u32 IGrDynasetGetVertexFvf(u32 id);
u32 IGrDynasetGetIndexCount(u32 id);
u32 IGrDynasetGetVertexCount(u32 id);
void IGrDynasetOutput(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                      u32 dynasetId, u32 frustumId, const GrMatrix *matrices, u32 *outTransformed,
                      u32 materialFlags);
