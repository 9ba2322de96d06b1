// Dynamic vertex sets.
#include "engine/gr/grdynaset.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/prop.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtrans.h"

namespace {

// Bytes per vertex: every component in its fixed size, texture sets up to the
// highest one present.
u32 VertexSize(u32 fvf) {
    // Position, normal, diffuse and two texture sets give 12 + 12 + 4 + 16 = 44 bytes. The lock
    // and output functions size their buffers by this, so it must match the layout the caller
    // writes.
    u32 size = 0;
    if (fvf & GR_FVF_POSITION)
        size += 12;
    if (fvf & GR_FVF_GROUP)
        size += 4;
    if (fvf & GR_FVF_NORMAL)
        size += 12;
    if (fvf & GR_FVF_DIFFUSE)
        size += 4;
    if (fvf & GR_FVF_TANGENT)
        size += 12;
    if (fvf & GR_FVF_BITANGENT)
        size += 12;
    if (fvf & GR_FVF_TANGENT_FRAME)
        size += 12;
    return size + 8 * GR_FVF_TEXCOORD_COUNT(fvf);
}

// Count set to `count`, capacity never below the old one.
template <class T>
void SetCountKeep(CArray<T> &arr, u32 count) {
    // Sets the count directly, so shrinking frees nothing and a later lock of a larger size can
    // reuse the storage.
    if (count > arr.m_alloc)
        arr.SetCapacity(count);
    arr.m_count = count;
}

// The cast is unchecked. Other members of the family share the handle key and id type, so only
// handles from GrDynasetCreate may be passed.
CIGrDynaset *PlainFromHandle(HGrDynaset dynaset) {
    return static_cast<CIGrDynaset *>(IGrDynasetFromHandle(dynaset));
}

// The callers use the result without a null check, so the id must belong to a live dynaset.
CIGrDynasetBase *DynasetById(u32 id) {
    return static_cast<CIGrDynasetBase *>(IGrIdGet(DDI_ID_DYNASET, id));
}

// Enters the four callbacks through which the back end reads dynasets. It returns a value only so
// that a static initializer can call it.
bool RegisterDynasets() {
    DdiCallbacks *callbacks = IGrCallbacksEdit();
    callbacks->dynasetGetVertexFvf = IGrDynasetGetVertexFvf;
    callbacks->dynasetGetIndexCount = IGrDynasetGetIndexCount;
    callbacks->dynasetGetVertexCount = IGrDynasetGetVertexCount;
    callbacks->dynasetOutput = IGrDynasetOutput;
    return true;
}

const bool s_dynasetsRegistered = RegisterDynasets();

} // namespace

// ---------------------------------------------------------------------------
// The base of the family

CIGrDynasetBase::CIGrDynasetBase(u32 transformIndex) : IGrIdObject(DDI_ID_DYNASET) {
    m_groupCount = 1;
    ArrayAdd(m_groupTransformCount, 1u);
    ArrayAdd(m_groupTransforms, transformIndex);
    // One past the highest transform index used: index 4 gives a range of 5.
    m_transformRange = transformIndex + 1;
}

// For 3 groups and a transformCount of 2, three indices are read, so a transforms array must hold
// the larger of the two counts. Indices 0, 5, 2 then give a transform range of 6.
CIGrDynasetBase::CIGrDynasetBase(u32 groupCount, const u32 *groupTransformCount, u32 transformCount,
                                 const u32 *transforms)
    : IGrIdObject(DDI_ID_DYNASET) {
    if (!groupCount)
        groupCount = 1;
    m_groupCount = groupCount;
    ArraySetCount(m_groupTransformCount, groupCount);
    for (u32 group = 0; group < groupCount; ++group) {
        m_groupTransformCount[group] = groupTransformCount ? groupTransformCount[group] : 1;
        if (!m_groupTransformCount[group])
            AssertFail("m_groupTransformCount[group]", __FILE__, __LINE__);
    }
    const u32 count = transformCount > groupCount ? transformCount : groupCount;
    ArraySetCount(m_groupTransforms, count);
    u32 largest = 0;
    for (u32 i = 0; i < count; ++i) {
        const u32 t = transforms ? transforms[i] : 0;
        m_groupTransforms[i] = t;
        largest = t > largest ? t : largest;
    }
    m_transformRange = largest + 1;
}

