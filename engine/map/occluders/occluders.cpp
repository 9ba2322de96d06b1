// Occluder sets: the chunk reader, the spatial tree and the collection.
#include "engine/map/occluders/occluders.h"

#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/map/mapstage.h"
#include "engine/map/services/mschunk.h"

// Holds occluders and finds those near the eye. Loading fills the set's list, which owns the
// occluders, and marks the tree out of date; the next collection rebuilds the tree from that list
// and then queries it. A node has up to two pivots, and below each pivot hang the occluders nearer
// to it than to the other, with a radius that bounds their distance from it. The nodes borrow
// their occluders, so the tree can be dropped and rebuilt without touching them.
struct OccluderNode {
    Occluder *m_planes[2];
    float radius[2];
    OccluderNode *child[2];
};

struct OccluderSet {
    CArray<Occluder *> occluders{64};
    OccluderNode root;
    // Set on creation and by each Add, cleared by the collection that rebuilds the tree.
    u32 dirty;
    u32 debugModels;
};

namespace {

// Assembled byte by byte because the 5-byte record headers leave the fields unaligned; the file's
// order is little-endian.
u32 ReadU32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

float ReadF32(const u8 *p) {
    const u32 bits = ReadU32(p);
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

// Whether the points and their mean are finite.
bool FinitePoints(u32 count, const u8 *points) {
    // Finite coordinates can still have an infinite sum: two x values of 3e38 overflow a float.
    // The centre would then be infinite and the tree's distances useless, so the sums are tested
    // too.
    float sum[3] = {0, 0, 0};
    for (u32 i = 0; i < 3 * count; ++i) {
        const float v = ReadF32(points + 4 * i);
        if (!std::isfinite(v))
            return false;
        sum[i % 3] += v;
    }
    return std::isfinite(sum[0]) && std::isfinite(sum[1]) && std::isfinite(sum[2]);
}

// Frees the nodes under this one but not the node itself, since the root is a member of the set.
// Each child slot is nulled through the reference, so the node can be filled again.
void FreeBelow(OccluderNode *node) {
    for (OccluderNode *&child : node->child) {
        if (child) {
            FreeBelow(child);
            MEM_FREE(child);
            child = nullptr;
        }
    }
}

// The caller must pass at least one point, as the mean divides by pointCount, and must have
// checked that the points lie inside the buffer.
void Add(OccluderSet *set, u32 id, u32 pointCount, const u8 *points) {
    Occluder *o = new (MEM_ALLOC(sizeof(Occluder), 0)) Occluder;
    o->id = id;
    o->debugModel = nullptr;
    float sum[3] = {0, 0, 0};
    for (u32 i = 0; i < pointCount; ++i) {
        const MathVec3 p = {ReadF32(points + 12 * i), ReadF32(points + 12 * i + 4), ReadF32(points + 12 * i + 8)};
        ArrayAdd(o->points, p);
        sum[0] += p.x;
        sum[1] += p.y;
        sum[2] += p.z;
    }
    o->centre = {sum[0] / (float)pointCount, sum[1] / (float)pointCount, sum[2] / (float)pointCount};
    ArrayAdd(set->occluders, o);
    set->dirty = 1;
}

float DistanceSquared(const MathVec3 &a, const MathVec3 &b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Walks down until a node has a free pivot slot. With pivots at x = 0 and x = 100, an occluder at
// x = 30 has squared distances 900 and 4900, so it goes below the first and raises that radius to
// at least 30. Equal distances go to side 1.
void Insert(OccluderNode *node, Occluder *o) {
    for (;;) {
        if (!node->m_planes[0]) {
            if (node->m_planes[1])
                AssertFail("m_planes[0]", __FILE__, __LINE__);
            node->m_planes[0] = o;
            return;
        }
        if (!node->m_planes[1]) {
            node->m_planes[1] = o;
            return;
        }
        const float d[2] = {DistanceSquared(o->centre, node->m_planes[0]->centre),
                            DistanceSquared(o->centre, node->m_planes[1]->centre)};
        const u32 side = d[0] < d[1] ? 0 : 1;
        if (!node->child[side]) {
            // The new node starts empty, so the next turn of the loop puts the occluder in its
            // first slot and ends.
            node->child[side] = (OccluderNode *)MEM_ALLOC(sizeof(OccluderNode), 0);
            *node->child[side] = OccluderNode{};
        }
        // The exact root: a table root that comes out short would let the
        // query skip a subtree that holds an occluder in range.
        if (node->radius[side] * node->radius[side] < d[side])
            node->radius[side] = std::sqrt(d[side]);
        node = node->child[side];
    }
}

// An occluder below a pivot lies at most radius from it, so none can be in range once the eye is
// farther from the pivot than radius + range. With radius 30 and range 20000 the subtree is
// skipped beyond 20030. Both sides may qualify, so both are tested.
void Query(const OccluderNode *node, const MathVec3 &eye, float range, CArray<Occluder *> *found) {
    for (u32 i = 0; i < 2; ++i) {
        Occluder *pivot = node->m_planes[i];
        if (!pivot)
            continue;
        const float d2 = DistanceSquared(eye, pivot->centre);
        if (d2 <= range * range)
            ArrayAdd(*found, pivot);
        if (node->child[i] && std::sqrt(d2) <= node->radius[i] + range)
            Query(node->child[i], eye, range, found);
    }
}

} // namespace

OccluderSet *OccludersCreate() {
    OccluderSet *set = new (MEM_ALLOC(sizeof(OccluderSet), 0)) OccluderSet;
    // The node's members have no initializers, so this sets its pointers to null and its radii to
    // zero before Insert or FreeBelow reads them.
    set->root = OccluderNode{};
    set->dirty = 1;
    set->debugModels = 0;
    return set;
}

OccluderSet *OccludersLoad(u32 bytes, const u8 *data) {
    OccluderSet *set = OccludersCreate();
    const u8 *cursor = data;
    const u8 *end = data + bytes;
    u32 skipped = 0;
    // The length test comes first, so a shorter buffer is not read.
    bool ok = bytes >= 8 && ReadU32(data) == OCCLUDERS_SIGNATURE && ReadU32(data + 4) == OCCLUDERS_VERSION;
    if (ok) {
        cursor += 8;
        ok = MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, OCCLUDERS_TAG_LIST) && end - cursor >= 2;
    }
    if (ok) {
        const u32 count = (u32)cursor[0] | (u32)cursor[1] << 8;
        cursor += 2;
        ArrayReserve(set->occluders, set->occluders.Count() + count);
        for (u32 i = 0; i < count && ok; ++i) {
            if (end - cursor < 5) {
                ok = false;
                break;
            }
            const u32 pointCount = cursor[0];
            const u32 id = ReadU32(cursor + 1);
            cursor += 5;
            // The check covers the whole record before FinitePoints or Add reads it. pointCount is
            // one byte, so the product is at most 3060.
            if ((u32)(end - cursor) < 12 * pointCount) {
                ok = false;
                break;
            }
            // The renderer makes its planes from exactly four corners, and
            // the tree sorts by distances that must be numbers.
            if (pointCount == OCCLUDER_POINTS && FinitePoints(pointCount, cursor))
                Add(set, id, pointCount, cursor);
            else
                ++skipped;
            // Skipped records advance the cursor too, which keeps the next one aligned with its
            // header.
            cursor += 12 * pointCount;
        }
    }
    if (ok)
        ok = MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, OCCLUDERS_TAG_END) != 0;
    // Failures meet here, and a partly filled set is destroyed with the occluders already added.
    if (!ok) {
        OccludersDestroy(set);
        return nullptr;
    }
    if (skipped)
        LogMsg(2, "Occluders: %u records without exactly %u finite points skipped.", skipped, OCCLUDER_POINTS);
    return set;
}

