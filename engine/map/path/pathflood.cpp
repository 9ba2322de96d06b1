// The terrain flood of the path map build: which part of the terrain a
// walker can reach from the map's start points, traced into simplified
// outlines that become the ground plane's boundary segments.
//
// The height grid is covered by square cells 96 units wide, each cut by its
// diagonal from the top-right to the bottom-left corner into an upper-left
// and a lower-right triangle; a ring of blocked cells surrounds the terrain.
#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/random.h"
#include "engine/gr/grmatrix.h"
#include "engine/map/path/pathflood.h"
#include "engine/services/gridwalk.h"

using namespace IPath;
using namespace IPath::IBuild;

namespace IPath {

namespace {

constexpr float CELL = 96.0f;
// Squared, so it can be compared without a square root. It limits how far a skipped vertex may lie
// from its chord, and it is also the side length up to which a corner counts as short.
constexpr float FEATURE_DISTANCE_SQ = 18496.0f; // 136 units
// Caps the summed distance of all the vertices one chord skips: three at 96 units (288) still
// pass, a fourth (384) does not.
constexpr float CHORD_DISTANCE_SUM = 300.0f;
// Failing chords in a row before the search from a vertex stops. A passing chord resets the count,
// so up to six failures can be stepped over.
constexpr u32 CHORD_FAILURES = 7;

// slope is the angle from level in radians; flags holds PATH_TRI_* bits. Two of these, upper-left
// first, make up a grid cell.
struct Triangle {
    float slope;
    u32 flags;
};

// One edge of the outline between a visited and an unvisited triangle, in
// grid-corner coordinates (y down), the visited triangle on its right.
struct TraceEdge {
    u32 x0, y0, x1, y1;
    u32 kind;
    Triangle *triangle;
    CHashLink link;
};

// Chain fills x and y with grid corners and converts them to world units before Simplify. flags
// carries the bits of the triangle that owns the edge ending here, or PATH_VERTEX_LAST on a
// separator, so that bit must stay distinct from the triangle bits.
struct OutlineVertex {
    float x, y;
    u32 flags;
};

// The five ways on from an edge of each kind: the triangle whose being
// unvisited selects the way, the next edge's kind, its end relative to its
// start and its owner; triangle offsets as (columns of triangles, rows).
struct Way {
    u8 next;
    i8 dx, dy;
    i8 testColumn, testRow;
    i8 ownColumn, ownRow;
};
// Indexed by edge kind, numbered as in AddEdge. The ways turn around the edge's end corner from
// the sharpest right turn to the sharpest left, and each way's owner is the triangle tested by the
// way before. The fifth tests the triangle across the current edge, which is unvisited by
// construction, so a consistent grid always yields a way. Changing the order would make outlines
// that touch at a corner join differently.
constexpr Way WAYS[6][5] = {
    {{5, -1, 1, 1, 0, 0, 0}, {3, 0, 1, 2, 0, 1, 0}, {0, 1, 0, 3, -1, 2, 0}, {4, 1, -1, 2, -1, 3, -1}, {2, 0, -1, 1, -1, 2, -1}},
    {{4, 1, -1, -1, 0, 0, 0}, {2, 0, -1, -2, 0, -1, 0}, {1, -1, 0, -3, 1, -2, 0}, {5, -1, 1, -2, 1, -3, 1}, {3, 0, 1, -1, 1, -2, 1}},
    {{0, 1, 0, 1, -1, 0, 0}, {4, 1, -1, 0, -1, 1, -1}, {2, 0, -1, -1, -1, 0, -1}, {1, -1, 0, -2, 0, -1, -1}, {5, -1, 1, -1, 0, -2, 0}},
    {{1, -1, 0, -1, 1, 0, 0}, {5, -1, 1, 0, 1, -1, 1}, {3, 0, 1, 1, 1, 0, 1}, {0, 1, 0, 2, 0, 1, 1}, {4, 1, -1, 1, 0, 2, 0}},
    {{3, 0, 1, 1, 0, 0, 0}, {0, 1, 0, 2, -1, 1, 0}, {4, 1, -1, 1, -1, 2, -1}, {2, 0, -1, 0, -1, 1, -1}, {1, -1, 0, -1, 0, 0, -1}},
    {{2, 0, -1, -1, 0, 0, 0}, {1, -1, 0, -2, 1, -1, 0}, {5, -1, 1, -1, 1, -2, 1}, {3, 0, 1, 0, 1, -1, 1}, {0, 1, 0, 1, 0, 0, 1}},
};

// The corner sums give an edge and its reverse the same key, and wide grids can fold other edges
// together, so a lookup must still compare all four coordinates. Edge (3,2)-(4,2) gives (4 << 8) ^
// 7 = 1031.
u32 EdgeKey(u32 x0, u32 y0, u32 x1, u32 y1) {
    return ((y0 + y1) << 8) ^ (x0 + x1);
}

// Run drives the stages in a fixed order: slopes, feature marks, blocked ring, then for each start
// a flood, an edge trace and the chaining of edges into polygons. All stages share m_grid, whose
// flags hold both terrain class and visited state, and m_edgeTable is filled by TraceEdges and
// emptied by Chain.
class CTerrainFlood {
public:
    CTerrainFlood(u32 mapClass, const TerrainDims &dims, const float *heights, const MathVec2 &origin,
                  u32 groundRule)
        : m_dims(dims), m_heights(heights), m_groundRule(groundRule) {
        // The limits are radians: steep above 30 degrees, blocked above 35 and a step of 15 for
        // classes 0 and 1; 40, 45 and 10 for the others.
        if (mapClass < 2) {
            m_steep = 0.5235988f;
            m_blocked = 0.6108653f;
            m_steepStep = 0.2617994f;
        } else {
            m_steep = 0.69813174f;
            m_blocked = 0.7853982f;
            m_steepStep = 0.17453294f;
        }
        // Two extra columns and rows hold the ring, so terrain cells run from 1 to dims.x and 1 to
        // dims.y. The ring also lets neighbour lookups from a terrain cell stay inside the array.
        m_columns = dims.x + 2;
        m_rows = dims.y + 2;
        m_rowTriangles = 2 * m_columns;
        // World y grows upward while rows grow downward, so the grid starts one cell left of and
        // above the origin, and cell (1,1) has its top-left corner on it.
        m_left = origin.x - CELL;
        m_top = origin.y + CELL;
        m_right = m_left + CELL * (float)m_columns;
        m_bottom = m_top - CELL * (float)m_rows;
        ArraySetCount(m_grid, m_columns * m_rows * 2);
        for (Triangle &t : m_grid)
            t = {0, 0};
        m_walker.Init({m_left, m_bottom, m_right, m_top}, {m_columns, m_rows});
    }
    ~CTerrainFlood() {
        // Edges live in m_edgePool and are destroyed in place, not deleted. The loop relies on the
        // destructor unlinking the edge; otherwise Head would keep returning the same one.
        while (TraceEdge *e = m_edgeTable.Head()) {
            e->~TraceEdge();
        }
    }

