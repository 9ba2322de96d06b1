// Cloth validation: every edge of a cloth mesh must hang, through other
// edges, from a locked vertex.
#include <cstring>

#include "base/rtl/log.h"
#include "engine/model/mdldecomp.h"

namespace {

// The unique edges of a mesh, each linked into the lists of both its
// vertices.
struct ClothEdge {
    u16 v[2];
    i32 next[2]; // next edge of each vertex's list
    bool connected;
};

} // namespace

u32 MdlClothValidate(u32 vertexCount, u32 indexCount, const u16 *indices, u32 lockedCount) {
    if (!indexCount || !indices || indexCount % 3 || !lockedCount || lockedCount > vertexCount)
        return 0;
    CArray<u8> used;
    ArraySetCount(used, vertexCount);
    memset(used.m_data, 0, vertexCount);
    for (u32 i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount)
            return 0;
        used[indices[i]] = 1;
    }
    for (u32 v = 0; v < lockedCount; ++v)
        if (!used[v])
            return 0;

    // The edge table (`MdlClothEdgeTable`): unique edges in order of first
    // appearance.
    CArray<i32> first;
    ArraySetCount(first, vertexCount);
    for (i32 &f : first)
        f = -1;
    CArray<ClothEdge> edges;
    for (u32 i = 0; i < indexCount; ++i) {
        const u32 a = indices[i];
        const u32 b = indices[i % 3 == 2 ? i - 2 : i + 1];
        bool known = false;
        for (i32 e = first[a]; e >= 0 && !known; e = edges[(u32)e].next[edges[(u32)e].v[0] == a ? 0 : 1])
            known = edges[(u32)e].v[0] == b || edges[(u32)e].v[1] == b;
        if (known || a == b)
            continue;
        ClothEdge edge = {{(u16)a, (u16)b}, {first[a], first[b]}, false};
        first[a] = first[b] = (i32)edges.m_count;
        ArrayAdd(edges, edge);
    }
    // From each locked vertex, mark every edge reachable (an explicit stack
    // in place of recursion).
    CArray<u32> stack;
    CArray<u8> visited;
    ArraySetCount(visited, vertexCount);
    memset(visited.m_data, 0, vertexCount);
    for (u32 locked = 0; locked < lockedCount; ++locked) {
        ArrayAdd(stack, locked);
        while (stack.m_count) {
            const u32 v = stack.Top();
            --stack.m_count;
            visited[v] = 1;
            for (i32 e = first[v]; e >= 0;) {
                ClothEdge &edge = edges[(u32)e];
                const u32 side = edge.v[0] == v ? 0 : 1;
                if (!edge.connected) {
                    edge.connected = true;
                    ArrayAdd(stack, (u32)edge.v[1 - side]);
                }
                e = edge.next[side];
            }
        }
    }
    for (const ClothEdge &edge : edges)
        if (!edge.connected) {
            LogMsg(2, "Cloth edge (%u, %u) is not connected to a locked vertex.", (u32)edge.v[0], (u32)edge.v[1]);
            return 0;
        }
    return 1;
}
