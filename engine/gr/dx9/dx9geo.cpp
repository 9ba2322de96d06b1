// Geoset cache, CPU skinning fallback, per-draw triangle sort and dynaset
// output.

#include "engine/gr/dx9/dx9geo.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/mem.h"
#include "engine/gr/dx9/dx9compat.h"
#include "engine/gr/dx9/dx9decl.h"
#include "engine/gr/dx9/dx9dev.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grperf.h"

namespace {

// Scratch storage of the sort, kept across draws.
struct SortTriangle {
    // A larger key is drawn earlier. Distances that are NaN are replaced before the key is built,
    // because NaN would break the order that QuickSort relies on.
    float key;
    u16 index[3];
};
// All three arrays are shared by every draw, so two prepare or sort calls must not overlap. Their
// contents mean nothing once the call that filled them has ended.
CArray<SortTriangle> s_triangles;
CArray<u16> s_sortedIndices;
CArray<float> s_distances;

// Highest group index of the vertices plus one: the palette entries they
// need, whatever order the groups come in.
u32 GroupCount(const void *vertices, u32 fvf, u32 count) {
    // The format must contain GR_FVF_GROUP, or the offset has no group to point at. Groups 0, 5
    // and 2 give 6, because a palette is indexed directly and gaps still take up entries; no
    // vertices give 0.
    u32 stride = GrFvfGetVertexSize(fvf);
    u32 offset = GrFvfGetOffset(fvf, GR_FVF_GROUP);
    u32 highest = 0;
    const u8 *at = static_cast<const u8 *>(vertices) + offset;
    for (u32 i = 0; i < count; ++i, at += stride) {
        u32 group;
        // Copied out rather than read through a u32 pointer, so the group's place in the vertex
        // needs no particular alignment.
        MemCopy(&group, at, sizeof(group));
        if (group > highest)
            highest = group;
    }
    return count ? highest + 1 : 0;
}

// The counter callback is optional; without it the amount is dropped.
void AddCounter(u32 counter, u32 amount) {
    if (g_dx9Callbacks.perfAddCounter)
        g_dx9Callbacks.perfAddCounter(counter, amount);
}

// Geoset ids index both arrays directly, so each must hold id + 1 entries. The new entries are
// written as empty because the prepare and release calls take a non-null pointer for a live
// allocation. Growing may move the storage, so no reference to an entry may be held across this
// call.
void Grow(Dx9BufferAllocator *allocator, u32 id) {
    if (allocator->geosetIb.m_count <= id) {
        u32 old = allocator->geosetIb.m_count;
        ArraySetCount(allocator->geosetIb, id + 1);
        for (u32 i = old; i <= id; ++i)
            allocator->geosetIb[i] = Dx9GeosetIndexEntry{nullptr, 0};
    }
    if (allocator->geosetVb.m_count <= id) {
        u32 old = allocator->geosetVb.m_count;
        ArraySetCount(allocator->geosetVb, id + 1);
        for (u32 i = old; i <= id; ++i)
            allocator->geosetVb[i] = Dx9GeosetVertexEntry{nullptr, 0, 0};
    }
}

// A strict order: two identical triangles are not farther than each other in either direction. The
// index tie-break gives equal keys a fixed order although the quicksort is not stable, so (0,1,2)
// always precedes (0,2,1) at the same key.
bool Farther(const SortTriangle &a, const SortTriangle &b) {
    if (a.key != b.key)
        return a.key > b.key;
    for (u32 i = 0; i < 3; ++i) {
        if (a.index[i] != b.index[i])
            return a.index[i] < b.index[i];
    }
    return false;
}

// Sorts the inclusive range low to high in place. The bounds are signed because j can step below
// the first element: two items already in order at 0 and 1 end the partition with i = 1 and j =
// -1.
void QuickSort(SortTriangle *items, i32 low, i32 high) {
    while (low < high) {
        // The pivot is a copy, since the swaps below may move the element it came from.
        SortTriangle pivot = items[low + (high - low) / 2];
        i32 i = low, j = high;
        while (i <= j) {
            // Neither scan checks the range. On the first pass the pivot's own element stops it,
            // later an element already swapped across does. That only holds while Farther stays a
            // strict order.
            while (Farther(items[i], pivot))
                ++i;
            while (Farther(pivot, items[j]))
                --j;
            // Equality is included so that i and j both move past an element they meet on;
            // otherwise the outer loop would not end.
            if (i <= j) {
                SortTriangle swap = items[i];
                items[i] = items[j];
                items[j] = swap;
                ++i;
                --j;
            }
        }
        // The smaller part recursively, the larger in the loop.
        if (j - low < high - i) {
            // Recursing only into the smaller part halves the range at each level, so the stack
            // depth stays logarithmic even when the pivots split badly.
            QuickSort(items, low, j);
            low = i;
        } else {
            QuickSort(items, i, high);
            high = j;
        }
    }
}

// Hands an allocation whose upload failed back to the allocator.
void Drop(Dx9Context *context, DxBufferAlloc **alloc) {
    // Accepts a null allocation, so callers need not tell a failed allocation from a failed lock.
    // The caller's pointer is cleared so that the released allocation is not handed out.
    if (*alloc)
        Dx9BufferRelease(context, *alloc);
    *alloc = nullptr;
}

} // namespace

