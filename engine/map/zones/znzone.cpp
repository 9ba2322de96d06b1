// Zone polygons: the coverage bitmap of 192-unit cells (outside, across the
// border, inside) that answers most cells at once, and the BSP tree of the
// polygon's edges that answers point and circle tests near the border (see
// zones.h). A polygon's inside lies on the side > 0 of every edge:
// side(p) = (p.x - x) dy - (p.y - y) dx.
#include <cmath>
#include <cstddef>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "engine/map/zones/zones.h"

using namespace IZones;

namespace {

// Adding a zone appends its vertices to the set, builds the edge tree from them, and then takes
// the coverage it is given or computes it by sending cell edges through that tree, so these steps
// can't change places. Zones share the set's arrays of vertices, nodes and coverage bytes and
// refer to them by index, because those arrays grow. In the tree a missing front child means
// inside and a missing back child means outside. insertStack and bspStack are shared scratch
// space, so a walk must finish before another one uses the same stack.
constexpr float SPLIT_MIN = 0.0001f, SPLIT_MAX = 0.9999f;

// The result is a cross product that grows with the edge's length, not a distance, so callers use
// its sign or the ratio of two results for one node. For a node at (0, 0) with direction (10, 0),
// the point (4, -3) gives 4 * 0 - (-3) * 10 = 30, which is the front.
float Side(const BspNode &node, float px, float py) {
    return (px - node.x) * node.dy - (py - node.y) * node.dx;
}

// The node starts without children and is handed back as an index, because the append may move the
// array and leave a reference into set->nodes dangling.
i32 NewNode(ZoneSet *set, float x, float y, float dx, float dy) {
    ArrayAdd(set->nodes, BspNode{x, y, dx, dy, -1, -1});
    return (i32)set->nodes.Count() - 1;
}

// Files one part of a split segment under a child of the node: a new node
// when the child is missing, else a further walk.
void PlacePart(ZoneSet *set, i32 node, bool front, const InsertEntry &part) {
    const i32 child = front ? set->nodes[node].front : set->nodes[node].back;
    if (child < 0) {
        const i32 made = NewNode(set, part.x, part.y, part.dx, part.dy);
        // The parent is looked up again here rather than held across NewNode, which may have moved
        // the nodes.
        if (front)
            set->nodes[node].front = made;
        else
            set->nodes[node].back = made;
    } else {
        ArrayAdd(set->insertStack, InsertEntry{child, part.x, part.y, part.dx, part.dy});
    }
}

// Files one edge under the root, cutting it where it crosses the line of a node on its way down,
// so one edge can end up as several nodes. Parts that still have to descend wait on the stack, and
// the loop ends when it is empty.
void Insert(ZoneSet *set, i32 root, float x, float y, float dx, float dy) {
    ArrayAdd(set->insertStack, InsertEntry{root, x, y, dx, dy});
    while (set->insertStack.Count()) {
        const InsertEntry e = set->insertStack.Top();
        ArrayTruncate(set->insertStack, set->insertStack.Count() - 1);
        i32 node = e.node;
        while (true) {
            // A copy, so that it stays valid when NewNode grows the array further down.
            const BspNode n = set->nodes[node];
            float s = 0, t = 0;
            // s is the crossing's position along the segment from 0 to 1. A crossing within 0.0001
            // of either end makes no cut, which keeps rounding errors at shared vertices from
            // producing sliver edges.
            if (MathLineIntersect({e.x, e.y}, {e.dx, e.dy}, {n.x, n.y}, {n.dx, n.dy}, &s, &t) && s > SPLIT_MIN &&
                s < SPLIT_MAX) {
                // A segment from (0, 0) with direction (10, 0) cut at s = 0.3 becomes (0, 0) with
                // (3, 0) and (3, 0) with (7, 0).
                const InsertEntry first = {0, e.x, e.y, s * e.dx, s * e.dy};
                const InsertEntry second = {0, e.x + s * e.dx, e.y + s * e.dy, (1.0f - s) * e.dx,
                                            (1.0f - s) * e.dy};
                const bool firstBack = Side(n, e.x, e.y) < 0.0f;
                PlacePart(set, node, !firstBack, first);
                PlacePart(set, node, firstBack, second);
                break;
            }
            // An uncut segment may touch the line at one end, where the sign is unreliable, so its
            // midpoint decides. A segment lying along the line gives 0 and goes to the back.
            const bool back = Side(n, e.x + 0.5f * e.dx, e.y + 0.5f * e.dy) <= 0.0f;
            const i32 child = back ? n.back : n.front;
            if (child < 0) {
                const i32 made = NewNode(set, e.x, e.y, e.dx, e.dy);
                if (back)
                    set->nodes[node].back = made;
                else
                    set->nodes[node].front = made;
                break;
            }
            node = child;
        }
    }
}

// Needs the zone's vertices in the set already. The first edge of the shuffled order becomes the
// root, and the others are inserted below it.
void BuildBsp(ZoneSet *set, Zone *zone) {
    const u32 n = zone->vertexCount;
    if (!(n > 2))
        AssertFail("zone->vertexCount > 2", __FILE__, __LINE__);
    const MathVec2 *v = set->vertices.m_data + zone->firstVertex;
    u32 order[ZONES_MAX_VERTICES];
    for (u32 i = 0; i + 1 < n; ++i)
        order[i] = i;
    RandomLcg lcg;
    // The fixed seed gives the same shuffle for the same vertex count, so the same polygon yields
    // the same tree on each load.
    RandomLcgSeed(&lcg, 0);
    for (u32 i = 0; i + 1 < n; ++i) {
        const u32 j = RandomLcgNext(&lcg) % (n - 1);
        const u32 t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
    const MathVec2 &a = v[order[0]], &b = v[order[0] + 1];
    zone->bspRoot = NewNode(set, a.x, a.y, b.x - a.x, b.y - a.y);
    for (u32 i = 1; i + 1 < n; ++i) {
        const MathVec2 &p = v[order[i]], &q = v[order[i] + 1];
        Insert(set, zone->bspRoot, p.x, p.y, q.x - p.x, q.y - p.y);
    }
    // The closing edge from the last vertex to the first isn't part of the shuffle, since edge k
    // otherwise runs from v[k] to v[k + 1]. With 4 vertices, edges 0 to 2 are shuffled and edge 3
    // to 0 comes last.
    Insert(set, zone->bspRoot, v[n - 1].x, v[n - 1].y, v[0].x - v[n - 1].x, v[0].y - v[n - 1].y);
    ArrayClear(set->insertStack);
}

// Whether some part of the segment lies inside and whether all of it does.
void ClassifySegment(ZoneSet *set, const Zone *zone, float x0, float y0, float x1, float y1, bool *some,
                     bool *whole) {
    *some = false;
    *whole = true;
    ArrayTruncate(set->insertStack, 0);
    ArrayAdd(set->insertStack, InsertEntry{zone->bspRoot, x0, y0, x1 - x0, y1 - y0});
    while (set->insertStack.Count()) {
        const InsertEntry e = set->insertStack.Top();
        ArrayTruncate(set->insertStack, set->insertStack.Count() - 1);
        i32 node = e.node;
        while (node >= 0) {
            const BspNode n = set->nodes[node];
            const float s0 = Side(n, e.x, e.y), s1 = Side(n, e.x + e.dx, e.y + e.dy);
            if ((s0 < 0.0f && 0.0f < s1) || (s1 < 0.0f && 0.0f < s0)) {
                // The signs differ, so the divisor can't be 0. With s0 = 3 and s1 = -1 the cut
                // lies at 3 / 4 = 0.75 of the segment.
                const float t = s0 / (s0 - s1);
                const InsertEntry first = {0, e.x, e.y, t * e.dx, t * e.dy};
                const InsertEntry second = {0, e.x + t * e.dx, e.y + t * e.dy, (1.0f - t) * e.dx, (1.0f - t) * e.dy};
                const InsertEntry &front = s0 > 0.0f ? first : second;
                const InsertEntry &back = s0 > 0.0f ? second : first;
                if (n.front < 0)
                    *some = true;
                else
                    ArrayAdd(set->insertStack, InsertEntry{n.front, front.x, front.y, front.dx, front.dy});
                if (n.back >= 0)
                    ArrayAdd(set->insertStack, InsertEntry{n.back, back.x, back.y, back.dx, back.dy});
                else
                    *whole = false;
                break;
            }
            // A segment touching the line at one end goes the way of its
            // other end, so that a cell edge starting on the border still
            // counts as reaching inside.
            if (s0 > 0.0f || (s0 == 0.0f && s1 > 0.0f)) {
                if (n.front < 0) {
                    *some = true;
                    break;
                }
                node = n.front;
            } else {
                // A segment lying along the line has 0 at both ends and comes here too, so a cell
                // edge that runs along the border goes to the back.
                if (n.back < 0) {
                    *whole = false;
                    break;
                }
                node = n.back;
            }
        }
    }
}

// Fills the zone's coverage rectangle and its two-bit cells. It asks the tree about each cell, so
// BuildBsp must have run before.
void ComputeCoverage(ZonesData *zones, Zone *zone) {
    ZoneSet *set = &zones->set;
    if (!zone->vertexCount)
        AssertFail("vertexCount", __FILE__, __LINE__);
    const MathVec2 *v = set->vertices.m_data + zone->firstVertex;
    MathRect b = {v[0].x, v[0].y, v[0].x, v[0].y};
    for (u32 i = 1; i < zone->vertexCount; ++i) {
        b.x0 = std::fmin(b.x0, v[i].x);
        b.y0 = std::fmin(b.y0, v[i].y);
        b.x1 = std::fmax(b.x1, v[i].x);
        b.y1 = std::fmax(b.y1, v[i].y);
    }
    const MathRect &m = set->mapRect;
    b = {std::fmax(m.x0, b.x0), std::fmax(m.y0, b.y0), std::fmin(m.x1, b.x1), std::fmin(m.y1, b.y1)};
    zone->coverageOffset = set->coverage.Count();
    i32 *r = zone->coverageRect;
    // A polygon that doesn't overlap the map gets an empty rectangle and no bytes, and
    // ZonesZoneCoverageAt then answers 0 everywhere.
    if (!(b.x0 < b.x1 && b.y0 < b.y1)) {
        r[0] = r[1] = r[2] = r[3] = 0;
        return;
    }
    r[0] = (i32)std::floor(b.x0 / ZONES_COVERAGE_CELL);
    r[1] = (i32)std::floor(b.y0 / ZONES_COVERAGE_CELL);
    r[2] = (i32)std::ceil(b.x1 / ZONES_COVERAGE_CELL);
    r[3] = (i32)std::ceil(b.y1 / ZONES_COVERAGE_CELL);
    // The width is rounded up to a multiple of 4 so that each row fills whole bytes at four cells
    // a byte: 5 cells become 8, which take 2 bytes. This can push the right side past the map.
    r[2] = r[0] + ((r[2] - r[0] + 3) & ~3);
    const u32 width = (u32)(r[2] - r[0]), height = (u32)(r[3] - r[1]);
    ArrayAddCount(set->coverage, width * height / 4);
    // Taken after the array has grown, since growing may move it. The bytes are cleared because
    // the cells are later merged in with OR.
    u8 *bytes = set->coverage.m_data + zone->coverageOffset;
    for (u32 k = 0; k < width * height / 4; ++k)
        bytes[k] = 0;
    for (i32 j = r[1]; j < r[3]; ++j) {
        for (i32 i = r[0]; i < r[2]; ++i) {
            const float x = ZONES_COVERAGE_CELL * (float)i, y = ZONES_COVERAGE_CELL * (float)j;
            const float s = ZONES_COVERAGE_CELL;
            const float edges[4][4] = {{x, y, x + s, y}, {x, y + s, x + s, y + s}, {x, y + s, x, y},
                                       {x + s, y + s, x + s, y}};
            // All four edges inside: inside. An edge partly inside, or some
            // edges inside and others not (a cell on the border whose edges
            // run along it), or the corner inside: across the border.
            u32 value = 3;
            bool anyInside = false;
            for (const auto &e : edges) {
                bool some, whole;
                ClassifySegment(set, zone, e[0], e[1], e[2], e[3], &some, &whole);
                if (some && !whole) {
                    value = 1;
                    break;
                }
                anyInside = anyInside || whole;
                if (!whole)
                    value = 0;
            }
            // No edge was cut by the border here, but not all four were inside. One inside edge or
            // an inside corner is enough to call for the exact test.
            if (value == 0)
                value = anyInside || ZonesZoneContainsPoint(set, zone, {x, y}) ? 1 : 0;
            const u32 k = (u32)(j - r[1]) * width + (u32)(i - r[0]);
            // The first cell of a byte sits in its top two bits. For k = 5 and value 3 this sets 3
            // << 4 = 0x30 in byte 1.
            bytes[k / 4] |= (u8)(value << (2 * (3 - k % 4)));
        }
    }
}

} // namespace

// Returns false for an unknown definition id before anything is allocated or appended, so a failed
// call leaves the set unchanged. Id 0 means a zone without a definition. The set owns the new zone
// until ZonesZonesClear frees it.
bool ZonesZoneAdd(ZonesData *zones, u32 defId, u32 vertexCount, const MathVec2 *vertices, u32 seed, float water,
                  u32 coverageOffset, const i32 coverageRect[4]) {
    ZoneSet *set = &zones->set;
    Def *def = nullptr;
    if (defId) {
        def = defId < zones->defs.m_defArray.Count() ? zones->defs.m_defArray[defId] : nullptr;
        if (!def)
            return false;
    }
    Zone *zone = new (MEM_ALLOC(sizeof(Zone), 2)) Zone();
    zone->seed = seed;
    zone->water = water;
    zone->vertexCount = vertexCount;
    zone->firstVertex = set->vertices.Count();
    ArrayAddRange(set->vertices, vertices, vertexCount);
    BuildBsp(set, zone);
    // This value asks for the coverage to be computed. Any other offset must point at bytes laid
    // out in set->coverage as ComputeCoverage writes them, with a rectangle whose width is a
    // multiple of 4.
    if (coverageOffset == 0xFFFFFFFF) {
        ComputeCoverage(zones, zone);
    } else {
        zone->coverageOffset = coverageOffset;
        for (u32 i = 0; i < 4; ++i)
            zone->coverageRect[i] = coverageRect[i];
    }
    zone->def = def;
    // The zone holds one reference on its definition, which ZonesZonesClear gives back.
    if (def)
        ZonesDefAddRef(def);
    ArrayAdd(set->zones, zone);
    return true;
}

// Enters the zone in the partition under the bounds of its polygon, which aren't clipped to the
// map. Without a created partition it does nothing.
void ZonesZoneFile(ZoneSet *set, Zone *zone) {
    if (!set->partition.IsCreated())
        return;
    const MathVec2 *v = set->vertices.m_data + zone->firstVertex;
    MathRect b = {v[0].x, v[0].y, v[0].x, v[0].y};
    for (u32 i = 1; i < zone->vertexCount; ++i) {
        b.x0 = std::fmin(b.x0, v[i].x);
        b.y0 = std::fmin(b.y0, v[i].y);
        b.x1 = std::fmax(b.x1, v[i].x);
        b.y1 = std::fmax(b.y1, v[i].y);
    }
    set->partition.Update(zone, b);
}

// Leaves the zones filed near a cell in set->m_reusableZoneArray, where the caller reads them. The
// early returns don't touch that array.
void ZonesZonesFind(ZoneSet *set, u32 level, const i32 cell[2]) {
    if (!set->partition.IsCreated())
        return;
    // A partition tile spans 16 level 0 cells, so it spans 16 >> level cells of this level. At
    // level 2 the shift is 2, and a cell 13 columns from the west edge falls in tile 3.
    const i32 shift = 4 - (i32)level;
    const MathRect &m = set->mapRect;
    const float size = ZONES_LEVEL0_CELL * (float)(1u << level);
    const i32 mapX0 = (i32)std::round(m.x0 / size), mapY1 = (i32)std::round(m.y1 / size);
    // Tile rows count down from the map's top while cell rows count up, hence the flip. The shift
    // keeps a negative value negative, so the next test catches cells beyond the west or top edge.
    const i32 column = (cell[0] - mapX0) >> shift, row = (mapY1 - cell[1] - 1) >> shift;
    if (column < 0 || row < 0)
        return;
    const IPartition::TileRange range = {(u32)column, (u32)row, (u32)column + 1, (u32)row + 1};
    const IPartition::TileRange all = set->partition.GetTileRange(m);
    if (range.x1 > all.x1 || range.y1 > all.y1)
        return;
    set->partition.QueryRect(range);
    set->partition.CollectObjects(&set->m_reusableZoneArray);
}

// Takes coverage cell coordinates counted from the world origin. The rectangle is half open, and
// anything beyond it is outside.
u32 ZonesZoneCoverageAt(const ZoneSet *set, const Zone *zone, i32 x, i32 y) {
    const i32 *r = zone->coverageRect;
    if (x < r[0] || x >= r[2] || y < r[1] || y >= r[3])
        return 0;
    const u32 k = (u32)(y - r[1]) * (u32)(r[2] - r[0]) + (u32)(x - r[0]);
    return (set->coverage[zone->coverageOffset + k / 4] >> (2 * (3 - k % 4))) & 3;
}

// Merges the coverage cells under a level cell: 0 outside, 1 undecided so that the exact tests are
// needed, 3 inside.
u32 ZonesZoneClassify(const ZoneSet *set, const Zone *zone, u32 level, const i32 cell[2]) {
    i32 span[4];
    if (level == 0) {
        span[0] = cell[0] / 2;
        span[1] = cell[1] / 2;
        span[2] = span[0] + 1;
        span[3] = span[1] + 1;
    } else {
        // At level 1 a cell equals one coverage cell, and each level doubles that. Cell (2, 3) of
        // level 3 has k = 4 and spans columns 8 to 12 and rows 12 to 16.
        const i32 k = 1 << (level - 1);
        span[0] = cell[0] * k;
        span[1] = cell[1] * k;
        span[2] = (cell[0] + 1) * k;
        span[3] = (cell[1] + 1) * k;
    }
    const i32 *r = zone->coverageRect;
    const i32 c[4] = {span[0] > r[0] ? span[0] : r[0], span[1] > r[1] ? span[1] : r[1],
                      span[2] < r[2] ? span[2] : r[2], span[3] < r[3] ? span[3] : r[3]};
    if (c[0] >= c[2] || c[1] >= c[3])
        return 0;
    bool inside = false;
    for (i32 y = c[1]; y < c[3]; ++y) {
        for (i32 x = c[0]; x < c[2]; ++x) {
            const u32 value = ZonesZoneCoverageAt(set, zone, x, y);
            if (value == 1)
                return 1;
            inside = inside || value == 3;
        }
    }
    if (!inside)
        return 0;
    // Whatever part of the cell was cut off lies beyond the coverage rectangle and counts as
    // outside, so inside cells in the rest prove only a partial overlap.
    const bool clipped = c[0] != span[0] || c[1] != span[1] || c[2] != span[2] || c[3] != span[3];
    return clipped ? 1 : 3;
}

// Follows one path down the tree. A point exactly on a line goes to the back, so side 0 isn't
// treated as inside.
u32 ZonesZoneContainsPoint(const ZoneSet *set, const Zone *zone, const MathVec2 &point) {
    i32 node = zone->bspRoot;
    while (node >= 0) {
        const BspNode &n = set->nodes[node];
        if (Side(n, point.x, point.y) > 0.0f) {
            if (n.front < 0)
                return 1;
            node = n.front;
        } else {
            if (n.back < 0)
                return 0;
            node = n.back;
        }
    }
    return 0;
}

// Follows the centre's side of a line while the circle stays clear of it, and both sides once the
// circle reaches it. The distance is measured to the node's endless line, not to the edge itself.
// It needs a writable set for the stack.
u32 ZonesZoneContainsCircle(ZoneSet *set, const Zone *zone, const MathVec2 &point, float radius) {
    ArrayTruncate(set->bspStack, 0);
    ArrayAdd(set->bspStack, zone->bspRoot);
    const float r2 = radius * radius;
    while (set->bspStack.Count()) {
        i32 node = set->bspStack.Top();
        ArrayTruncate(set->bspStack, set->bspStack.Count() - 1);
        while (node >= 0) {
            const BspNode &n = set->nodes[node];
            const float px = point.x - n.x, py = point.y - n.y;
            float lengthSq = n.dx * n.dx + n.dy * n.dy;
            float recip = lengthSq;
            // An edge of zero length keeps a factor of 0, so the distance below becomes the
            // distance to its start point instead of a division by zero.
            if (recip > 0.0f)
                MathFastRecip(&recip);
            const float u = (px * n.dx + py * n.dy) * recip;
            const float ex = px - n.dx * u, ey = py - n.dy * u;
            // The vector (ex, ey) runs from the foot on the line to the centre. For the edge (0,
            // 0) with (10, 0) and the centre (4, -3), u = 0.4 and the squared distance is 9, so
            // radius 4 reaches the line and radius 3 doesn't.
            if (ex * ex + ey * ey < r2) {
                if (n.front < 0 || n.back < 0)
                    return 0;
                ArrayAdd(set->bspStack, n.front);
                ArrayAdd(set->bspStack, n.back);
                break;
            }
            if (Side(n, point.x, point.y) > 0.0f) {
                node = n.front; // a missing front child ends this walk
            } else {
                if (n.back < 0)
                    return 0;
                node = n.back;
            }
        }
    }
    return 1;
}

void ZonesZonesTrim(ZoneSet *set) {
    (void)set; // the arrays keep their growth; nothing refers to their capacity
}

void ZonesZonesClear(ZonesData *zones) {
    ZoneSet *set = &zones->set;
    ZonesDefPurge(&zones->defs);
    for (Zone *zone : set->zones) {
        if (zone->def)
            ZonesDefRelease(zone->def);
        // The partition links zones through an entry inside the Zone, so the zone must leave it
        // before its memory goes.
        if (set->partition.IsCreated())
            set->partition.Remove(zone);
        zone->~Zone();
        MEM_FREE(zone);
    }
    ArrayTruncate(set->zones, 0);
}
