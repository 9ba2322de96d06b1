// Geosets.
#include "engine/gr/grgeo.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/prop.h"

namespace {

// Builds, edits and reads out geosets. A CIGrGeoset carries an id and points at a
// reference-counted CIGrGeosetData that holds the arrays. GrGeosetCreate and its variants go
// through Construct, which fills the arrays and derives the per-group and transform counts.
// Changing indices leaves existing data untouched: it is copied, altered and swapped in. Two
// vertex counts run through the code: m_vertexTotal is how many are stored, m_vertexCount how many
// are in use. A static initialiser registers the two callbacks that give out the arrays by id.
template <class T>
void SetArray(CArrayExact<T> &arr, const T *source, u32 count, bool adopt) {
    // Adopting makes the array the owner of the caller's block, which is why the const is cast
    // away; the caller must not free the block afterwards.
    if (adopt) {
        ArrayAttach(arr, (T *)source, count);
        return;
    }
    ArraySetCountExact(arr, count);
    // A null source with a nonzero count still sizes the array but copies nothing into it.
    if (count && source)
        ArrayCopy(arr.m_data, source, count);
}

template <class T>
void CopyArray(CArrayExact<T> &dst, const CArrayExact<T> &src) {
    ArraySetCountExact(dst, src.m_count);
    if (src.m_count)
        ArrayCopy(dst.m_data, src.m_data, src.m_count);
}

// Makes a deep copy whose reference count is still zero, so the caller must add the first
// reference when storing it. No storage is shared, so the copy can be altered while others read
// the source.
CIGrGeosetData *CopyData(const CIGrGeosetData &src) {
    CIGrGeosetData *dst = new CIGrGeosetData;
    ASSERT(dst != &src);
    ASSERT(dst->m_refCount == 0);
    CopyArray(dst->m_index, src.m_index);
    dst->m_groupCount = src.m_groupCount;
    dst->m_vertexCount = src.m_vertexCount;
    CopyArray(dst->m_vertex, src.m_vertex);
    CopyArray(dst->m_groupVertexCount, src.m_groupVertexCount);
    CopyArray(dst->m_groupTransformCount, src.m_groupTransformCount);
    CopyArray(dst->m_placements, src.m_placements);
    dst->m_vertexFvf = src.m_vertexFvf;
    dst->m_vertexTotal = src.m_vertexTotal;
    dst->m_vertexSize = src.m_vertexSize;
    dst->m_transformCount = src.m_transformCount;
    return dst;
}

CIGrGeoset *Construct(u32 vertexCount, u32 vertexFvf, const void *vertices, u32 indexCount, const u16 *indices,
                      u32 groupCount, const u32 *groupTransformCounts, u32 placementCount, const u32 *placements,
                      u32 ownership) {
    CIGrGeoset *geo = new CIGrGeoset;
    ASSERT((groupCount <= 1) || (vertexFvf & GR_FVF_GROUP));
    ASSERT(vertexFvf & GR_FVF_POSITION);
    CIGrGeosetData *data = new CIGrGeosetData;
    data->m_vertexFvf = vertexFvf;
    // The two counts start equal; GrGeosetSetIndices later changes only m_vertexCount, so the
    // stored vertices are kept in full.
    data->m_vertexTotal = data->m_vertexCount = vertexCount;
    data->m_vertexSize = GrFvfGetVertexSize(vertexFvf);
    // The vertex array is counted in bytes, not vertices: 4 vertices of 20 bytes give a count of
    // 80.
    SetArray(data->m_vertex, (const u8 *)vertices, ArrayBytes(vertexCount, data->m_vertexSize),
             (ownership & GR_GEOSET_ADOPT_VERTICES) != 0);
    SetArray(data->m_index, indices, indexCount, (ownership & GR_GEOSET_ADOPT_INDICES) != 0);

    // Zero groups is taken as one, so the per-group arrays have at least one entry.
    if (!groupCount)
        groupCount = 1;
    data->m_groupCount = groupCount;
    ArraySetCountExact(data->m_groupVertexCount, groupCount);
    memset(data->m_groupVertexCount.m_data, 0, groupCount * sizeof(u32));
    // Counts the vertices that carry each group index: indices 0, 0, 1 give counts 2 and 1. No
    // start positions are kept, so readers find a group by adding up the counts before it, which
    // requires the vertices to be stored in group order.
    if (vertices && (vertexFvf & GR_FVF_GROUP)) {
        for (u32 v = 0; v < vertexCount; ++v) {
            u32 group;
            // The group index follows the three position floats, hence byte 12. It is copied out
            // because a byte array promises no alignment for a u32.
            memcpy(&group, data->m_vertex.m_data + (size_t)v * data->m_vertexSize + 12, sizeof(group));
            ++data->m_groupVertexCount[group];
        }
    } else {
        ASSERT(groupCount == 1);
        data->m_groupVertexCount[0] = vertexCount;
    }

    ArraySetCountExact(data->m_groupTransformCount, groupCount);
    for (u32 group = 0; group < groupCount; ++group) {
        data->m_groupTransformCount[group] = groupTransformCounts ? groupTransformCounts[group] : 1;
        if (!data->m_groupTransformCount[group])
            AssertFail("geo->groupTransformCount[group]", __FILE__, __LINE__);
    }

    // The list gets at least one entry per group, and entries the caller did not supply become 0.
    // With 3 groups and placements 0, 2 the stored list is 0, 2, 0; the largest is 2, so
    // m_transformCount becomes 3, enough for index 2 to be valid.
    const u32 count = placementCount > groupCount ? placementCount : groupCount;
    ArraySetCountExact(data->m_placements, count);
    u32 largest = 0;
    for (u32 i = 0; i < count; ++i) {
        u32 p = placements && i < placementCount ? placements[i] : 0;
        data->m_placements[i] = p;
        largest = p > largest ? p : largest;
    }
    data->m_transformCount = 1 + largest;

    // This reference belongs to the geoset, whose destructor gives it back.
    IGrRefAdd(data);
    geo->m_data = data;
    return geo;
}

HGrGeoset MakeHandle(CIGrGeoset *geo) {
    ASSERT(PropIsInteractive());
    return (HGrGeoset)HandleCreate(geo, "HGrGeoset", GR_KEY_GEOSET, nullptr, nullptr);
}

void ReplaceIndices(CIGrGeosetData *data, u32 indexCount, const u16 *indices, u32 ownership) {
    SetArray(data->m_index, indices, indexCount, (ownership & GR_GEOSET_ADOPT_INDICES) != 0);
}

// The callbacks below dereference the result at once, so the id must belong to a live geoset.
CIGrGeoset *GeosetById(u32 id) {
    return static_cast<CIGrGeoset *>(IGrIdGet(DDI_ID_GEOSET, id));
}

// Runs during static initialisation, before main, so IGrCallbacksEdit has to work that early. The
// return value exists only to give the constant below an initialiser.
bool RegisterGeosets() {
    DdiCallbacks *callbacks = IGrCallbacksEdit();
    callbacks->geosetGetIndexData = IGrGeosetGetIndexData;
    callbacks->geosetGetVertexData = IGrGeosetGetVertexData;
    return true;
}

const bool s_geosetsRegistered = RegisterGeosets();

} // namespace

