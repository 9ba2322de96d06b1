// Mesh adjacency: welding by position and the exact and welded edge tables.
#include "engine/services/meshreduce.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// An open-addressing table from 64-bit keys to values, sized once.
class CKeyTable {
public:
    explicit CKeyTable(u32 expected) {
        u32 slots = 16;
        while (slots < expected * 2)
            slots *= 2;
        ArraySetCount(m_keys, slots);
        ArraySetCount(m_values, slots);
        ArraySetCount(m_used, slots);
        memset(m_used.m_data, 0, slots);
        m_mask = slots - 1;
    }
    // The value of `key`, or null.
    i32 *Find(u64 key) {
        for (u32 slot = Hash(key);; slot = (slot + 1) & m_mask) {
            if (!m_used[slot])
                return nullptr;
            if (m_keys[slot] == key)
                return &m_values[slot];
        }
    }
    // Adds `key` unless present; true when it was added.
    bool Add(u64 key, i32 value) {
        for (u32 slot = Hash(key);; slot = (slot + 1) & m_mask) {
            if (!m_used[slot]) {
                m_used[slot] = 1;
                m_keys[slot] = key;
                m_values[slot] = value;
                return true;
            }
            if (m_keys[slot] == key)
                return false;
        }
    }

private:
    u32 Hash(u64 key) const { return (u32)((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask; }
    CArray<u64> m_keys;
    CArray<i32> m_values;
    CArray<u8> m_used;
    u32 m_mask = 0;
};

float Coord(const u8 *vertex, u32 axis) {
    float f;
    memcpy(&f, vertex + 4 * axis, 4);
    return f;
}

// A weld group while welding: its representative position and key, and its
// members (newest first through `next`).
struct WeldGroup {
    float position[3];
    i32 key;
    i32 firstMember;
    u32 count;
    i32 nextInBucket;
};

// Puts every vertex into a weld group; `groupOf` gets each vertex's group,
// `nextMember` links a group's members.
void MeshReduceWeldVertices(u32 vertexSize, u32 vertexCount, const u8 *vertices, float tolerance,
                            CArray<WeldGroup> &groups, CArray<u32> &groupOf, CArray<i32> &nextMember) {
    const float cell = 10.0f * tolerance;
    CKeyTable buckets(vertexCount);
    ArraySetCount(groupOf, vertexCount);
    ArraySetCount(nextMember, vertexCount);
    for (u32 v = 0; v < vertexCount; ++v) {
        const u8 *p = vertices + (size_t)v * vertexSize;
        const float x = Coord(p, 0), y = Coord(p, 1), z = Coord(p, 2);
        const float sum = ((y + x) + z) / cell;
        // Positions beyond the integer range all share the outermost key.
        const i32 key = sum != sum ? 0 : sum >= 2.0e9f ? 2000000000 : sum <= -2.0e9f ? -2000000000 : (i32)sum;
        i32 match = -1;
        for (i32 probe = key - 1; probe <= key + 1 && match < 0; ++probe) {
            const i32 *head = buckets.Find((u64)(u32)probe);
            for (i32 g = head ? *head : -1; g >= 0 && match < 0; g = groups[(u32)g].nextInBucket) {
                const WeldGroup &group = groups[(u32)g];
                const float dx = group.position[0] - x, dy = group.position[1] - y, dz = group.position[2] - z;
                if (group.key == probe && dx * dx + dy * dy + dz * dz <= tolerance * tolerance)
                    match = g;
            }
        }
        if (match < 0) {
            WeldGroup group = {{x, y, z}, key - 1, -1, 0, -1};
            match = (i32)groups.m_count;
            i32 *head = buckets.Find((u64)(u32)(key - 1));
            if (head) {
                group.nextInBucket = *head;
                *head = match;
            } else {
                buckets.Add((u64)(u32)(key - 1), match);
            }
            ArrayAdd(groups, group);
        }
        WeldGroup &group = groups[(u32)match];
        nextMember[v] = group.firstMember;
        group.firstMember = (i32)v;
        ++group.count;
        groupOf[v] = (u32)match;
    }
}

} // namespace

u32 MeshReduceBuildAdjacency(u32 vertexSize, u32 vertexCount, const void *vertices, u32 indexCount,
                             const u16 *indices, float weldTolerance, MeshReduceAdjacency *result) {
    if (!(vertexSize >= 12))
        AssertFail("vertexSize >= sizeof(Coord3f)", __FILE__, __LINE__);
    if (!(indexCount % 3 == 0))
        AssertFail("indexCount % 3 == 0", __FILE__, __LINE__);
    if (!(vertexCount && vertices))
        AssertFail("vertexCount && vertex", __FILE__, __LINE__);
    if (!(indexCount && indices))
        AssertFail("indexCount && index", __FILE__, __LINE__);
    if (!result)
        AssertFail("result", __FILE__, __LINE__);
    for (u32 i = 0; i < indexCount; ++i)
        ASSERT(indices[i] < vertexCount);

    CArray<WeldGroup> groups;
    CArray<u32> groupOf;
    CArray<i32> nextMember;
    MeshReduceWeldVertices(vertexSize, vertexCount, (const u8 *)vertices, weldTolerance, groups, groupOf,
                           nextMember);

    u32 doubled = 0;
    CKeyTable exactEdges(indexCount);
    CKeyTable weldedEdges(indexCount);
    const u32 triangles = indexCount / 3;
    for (u32 t = 0; t < triangles; ++t)
        for (u32 k = 0; k < 3; ++k) {
            const u32 from = indices[3 * t + k];
            const u32 to = indices[3 * t + (k + 1) % 3];
            if (!weldedEdges.Add((u64)groupOf[from] << 32 | groupOf[to], (i32)t))
                doubled = 1;
            exactEdges.Add((u64)from << 32 | to, (i32)t);
        }
    ArraySetCount(result->exact, indexCount);
    ArraySetCount(result->welded, indexCount);
    for (u32 t = 0; t < triangles; ++t)
        for (u32 k = 0; k < 3; ++k) {
            const u32 from = indices[3 * t + k];
            const u32 to = indices[3 * t + (k + 1) % 3];
            const i32 *exact = exactEdges.Find((u64)to << 32 | from);
            const i32 *welded = weldedEdges.Find((u64)groupOf[to] << 32 | groupOf[from]);
            result->exact[3 * t + k] = exact ? *exact : -1;
            result->welded[3 * t + k] = welded ? *welded : -1;
        }
    ArrayClear(result->weldGroups);
    for (const WeldGroup &group : groups) {
        if (group.count < 2)
            continue;
        ArrayAdd(result->weldGroups, (u16)group.count);
        for (i32 v = group.firstMember; v >= 0; v = nextMember[(u32)v])
            ArrayAdd(result->weldGroups, (u16)v);
    }
    return doubled;
}