void Dx9SortTriangles(u16 *indices, u32 indexCount, const float *distances, u32 vertexCount, u32 materialFlags) {
    if (indexCount < 6)
        return;
    // Indices left over after the last whole triangle keep their place: 8 indices sort as two
    // triangles and the last two are untouched.
    u32 triangles = indexCount / 3;
    ArraySetCount(s_triangles, triangles);
    for (u32 t = 0; t < triangles; ++t) {
        SortTriangle &item = s_triangles[t];
        float d[3];
        for (u32 k = 0; k < 3; ++k) {
            item.index[k] = indices[t * 3 + k];
            // An index beyond the vertices (bad model data) counts as distance 0.
            d[k] = item.index[k] < vertexCount ? distances[item.index[k]] : 0.0f;
            // Only NaN differs from itself.
            if (d[k] != d[k])
                d[k] = 0.0f;
        }
        // If several sort bits are set, nearest wins over sum and sum over farthest. Vertex
        // distances 1, 4 and 7 give the keys 1, 12 and 7 respectively. The caller must pass at
        // least one of the three bits.
        if (materialFlags & DX9_MATERIAL_SORT_NEAREST) {
            item.key = d[0] < d[1] ? d[0] : d[1];
            item.key = d[2] < item.key ? d[2] : item.key;
        } else if (materialFlags & DX9_MATERIAL_SORT_SUM) {
            item.key = d[0] + d[1] + d[2];
        } else if (materialFlags & DX9_MATERIAL_SORT_FARTHEST) {
            item.key = d[0] > d[1] ? d[0] : d[1];
            item.key = d[2] > item.key ? d[2] : item.key;
        } else {
            AssertFail("func", __FILE__, __LINE__);
        }
    }
    QuickSort(s_triangles.m_data, 0, static_cast<i32>(triangles) - 1);
    for (u32 t = 0; t < triangles; ++t) {
        for (u32 k = 0; k < 3; ++k)
            indices[t * 3 + k] = s_triangles[t].index[k];
    }
}