    void Run(u32 startCount, const PathPoint2 *starts, u32 pointCount, const MathVec2 *portalPoints,
             CArray<Segment> *segments);

private:
    // Returns the upper-left triangle; the lower-right one follows at [1]. An even index into
    // m_grid therefore means upper-left, which Flood relies on.
    Triangle *At(u32 column, u32 row) { return &m_grid[row * m_rowTriangles + 2 * column]; }
    // Takes zero-based height samples, not grid cells: the top-left corner of cell (c, r) is
    // sample (c - 1, r - 1).
    float Height(u32 c, u32 r) const { return m_heights[r * m_dims.x + c]; }
    void Slopes();
    void Classify(Triangle *t, const MathVec3 &a, const MathVec3 &b, const MathVec3 &c);
    void MarkFeature(i64 column, i64 row);
    void Flood(u32 start);
    void AddEdge(u32 kind, u32 column, u32 row, Triangle *owner);
    void TraceEdges();
    void Chain(CArray<Segment> *segments);
    void Simplify(CArray<OutlineVertex> &polygon);
    bool ChordCrossesFeature(const OutlineVertex &a, const OutlineVertex &b);
    bool Visited(const Triangle *t) const { return t->flags & PATH_TRI_VISITED; }

    TerrainDims m_dims;
    // Borrowed from the caller, so the heights must stay valid until Run has read them.
    const float *m_heights;
    u32 m_groundRule;
    float m_steep, m_blocked, m_steepStep;
    u32 m_columns, m_rows, m_rowTriangles;
    float m_left, m_top, m_right, m_bottom;
    CArray<Triangle> m_grid{1024};
    // Shared by the portal marking in Run and by ChordCrossesFeature. Each walk resets it, so two
    // walks must not be nested.
    GridLineWalker m_walker;
    CPool m_edgePool;
    CHashDecl<TraceEdge, &TraceEdge::link> m_edgeTable;
    CArray<OutlineVertex> m_outline{256};
    CArray<OutlineVertex> m_polygon{256};
    CArray<OutlineVertex> m_emitted{256};
    CArray<Triangle *> m_queue{256};
};

// The corners must come in clockwise order seen from above, as Slopes passes them, so that level
// ground gives plane.c = -1 and slope 0. With b 64 units higher than a and c, the slope is atan(64
// / 96), about 0.588: steep for map classes 0 and 1, plain for the others.
void CTerrainFlood::Classify(Triangle *t, const MathVec3 &a, const MathVec3 &b, const MathVec3 &c) {
    MathPlane plane;
    GrPlaneFromPoints(&plane, a, b, c);
    // In double from the single-precision normal, then rounded, so that
    // every build computes the same slope. The fast normal may overshoot
    // unit length by a hair; acos is taken of the clamped value.
    double cosine = -(double)plane.c;
    if (cosine > 1.0)
        cosine = 1.0;
    else if (cosine < -1.0)
        cosine = -1.0;
    t->slope = (float)std::acos(cosine);
    // Under the ground rule the first corner alone decides, and steepness is ignored. The slope is
    // stored beforehand because Flood still compares it with that of a steep neighbour.
    if (m_groundRule && a.z >= 0) {
        t->flags = 0;
        return;
    }
    // The height test needs all three corners above 40; one corner at or below it leaves the
    // decision to the slope.
    if ((a.z > 40.0f && b.z > 40.0f && c.z > 40.0f) || t->slope > m_blocked)
        t->flags = PATH_TRI_BLOCKED;
    else if (t->slope > m_steep)
        t->flags = PATH_TRI_STEEP;
    else
        t->flags = 0;
}

// W by H samples span only W - 1 by H - 1 cells, so the last column and row copy their neighbours.
// With 3 by 3 samples, cells 1 and 2 are computed and cell 3 is copied.
void CTerrainFlood::Slopes() {
    const u32 W = m_dims.x, H = m_dims.y;
    for (u32 r = 1; r < H; ++r) {
        for (u32 c = 1; c < W; ++c) {
            const MathVec3 A = {0, 0, Height(c - 1, r - 1)};
            const MathVec3 B = {CELL, 0, Height(c, r - 1)};
            const MathVec3 C = {0, -CELL, Height(c - 1, r)};
            const MathVec3 D = {CELL, -CELL, Height(c, r)};
            Triangle *t = At(c, r);
            Classify(&t[0], A, B, C);
            Classify(&t[1], B, D, C);
        }
        if (W >= 1) {
            Triangle *last = At(W, r), *before = At(W - 1, r);
            last[0] = before[0];
            last[1] = before[1];
        }
    }
    // Runs after the column copies, so the bottom-right cell takes over a filled cell.
    if (H >= 1) {
        for (u32 c = 1; c <= W; ++c) {
            Triangle *t = At(c, H), *above = At(c, H - 1);
            t[0] = above[0];
            t[1] = above[1];
        }
    }
}

// Signed coordinates let the 5 by 5 neighbourhood reach past the grid's edge, where cells are
// skipped. The centre itself may lie outside; its neighbours inside are still marked.
void CTerrainFlood::MarkFeature(i64 column, i64 row) {
    for (i64 r = row - 2; r <= row + 2; ++r) {
        for (i64 c = column - 2; c <= column + 2; ++c) {
            if (r < 0 || c < 0 || r >= m_rows || c >= m_columns)
                continue;
            Triangle *t = At((u32)c, (u32)r);
            t[0].flags |= PATH_TRI_NEAR_FEATURE;
            t[1].flags |= PATH_TRI_NEAR_FEATURE;
        }
    }
    if (row >= 0 && column >= 0 && row < m_rows && column < m_columns) {
        Triangle *t = At((u32)column, (u32)row);
        // Assigns instead of adding bits: this drops BLOCKED and STEEP, so the flood can enter a
        // feature cell whatever its terrain.
        t[0].flags = t[1].flags = PATH_TRI_FEATURE | PATH_TRI_NEAR_FEATURE;
    }
}

// Breadth-first over triangles that share an edge. start is an index into m_grid, and a blocked or
// already visited start adds nothing.
void CTerrainFlood::Flood(u32 start) {
    Triangle *first = &m_grid[start];
    if (first->flags & PATH_TRI_BLOCKED)
        return;
    ArrayClear(m_queue);
    ArrayAdd(m_queue, first);
    const Triangle *base = m_grid.m_data;
    for (u32 head = 0; head < m_queue.Count(); ++head) {
        Triangle *u = m_queue[head];
        // Triangles are marked when taken from the queue, not when added, so one can be queued
        // several times; later copies end here.
        if (Visited(u))
            continue;
        u->flags |= PATH_TRI_VISITED;
        const u32 index = (u32)(u - base);
        const bool upperLeft = !(index & 1);
        // The third neighbour lies across the horizontal edge: the lower-right triangle of the
        // cell above, or the upper-left one of the cell below. With 10 triangles per row, triangle
        // 14 has neighbours 13, 15 and 5.
        Triangle *across = upperLeft ? u - m_rowTriangles + 1 : u + m_rowTriangles - 1;
        for (Triangle *n : {u - 1, u + 1, across}) {
            if (n->flags & (PATH_TRI_BLOCKED | PATH_TRI_VISITED))
                continue;
            // Only entering a steep triangle is restricted: its slope must be within m_steepStep
            // of the current one. Going from steep to plain ground is free, so reachability
            // depends on direction.
            if ((n->flags & PATH_TRI_STEEP) && !(std::fabs(u->slope - n->slope) < m_steepStep))
                continue;
            ArrayAdd(m_queue, n);
        }
    }
}

// Kinds 0 to 3 are the cell's top, bottom, left and right sides, 4 and 5 its diagonal seen from
// the lower-right and the upper-left triangle. The corner order keeps the owner on the edge's
// right, which WAYS depends on.
void CTerrainFlood::AddEdge(u32 kind, u32 c, u32 r, Triangle *owner) {
    static constexpr u8 CORNERS[6][4] = {
        {0, 0, 1, 0}, {1, 1, 0, 1}, {0, 1, 0, 0}, {1, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1},
    };
    TraceEdge *e = new (m_edgePool.PoolAlloc(sizeof(TraceEdge), "IPath::TraceEdge")) TraceEdge;
    e->x0 = c + CORNERS[kind][0];
    e->y0 = r + CORNERS[kind][1];
    e->x1 = c + CORNERS[kind][2];
    e->y1 = r + CORNERS[kind][3];
    e->kind = kind;
    e->triangle = owner;
    m_edgeTable.HashAdd(e, EdgeKey(e->x0, e->y0, e->x1, e->y1));
}

// Collects an edge wherever a visited triangle meets an unvisited one. Ring cells are read as
// neighbours but never as owners, since the flood cannot visit them.
void CTerrainFlood::TraceEdges() {
    const u32 W = m_dims.x, H = m_dims.y;
    for (u32 r = 1; r <= H; ++r) {
        for (u32 c = 1; c <= W; ++c) {
            Triangle *t = At(c, r);
            if (!Visited(&t[0]))
                continue;
            if (!Visited(&t[1]))
                AddEdge(5, c, r, &t[0]);
            if (!Visited(&t[-1]))
                AddEdge(2, c, r, &t[0]);
            if (!Visited(&At(c, r - 1)[1]))
                AddEdge(0, c, r, &t[0]);
        }
    }
    for (u32 r = 1; r <= H; ++r) {
        for (u32 c = 1; c <= W; ++c) {
            Triangle *t = At(c, r);
            if (!Visited(&t[1]))
                continue;
            if (!Visited(&t[2]))
                AddEdge(3, c, r, &t[1]);
            if (!Visited(&t[0]))
                AddEdge(4, c, r, &t[1]);
            if (!Visited(&At(c, r + 1)[0]))
                AddEdge(1, c, r, &t[1]);
        }
    }
}

// Tests whole cells, including the one the chord starts in. A chord the walker rejects counts as
// crossing nothing.
bool CTerrainFlood::ChordCrossesFeature(const OutlineVertex &a, const OutlineVertex &b) {
    if (!m_walker.SetDirection({a.x, a.y}, {b.x, b.y}))
        return false;
    do {
        const Triangle *t = At(m_walker.m_col, m_walker.m_row);
        if ((t[0].flags | t[1].flags) & PATH_TRI_FEATURE)
            return true;
    } while (m_walker.Next());
    return false;
}

// Expects a closed polygon in world units whose last vertex repeats the first, and leaves the
// result in m_emitted, closed the same way or empty. From each vertex it greedily takes the
// farthest passing chord.
void CTerrainFlood::Simplify(CArray<OutlineVertex> &v) {
    ArrayClear(m_emitted);
    const u32 n = v.Count();
    if (n < 3)
        return;
    ArrayAdd(m_emitted, v[0]);
    u32 a = 0;
    while (a != n - 1) {
        // The next vertex is the fallback, so the loop advances even when every longer chord
        // fails.
        u32 best = a + 1, failures = 0;
        for (u32 j = a + 2; j <= n - 1; ++j) {
            const float dx = v[j].x - v[a].x, dy = v[j].y - v[a].y;
            float recip = dx * dx + dy * dy;
            MathFastRecip(&recip);
            float sum = 0;
            bool pass = true;
            for (u32 p = a + 1; p < j && pass; ++p) {
                const float ex = v[p].x - v[a].x, ey = v[p].y - v[a].y;
                // Negative means the skipped vertex lies right of the chord, on the visited side,
                // so the chord would take in ground that was not reached. For a chord from (0,0)
                // to (192,0), a vertex at (96,-96) gives -18432 and fails, while (96,96) passes
                // this test.
                if (dx * ey - dy * ex < 0) {
                    pass = false;
                    break;
                }
                // Clamping t measures the distance to the chord itself, not to its endless line.
                float t = (dx * ex + dy * ey) * recip;
                if (t < 0)
                    t = 0;
                else if (t > 1)
                    t = 1;
                const float fx = ex - t * dx, fy = ey - t * dy;
                const float dist = fx * fx + fy * fy;
                if (dist > FEATURE_DISTANCE_SQ) {
                    pass = false;
                    break;
                }
                sum += std::sqrt(dist);
                if (sum > CHORD_DISTANCE_SUM) {
                    pass = false;
                    break;
                }
                // The grid walk is costly, so it runs only when a skipped vertex belongs to a
                // triangle near a feature.
                if ((v[p].flags & PATH_TRI_NEAR_FEATURE) && ChordCrossesFeature(v[a], v[j]))
                    pass = false;
            }
            if (pass) {
                best = j;
                failures = 0;
            } else if (++failures == CHORD_FAILURES) {
                break;
            }
        }
        const OutlineVertex &b = v[best];
        OutlineVertex &last = m_emitted.Top();
        if (b.x != last.x || b.y != last.y) {
            const u32 m = m_emitted.Count();
            if (m >= 2) {
                const OutlineVertex &p = m_emitted[m - 2];
                // Twice the signed area of the last two emitted points and b; zero means they are
                // collinear, and b then replaces the middle one instead of adding a vertex.
                const float cross = (last.x - p.x) * (b.y - p.y) - (last.y - p.y) * (b.x - p.x);
                if (cross != 0) {
                    ArrayAdd(m_emitted, b);
                } else if (b.x == p.x && b.y == p.y) {
                    // The outline folds back onto the vertex before: the
                    // fold's tip goes, so no two emitted vertices repeat.
                    ArrayTruncate(m_emitted, m - 1);
                } else {
                    m_emitted.Top() = b;
                }
            } else {
                ArrayAdd(m_emitted, b);
            }
        }
        a = best;
    }
    const u32 m = m_emitted.Count();
    // The repeated first vertex counts, so four entries are the least that enclose an area: a
    // triangle.
    if (m < 4) {
        ArrayClear(m_emitted);
        return;
    }
    // Corners: a vertex at a sharp or short corner moves onto the longer
    // side's line, to whole units.
    for (u32 i = 1; i + 1 < m; ++i) {
        OutlineVertex &c = m_emitted[i];
        const OutlineVertex &p = m_emitted[i - 1];
        const OutlineVertex &q = i + 2 == m ? m_emitted[0] : m_emitted[i + 1];
        const float ax = p.x - c.x, ay = p.y - c.y, bx = q.x - c.x, by = q.y - c.y;
        const float dot = ax * bx + ay * by;
        // Only angles under 90 degrees go on. A positive dot also means neither side has zero
        // length, so the divisions below are defined.
        if (!(dot > 0))
            continue;
        const float aa = ax * ax + ay * ay, bb = bx * bx + by * by;
        const float cosSq = dot * dot / (aa * bb);
        // Above 0.75 the angle is under 30 degrees. The second limit sits just below 0.5 so that
        // an exact 45 degree corner, common on this grid, counts when a side is at most 136 units
        // long.
        if (cosSq > 0.75f || (cosSq > 0.4999999701976776f && (aa <= FEATURE_DISTANCE_SQ || bb <= FEATURE_DISTANCE_SQ))) {
            float x, y;
            // The corner moves to the foot of the perpendicular from the shorter side's far end.
            // With sides (96,0) and (96,96), dot / bb is 9216 / 18432, so it moves by (48,48).
            if (aa <= bb) {
                x = c.x + bx * dot / bb;
                y = c.y + by * dot / bb;
            } else {
                x = c.x + ax * dot / aa;
                y = c.y + ay * dot / aa;
            }
            c.x = (float)MathRoundToInt(x);
            c.y = (float)MathRoundToInt(y);
        }
    }
    // Moving and rounding can make neighbours coincide. Each vertex is compared with the last one
    // kept, so a run of equal points shrinks to one.
    u32 kept = 1;
    for (u32 i = 1; i < m; ++i) {
        if (m_emitted[i].x == m_emitted[kept - 1].x && m_emitted[i].y == m_emitted[kept - 1].y)
            continue;
        m_emitted[kept++] = m_emitted[i];
    }
    ArrayTruncate(m_emitted, kept < 4 ? 0 : kept);
}

// Consumes the whole edge table, one closed polygon per pass of the outer loop, and appends the
// simplified outlines to segments.
void CTerrainFlood::Chain(CArray<Segment> *segments) {
    ArrayClear(m_outline);
    // Signed, because the row offsets in WAYS can be negative.
    const i32 row = (i32)m_rowTriangles;
    while (TraceEdge *first = m_edgeTable.Head()) {
        first->link.Unlink();
        ArrayClear(m_polygon);
        ArrayAdd(m_polygon, OutlineVertex{(float)first->x0, (float)first->y0, first->triangle->flags});
        ArrayAdd(m_polygon, OutlineVertex{(float)first->x1, (float)first->y1, first->triangle->flags});
        u32 kind = first->kind;
        Triangle *owner = first->triangle;
        u32 endX = first->x1, endY = first->y1;
        for (;;) {
            const Way *way = nullptr;
            for (const Way &w : WAYS[kind]) {
                if (!Visited(owner + w.testColumn + w.testRow * row)) {
                    way = &w;
                    break;
                }
            }
            if (!way)
                AssertFail("No adjacent edge", __FILE__, __LINE__);
            const u32 x1 = endX + way->dx, y1 = endY + way->dy;
            // Both ends must match the first edge: an outline can pass through its start corner
            // more than once before it closes. The test comes before the lookup because the first
            // edge is no longer in the table.
            if (endX == first->x0 && endY == first->y0 && x1 == first->x1 && y1 == first->y1)
                break;
            const u32 x0 = endX, y0 = endY;
            TraceEdge *next = m_edgeTable.HashFind(EdgeKey(x0, y0, x1, y1), [&](const TraceEdge *e) {
                return e->x0 == x0 && e->y0 == y0 && e->x1 == x1 && e->y1 == y1;
            });
            if (!next)
                AssertFail("tableEdge", __FILE__, __LINE__);
            next->link.Unlink();
            owner = owner + way->ownColumn + way->ownRow * row;
            kind = way->next;
            endX = x1;
            endY = y1;
            ArrayAdd(m_polygon, OutlineVertex{(float)x1, (float)y1, next->triangle->flags});
            m_edgePool.PoolFree(next);
        }
        // Freed only now, since the closing test reads its coordinates on every step.
        m_edgePool.PoolFree(first);
        for (OutlineVertex &p : m_polygon) {
            p.x = m_left + CELL * p.x;
            p.y = m_top - CELL * p.y;
        }
        Simplify(m_polygon);
        if (m_emitted.Count() >= 4) {
            ArrayAddRange(m_outline, m_emitted.m_data, m_emitted.Count());
            // A separator between polygons. The loop below skips any pair that contains one, so no
            // segment joins two outlines.
            ArrayAdd(m_outline, OutlineVertex{0, 0, PATH_VERTEX_LAST});
        }
    }
    if (m_edgeTable.Head())
        AssertFail("!m_edgeTable.Head()", __FILE__, __LINE__);
    // Segments: one per pair of consecutive vertices of each polygon.
    for (u32 i = 0; i + 1 < m_outline.Count(); ++i) {
        const OutlineVertex &a = m_outline[i], &b = m_outline[i + 1];
        if ((a.flags & PATH_VERTEX_LAST) || (b.flags & PATH_VERTEX_LAST))
            continue;
        ArrayAdd(*segments, PathBuildSegment(a.x, a.y, b.x, b.y, 0));
    }
}

void CTerrainFlood::Run(u32 startCount, const PathPoint2 *starts, u32 pointCount, const MathVec2 *portalPoints,
                        CArray<Segment> *segments) {
    Slopes();
    if (pointCount % 2)
        AssertFail("pointCount % 2 == 0", __FILE__, __LINE__);
    // Portal points come in pairs, each the two ends of a line whose cells become features.
    for (u32 i = 0; i + 1 < pointCount; i += 2) {
        if (!m_walker.SetDirection(portalPoints[i], portalPoints[i + 1]))
            continue;
        do
            MarkFeature(m_walker.m_col, m_walker.m_row);
        while (m_walker.Next());
    }
    for (u32 i = 0; i < startCount; ++i) {
        float x = starts[i].x, y = starts[i].y;
        // Clamping lets a start outside the grid still mark cells near the rim. A start at or
        // beyond m_right gives column m_columns, which MarkFeature accepts as a centre outside.
        x = x < m_left ? m_left : (x > m_right ? m_right : x);
        y = y < m_bottom ? m_bottom : (y > m_top ? m_top : y);
        MarkFeature((i64)std::floor((x - m_left) / CELL), (i64)std::floor((m_top - y) / CELL));
    }
    // Must follow the feature marking, which can clear BLOCKED on ring cells; an open ring would
    // let the flood step outside the array.
    for (u32 r = 0; r < m_rows; ++r) {
        for (u32 c = 0; c < m_columns; ++c) {
            if (r && c && r + 1 < m_rows && c + 1 < m_columns)
                continue;
            Triangle *t = At(c, r);
            t[0] = t[1] = {1.5707964f, PATH_TRI_BLOCKED};
        }
    }
    // A start in a terrain cell had BLOCKED cleared by its own feature mark, so Flood turns away
    // only starts on the ring. Visited flags last from one start to the next.
    for (u32 i = 0; i < startCount; ++i) {
        const float qx = (starts[i].x - m_left) / CELL, qy = (m_top - starts[i].y) / CELL;
        const float column = std::floor(qx), row = std::floor(qy);
        // A start point off the grid floods nothing.
        if (!(column >= 0 && row >= 0 && column < (float)m_columns && row < (float)m_rows))
            continue;
        const float fx = qx - column, fy = qy - row;
        // The diagonal is where fx + fy = 1, so (0.25, 0.5) falls in the upper-left triangle, as
        // does a point exactly on the line.
        Flood((u32)row * m_rowTriangles + 2 * (u32)column + (fx + fy <= 1 ? 0 : 1));
        TraceEdges();
        Chain(segments);
    }
}

} // namespace

} // namespace IPath