CIGrDynasetBase::~CIGrDynasetBase() = default;

// The caller's array must have room for m_groupCount bounds.
void CIGrDynasetBase::GetGroupBounds(GrBound *out) const {
    for (u32 group = 0; group < m_groupCount; ++group)
        out[group] = m_bound;
}

// Hands out pointers into the dynaset's own arrays; the caller must not free them or keep them
// beyond the dynaset's life.
void CIGrDynasetBase::GetGroupTransforms(const u32 **counts, const u32 **transforms) const {
    *counts = m_groupTransformCount.m_data;
    *transforms = m_groupTransforms.m_data;
}

// Coordinates of exactly the limit still pass. A NaN fails its comparison and so also gives the
// zero bound. Only the lower limit is tested on minPoint and only the upper on maxPoint, so the
// corners must come in order.
void CIGrDynasetBase::SetBoundFromBox(const MathVec3 &minPoint, const MathVec3 &maxPoint) {
    const float lim = GR_DYNASET_BOUND_LIMIT;
    if (minPoint.x >= -lim && minPoint.y >= -lim && minPoint.z >= -lim && maxPoint.x <= lim && maxPoint.y <= lim &&
        maxPoint.z <= lim)
        GrBoundFromMinMax(&m_bound, minPoint, maxPoint);
    else
        ClearBound();
}

void CIGrDynasetBase::ClearBound() {
    memset(&m_bound, 0, sizeof(m_bound));
}

// ---------------------------------------------------------------------------
// The plain dynaset

CIGrDynaset::CIGrDynaset(u32 vertexFvf, u32 transformIndex)
    : CIGrDynasetBase(transformIndex), m_vertexFvf(vertexFvf), m_vertexSize(VertexSize(vertexFvf)) {}

CIGrDynaset::~CIGrDynaset() = default;

// Copies the stored data unchanged. The format and counts must equal what the dynaset reports now,
// because the destination was sized from them; a lock with another count between the query and
// this call would trip the assertions. The matrices and the view are not needed, and
// outTransformed is 0 because the vertices do not carry the group transforms.
void CIGrDynaset::OutputVertices(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                                 const GrMatrix *, const GrMatrix *, u32 *outTransformed, u32) {
    if (!(vertexFvf == m_vertexFvf))
        AssertFail("vertexFvf == m_vertexFvf", __FILE__, __LINE__);
    if (!(indexCount == m_index.Count()))
        AssertFail("indexCount == m_index.Count()", __FILE__, __LINE__);
    if (!(vertexCount == m_vertexCount))
        AssertFail("vertexCount == m_vertexCount", __FILE__, __LINE__);
    if (m_vertices.Count())
        memcpy(vertexDest, m_vertices.m_data, m_vertices.Count());
    *outTransformed = 0;
    if (m_index.Count())
        memcpy(indexDest, m_index.m_data, (size_t)m_index.Count() * sizeof(u16));
}

HGrDynaset GrDynasetCreate(u32 vertexFvf, u32 transformIndex) {
    CIGrDynaset *dynaset = new CIGrDynaset(vertexFvf, transformIndex);
    ASSERT(PropIsInteractive());
    return (HGrDynaset)HandleCreate(dynaset, "HGrDynaset", GR_KEY_GEOSET, nullptr, nullptr);
}

CIGrDynasetBase *IGrDynasetFromHandle(const void *handle) {
    return static_cast<CIGrDynasetBase *>(IGrIdFromHandle(handle, GR_KEY_GEOSET, DDI_ID_DYNASET));
}