bool Dx9PrepareGeoset(Dx9Context *context, u32 shaderFlags, const DdiCmdDrawGeometry &record, u32 *dynamic, u32 *fvf,
                      DxBufferAlloc **vertexAlloc, DxBufferAlloc **indexAlloc, u32 *vertexCount) {
    *dynamic = 0;
    *fvf = 0;
    *vertexAlloc = nullptr;
    *indexAlloc = nullptr;
    *vertexCount = 0;
    u32 g = record.geometryId;
    Dx9BufferAllocator *allocator = Dx9BufferGetAllocator(context);
    // Must come before the references to the two cache entries are taken below, because growing
    // can move the arrays.
    Grow(allocator, g);
    bool sorted = (record.materialFlags & DX9_MATERIAL_SORT_MASK) != 0;

    Dx9GeosetVertexEntry &vbEntry = allocator->geosetVb[g];
    // A cached allocation can have lost its buffer. The entry is then emptied and the allocation
    // released, and the code below uploads the geoset again as if it had never been cached.
    if (DxBufferAlloc *vbAlloc = vbEntry.vertex) {
        ASSERT(vbAlloc->guardValue == BUFFER_GUARD_VALUE);
        ASSERT(vbAlloc->fvf != 0);
        if (vbAlloc->buffer) {
            *vertexAlloc = vbAlloc;
            *fvf = vbEntry.fvf;
            *dynamic = vbEntry.dynamic;
        } else {
            vbEntry = Dx9GeosetVertexEntry{nullptr, 0, 0};
            Dx9BufferRelease(context, vbAlloc);
        }
    }
    Dx9GeosetIndexEntry &ibEntry = allocator->geosetIb[g];
    if (DxBufferAlloc *ibAlloc = ibEntry.index) {
        ASSERT(ibAlloc->guardValue == BUFFER_GUARD_VALUE);
        ASSERT(ibAlloc->fvf == 0);
        // A triangle order is valid for one view only, so a sorted draw never uses the cached
        // list. It also gives that list up, and the next unsorted draw of the geoset uploads it
        // anew.
        if (ibAlloc->buffer && !sorted) {
            *indexAlloc = ibAlloc;
            *vertexCount = ibEntry.vertexCount;
        } else {
            ibEntry = Dx9GeosetIndexEntry{nullptr, 0};
            Dx9BufferRelease(context, ibAlloc);
        }
    }

    bool stored = false;
    if (!*vertexAlloc || !*indexAlloc) {
        u32 indexCount = 0, indexVertices = 0;
        const u16 *indices = nullptr;
        g_dx9Callbacks.geosetGetIndexData(g, &indexCount, &indices, &indexVertices);
        u32 vertexTotal = 0, sourceFvf = 0;
        const void *vertices = nullptr;
        // Sorting needs the source vertices for their distances even when the vertex buffer itself
        // comes from the cache.
        bool needVertices = !*vertexAlloc || sorted;
        if (needVertices)
            g_dx9Callbacks.geosetGetVertexData(g, &vertexTotal, &vertices, &sourceFvf);

        if (!*vertexAlloc) {
            u32 target = sourceFvf;
            if ((shaderFlags & DX9_SHADER_LIT) && !(sourceFvf & GR_FVF_DIFFUSE))
                target |= GR_FVF_NORMAL;
            if (shaderFlags & DX9_SHADER_NORMALS)
                target |= GR_FVF_NORMAL;
            const u32 separateFrame = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
            // Has to follow the two tests above: it clears the separate normal, tangent and
            // bitangent bits, including a normal just requested, and puts the combined frame in
            // their place.
            if ((shaderFlags & DX9_SHADER_TANGENT_FRAME) &&
                (!(sourceFvf & GR_FVF_TANGENT_FRAME) || (sourceFvf & separateFrame) == separateFrame))
                target = (target & ~separateFrame) | GR_FVF_TANGENT_FRAME;
            bool cpuSkinned = false;
            if ((sourceFvf & GR_FVF_GROUP) && (target & GR_FVF_GROUP)) {
                u32 groups = GroupCount(vertices, sourceFvf, vertexTotal);
                u32 palette = context->maxLights;
                // The CPU skins when the adapter demands it or when the highest group does not
                // fit. With a limit of 4, groups 0 to 3 fit, while a vertex of group 4 makes the
                // count 5.
                if ((context->adapter.compatFlags & COMPAT_CPU_SKINNING) || groups > palette) {
                    cpuSkinned = true;
                    // Vertices transformed here need no matrix index any more, so the uploaded
                    // format drops the group.
                    target &= ~GR_FVF_GROUP;
                }
            }
            ASSERT(!(sourceFvf & GR_FVF_GROUP) || (target & GR_FVF_GROUP) || cpuSkinned);
            const GrMatrix *transforms = nullptr;
            if (cpuSkinned)
                g_dx9Callbacks.modelGetWorldTransforms(record.modelId, record.submodel, &transforms);
            u32 code = IDxFvfFromGrFvf(target);
            // A zero format marks an index allocation, as the asserts on the cached entries show,
            // so vertices must never carry it.
            ASSERT(code);
            DxBufferAlloc *alloc =
                Dx9BufferAllocate(context, DX9_BUFFER_VERTEX, GrFvfGetVertexSize(target), vertexTotal, cpuSkinned);
            void *dest = alloc ? Dx9BufferLock(context, alloc) : nullptr;
            // A null destination stands for a failed allocation as well as a failed lock.
            if (dest) {
                alloc->fvf = code;
                g_dx9Callbacks.convertFvf(dest, target, vertices, sourceFvf, vertexTotal, transforms);
                Dx9BufferUnlock(alloc);
                // CPU-skinned vertices hold the pose of this draw only, so they never enter the
                // cache.
                if (!cpuSkinned) {
                    ASSERT(!vbEntry.vertex);
                    vbEntry = Dx9GeosetVertexEntry{alloc, code, 0};
                    stored = true;
                }
                *vertexAlloc = alloc;
                *fvf = code;
                *dynamic = cpuSkinned;
            } else {
                Drop(context, &alloc);
            }
        }

        // Runs even if the vertices failed. The draw is then skipped, but an unsorted index list
        // stays cached for the next attempt.
        if (!*indexAlloc && indexCount) {
            const u16 *source = indices;
            if (sorted) {
                // The renderer's indices are read-only, so the sort works on a copy.
                ArraySetCount(s_sortedIndices, indexCount);
                MemCopy(s_sortedIndices.m_data, indices, indexCount * sizeof(u16));
                // A single triangle has no order to find, and without vertices there are no
                // distances; the copy is then uploaded as it stands.
                if (indexCount >= 6 && vertexTotal) {
                    const float *planes = nullptr;
                    g_dx9Callbacks.modelGetDepthPlanes(record.frustumId, record.modelId, record.submodel, &planes);
                    ArraySetCount(s_distances, vertexTotal);
                    // Distances come from the source vertices in their source format, not from the
                    // converted ones, one for each vertex so that the sort can look them up by
                    // index.
                    g_dx9Callbacks.fvfPlaneDistances(s_distances.m_data, vertices, sourceFvf, vertexTotal, planes);
                    Dx9SortTriangles(s_sortedIndices.m_data, indexCount, s_distances.m_data, vertexTotal,
                                     record.materialFlags);
                }
                source = s_sortedIndices.m_data;
            }
            DxBufferAlloc *alloc = Dx9BufferAllocate(context, DX9_BUFFER_INDEX, 2, indexCount, sorted);
            void *dest = alloc ? Dx9BufferLock(context, alloc) : nullptr;
            if (dest) {
                MemCopy(dest, source, indexCount * sizeof(u16));
                Dx9BufferUnlock(alloc);
                if (!sorted) {
                    ASSERT(!ibEntry.index);
                    ibEntry = Dx9GeosetIndexEntry{alloc, indexVertices};
                    stored = true;
                }
                *indexAlloc = alloc;
            } else {
                Drop(context, &alloc);
            }
        }
        *vertexCount = indexVertices;
    }

    // Reported only when a cache entry was filled; uploads that last for one draw leave the id
    // alone.
    if (stored && g_dx9Callbacks.idMarkChanged)
        g_dx9Callbacks.idMarkChanged(context->deviceId, DDI_ID_GEOSET, g);
    // Bytes used divided by the stride gives the vertex count: 3200 bytes at a stride of 32 count
    // as 100.
    if (*vertexAlloc)
        AddCounter(*dynamic ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM,
                   (*vertexAlloc)->used / (*vertexAlloc)->stride);
    // A geoset needs both buffers, so one without indices is not drawn, unlike a dynaset.
    return *vertexAlloc && *indexAlloc;
}