// Puts the end with the larger y first, or the larger x when level, so both directions of an edge
// give the same segment. From (0,0) to (96,0) the result starts at (96,0) with vector (-96,0).
Segment PathBuildSegment(double ax, double ay, double bx, double by, i16 map) {
    const bool bUpper = by > ay || (by == ay && bx >= ax);
    Segment s;
    s.x0 = bUpper ? bx : ax;
    s.y0 = bUpper ? by : ay;
    s.x1 = bUpper ? ax : bx;
    s.y1 = bUpper ? ay : by;
    s.vector = {s.x1 - s.x0, s.y1 - s.y0};
    s.map = map;
    s.portal = -1;
    return s;
}

// Appends to segments; entries already there are neither changed nor shuffled.
void PathFloodTerrain(u32 mapClass, const TerrainDims &dims, const float *heights, const MathVec2 &origin,
                      u32 groundRule, u32 startCount, const PathPoint2 *startPoints, u32 pointCount,
                      const MathVec2 *portalPoints, CArray<Segment> *segments) {
    ASSERT(segments);
    const u32 first = segments->Count();
    {
        CTerrainFlood flood(mapClass, dims, heights, origin, groundRule);
        flood.Run(startCount, startPoints, pointCount, portalPoints, segments);
    }
    // Shuffle the terrain segments with the fixed seed.
    const u32 count = segments->Count() - first;
    Segment *s = segments->m_data + first;
    RandomLcg lcg;
    RandomLcgSeed(&lcg, 0);
    // Each position swaps with one drawn from the whole new range, so the order is the same on
    // every run with equal input. With no new segments the loop never starts, and the modulo by
    // zero is not reached.
    for (u32 i = count; i-- > 0;) {
        const u32 j = RandomLcgNext(&lcg) % count;
        const Segment t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
}