// The new count takes effect at once, not at unlock. The returned pointer is good only until a
// later lock has to enlarge the storage.
void *GrDynasetLockVertices(HGrDynaset dynaset, u32 vertexCount) {
    CIGrDynaset *ptr = PlainFromHandle(dynaset);
    if (ptr->m_verticesLocked)
        AssertFail("!m_verticesLocked", __FILE__, __LINE__);
    ptr->m_verticesLocked = 1;
    ptr->m_vertexCount = vertexCount;
    // Multiplied in 64 bits so that an oversized request is caught instead of wrapping:
    // 200,000,000 vertices of 32 bytes are 6,400,000,000 bytes, beyond the u32 limit.
    const u64 bytes = (u64)vertexCount * ptr->m_vertexSize;
    ASSERT(bytes <= 0xFFFFFFFFull);
    SetCountKeep(ptr->m_vertices, (u32)bytes);
    return ptr->m_vertices.m_data;
}

// The bound comes from the caller's box and is not checked against the vertices. Too small a box
// can get the dynaset culled while part of it is in view.
void GrDynasetUnlockVertices(HGrDynaset dynaset, const MathVec3 &minPoint, const MathVec3 &maxPoint) {
    CIGrDynaset *ptr = PlainFromHandle(dynaset);
    if (!ptr->m_verticesLocked)
        AssertFail("m_verticesLocked", __FILE__, __LINE__);
    ptr->m_verticesLocked = 0;
    ptr->SetBoundFromBox(minPoint, maxPoint);
}

// Index and vertex locks are independent and may overlap.
u16 *GrDynasetLockIndices(HGrDynaset dynaset, u32 indexCount) {
    CIGrDynaset *ptr = PlainFromHandle(dynaset);
    if (ptr->m_indicesLocked)
        AssertFail("!m_indicesLocked", __FILE__, __LINE__);
    ptr->m_indicesLocked = 1;
    SetCountKeep(ptr->m_index, indexCount);
    return ptr->m_index.m_data;
}

void GrDynasetUnlockIndices(HGrDynaset dynaset) {
    CIGrDynaset *ptr = PlainFromHandle(dynaset);
    if (!ptr->m_indicesLocked)
        AssertFail("m_indicesLocked", __FILE__, __LINE__);
    ptr->m_indicesLocked = 0;
}

// Without indices the dynaset reports an index count of 0, and model drawing then counts its
// vertices as a plain triangle list. A pointer from an earlier GrDynasetLockIndices must not be
// used after this call.
void GrDynasetSetIndices(HGrDynaset dynaset, u32 indexCount, const u16 *indices) {
    CIGrDynaset *ptr = PlainFromHandle(dynaset);
    if (!indexCount) {
        ArrayClear(ptr->m_index);
        return;
    }
    ArrayAssign(ptr->m_index, indices, indexCount);
}

// ---------------------------------------------------------------------------
// Callbacks

u32 IGrDynasetGetVertexFvf(u32 id) {
    // The call is virtual, so these callbacks serve every kind of dynaset, not just the plain one.
    return DynasetById(id)->GetVertexFvf();
}

u32 IGrDynasetGetIndexCount(u32 id) {
    return DynasetById(id)->GetIndexCount();
}

u32 IGrDynasetGetVertexCount(u32 id) {
    return DynasetById(id)->GetVertexCount();
}

void IGrDynasetOutput(u32 vertexCount, void *vertexDest, u32 vertexFvf, u32 indexCount, u16 *indexDest,
                      u32 dynasetId, u32 frustumId, const GrMatrix *matrices, u32 *outTransformed,
                      u32 materialFlags) {
    // Turns the ids from the draw record back into objects, so both the dynaset and the frustum
    // must still exist when the back end draws.
    CIGrDynasetBase *dynaset = DynasetById(dynasetId);
    const CIGrFrustum *frustum = static_cast<const CIGrFrustum *>(IGrIdGet(DDI_ID_FRUSTUM, frustumId));
    dynaset->OutputVertices(vertexCount, vertexDest, vertexFvf, indexCount, indexDest, matrices,
                            IGrFrustumGetView(frustum), outTransformed, materialFlags);
}