CIGrGeoset::~CIGrGeoset() {
    if (m_data)
        IGrRefRelease(m_data);
    m_data = nullptr;
}

HGrGeoset GrGeosetCreate(u32 vertexCount, u32 vertexFvf, const void *vertices, u32 indexCount, const u16 *indices,
                         u32 ownership) {
    return MakeHandle(
        Construct(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr, ownership));
}

HGrGeoset GrGeosetCreateImageQuads(const MathVec2 &quadSize, u32 count, const MathVec2 *texPositions,
                                   const MathVec2 *texSizes) {
    // The limit comes from the 16-bit indices: 0x4000 quads use 0x10000 vertices, so the last
    // index is 0xFFFF, the largest a u16 can hold.
    if (!(count && count <= GR_IMAGE_QUADS_MAX))
        AssertFail("count && count <= GR_IMAGE_QUADS_MAX", __FILE__, __LINE__);
    if (!texPositions || !texSizes)
        AssertFail("texPositions && texSizes", __FILE__, __LINE__);
    // Vertices in the order bottom left, bottom right, top left, top right;
    // two triangles each wound as the frame system's quads are.
    struct Vertex {
        float x, y, z, u, v;
    };
    CArray<Vertex> vertices;
    CArray<u16> indices;
    // Both arrays get their full size here, so the two write pointers stay valid through the loop,
    // which writes exactly 4 vertices and 6 indices per quad.
    Vertex *v = ArrayAddCount(vertices, count * 4);
    u16 *index = ArrayAddCount(indices, count * 6);
    for (u32 i = 0; i < count; ++i) {
        const float x0 = quadSize.x * (float)i, x1 = x0 + quadSize.x, y1 = quadSize.y;
        const float u0 = texPositions[i].x, v0 = texPositions[i].y;
        const float u1 = u0 + texSizes[i].x, v1 = v0 + texSizes[i].y;
        *v++ = {x0, 0, 0, u0, v1};
        *v++ = {x1, 0, 0, u1, v1};
        *v++ = {x0, y1, 0, u0, v0};
        *v++ = {x1, y1, 0, u1, v0};
        const u16 base = (u16)(i * 4);
        // Both triangles run clockwise with x to the right and y up: bottom left, top left, bottom
        // right, then bottom right, top left, top right. Quad 1 has base 4 and gives 4, 6, 5, 5,
        // 6, 7.
        const u16 quad[6] = {base, (u16)(base + 2), (u16)(base + 1), (u16)(base + 1), (u16)(base + 2), (u16)(base + 3)};
        for (u16 q : quad)
            *index++ = q;
    }
    // Ownership is 0 because the arrays are locals that die on return, so their contents must be
    // copied.
    return GrGeosetCreate(count * 4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices.begin(), count * 6, indices.begin(),
                          0);
}