void OccludersDestroy(OccluderSet *set) {
    if (!set)
        return;
    for (Occluder *o : set->occluders) {
        if (o->debugModel)
            GrModelRelease(o->debugModel);
        // The memory came from MEM_ALLOC with placement new, so the destructor must be called by
        // hand, before the memory goes, to release the points array.
        o->~Occluder();
        MEM_FREE(o);
    }
    FreeBelow(&set->root);
    set->~OccluderSet();
    MEM_FREE(set);
}

// Appends to points without clearing it, while *count covers this call alone; loaded occluders add
// four points each.
void OccludersCollect(OccluderSet *set, const float eye[3], CArray<MathVec3> *points, u32 *count) {
    if (set->dirty) {
        set->dirty = 0;
        FreeBelow(&set->root);
        set->root = OccluderNode{};
        for (Occluder *o : set->occluders)
            Insert(&set->root, o);
    }
    CArray<Occluder *> found{64};
    Query(&set->root, {eye[0], eye[1], eye[2]}, OCCLUDERS_RANGE, &found);
    for (Occluder *o : found)
        ArrayAddRange(*points, o->points.m_data, o->points.Count());
    *count = found.Count();
}

void OccludersQueueDebugModels(OccluderSet *set, CArray<HGrModel> *list) {
    if (!set->debugModels)
        return;
    for (Occluder *o : set->occluders)
        if (o->debugModel)
            ArrayAdd(*list, o->debugModel);
}

void OccludersDebugReport() {
    LogMsg(0, "Occlusion plane rendering is only enabled for Dev. build versions.");
}

u32 OccludersGetCount(const OccluderSet *set) {
    return set->occluders.Count();
}

const Occluder *OccludersGet(const OccluderSet *set, u32 index) {
    ASSERT(index < set->occluders.Count());
    return set->occluders[index];
}

// Points into the set, so it is valid while the set lives. The tree is empty until the first
// collection, even when occluders are loaded.
const OccluderNode *OccludersGetRoot(const OccluderSet *set) {
    return &set->root;
}

void OccludersViewNode(const OccluderSet *set, const OccluderNode *node, OccluderNodeView *view) {
    (void)set;
    for (u32 i = 0; i < 2; ++i) {
        view->pivot[i] = node->m_planes[i];
        view->radius[i] = node->radius[i];
        view->child[i] = node->child[i];
    }
}