bool Dx9PrepareDynaset(Dx9Context *context, const DdiCmdDrawGeometry &record, u32 *dynamic, u32 *fvf,
                       DxBufferAlloc **vertexAlloc, DxBufferAlloc **indexAlloc, u32 *vertexCount) {
    *dynamic = 0;
    *vertexAlloc = nullptr;
    *indexAlloc = nullptr;
    u32 d = record.geometryId;
    u32 grFvf = g_dx9Callbacks.dynasetGetVertexFvf(d);
    u32 vertices = g_dx9Callbacks.dynasetGetVertexCount(d);
    u32 indexCount = g_dx9Callbacks.dynasetGetIndexCount(d);
    *fvf = IDxFvfFromGrFvf(grFvf);
    ASSERT(*fvf);
    *vertexCount = vertices;

    // Both allocations pass true as the last argument, as the CPU-skinned and sorted uploads of a
    // geoset do, because their contents serve one draw.
    DxBufferAlloc *vb = Dx9BufferAllocate(context, DX9_BUFFER_VERTEX, GrFvfGetVertexSize(grFvf), vertices, true);
    void *vertexDest = vb ? Dx9BufferLock(context, vb) : nullptr;
    const GrMatrix *world = nullptr;
    g_dx9Callbacks.modelGetWorldTransforms(record.modelId, record.submodel, &world);
    DxBufferAlloc *ib = nullptr;
    u16 *indexDest = nullptr;
    if (indexCount) {
        ib = Dx9BufferAllocate(context, DX9_BUFFER_INDEX, 2, indexCount, true);
        indexDest = ib ? static_cast<u16 *>(Dx9BufferLock(context, ib)) : nullptr;
    }
    // Without indices the vertex buffer alone is enough, and the index allocation stays null to
    // mark a non-indexed draw.
    bool ready = vertexDest && (!indexCount || indexDest);
    if (ready) {
        vb->fvf = *fvf;
        // The callback writes straight into both locked buffers and sets the dynamic flag, so it
        // must run between lock and unlock.
        g_dx9Callbacks.dynasetOutput(vertices, vertexDest, grFvf, indexCount, indexDest, d, record.frustumId, world,
                                     dynamic, record.materialFlags);
    }
    // Each lock is undone by itself, so a vertex buffer does not stay locked when the index lock
    // fails.
    if (vertexDest)
        Dx9BufferUnlock(vb);
    if (indexDest)
        Dx9BufferUnlock(ib);
    if (!ready)
        return false;
    *vertexAlloc = vb;
    *indexAlloc = ib;
    return true;
}

void Dx9ReleaseGeosetIndices(Dx9Context *context, u32 id) {
    Dx9BufferAllocator *allocator = context->bufferAllocator;
    if (!allocator || id >= allocator->geosetIb.m_count || !allocator->geosetIb[id].index)
        return;
    DxBufferAlloc *alloc = allocator->geosetIb[id].index;
    // The entry is emptied before the release, so no later draw can pick up the released
    // allocation.
    allocator->geosetIb[id] = Dx9GeosetIndexEntry{nullptr, 0};
    Dx9BufferRelease(context, alloc);
}

// Separate from the index release because either cache entry can exist alone: a geoset skinned on
// the CPU caches its indices but not its vertices.
void Dx9ReleaseGeosetVertices(Dx9Context *context, u32 id) {
    Dx9BufferAllocator *allocator = context->bufferAllocator;
    if (!allocator || id >= allocator->geosetVb.m_count || !allocator->geosetVb[id].vertex)
        return;
    DxBufferAlloc *alloc = allocator->geosetVb[id].vertex;
    allocator->geosetVb[id] = Dx9GeosetVertexEntry{nullptr, 0, 0};
    Dx9BufferRelease(context, alloc);
}
