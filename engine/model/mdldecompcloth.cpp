// Cloth records of the compressed geometry: each expanded into its loadable
// record with the distance constraints and weights the cloth run time
// needs, every size and index checked against the record and the block.
#include <cmath>
#include <cstring>

#include "base/rtl/log.h"
#include "engine/model/mdldecomp.h"
#include "engine/model/mdlformat.h"
#include "engine/services/meshreduce.h"

namespace {

template <class T>
T Load(const u8 *p) {
    T value;
    memcpy(&value, p, sizeof(T));
    return value;
}

template <class T>
void Store(u8 *p, T value) {
    memcpy(p, &value, sizeof(T));
}

void AppendBytes(CArray<u8> &dest, const void *source, u64 bytes) {
    ASSERT(bytes < 0x7FFFFFFF);
    if (bytes)
        memcpy(ArrayAddCount(dest, (u32)bytes), source, bytes);
}

// Unordered vertex pairs in order of first appearance.
class CEdgeTable {
public:
    explicit CEdgeTable(u32 vertexCount) {
        ArraySetCount(m_first, vertexCount);
        for (i32 &f : m_first)
            f = -1;
    }
    void Add(u32 a, u32 b) {
        const u32 lo = a < b ? a : b;
        const u32 hi = a < b ? b : a;
        for (i32 e = m_first[lo]; e >= 0; e = m_next[(u32)e])
            if (m_pairs[2 * (u32)e + 1] == hi)
                return;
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

float Distance(const u8 *vertices, u32 vertexSize, u32 a, u32 b) {
    float d2 = 0;
    for (u32 axis = 0; axis < 3; ++axis) {
        const float d = Load<float>(vertices + (size_t)a * vertexSize + 4 * axis) -
                        Load<float>(vertices + (size_t)b * vertexSize + 4 * axis);
        d2 += d * d;
    }
    return sqrtf(d2);
}

} // namespace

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
            const i32 across = adjacency ? adjacency[3 * t + k] : -1;
            if (across < 0)
                continue;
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
        if (v0 < lockedCount && v1 < lockedCount)
            continue;
        const float dist = Distance(vertices, vertexSize, v0, v1);
        if (!(dist > 1e-3f && dist < (float)HUGE_VAL))
            return false;
        ArrayAdd(*pairs, (u16)v0);
        ArrayAdd(*pairs, (u16)v1);
        ArrayAdd(*restLengths, dist);
    }
    return true;
}

u32 MdlDecompCloth(u32 count, const u8 **cursor, const u8 *end, CArray<u8> *out) {
    ASSERT(cursor && out);
    for (u32 c = 0; c < count; ++c) {
        const u8 *p = *cursor;
        if ((u64)(end - p) < MDL_COMP_CLOTH_HEADER_BYTES)
            return 0;
        const u32 a = Load<u32>(p);
        const u32 b = Load<u32>(p + 4);
        const u8 flags = p[12];
        const u32 bend = p[18];
        const u32 sets = p[19];
        const u32 v = Load<u16>(p + 20);
        const u32 indexCount = Load<u32>(p + 22);
        const u32 locked = Load<u16>(p + 26);
        const u32 records = p[28];
        const u32 weights = Load<u16>(p + 29);
        const u32 perVertex = (flags & MDL_CLOTH_SOFT_LOCKS) ? v : locked;
        const u32 vertexSize = 12 + 8 * sets;
        const u64 bytes = MDL_COMP_CLOTH_HEADER_BYTES + 4ull * ((u64)a + b + perVertex) + (u64)v * vertexSize +
                          2ull * indexCount + (u64)MDL_CLOTH_ANCHOR_BYTES * records + 3ull * weights;
        if (bytes > (u64)(end - p) || !v || indexCount < 3 || indexCount % 3 || locked > v)
            return 0;
        const u8 *arrays = p + MDL_COMP_CLOTH_HEADER_BYTES;
        const u8 *vertices = arrays + 4ull * ((u64)a + b + perVertex);
        const u8 *indexBytes = vertices + (u64)v * vertexSize;
        const u8 *anchors = indexBytes + 2ull * indexCount;
        const u8 *weightRecords = anchors + (u64)MDL_CLOTH_ANCHOR_BYTES * records;
        CArray<u16> indices;
        ArraySetCount(indices, indexCount);
        memcpy(indices.m_data, indexBytes, 2ull * indexCount);
        for (u16 index : indices)
            if (index >= v)
                return 0;
        CArray<float> weightValues;
        if (weights) {
            ArraySetCount(weightValues, v - locked);
            for (float &w : weightValues)
                w = 0;
            for (u32 i = 0; i < weights; ++i) {
                const u32 vertex = Load<u16>(weightRecords + 3 * i);
                if (vertex < locked || vertex >= v)
                    return 0;
                weightValues[vertex - locked] = weightRecords[3 * i + 2] / 255.0f;
            }
        }
        MeshReduceAdjacency adjacency;
        MeshReduceBuildAdjacency(vertexSize, v, vertices, indexCount, indices.m_data, 0.1f, &adjacency);
        CArray<u16> pairs;
        CArray<float> restLengths;
        if (!MdlClothBuildConstraints(v, vertexSize, vertices, indexCount, indices.m_data, locked,
                                      adjacency.welded.m_data, bend, &pairs, &restLengths) ||
            restLengths.m_count > 0xFFFF)
            return 0;

        u8 *header = ArrayAddCount(*out, MDL_CLOTH_HEADER_BYTES);
        memcpy(header, p, 26);
        header[MDL_CLOTH_OFS_FLAGS] = (u8)(flags | MDL_CLOTH_NO_REDUCED);
        Store<u32>(header + MDL_CLOTH_OFS_LOCKED, locked);
        Store<u32>(header + MDL_CLOTH_OFS_ANCHORS, records);
        Store<u16>(header + MDL_CLOTH_OFS_WEIGHTS, (u16)(weights ? v - locked : 0));
        Store<u16>(header + MDL_CLOTH_OFS_CONSTRAINTS, (u16)restLengths.m_count);
        Store<u16>(header + MDL_CLOTH_OFS_CONSTRAINTS_REDUCED, 0);
        Store<u16>(header + MDL_CLOTH_OFS_REDUCED_VERTICES, (u16)v);
        Store<u32>(header + MDL_CLOTH_OFS_REDUCED_INDICES, 0);
        AppendBytes(*out, arrays, 4ull * ((u64)a + b + perVertex) + (u64)v * vertexSize + 2ull * indexCount +
                                      (u64)MDL_CLOTH_ANCHOR_BYTES * records);
        AppendBytes(*out, weightValues.m_data, 4ull * weightValues.m_count);
        AppendBytes(*out, pairs.m_data, 2ull * pairs.m_count);
        AppendBytes(*out, restLengths.m_data, 4ull * restLengths.m_count);
        *cursor = p + bytes;
    }
    return 1;
}