HGrGeoset GrGeosetCreateGrouped(u32 vertexCount, u32 vertexFvf, const void *vertices, u32 indexCount,
                                const u16 *indices, u32 groupCount, const u32 *groupTransformCounts,
                                u32 placementCount, const u32 *placements, u32 ownership) {
    return MakeHandle(Construct(vertexCount, vertexFvf, vertices, indexCount, indices, groupCount,
                                groupTransformCounts, placementCount, placements, ownership));
}

CIGrGeoset *IGrGeosetCreate(u32 vertexCount, u32 vertexFvf, const void *vertices, u32 indexCount,
                            const u16 *indices, u32 ownership) {
    CIGrGeoset *geo =
        Construct(vertexCount, vertexFvf, vertices, indexCount, indices, 1, nullptr, 0, nullptr, ownership);
    // No handle is made here, so the caller's reference is added by hand and must be released by
    // the caller.
    IGrRefAdd(geo);
    return geo;
}

CIGrGeoset *IGrGeosetFromHandle(HGrGeoset geoset) {
    return static_cast<CIGrGeoset *>(IGrIdFromHandle(geoset, GR_KEY_GEOSET, DDI_ID_GEOSET));
}

HGrGeoset GrGeosetCopy(HGrGeoset source, u32 indexCount, const u16 *indices, u32 ownership) {
    CIGrGeoset *sourcePtr = static_cast<CIGrGeoset *>(HandleFind(source, GR_KEY_GEOSET));
    ASSERT(sourcePtr);
    // The new geoset takes everything but the indices from the source, including a vertex count
    // already narrowed by GrGeosetSetIndices.
    CIGrGeosetData *data = CopyData(*sourcePtr->m_data);
    ReplaceIndices(data, indexCount, indices, ownership);
    CIGrGeoset *geo = new CIGrGeoset;
    IGrRefAdd(data);
    geo->m_data = data;
    return MakeHandle(geo);
}

void GrGeosetSetIndices(HGrGeoset geoset, u32 indexCount, const u16 *indices, u32 vertexCount, u32 ownership) {
    CIGrGeoset *ptr = static_cast<CIGrGeoset *>(HandleFind(geoset, GR_KEY_GEOSET));
    ASSERT(ptr);
    // Works on a copy, so anyone still holding a reference to the old data goes on seeing the old
    // indices and counts.
    CIGrGeosetData *data = CopyData(*ptr->m_data);
    ReplaceIndices(data, indexCount, indices, ownership);
    data->m_vertexCount = vertexCount;
    // Finds how many leading groups the first vertexCount vertices reach. With group counts 10,
    // 20, 30 and vertexCount 15 the sums are 10 and 30; 30 exceeds 15, so 2 groups are in use. The
    // search covers the whole array rather than m_groupCount, so a later call with a larger count
    // can bring groups back.
    u32 groups = data->m_groupVertexCount.Count(), sum = 0, inUse = groups;
    for (u32 k = 0; k < groups; ++k) {
        sum += data->m_groupVertexCount[k];
        if (sum > vertexCount) {
            inUse = k + 1;
            break;
        }
    }
    data->m_groupCount = inUse ? inUse : 1;
    // The old data may be destroyed here; that is harmless to the new data, which was copied in
    // full beforehand.
    IGrRefRelease(ptr->m_data);
    IGrRefAdd(data);
    ptr->m_data = data;
    // The id stays the same while the arrays behind it have changed, so this must follow the swap.
    IGrIdReleaseDevices(DDI_ID_GEOSET, (u32)ptr->m_id);
}

void GrGeosetRelease(HGrGeoset geoset) {
    HandleRelease(geoset);
}

u32 IGrGeosetGetGroupCount(const CIGrGeoset *geoset) {
    return geoset->m_data->m_groupCount;
}

i32 IGrGeosetGetId(const CIGrGeoset *geoset) {
    return geoset->m_id;
}

u32 IGrGeosetGetIndexCount(const CIGrGeoset *geoset) {
    return geoset->m_data->m_index.Count();
}

u32 IGrGeosetGetVertexCount(const CIGrGeoset *geoset) {
    return geoset->m_data->m_vertexCount;
}

