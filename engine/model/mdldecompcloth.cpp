// Cloth records of the compressed geometry: each expanded into its loadable
// record with the distance constraints, the reduced level of detail and the
// weights the cloth run time needs, every size and index checked against the
// record and the block.
#include <cmath>
#include <cstring>

#include "base/rtl/log.h"
#include "engine/model/mdldecomp.h"
#include "engine/gr/grfvf.h"
#include "engine/model/mdlformat.h"
#include "engine/services/meshreduce.h"

namespace {

// Turns compressed cloth records into loadable ones. MdlDecompCloth checks a record's sizes and
// indices and copies its arrays, then has MdlClothBuildLod make a reduced mesh and renumber the
// vertices so that those the reduced mesh uses come first. The data tied to vertex numbers must
// follow that renumbering before MdlClothBuildConstraints turns edges into index pairs and rest
// lengths, once for the full mesh and once for the reduced one. The finished arrays go to the
// output in a fixed order behind a header that holds their counts, so the header and the appends
// must stay in step.
void AppendBytes(CArray<u8> &dest, const void *source, u64 bytes) {
    ASSERT(bytes < 0x7FFFFFFF);
    if (bytes)
        memcpy(ArrayAddCount(dest, (u32)bytes), source, bytes);
}

// Unordered vertex pairs in order of first appearance.
class CEdgeTable {
public:
    // Each vertex heads a chain of the edges whose lower index it is; -1 marks an empty chain.
    explicit CEdgeTable(u32 vertexCount) {
        ArraySetCount(m_first, vertexCount);
        for (i32 &f : m_first)
            f = -1;
    }
    // Both indices must be below the vertex count given to the constructor, since the lower one
    // indexes m_first. Add(5, 2) and then Add(2, 5) both look in the chain of vertex 2 for partner
    // 5, so the second call finds the first edge and adds nothing.
    void Add(u32 a, u32 b) {
        const u32 lo = a < b ? a : b;
        const u32 hi = a < b ? b : a;
        for (i32 e = m_first[lo]; e >= 0; e = m_next[(u32)e])
            if (m_pairs[2 * (u32)e + 1] == hi)
                return;
        // The old chain head is saved as the new edge's link before the head is replaced. m_next
        // gains one entry and m_pairs two per edge, so edge e has its link at m_next[e] and its
        // vertices at m_pairs[2e] and m_pairs[2e + 1].
        ArrayAdd(m_next, m_first[lo]);
        m_first[lo] = (i32)(m_pairs.m_count / 2);
        ArrayAdd(m_pairs, (u16)lo);
        ArrayAdd(m_pairs, (u16)hi);
    }
    CArray<u16> m_pairs;

private:
    CArray<i32> m_first;
    CArray<i32> m_next;
};

// The position is taken from the first 12 bytes of each vertex, whatever follows it.
float Distance(const u8 *vertices, u32 vertexSize, u32 a, u32 b) {
    float d2 = 0;
    for (u32 axis = 0; axis < 3; ++axis) {
        const float d = MdlLoad<float>(vertices + (size_t)a * vertexSize + 4 * axis) -
                        MdlLoad<float>(vertices + (size_t)b * vertexSize + 4 * axis);
        d2 += d * d;
    }
    return sqrtf(d2);
}

} // namespace

