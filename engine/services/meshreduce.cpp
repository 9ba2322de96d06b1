// Mesh adjacency (welding by position, exact and welded edge tables) and
// mesh reduction by edge collapse.
#include "engine/services/meshreduce.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/gr/grfvf.h"

namespace {

// An open-addressing table from 64-bit keys to values, sized once. A slot
// holds its key, value and use together: one cache line a probe.
class CKeyTable {
public:
    explicit CKeyTable(u32 expected) {
        u32 slots = 16;
        while (slots < expected * 2)
            slots *= 2;
        ArraySetCount(m_slots, slots);
        memset((void *)m_slots.m_data, 0, sizeof(Slot) * slots);
        m_mask = slots - 1;
    }
    // The value of `key`, or null.
    i32 *Find(u64 key) {
        for (u32 slot = Hash(key);; slot = (slot + 1) & m_mask) {
            Slot &at = m_slots[slot];
            if (!at.used)
                return nullptr;
            if (at.key == key)
                return &at.value;
        }
    }
    // Adds `key` unless present; true when it was added.
    bool Add(u64 key, i32 value) {
        for (u32 slot = Hash(key);; slot = (slot + 1) & m_mask) {
            Slot &at = m_slots[slot];
            if (!at.used) {
                at = {key, value, 1};
                return true;
            }
            if (at.key == key)
                return false;
        }
    }

private:
    struct Slot {
        u64 key;
        i32 value;
        u32 used;
    };
    u32 Hash(u64 key) const { return (u32)((key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask; }
    CArray<Slot> m_slots;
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

// A coordinate's cell along one axis, cells `side` wide; values beyond the
// integer range share the outermost cell.
i32 WeldCell(float c, double side) {
    if (!(side > 0))
        return 0;
    const double q = floor(c / side);
    return q != q ? 0 : q >= 2.0e9 ? 2000000000 : q <= -2.0e9 ? -2000000000 : (i32)q;
}

// The bucket of the groups with weld key `key` whose representatives lie in
// the cell (cx, cy) of the x-y plane.
u64 WeldBucket(i32 key, i32 cx, i32 cy) {
    return (u64)(u32)key * 0x9E3779B97F4A7C15ull ^ (u64)(u32)cx * 0xC2B2AE3D27D4EB4Full ^
           (u64)(u32)cy * 0x165667B19E3779F9ull;
}

// Puts every vertex into a weld group; `groupOf` gets each vertex's group,
// `nextMember` links a group's members. A vertex joins the newest group
// under the first of the keys key - 1, key, key + 1 whose representative
// lies within the tolerance. The keys band space by x + y + z alone, so each
// key's groups are further split by cells of the x-y plane twice the
// tolerance wide: a representative within reach lies in one of the nine
// cells around the vertex, and a large model's band is not searched whole.
void MeshReduceWeldVertices(u32 vertexSize, u32 vertexCount, const u8 *vertices, float tolerance,
                            CArray<WeldGroup> &groups, CArray<u32> &groupOf, CArray<i32> &nextMember) {
    const float cell = 10.0f * tolerance;
    const double side = 2.0 * tolerance;
    CKeyTable buckets(vertexCount);
    ArraySetCount(groupOf, vertexCount);
    ArraySetCount(nextMember, vertexCount);
    for (u32 v = 0; v < vertexCount; ++v) {
        const u8 *p = vertices + (size_t)v * vertexSize;
        const float x = Coord(p, 0), y = Coord(p, 1), z = Coord(p, 2);
        const float sum = ((y + x) + z) / cell;
        // Positions beyond the integer range all share the outermost key.
        const i32 key = sum != sum ? 0 : sum >= 2.0e9f ? 2000000000 : sum <= -2.0e9f ? -2000000000 : (i32)sum;
        const i32 cx = WeldCell(x, side), cy = WeldCell(y, side);
        i32 match = -1;
        for (i32 probe = key - 1; probe <= key + 1 && match < 0; ++probe)
            for (i32 dy = -1; dy <= 1; ++dy)
                for (i32 dx = -1; dx <= 1; ++dx) {
                    const i32 *head = buckets.Find(WeldBucket(probe, cx + dx, cy + dy));
                    // A bucket lists its groups newest first: its first
                    // match is its newest.
                    for (i32 g = head ? *head : -1; g > match; g = groups[(u32)g].nextInBucket) {
                        const WeldGroup &group = groups[(u32)g];
                        const float ex = group.position[0] - x, ey = group.position[1] - y,
                                    ez = group.position[2] - z;
                        if (group.key == probe && ex * ex + ey * ey + ez * ez <= tolerance * tolerance) {
                            match = g;
                            break;
                        }
                    }
                }
        if (match < 0) {
            WeldGroup group = {{x, y, z}, key - 1, -1, 0, -1};
            match = (i32)groups.m_count;
            const u64 bucket = WeldBucket(key - 1, cx, cy);
            i32 *head = buckets.Find(bucket);
            if (head) {
                group.nextInBucket = *head;
                *head = match;
            } else {
                buckets.Add(bucket, match);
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

// --- Reduction -----------------------------------------------------------------------

namespace {

// Area-weighted plane quadric {a², ab, ac, ad, b², bc, bd, c², cd, d²} and
// its weight.
struct Quadric {
    double q[10];
    double weight;
};

void QuadricAddPlane(Quadric &out, const double n[3], double d, double weight) {
    const double p[4] = {n[0], n[1], n[2], d};
    u32 k = 0;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = i; j < 4; ++j)
            out.q[k++] += p[i] * p[j] * weight;
    out.weight += weight;
}

void QuadricAdd(Quadric &out, const Quadric &in) {
    for (u32 i = 0; i < 10; ++i)
        out.q[i] += in.q[i];
    out.weight += in.weight;
}

// The area-weighted root-mean-square distance of `p` to the planes.
double QuadricEval(const Quadric &m, const double p[3]) {
    const double *q = m.q;
    const double x = p[0], y = p[1], z = p[2];
    const double e = q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y +
                     2 * q[5] * y * z + 2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9];
    return m.weight > 0 ? sqrt(fabs(e) / m.weight) : 0;
}

// Texture quadric {w, w·u, w·v, w·(u² + v²)}: the weighted texture pairs of
// the faces around a vertex. Quadrics add component-wise.
struct TexQuadric {
    double w, wu, wv, wuv;
};

void TexQuadricAdd(TexQuadric &out, const TexQuadric &in) {
    out.w += in.w;
    out.wu += in.wu;
    out.wv += in.wv;
    out.wuv += in.wuv;
}

// How far the texture pair (u, v) lies from the pairs summed in `t`: the
// root-mean-square distance r, weighted and brought to the scale of a
// positional error.
double TexQuadricEval(const TexQuadric &t, double u, double v) {
    if (!(t.w > 0))
        return 0;
    const double e = t.w * (u * u + v * v) - 2 * (u * t.wu + v * t.wv) + t.wuv;
    const double r = e > 0 ? sqrt(e / t.w) : 0;
    return sqrt(t.w * r * 1.4142135 / 6.2831855);
}

void Sub(const double a[3], const double b[3], double out[3]) {
    for (u32 i = 0; i < 3; ++i)
        out[i] = a[i] - b[i];
}

void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot(const double a[3], const double b[3]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double Length(const double a[3]) {
    return sqrt(Dot(a, a));
}

// The vertex pairs that share a face, each in the queue once: an
// open-addressing table from a pair's key (larger index << 16 | smaller) to
// its record. Removal shifts the following entries back, so lookups never
// cross deleted slots.
class CPairTable {
public:
    // Room for `most` pairs at a load of at most two thirds.
    explicit CPairTable(u32 most) {
        u32 slots = 16;
        while (slots < most + most / 2)
            slots *= 2;
        ArraySetCount(m_slots, slots);
        memset((void *)m_slots.m_data, 0, sizeof(Slot) * slots);
        m_mask = slots - 1;
    }
    static u32 Key(u32 a, u32 b) { return a > b ? a << 16 | b : b << 16 | a; }
    // The record of `key`, or ~0.
    u32 Find(u32 key) const {
        for (u32 slot = Hash(key);; slot = (slot + 1) & m_mask) {
            if (m_slots[slot].key == key)
                return m_slots[slot].value;
            if (!m_slots[slot].key)
                return ~0u;
        }
    }
    // Files `key`, which must be absent; the table must have room.
    void Add(u32 key, u32 value) {
        ASSERT(key && m_count < m_mask);
        u32 slot = Hash(key);
        while (m_slots[slot].key) {
            ASSERT(m_slots[slot].key != key);
            slot = (slot + 1) & m_mask;
        }
        m_slots[slot] = {key, value};
        ++m_count;
    }
    // Removes `key`, which must be present.
    void Remove(u32 key) {
        u32 slot = Hash(key);
        while (m_slots[slot].key != key) {
            ASSERT(m_slots[slot].key);
            slot = (slot + 1) & m_mask;
        }
        // Move back every later entry of the run that may sit in the hole.
        for (u32 next = (slot + 1) & m_mask; m_slots[next].key; next = (next + 1) & m_mask) {
            const u32 home = Hash(m_slots[next].key);
            if (((next - home) & m_mask) >= ((next - slot) & m_mask)) {
                m_slots[slot] = m_slots[next];
                slot = next;
            }
        }
        m_slots[slot].key = 0;
        --m_count;
    }

private:
    struct Slot {
        u32 key; // 0: empty (a pair's key is never 0)
        u32 value;
    };
    u32 Hash(u32 key) const { return (u32)(((u64)key * 0x9E3779B97F4A7C15ull) >> 32) & m_mask; }
    CArray<Slot> m_slots;
    u32 m_mask = 0;
    u32 m_count = 0;
};

// A vertex pair in the queue: the endpoint that moves in its cheaper
// collapse, the one it moves onto, and its place in the heap.
struct QueuedPair {
    u32 from, to;
    u32 heapIndex;
};

// A heap entry: the pair's cost, its key (which orders equal costs, so the
// order of collapses does not depend on the heap's history) and its record.
struct HeapEntry {
    double cost;
    u32 key;
    u32 pair;
};

class CMeshReducer {
public:
    CMeshReducer(u32 grFvf, u32 vertexCount, const u8 *vertices, u32 indexCount, const u16 *indices,
                 u32 lockedCount, const u16 *locked, const MeshReduceAdjacency &adjacency, float borderWeight,
                 float seamWeight);
    void Reduce(double maxError, u32 maxCollapses);
    void Emit(CArray<u16> *out) const;

private:
    void Position(u32 v, double out[3]) const {
        for (u32 i = 0; i < 3; ++i)
            out[i] = Coord(m_vertices + (size_t)v * m_vertexSize, i);
    }
    // The first texture pair of `v`; (0, 0) for vertices without one.
    void TexCoord(u32 v, double out[2]) const {
        out[0] = out[1] = 0;
        if (m_texOffset) {
            const u8 *at = m_vertices + (size_t)v * m_vertexSize + m_texOffset;
            float f[2];
            memcpy(f, at, 8);
            out[0] = f[0];
            out[1] = f[1];
        }
    }
    // Half the texture-space area of the triangle of pairs a, b, c: half
    // its base |c - a| times the distance of b from the line through a and c.
    static double TexArea(const double a[2], const double b[2], const double c[2]);
    u32 Corner(u32 face, u32 k) const { return m_faces[3 * face + k]; }
    bool Alive(u32 face) const { return m_alive[face] != 0; }
    bool Valid(u32 from, u32 to) const;
    bool GroupValid(u32 from, u32 to) const;
    double Cost(u32 from, u32 to) const;
    void Push(u32 a, u32 b);
    void PushAround(u32 v);
    void RemovePair(u32 key);
    void RemoveAround(u32 v);
    bool Adjacent(u32 a, u32 b) const;
    static bool Before(const HeapEntry &a, const HeapEntry &b) {
        return a.cost < b.cost || (a.cost == b.cost && a.key < b.key);
    }
    void HeapPlace(u32 index, const HeapEntry &entry) {
        m_heap[index] = entry;
        m_pairs[entry.pair].heapIndex = index;
    }
    void HeapUp(u32 index);
    void HeapDown(u32 index);
    void Move(u32 from, u32 to);
    void PruneDead(u32 v);
    u32 Group(u32 v) const { return m_group[v]; }

    u32 m_vertexSize;
    u32 m_texOffset; // offset of the first texture pair, 0 without one
    u32 m_vertexCount;
    const u8 *m_vertices;
    CArray<u32> m_faces;  // current corners
    CArray<u8> m_alive;
    CArray<u8> m_locked;
    CArray<Quadric> m_quadric;
    CArray<TexQuadric> m_texQuadric;
    CArray<u32> m_mark; // PushAround's visit marks
    u32 m_markStamp = 0;
    CArray<u32> m_group;   // weld group index, or ~0 alone
    CArray<u32> m_members; // weld groups: member lists start at m_groupStart
    CArray<u32> m_groupStart;
    CArray<u32> m_groupCount;
    // Faces of each vertex: linked lists through m_useNext. A face that
    // dies leaves the lists of its corners at once, so that a vertex that
    // absorbs many collapses walks only its living faces.
    CArray<i32> m_useHead;
    CArray<i32> m_useNext;
    CArray<u32> m_useFace;
    // The queue: one entry per vertex pair that shares a living face and
    // has a finite cost.
    CPairTable m_pairTable;
    CArray<QueuedPair> m_pairs;
    CArray<u32> m_freePairs;
    CArray<HeapEntry> m_heap;
    CArray<u32> m_touched; // corners of the faces a move killed
    CArray<u32> m_before;  // the staying vertex's neighbours before a collapse
};

CMeshReducer::CMeshReducer(u32 grFvf, u32 vertexCount, const u8 *vertices, u32 indexCount, const u16 *indices,
                           u32 lockedCount, const u16 *locked, const MeshReduceAdjacency &adjacency,
                           float borderWeight, float seamWeight)
    : m_vertexSize(GrFvfGetVertexSize(grFvf)),
      m_texOffset((grFvf & GR_FVF_TEXCOORD0) ? GrFvfGetOffset(grFvf, GR_FVF_TEXCOORD0) : 0),
      m_vertexCount(vertexCount), m_vertices(vertices), m_pairTable(indexCount) {
    const u32 faces = indexCount / 3;
    ArrayReserve(m_useFace, indexCount);
    ArrayReserve(m_useNext, indexCount);
    ArrayReserve(m_heap, indexCount);
    ArrayReserve(m_pairs, indexCount);
    ArraySetCount(m_faces, indexCount);
    ArraySetCount(m_alive, faces);
    ArraySetCount(m_locked, vertexCount);
    ArraySetCount(m_quadric, vertexCount);
    ArraySetCount(m_texQuadric, vertexCount);
    ArraySetCount(m_mark, vertexCount);
    ArraySetCount(m_group, vertexCount);
    ArraySetCount(m_useHead, vertexCount);
    memset(m_locked.m_data, 0, vertexCount);
    memset((void *)m_quadric.m_data, 0, sizeof(Quadric) * vertexCount);
    memset((void *)m_texQuadric.m_data, 0, sizeof(TexQuadric) * vertexCount);
    for (u32 v = 0; v < vertexCount; ++v) {
        m_mark[v] = 0;
        m_group[v] = ~0u;
        m_useHead[v] = -1;
    }
    for (u32 i = 0; i < lockedCount; ++i)
        if (locked[i] < vertexCount)
            m_locked[locked[i]] = 1;
    // Weld groups from the adjacency's list.
    for (u32 at = 0; at < adjacency.weldGroups.m_count;) {
        const u32 count = adjacency.weldGroups[at];
        ArrayAdd(m_groupStart, m_members.m_count);
        ArrayAdd(m_groupCount, count);
        for (u32 i = 0; i < count && at + 1 + i < adjacency.weldGroups.m_count; ++i) {
            const u32 v = adjacency.weldGroups[at + 1 + i];
            ArrayAdd(m_members, v);
            if (v < vertexCount)
                m_group[v] = m_groupStart.m_count - 1;
        }
        at += 1 + count;
    }
    // The face planes, each weighted by the face's area, on its corners.
    CArray<double> areas;
    ArraySetCount(areas, faces);
    for (u32 f = 0; f < faces; ++f) {
        for (u32 k = 0; k < 3; ++k) {
            m_faces[3 * f + k] = indices[3 * f + k];
            ArrayAdd(m_useFace, f);
            ArrayAdd(m_useNext, m_useHead[indices[3 * f + k]]);
            m_useHead[indices[3 * f + k]] = (i32)m_useFace.m_count - 1;
        }
        m_alive[f] = 1;
        areas[f] = 0;
        double p[3][3], e1[3], e2[3], n[3];
        for (u32 k = 0; k < 3; ++k)
            Position(indices[3 * f + k], p[k]);
        Sub(p[1], p[0], e1);
        Sub(p[2], p[0], e2);
        Cross(e1, e2, n);
        const double len = Length(n);
        if (!(len > 0) || !(len < 1e300))
            continue;
        areas[f] = len / 2;
        const double unit[3] = {n[0] / len, n[1] / len, n[2] / len};
        const double d = -Dot(unit, p[0]);
        for (u32 k = 0; k < 3; ++k)
            QuadricAddPlane(m_quadric[indices[3 * f + k]], unit, d, areas[f]);
    }
    // Every vertex's texture pair, weighted by the area of its faces: a
    // collapse is measured by how far it drags the texture as well.
    if (m_texOffset)
        for (u32 v = 0; v < vertexCount; ++v) {
            double uv[2];
            TexCoord(v, uv);
            const double w = m_quadric[v].weight;
            m_texQuadric[v] = {w, w * uv[0], w * uv[1], w * (uv[0] * uv[0] + uv[1] * uv[1])};
        }
    // Constraint planes along open borders and seams: through the edge,
    // perpendicular to the face, so that a border vertex sliding off its
    // border line costs.
    for (u32 f = 0; f < faces; ++f) {
        if (!(areas[f] > 0))
            continue;
        double p[3][3], e1[3], e2[3], n[3];
        for (u32 k = 0; k < 3; ++k)
            Position(indices[3 * f + k], p[k]);
        Sub(p[1], p[0], e1);
        Sub(p[2], p[0], e2);
        Cross(e1, e2, n);
        const double len = Length(n);
        const double unit[3] = {n[0] / len, n[1] / len, n[2] / len};
        for (u32 k = 0; k < 3; ++k) {
            const i32 welded = adjacency.welded[3 * f + k];
            const i32 exact = adjacency.exact[3 * f + k];
            const double weight = (welded < 0 ? borderWeight : 0) + (exact != welded ? seamWeight : 0);
            if (welded >= 0 && exact == welded)
                continue;
            double edge[3], normal[3];
            Sub(p[(k + 1) % 3], p[k], edge);
            Cross(unit, edge, normal);
            const double nl = Length(normal);
            if (!(nl > 0))
                continue;
            for (double &c : normal)
                c /= nl;
            // Scaling leaves the weight: the plane counts once in the
            // average, its error as often as the weight says.
            Quadric plane = {};
            QuadricAddPlane(plane, normal, -Dot(normal, p[k]), areas[f]);
            for (double &c : plane.q)
                c *= weight;
            QuadricAdd(m_quadric[indices[3 * f + k]], plane);
            QuadricAdd(m_quadric[indices[3 * f + (k + 1) % 3]], plane);
        }
    }
    // Members of a weld group share their quadrics.
    for (u32 g = 0; g < m_groupStart.m_count; ++g) {
        Quadric sum = {};
        TexQuadric texSum = {};
        for (u32 i = 0; i < m_groupCount[g]; ++i)
            if (m_members[m_groupStart[g] + i] < vertexCount) {
                QuadricAdd(sum, m_quadric[m_members[m_groupStart[g] + i]]);
                TexQuadricAdd(texSum, m_texQuadric[m_members[m_groupStart[g] + i]]);
            }
        for (u32 i = 0; i < m_groupCount[g]; ++i)
            if (m_members[m_groupStart[g] + i] < vertexCount) {
                m_quadric[m_members[m_groupStart[g] + i]] = sum;
                m_texQuadric[m_members[m_groupStart[g] + i]] = texSum;
            }
    }
    // Every pair once, costed from its first use.
    for (u32 f = 0; f < faces; ++f)
        for (u32 k = 0; k < 3; ++k)
            if (m_pairTable.Find(CPairTable::Key(Corner(f, k), Corner(f, (k + 1) % 3))) == ~0u)
                Push(Corner(f, k), Corner(f, (k + 1) % 3));
}

double CMeshReducer::TexArea(const double a[2], const double b[2], const double c[2]) {
    const double base[2] = {c[0] - a[0], c[1] - a[1]};
    const double length = sqrt(base[0] * base[0] + base[1] * base[1]);
    if (!(length > 0))
        return 0;
    const double height = fabs((b[0] - a[0]) * base[1] - (b[1] - a[1]) * base[0]) / length;
    return 0.5 * length * height;
}

// Whether moving `from` onto `to` keeps every face around it unfolded and
// unsquashed, in space and in texture space.
bool CMeshReducer::Valid(u32 from, u32 to) const {
    double oldArea = 0, oldTex = 0, newTex = 0;
    for (i32 u = m_useHead[from]; u >= 0; u = m_useNext[(u32)u]) {
        const u32 f = m_useFace[(u32)u];
        if (!Alive(f) || (Corner(f, 0) != from && Corner(f, 1) != from && Corner(f, 2) != from))
            continue;
        double p[3][3], q[3][3], uv[3][2], newUv[3][2];
        bool collapses = false;
        for (u32 k = 0; k < 3; ++k) {
            Position(Corner(f, k), p[k]);
            TexCoord(Corner(f, k), uv[k]);
            const u32 moved = Corner(f, k) == from ? to : Corner(f, k);
            collapses |= moved == to && Corner(f, k) != from;
            Position(moved, q[k]);
            TexCoord(moved, newUv[k]);
        }
        double e1[3], e2[3], oldCross[3], newCross[3];
        Sub(p[1], p[0], e1);
        Sub(p[2], p[0], e2);
        Cross(e1, e2, oldCross);
        oldArea += Length(oldCross);
        if (m_texOffset)
            oldTex += TexArea(uv[0], uv[1], uv[2]);
        if (collapses)
            continue; // the face dies with the collapse
        Sub(q[1], q[0], e1);
        Sub(q[2], q[0], e2);
        Cross(e1, e2, newCross);
        if (Length(newCross) < 0.001 && oldArea >= 0.001)
            return false;
        if (Dot(oldCross, newCross) < 0.001)
            return false;
        if (m_texOffset)
            newTex += TexArea(newUv[0], newUv[1], newUv[2]);
    }
    // A collapse that shrinks the texture's area a lot squeezes the picture.
    return newTex >= 0.6 * oldTex;
}

// Valid for `from` and for every other copy of it that moves along.
bool CMeshReducer::GroupValid(u32 from, u32 to) const {
    if (!Valid(from, to))
        return false;
    const u32 g = Group(from);
    if (g != ~0u)
        for (u32 i = 0; i < m_groupCount[g]; ++i) {
            const u32 member = m_members[m_groupStart[g] + i];
            if (member != from && member < m_vertexCount && m_useHead[member] >= 0 && !Valid(member, to))
                return false;
        }
    return true;
}

// The cost of moving `from` onto `to` (infinite for a locked vertex): the
// distance of `to` from the planes of both, and how far the texture pair of
// `to` lies from theirs, averaged over their weights.
double CMeshReducer::Cost(u32 from, u32 to) const {
    if (m_locked[from])
        return HUGE_VAL;
    const u32 g = Group(from);
    if (g != ~0u)
        for (u32 i = 0; i < m_groupCount[g]; ++i) {
            const u32 member = m_members[m_groupStart[g] + i];
            if (member < m_vertexCount && m_locked[member])
                return HUGE_VAL;
        }
    Quadric q = m_quadric[from];
    TexQuadric t = m_texQuadric[from];
    if (Group(from) == ~0u || Group(from) != Group(to)) {
        QuadricAdd(q, m_quadric[to]);
        TexQuadricAdd(t, m_texQuadric[to]);
    }
    double at[3], uv[2];
    Position(to, at);
    TexCoord(to, uv);
    const double weight = t.w + q.weight;
    double cost = 0;
    if (weight > 0)
        cost = (QuadricEval(q, at) * q.weight + TexQuadricEval(t, uv[0], uv[1]) * t.w) / weight;
    if (!GroupValid(from, to))
        cost *= 4;
    return cost;
}

void CMeshReducer::HeapUp(u32 index) {
    const HeapEntry entry = m_heap[index];
    while (index > 0 && Before(entry, m_heap[(index - 1) / 2])) {
        HeapPlace(index, m_heap[(index - 1) / 2]);
        index = (index - 1) / 2;
    }
    HeapPlace(index, entry);
}

void CMeshReducer::HeapDown(u32 index) {
    const HeapEntry entry = m_heap[index];
    for (;;) {
        u32 child = 2 * index + 1;
        if (child >= m_heap.m_count)
            break;
        if (child + 1 < m_heap.m_count && Before(m_heap[child + 1], m_heap[child]))
            ++child;
        if (!Before(m_heap[child], entry))
            break;
        HeapPlace(index, m_heap[child]);
        index = child;
    }
    HeapPlace(index, entry);
}

// Queues the pair a, b with the cost of its cheaper collapse (b moves onto
// a on a tie), or takes it out when neither endpoint may move.
void CMeshReducer::Push(u32 a, u32 b) {
    if (a == b)
        return;
    const double moveA = Cost(a, b), moveB = Cost(b, a);
    const u32 key = CPairTable::Key(a, b);
    if (moveA == HUGE_VAL && moveB == HUGE_VAL) {
        RemovePair(key);
        return;
    }
    const double cost = moveB > moveA ? moveA : moveB;
    u32 pair = m_pairTable.Find(key);
    const bool queued = pair != ~0u;
    if (!queued) {
        if (m_freePairs.m_count) {
            pair = m_freePairs.Top();
            --m_freePairs.m_count;
        } else {
            pair = ArrayAdd(m_pairs, QueuedPair{});
        }
        m_pairTable.Add(key, pair);
        m_pairs[pair].heapIndex = ArrayAdd(m_heap, HeapEntry{cost, key, pair});
    }
    m_pairs[pair].from = moveB > moveA ? a : b;
    m_pairs[pair].to = moveB > moveA ? b : a;
    const u32 at = m_pairs[pair].heapIndex;
    const bool cheaper = !queued || cost < m_heap[at].cost;
    m_heap[at].cost = cost;
    if (cheaper)
        HeapUp(at);
    else
        HeapDown(at);
}

// Takes the pair out of the queue when it is there.
void CMeshReducer::RemovePair(u32 key) {
    const u32 pair = m_pairTable.Find(key);
    if (pair == ~0u)
        return;
    m_pairTable.Remove(key);
    ArrayAdd(m_freePairs, pair);
    const u32 at = m_pairs[pair].heapIndex;
    const HeapEntry last = m_heap.Top();
    --m_heap.m_count;
    if (at == m_heap.m_count)
        return;
    HeapPlace(at, last);
    if (at > 0 && Before(last, m_heap[(at - 1) / 2]))
        HeapUp(at);
    else
        HeapDown(at);
}

// Whether a living face has both `a` and `b` for corners.
bool CMeshReducer::Adjacent(u32 a, u32 b) const {
    for (i32 u = m_useHead[a]; u >= 0; u = m_useNext[(u32)u]) {
        const u32 f = m_useFace[(u32)u];
        if (Alive(f) && (Corner(f, 0) == b || Corner(f, 1) == b || Corner(f, 2) == b))
            return true;
    }
    return false;
}

// Takes every pair of `v` out of the queue.
void CMeshReducer::RemoveAround(u32 v) {
    ASSERT(v < m_vertexCount);
    for (i32 u = m_useHead[v]; u >= 0; u = m_useNext[(u32)u]) {
        const u32 f = m_useFace[(u32)u];
        if (Alive(f))
            for (u32 k = 0; k < 3; ++k)
                if (Corner(f, k) != v)
                    RemovePair(CPairTable::Key(v, Corner(f, k)));
    }
}

// Re-costs every pair of `v`, each neighbour once.
void CMeshReducer::PushAround(u32 v) {
    if (++m_markStamp == 0) {
        memset(m_mark.m_data, 0, sizeof(u32) * m_mark.m_count);
        m_markStamp = 1;
    }
    for (i32 u = m_useHead[v]; u >= 0; u = m_useNext[(u32)u]) {
        const u32 f = m_useFace[(u32)u];
        if (!Alive(f))
            continue;
        for (u32 k = 0; k < 3; ++k)
            if (Corner(f, k) == v)
                for (u32 j = 1; j < 3; ++j) {
                    const u32 n = Corner(f, (k + j) % 3);
                    if (m_mark[n] != m_markStamp) {
                        m_mark[n] = m_markStamp;
                        Push(v, n);
                    }
                }
    }
}

// Unlinks the uses of dead faces from the list of `v`, keeping the order of
// the others.
void CMeshReducer::PruneDead(u32 v) {
    i32 *link = &m_useHead[v];
    while (*link >= 0) {
        if (Alive(m_useFace[(u32)*link]))
            link = &m_useNext[(u32)*link];
        else
            *link = m_useNext[(u32)*link];
    }
}

// Moves every use of `from` onto `to`; faces left with two equal corners die
// and leave the lists of their other corners.
void CMeshReducer::Move(u32 from, u32 to) {
    ArraySetCount(m_touched, 0u);
    for (i32 u = m_useHead[from]; u >= 0;) {
        const i32 next = m_useNext[(u32)u];
        const u32 f = m_useFace[(u32)u];
        bool uses = false;
        for (u32 k = 0; k < 3; ++k)
            if (m_faces[3 * f + k] == from) {
                m_faces[3 * f + k] = to;
                uses = true;
            }
        if (uses && Alive(f)) {
            if (Corner(f, 0) == Corner(f, 1) || Corner(f, 1) == Corner(f, 2) || Corner(f, 0) == Corner(f, 2)) {
                m_alive[f] = 0;
                for (u32 k = 0; k < 3; ++k)
                    ArrayAdd(m_touched, Corner(f, k));
            } else {
                // The use joins the list of `to`.
                m_useNext[(u32)u] = m_useHead[to];
                m_useHead[to] = u;
            }
        }
        u = next;
    }
    m_useHead[from] = -1;
    for (u32 i = 0; i < m_touched.m_count; ++i) {
        bool seen = m_touched[i] == from;
        for (u32 j = 0; j < i && !seen; ++j)
            seen = m_touched[j] == m_touched[i];
        if (!seen)
            PruneDead(m_touched[i]);
    }
    QuadricAdd(m_quadric[to], m_quadric[from]);
    TexQuadricAdd(m_texQuadric[to], m_texQuadric[from]);
}

void CMeshReducer::Reduce(double maxError, u32 maxCollapses) {
    u32 collapses = 0;
    while (m_heap.m_count && collapses < maxCollapses) {
        if (!(m_heap[0].cost < maxError))
            break;
        const QueuedPair c = m_pairs[m_heap[0].pair];
        RemovePair(m_heap[0].key);
        if (m_useHead[c.from] < 0)
            continue;
        // The queue holds only the pairs of living faces: a collapse moves
        // a vertex along an edge, never across the mesh.
        ASSERT(Adjacent(c.from, c.to));
        // The staying vertex keeps its pairs in the queue to be re-costed
        // below; those the collapse ends leave afterwards.
        ArraySetCount(m_before, 0u);
        for (i32 u = m_useHead[c.to]; u >= 0; u = m_useNext[(u32)u])
            if (Alive(m_useFace[(u32)u]))
                for (u32 k = 0; k < 3; ++k)
                    if (Corner(m_useFace[(u32)u], k) != c.to)
                        ArrayAdd(m_before, Corner(m_useFace[(u32)u], k));
        // The copies of the moving vertex move with it, each onto the copy
        // of the staying vertex nearest to it (the staying vertex first).
        const u32 g = Group(c.from);
        const u32 members = g == ~0u ? 1 : m_groupCount[g];
        for (u32 i = 0; i < members; ++i) {
            const u32 m = g == ~0u ? c.from : m_members[m_groupStart[g] + i];
            if (m >= m_vertexCount || m_useHead[m] < 0)
                continue;
            u32 target = c.to;
            const u32 tg = Group(c.to);
            if (m != c.from && tg != ~0u) {
                // The copy of the staying vertex whose texture pair is
                // nearest (the staying vertex unless one is strictly nearer).
                double um[2], best = HUGE_VAL;
                TexCoord(m, um);
                for (u32 j = 0; j <= m_groupCount[tg]; ++j) {
                    const u32 candidate = j == 0 ? c.to : m_members[m_groupStart[tg] + j - 1];
                    if (candidate >= m_vertexCount || m_useHead[candidate] < 0 || (j && candidate == c.to))
                        continue;
                    double uc[2];
                    TexCoord(candidate, uc);
                    const double dist = (uc[0] - um[0]) * (uc[0] - um[0]) + (uc[1] - um[1]) * (uc[1] - um[1]);
                    if (dist < best) {
                        best = dist;
                        target = candidate;
                    }
                }
            }
            if (target != m) {
                // The pairs of both change: out of the queue, but for the
                // staying vertex's, re-costed below.
                RemoveAround(m);
                if (target != c.to)
                    RemoveAround(target);
                Move(m, target);
            }
        }
        ++collapses;
        PushAround(c.to);
        for (u32 i = 0; i < m_before.m_count; ++i)
            if (m_mark[m_before[i]] != m_markStamp)
                RemovePair(CPairTable::Key(c.to, m_before[i]));
    }
}

void CMeshReducer::Emit(CArray<u16> *out) const {
    for (u32 f = 0; f < m_alive.m_count; ++f)
        if (Alive(f))
            for (u32 k = 0; k < 3; ++k)
                ArrayAdd(*out, (u16)Corner(f, k));
}

void Reduce(u32 grFvf, u32 vertexCount, const void *vertices, u32 indexCount, const u16 *indices, u32 lockedCount,
            const u16 *locked, const MeshReduceAdjacency &adjacency, double maxError, u32 maxCollapses,
            float borderWeight, float seamWeight, CArray<u16> *out) {
    if (!(indexCount % 3 == 0))
        AssertFail("indexCount % 3 == 0", __FILE__, __LINE__);
    ASSERT(out && adjacency.exact.m_count == indexCount && adjacency.welded.m_count == indexCount);
    const u32 vertexSize = GrFvfGetVertexSize(grFvf);
    ASSERT(vertexSize >= 12);
    CMeshReducer reducer(grFvf, vertexCount, (const u8 *)vertices, indexCount, indices, lockedCount, locked,
                         adjacency, borderWeight, seamWeight);
    reducer.Reduce(maxError, maxCollapses);
    reducer.Emit(out);
}

} // namespace

void MeshReduceToError(u32 grFvf, u32 vertexCount, const void *vertices, u32 indexCount, const u16 *indices,
                       u32 lockedCount, const u16 *locked, const MeshReduceAdjacency &adjacency, float maxError,
                       float borderWeight, float seamWeight, CArray<u16> *out) {
    Reduce(grFvf, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, maxError, ~0u,
           borderWeight, seamWeight, out);
}

void MeshReduceToCount(u32 grFvf, u32 vertexCount, const void *vertices, u32 indexCount, const u16 *indices,
                       u32 lockedCount, const u16 *locked, const MeshReduceAdjacency &adjacency,
                       u32 targetTriangles, float borderWeight, float seamWeight, CArray<u16> *out) {
    ASSERT(targetTriangles <= indexCount / 3);
    Reduce(grFvf, vertexCount, vertices, indexCount, indices, lockedCount, locked, adjacency, HUGE_VAL,
           (indexCount / 3 - targetTriangles) / 2, borderWeight, seamWeight, out);
}