u32 IGrGeosetGetTransformCount(const CIGrGeoset *geoset) {
    return geoset->m_data->m_transformCount;
}

// The pointers lead into the geoset's own arrays, so they hold only as long as its current data;
// GrGeosetSetIndices replaces that data.
void IGrGeosetGetGroupArrays(const CIGrGeoset *geoset, const u32 **transformCounts, const u32 **placements) {
    *transformCounts = geoset->m_data->m_groupTransformCount.m_data;
    *placements = geoset->m_data->m_placements.m_data;
}

void IGrGeosetComputeGroupBounds(const CIGrGeoset *geoset, GrBound *bounds) {
    const CIGrGeosetData &d = *geoset->m_data;
    u32 first = 0;
    for (u32 g = 0; g < d.m_groupCount; ++g) {
        // The last group in use contributes all its stored vertices, even those past
        // m_vertexCount, so its bound may be larger than the part in use.
        u32 n = d.m_groupVertexCount[g];
        GrBoundFromPoints(&bounds[g], n, d.m_vertex.m_data + (size_t)first * d.m_vertexSize, d.m_vertexSize);
        first += n;
    }
}

void IGrGeosetWrite(const CIGrGeoset *geoset, void *destVertices, u32 destFvf, u16 *destIndices, u32 *vertexOffset,
                    u32 *indexOffset, const GrMatrix *world, const GrMatrix &texMatrix) {
    const CIGrGeosetData &d = *geoset->m_data;
    // Converts all stored vertices, not just those in use, which is why the offset below grows by
    // m_vertexTotal. A null world passes a matrix count of 0.
    ConvertFvf(destVertices, *vertexOffset, destFvf, d.m_vertex.m_data, d.m_vertexFvf, d.m_vertexTotal, world,
               world ? 1 : 0);
    if (GR_FVF_TEXCOORD_COUNT(destFvf))
        GrFvfTransformTexCoords(destVertices, *vertexOffset, destFvf, 0, d.m_vertexTotal, texMatrix);
    // Indices are rebased to where the vertices landed: with an offset of 100, index 3 becomes
    // 103. The result must still fit 16 bits, which limits how many vertices one combined buffer
    // can take.
    for (u32 i = 0; i < d.m_index.Count(); ++i)
        destIndices[*indexOffset + i] = (u16)(d.m_index[i] + *vertexOffset);
    *vertexOffset += d.m_vertexTotal;
    *indexOffset += d.m_index.Count();
}

void IGrGeosetFillTexCoord(const CIGrGeoset *geoset, void *destVertices, u32 destFvf, u32 stride,
                           const MathVec2 &value, u32 texCoord) {
    const CIGrGeosetData &d = *geoset->m_data;
    const u32 bit = GR_FVF_TEXCOORD0 << texCoord;
    // The geoset's format already has this set, so its own values are left alone.
    if (d.m_vertexFvf & bit)
        return;
    const u32 texCount = GR_FVF_TEXCOORD_COUNT(destFvf);
    ASSERT(texCoord < texCount);
    // destVertices must point at this geoset's first written vertex, since no vertex offset is
    // applied here. From there the loop steps by stride to the same field of each vertex.
    u8 *curr = (u8 *)destVertices + GrFvfGetOffset(destFvf, bit);
    const u8 *destTerm = (const u8 *)destVertices + (size_t)d.m_vertexTotal * stride;
    for (u32 i = 0; i < d.m_vertexTotal; ++i, curr += stride) {
        ASSERT(curr < destTerm);
        memcpy(curr, &value, sizeof(value));
    }
}

void IGrGeosetZeroTexCoord(const CIGrGeoset *geoset, void *destVertices, u32 destFvf, u32 stride, u32 texCoord) {
    IGrGeosetFillTexCoord(geoset, destVertices, destFvf, stride, {0, 0}, texCoord);
}

void IGrGeosetGetIndexData(u32 id, u32 *indexCount, const u16 **indices, u32 *vertexCount) {
    // Reports the vertices in use, whereas IGrGeosetGetVertexData reports all that are stored.
    // Both hand out pointers into the live arrays without adding a reference.
    const CIGrGeosetData &d = *GeosetById(id)->m_data;
    *indexCount = d.m_index.Count();
    *indices = d.m_index.m_data;
    *vertexCount = d.m_vertexCount;
}

void IGrGeosetGetVertexData(u32 id, u32 *vertexTotal, const void **vertices, u32 *fvf) {
    const CIGrGeosetData &d = *GeosetById(id)->m_data;
    *vertexTotal = d.m_vertexTotal;
    *vertices = d.m_vertex.m_data;
    *fvf = d.m_vertexFvf;
}