// Edges are first gathered without repeats and measured afterwards, so an edge shared by two
// triangles gives one constraint. The results are added to `pairs` and `restLengths` without
// clearing them, and a failure can leave some there; the caller drops them.
bool MdlClothBuildConstraints(u32 vertexCount, u32 vertexSize, const u8 *vertices, u32 indexCount,
                              const u16 *indices, u32 lockedCount, const i32 *adjacency, u32 bend,
                              CArray<u16> *pairs, CArray<float> *restLengths) {
    ASSERT(pairs && restLengths);
    CEdgeTable table(vertexCount);
    for (u32 t = 0; t < indexCount / 3; ++t) {
        const u32 a = indices[3 * t], b = indices[3 * t + 1], c = indices[3 * t + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            return false;
        table.Add(a, b);
        table.Add(b, c);
        table.Add(c, a);
        if (!bend)
            continue;
        const u32 corners[3] = {a, b, c};
        for (u32 k = 0; k < 3; ++k) {
            // Entry 3 * t + k names the triangle across the edge from corner k to corner k + 1; a
            // negative entry means there is none.
            const i32 across = adjacency ? adjacency[3 * t + k] : -1;
            if (across < 0)
                continue;
            // The neighbour must hold the same two vertex indices, not just touch the edge. For
            // triangles (0, 1, 2) and (2, 1, 3), k = 1 gives the edge 1-2, own = 0 and far = 3, so
            // the bend edge is 0-3. The second triangle finds the same pair from its side and the
            // table drops it.
            const u16 *face = indices + 3 * (u32)across;
            const u32 e0 = corners[k], e1 = corners[(k + 1) % 3];
            bool has0 = false, has1 = false;
            u32 far = 0;
            for (u32 i = 0; i < 3; ++i) {
                has0 |= face[i] == e0;
                has1 |= face[i] == e1;
                if (face[i] != e0 && face[i] != e1)
                    far = face[i];
            }
            const u32 own = corners[(k + 2) % 3];
            if (has0 && has1 && far != own)
                table.Add(own, far);
        }
    }
    for (u32 e = 0; e < table.m_pairs.m_count / 2; ++e) {
        const u32 v0 = table.m_pairs[2 * e], v1 = table.m_pairs[2 * e + 1];
        // An edge with both ends locked needs no constraint. With four locked vertices, the pair
        // 2-3 is skipped and 3-4 is kept.
        if (v0 < lockedCount && v1 < lockedCount)
            continue;
        const float dist = Distance(vertices, vertexSize, v0, v1);
        // Written as a negated range so that a NaN length fails too. A triangle that repeats an
        // unlocked vertex gives an edge of length 0 and fails here as well.
        if (!(dist > 1e-3f && dist < (float)HUGE_VAL))
            return false;
        ArrayAdd(*pairs, (u16)v0);
        ArrayAdd(*pairs, (u16)v1);
        ArrayAdd(*restLengths, dist);
    }
    return true;
}

namespace {

void Position(const u8 *vertices, u32 vertexSize, u32 v, float out[3]) {
    memcpy(out, vertices + (size_t)v * vertexSize, 12);
}

// Half the length of the cross product of (b - q) and (c - q).
float TriangleArea(const float q[3], const float b[3], const float c[3]) {
    const float e1[3] = {b[0] - q[0], b[1] - q[1], b[2] - q[2]};
    const float e2[3] = {c[0] - q[0], c[1] - q[1], c[2] - q[2]};
    const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    return 0.5f * sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
}

// Every vertex from `first` on is attached to the reduced triangle whose
// barycentric point is nearest to it (`MdlClothBarycentric`): three weights
// and three corners each, zeros when there is no triangle.
void MdlClothBarycentric(const u8 *vertices, u32 vertexSize, u32 vertexCount, u32 first, const CArray<u16> &reduced,
                         CArray<float> *weights, CArray<u16> *corners) {
    // Adds exactly three weights and three corners for each vertex, even when no triangle fits, so
    // the entry of vertex q starts at 3 * (q - first).
    for (u32 q = first; q < vertexCount; ++q) {
        float pq[3];
        Position(vertices, vertexSize, q, pq);
        float best = HUGE_VALF, bestWeights[3] = {0, 0, 0};
        u16 bestCorners[3] = {0, 0, 0};
        for (u32 t = 0; t + 2 < reduced.m_count; t += 3) {
            float p[3][3];
            for (u32 k = 0; k < 3; ++k)
                Position(vertices, vertexSize, reduced[t + k], p[k]);
            // Each corner is weighted by the area of the triangle that q forms with the other two
            // corners. For corners (0,0,0), (1,0,0), (0,1,0) and q = (0.25, 0.25, 0) the areas are
            // 0.25, 0.125 and 0.125, the weights 0.5, 0.25 and 0.25, and the weighted point is q
            // itself. Areas have no sign, so for a q outside the triangle the point still falls
            // within it and the distance below tells how well the triangle fits.
            const float a[3] = {TriangleArea(pq, p[1], p[2]), TriangleArea(pq, p[2], p[0]),
                                TriangleArea(pq, p[0], p[1])};
            const float sum = a[0] + a[1] + a[2];
            if (!(sum > 0))
                continue; // q on a squashed triangle's line: no weights
            float point[3] = {0, 0, 0}, w[3];
            for (u32 k = 0; k < 3; ++k) {
                w[k] = a[k] / sum;
                for (u32 axis = 0; axis < 3; ++axis)
                    point[axis] += w[k] * p[k][axis];
            }
            float d2 = 0;
            for (u32 axis = 0; axis < 3; ++axis)
                d2 += (point[axis] - pq[axis]) * (point[axis] - pq[axis]);
            // Strictly less, so the first of several equally near triangles is kept.
            if (d2 < best) {
                best = d2;
                for (u32 k = 0; k < 3; ++k) {
                    bestWeights[k] = w[k];
                    bestCorners[k] = reduced[t + k];
                }
            }
        }
        for (u32 k = 0; k < 3; ++k) {
            ArrayAdd(*weights, bestWeights[k]);
            ArrayAdd(*corners, bestCorners[k]);
        }
    }
}

} // namespace

bool MdlClothBuildLod(u32 vertexCount, u32 vertexSize, u32 grFvf, u32 lockedCount,
                      const MeshReduceAdjacency &adjacency, CArray<u8> *vertices, CArray<u16> *indices,
                      CArray<u16> *reduced, CArray<u16> *remap, u32 *reducedVertexCount,
                      CArray<float> *barycentric, CArray<u16> *barycentricIndices) {
    ASSERT(vertices && indices && reduced && remap && reducedVertexCount && barycentric && barycentricIndices);
    ASSERT(vertices->m_count == vertexCount * vertexSize && lockedCount <= vertexCount && indices->m_count % 3 == 0);
    CArray<u16> locked;
    ArraySetCount(locked, lockedCount);
    // Locked vertices are the first ones of the mesh, so their list is simply 0, 1, 2 and so on.
    for (u32 v = 0; v < lockedCount; ++v)
        locked[v] = (u16)v;
    ArrayClear(*reduced);
    // The target is in triangles: 600 indices are 200 triangles, and 600 / 6 asks for 100.
    MeshReduceToCount(grFvf, vertexCount, vertices->m_data, indices->m_count, indices->m_data, lockedCount,
                      locked.m_data, adjacency, indices->m_count / 6, 100, 100, reduced);

    // New numbers (`MdlClothReorderVertices`): the locked vertices keep
    // theirs, then the reduced mesh's vertices in order of first use, then
    // the rest in order of first use by the full mesh, so that the reduced
    // mesh's vertices come first.
    ArraySetCount(*remap, vertexCount);
    // 0xFFFF stands for a vertex without a new number. The caller reads its vertex count from a
    // u16, so the highest real index is 65534 and cannot be mistaken for the mark.
    for (u32 v = 0; v < vertexCount; ++v)
        (*remap)[v] = v < lockedCount ? (u16)v : 0xFFFF;
    // With five vertices, vertex 0 locked, a reduced list {0, 3, 4} and a full list that starts
    // {0, 1, 2}, vertices 3 and 4 become 1 and 2, then 1 and 2 become 3 and 4.
    u32 next = lockedCount;
    auto number = [&](const CArray<u16> &list) {
        for (u16 v : list)
            if ((*remap)[v] == 0xFFFF)
                (*remap)[v] = (u16)next++;
    };
    number(*reduced);
    number(*indices);
    // Equality means that the new numbers are a permutation of the old ones. The copy below
    // depends on it: a vertex still marked 0xFFFF would be written far past the end of the buffer.
    if (next != vertexCount)
        return false; // an unlocked vertex no triangle uses
    for (u16 &v : *reduced)
        v = (*remap)[v];
    for (u16 &v : *indices)
        v = (*remap)[v];
    // The vertices go through a second buffer, because moving them in place would overwrite some
    // that are still to be read.
    CArray<u8> moved;
    ArraySetCount(moved, vertices->m_count);
    for (u32 v = 0; v < vertexCount; ++v)
        memcpy(moved.m_data + (size_t)(*remap)[v] * vertexSize, vertices->m_data + (size_t)v * vertexSize,
               vertexSize);
    memcpy(vertices->m_data, moved.m_data, moved.m_count);

    // An empty reduced list leaves this at 0; the caller then discards the reduced mesh.
    u32 largest = 0;
    for (u16 v : *reduced)
        largest = v + 1u > largest ? v + 1u : largest;
    *reducedVertexCount = largest;
    ArrayClear(*barycentric);
    ArrayClear(*barycentricIndices);
    MdlClothBarycentric(vertices->m_data, vertexSize, vertexCount, largest, *reduced, barycentric,
                        barycentricIndices);
    return true;
}

// Each record is built in local arrays and appended only after its last check, so a malformed
// record leaves nothing of its own in `out`, though earlier records stay there. The cursor moves
// on only past a finished record.
u32 MdlDecompCloth(u32 count, const u8 **cursor, const u8 *end, CArray<u8> *out) {
    ASSERT(cursor && out);
    for (u32 c = 0; c < count; ++c) {
        const u8 *p = *cursor;
        if ((u64)(end - p) < MDL_COMP_CLOTH_HEADER_BYTES)
            return 0;
        const u32 a = MdlLoad<u32>(p);
        const u32 b = MdlLoad<u32>(p + 4);
        const u8 flags = p[12];
        const u32 bend = p[18];
        const u32 sets = p[19];
        const u32 v = MdlLoad<u16>(p + 20);
        const u32 indexCount = MdlLoad<u32>(p + 22);
        const u32 locked = MdlLoad<u16>(p + 26);
        const u32 records = p[28];
        const u32 weights = MdlLoad<u16>(p + 29);
        // With the soft lock flag there is one 4-byte value for each vertex, otherwise one for
        // each locked vertex.
        const u32 perVertex = (flags & MDL_CLOTH_SOFT_LOCKS) ? v : locked;
        const u32 vertexSize = 12 + 8 * sets;
        // Summed in 64 bits, so that large counts in the record cannot wrap round and pass the
        // size check. Ten vertices with one texture set, four locked, 24 indices and nothing else
        // take 31 + 16 + 200 + 48 = 295 bytes.
        const u64 bytes = MDL_COMP_CLOTH_HEADER_BYTES + 4ull * ((u64)a + b + perVertex) + (u64)v * vertexSize +
                          2ull * indexCount + (u64)MDL_CLOTH_ANCHOR_BYTES * records + 3ull * weights;
        if (bytes > (u64)(end - p) || !v || indexCount < 3 || indexCount % 3 || locked > v)
            return 0;
        // The vertex format names at most eight texture sets.
        if (sets > GR_FVF_TEXCOORD_SETS)
            return 0;
        const u8 *arrays = p + MDL_COMP_CLOTH_HEADER_BYTES;
        const u8 *perVertexBytes = arrays + 4ull * ((u64)a + b);
        const u8 *vertexBytes = perVertexBytes + 4ull * perVertex;
        const u8 *indexBytes = vertexBytes + (u64)v * vertexSize;
        const u8 *anchors = indexBytes + 2ull * indexCount;
        const u8 *weightRecords = anchors + (u64)MDL_CLOTH_ANCHOR_BYTES * records;
        CArray<u16> indices;
        ArraySetCount(indices, indexCount);
        memcpy(indices.m_data, indexBytes, 2ull * indexCount);
        // Checked before anything uses the indices, as the steps below index vertices and `remap`
        // with them directly.
        for (u16 index : indices)
            if (index >= v)
                return 0;
        CArray<u8> vertices, perVertexValues;
        AppendBytes(vertices, vertexBytes, (u64)v * vertexSize);
        AppendBytes(perVertexValues, perVertexBytes, 4ull * perVertex);
        MeshReduceAdjacency adjacency;
        MeshReduceBuildAdjacency(vertexSize, v, vertices.m_data, indexCount, indices.m_data, 0.1f, &adjacency);

        // The reduced level of detail renumbers the vertices; the
        // per-vertex values and weights follow them.
        const bool reduce = !(flags & MDL_CLOTH_NO_REDUCED) && locked != v;
        CArray<u16> reduced, remap, transitionCorners;
        CArray<float> transitionWeights;
        u32 reducedVertices = v;
        if (reduce) {
            if (!MdlClothBuildLod(v, vertexSize, GR_FVF_POSITION | GR_FVF_TEXCOORDS(sets), locked, adjacency,
                                  &vertices, &indices, &reduced, &remap, &reducedVertices, &transitionWeights,
                                  &transitionCorners))
                return 0;
            // Read from the untouched record and written to the copy, so no value is lost on the
            // way. When only locked vertices have values nothing moves, since locked vertices keep
            // their numbers.
            if (perVertex == v)
                for (u32 i = 0; i < v; ++i)
                    memcpy(perVertexValues.m_data + 4 * remap[i], perVertexBytes + 4 * i, 4);
            // Built again from the renumbered arrays, which MdlClothBuildConstraints reads beside
            // it.
            MeshReduceBuildAdjacency(vertexSize, v, vertices.m_data, indexCount, indices.m_data, 0.1f, &adjacency);
        }
        CArray<float> weightValues;
        if (weights) {
            // The record lists only some weights, three bytes each: a u16 vertex and a u8 weight.
            // They are spread over one float for each unlocked vertex, with 0 for those not
            // listed; a byte of 51 becomes 0.2.
            ArraySetCount(weightValues, v - locked);
            for (float &w : weightValues)
                w = 0;
            for (u32 i = 0; i < weights; ++i) {
                u32 vertex = MdlLoad<u16>(weightRecords + 3 * i);
                // The index is still in the record's numbering here. Renumbering maps unlocked
                // vertices to unlocked ones, so the subtraction below stays in range after `remap`
                // too.
                if (vertex < locked || vertex >= v)
                    return 0;
                if (reduce)
                    vertex = remap[vertex];
                weightValues[vertex - locked] = weightRecords[3 * i + 2] / 255.0f;
            }
        }
        CArray<u16> pairs;
        CArray<float> restLengths;
        if (!MdlClothBuildConstraints(v, vertexSize, vertices.m_data, indexCount, indices.m_data, locked,
                                      adjacency.welded.m_data, bend, &pairs, &restLengths) ||
            restLengths.m_count > 0xFFFF)
            return 0;
        // The reduced mesh is kept only when every edge of it hangs from a
        // locked vertex and its constraints are sound.
        CArray<u16> reducedPairs;
        CArray<float> reducedRestLengths;
        bool keepReduced = false;
        if (reduce && reduced.m_count && reducedVertices) {
            MeshReduceAdjacency reducedAdjacency;
            MeshReduceBuildAdjacency(vertexSize, reducedVertices, vertices.m_data, reduced.m_count, reduced.m_data,
                                     0.1f, &reducedAdjacency);
            keepReduced = MdlClothBuildConstraints(v, vertexSize, vertices.m_data, reduced.m_count, reduced.m_data,
                                                   locked, reducedAdjacency.welded.m_data, bend, &reducedPairs,
                                                   &reducedRestLengths) &&
                          reducedRestLengths.m_count <= 0xFFFF &&
                          MdlClothValidate(reducedVertices, reduced.m_count, reduced.m_data, locked);
        }
        if (!keepReduced) {
            // A failed attempt may have left part of its constraints behind; all five arrays must
            // be empty for the header counts and the appended data to agree.
            ArrayClear(reducedPairs);
            ArrayClear(reducedRestLengths);
            ArrayClear(reduced);
            ArrayClear(transitionWeights);
            ArrayClear(transitionCorners);
        }
        ASSERT(transitionCorners.m_count == transitionWeights.m_count &&
               (!keepReduced || transitionWeights.m_count == 3 * (v - reducedVertices)));

        u8 *header = ArrayAddCount(*out, MDL_CLOTH_HEADER_BYTES);
        // The first 26 bytes run up to and including the index count and are taken as they are.
        // The later counts are stored one by one, the locked and anchor counts widened to u32.
        memcpy(header, p, 26);
        header[MDL_CLOTH_OFS_FLAGS] = (u8)(keepReduced ? flags : flags | MDL_CLOTH_NO_REDUCED);
        MdlStore<u32>(header + MDL_CLOTH_OFS_LOCKED, locked);
        MdlStore<u32>(header + MDL_CLOTH_OFS_ANCHORS, records);
        // The stored count is that of the expanded weights, not of the record's weight entries.
        MdlStore<u16>(header + MDL_CLOTH_OFS_WEIGHTS, (u16)(weights ? v - locked : 0));
        MdlStore<u16>(header + MDL_CLOTH_OFS_CONSTRAINTS, (u16)restLengths.m_count);
        MdlStore<u16>(header + MDL_CLOTH_OFS_CONSTRAINTS_REDUCED, (u16)reducedRestLengths.m_count);
        MdlStore<u16>(header + MDL_CLOTH_OFS_REDUCED_VERTICES, (u16)reducedVertices);
        MdlStore<u32>(header + MDL_CLOTH_OFS_REDUCED_INDICES, reduced.m_count);
        // These appends fix the order of the arrays in the loadable record. Empty arrays add
        // nothing, so a cloth without a reduced mesh ends after its rest lengths.
        AppendBytes(*out, arrays, 4ull * ((u64)a + b));
        AppendBytes(*out, perVertexValues.m_data, perVertexValues.m_count);
        AppendBytes(*out, vertices.m_data, vertices.m_count);
        AppendBytes(*out, indices.m_data, 2ull * indices.m_count);
        AppendBytes(*out, anchors, (u64)MDL_CLOTH_ANCHOR_BYTES * records);
        AppendBytes(*out, weightValues.m_data, 4ull * weightValues.m_count);
        AppendBytes(*out, pairs.m_data, 2ull * pairs.m_count);
        AppendBytes(*out, restLengths.m_data, 4ull * restLengths.m_count);
        AppendBytes(*out, reducedPairs.m_data, 2ull * reducedPairs.m_count);
        AppendBytes(*out, reducedRestLengths.m_data, 4ull * reducedRestLengths.m_count);
        AppendBytes(*out, reduced.m_data, 2ull * reduced.m_count);
        AppendBytes(*out, transitionWeights.m_data, 4ull * transitionWeights.m_count);
        AppendBytes(*out, transitionCorners.m_data, 2ull * transitionCorners.m_count);
        *cursor = p + bytes;
    }
    return 1;
}
