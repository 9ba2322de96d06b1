// Terrain segment and line queries. The segment queries walk the chunks a
// segment crosses, then each chunk's full-resolution cells, and stop at the
// first hit; the line query follows the drawn bintree triangles of each
// chunk, one edge crossing at a time, into a profile of 3-D points.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/gr/grmatrix.h"
#include "engine/map/terrain/terrain.h"
#include "engine/services/gridwalk.h"

using namespace ITerrain;

namespace {

// Answers two kinds of question about the ground. The line query steps through the leaf triangles
// of each chunk it crosses, gathers points in a per-thread array and copies them out with
// near-duplicates merged; it may run terrain tasks on the way. The segment queries leave the
// terrain unchanged: they go from chunk to cell to plane test on the map's own heights and return
// the hit as a fraction of the segment. Both use the same grid walker, first over the chunks and,
// for segments, again over the cells of a chunk.
constexpr float LINE_MAX_RANGE = 40000.0f;
// Compared with the distance between two parallel lines in world units, not with an angle.
constexpr float LINE_PARALLEL_TOLERANCE = 0.0001f;
constexpr float LINE_MERGE_DISTANCE = 0.1f;
// A squared distance: a trace stops once less than about 3.2 units are left.
constexpr float LINE_END_SQUARED = 10.0f;
constexpr u32 LINE_MAX_STEPS = 1000;
// Each split box takes one entry off the stack and puts four on, a net growth of three per level.
constexpr u32 LINE_BOX_STACK = 64;
constexpr u32 LINE_TRIANGLE_STACK = 2 * TERRAIN_TRIANGLE_LEVELS + 2;
constexpr u32 LINE_RUN_OVERRIDE = 3;

const MathPlane s_zeroPlane = {0, 0, -1, 0};

// The profile points of the last line query; per thread, freed with a
// terrain.
thread_local CArray<MathVec3> s_linePoints{64};

// The state of a trace inside one chunk. Position plus remaining is the line's end, so whatever
// moves one must shorten the other to match. Box and triangle name the leaf that holds the
// position.
struct LineTrace {
    TerrainCoord coord;
    MathRect rect; // left, bottom, right, top
    MathVec2 position;
    MathVec2 remaining;
    const BoxMap *map;
    u32 box;
    u32 triangle;
};

float LineCross(const MathVec2 &a, const MathVec2 &b) {
    return a.x * b.y - a.y * b.x;
}

// The ends may come in either order, and ranges that just touch count as overlapping.
bool LineOverlaps(float s, float e, float lo, float hi) {
    const float a = s < e ? s : e, b = s < e ? e : s;
    return a <= hi && b >= lo;
}

MathVec2 LineLocal(const LineTrace &trace) {
    // World y grows upwards while box rows grow downwards from the chunk's top edge, hence the
    // flip. The clamp keeps a point that rounding put just outside the chunk within the root box,
    // since the box search asserts when no leaf holds the point.
    float u = trace.position.x - trace.rect.x0, v = trace.rect.y1 - trace.position.y;
    u = u < 0 ? 0 : (u > TERRAIN_CHUNK_DIST ? TERRAIN_CHUNK_DIST : u);
    v = v < 0 ? 0 : (v > TERRAIN_CHUNK_DIST ? TERRAIN_CHUNK_DIST : v);
    return {u, v};
}

bool LineBoxContains(u32 box, const MathVec2 &local) {
    const TerrainBoxInfo &info = TerrainBoxGet(box);
    // Edges are included on both sides, so a point on a shared edge is in both boxes and the one
    // taken off the stack first wins.
    return TERRAIN_XY_DIST * (float)info.x <= local.x && local.x <= TERRAIN_XY_DIST * (float)(info.x + info.size) &&
           TERRAIN_XY_DIST * (float)info.y <= local.y && local.y <= TERRAIN_XY_DIST * (float)(info.y + info.size);
}

// The leaf box of the box map under a local point (x right, y down from the
// chunk's top-left corner).
u32 TerrainLineFindBox(const BoxMap *map, const MathVec2 &local) {
    // An unsplit root is itself the leaf and covers the whole chunk.
    if (!TerrainBoxIsSplit(map, 0))
        return 0;
    u32 stack[LINE_BOX_STACK];
    u32 depth = 0;
    for (u32 box = 1; box <= 4; ++box)
        stack[depth++] = box;
    while (depth) {
        const u32 box = stack[--depth];
        if (!LineBoxContains(box, local))
            continue;
        if (!TerrainBoxIsSplit(map, box))
            return box;
        ASSERT(depth + 4 <= LINE_BOX_STACK);
        // Children of box b are numbered 4b + 1 to 4b + 4, so box 2 has 9 to 12.
        for (u32 child = 4 * box + 1; child <= 4 * box + 4; ++child)
            stack[depth++] = child;
    }
    AssertFail("found", __FILE__, __LINE__);
}

// Whether the 2-D point lies in the triangle, edges included.
bool TerrainTriangleContains(const MathVec3 p[3], float x, float y) {
    float sign[3];
    for (u32 k = 0; k < 3; ++k) {
        const MathVec3 &a = p[k], &b = p[(k + 1) % 3];
        // Tells by its sign on which side of the edge the point lies. The value is twice the area
        // of the triangle that edge and point form, so the tolerance below is an area and not a
        // distance.
        sign[k] = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    }
    const float eps = 1e-3f;
    // All signs alike means inside; both signs are accepted because the corners may run either way
    // round.
    return (sign[0] >= -eps && sign[1] >= -eps && sign[2] >= -eps) ||
           (sign[0] <= eps && sign[1] <= eps && sign[2] <= eps);
}

// The drawn leaf triangle of a leaf box under a world point; 0 when none
// holds it.
u32 TerrainLineFindTriangle(const TerrainData *terrain, const TerrainCoord &chunk, const BoxMap *map, u32 box,
                            const MathVec2 &point) {
    u32 stack[LINE_TRIANGLE_STACK];
    u32 depth = 0;
    // A box starts as triangles 0 and 1, and triangle t splits into 2t + 2 and 2t + 3: 0 into 2
    // and 3, 1 into 4 and 5.
    stack[depth++] = 0;
    stack[depth++] = 1;
    while (depth) {
        const u32 t = stack[--depth];
        MathVec3 p[3];
        TerrainBoxTrianglePoints(terrain, chunk, box, t, p);
        if (!TerrainTriangleContains(p, point.x, point.y))
            continue;
        if (!TerrainTriangleIsSplit(map, box, t))
            return t;
        stack[depth++] = 2 * t + 3;
        stack[depth++] = 2 * t + 2;
    }
    return 0;
}

// Where the 2-D edge a + s e (s in 0..1) meets the ray p + t r (t in
// 0..1): the crossing, or the overlap's ends of parallel lines that lie on
// each other. False when they do not meet.
bool TerrainSegments2d(const MathVec2 &a, const MathVec2 &e, const MathVec2 &p, const MathVec2 &r, float s[2],
                       float t[2]) {
    const MathVec2 w = {p.x - a.x, p.y - a.y};
    const float denom = LineCross(e, r);
    const float rr = r.x * r.x + r.y * r.y;
    // The ray must have length, since the divisions below rely on it. The trace loop stops before
    // its remainder gets that short.
    if (!(rr > 0))
        AssertFail("seg1Ray.y", __FILE__, __LINE__);
    // Relative to both lengths, so the test depends on the angle alone and not on the size of the
    // edge or ray.
    if (std::fabs(denom) > 1e-6f * std::sqrt(rr * (e.x * e.x + e.y * e.y))) {
        // Crossing both sides of a + s e = p + t r with r, then with e, leaves one unknown each.
        // For a = (0, 0), e = (10, 0), p = (4, -2) and r = (0, 4), denom is 40, s is 16 / 40 = 0.4
        // and t is 20 / 40 = 0.5.
        const float si = LineCross(w, r) / denom, ti = LineCross(w, e) / denom;
        if (si < 0 || si > 1 || ti < 0 || ti > 1)
            return false;
        s[0] = s[1] = si;
        t[0] = t[1] = ti;
        return true;
    }
    // Parallel: on the same line only within the tolerance.
    if (std::fabs(LineCross(w, r)) / std::sqrt(rr) > LINE_PARALLEL_TOLERANCE)
        return false;
    // The edge's two ends projected onto the ray, as fractions of it; the overlap is that range
    // cut to 0..1.
    const float ta = -(w.x * r.x + w.y * r.y) / rr;
    const float tb = ((a.x + e.x - p.x) * r.x + (a.y + e.y - p.y) * r.y) / rr;
    float lo = ta < tb ? ta : tb, hi = ta < tb ? tb : ta;
    lo = lo > 0 ? lo : 0;
    hi = hi < 1 ? hi : 1;
    if (lo > hi)
        return false;
    const float span = tb - ta;
    // Turns a fraction of the ray back into one of the edge. An edge without length has a span of
    // 0 and yields 0.
    auto sOf = [&](float tv) {
        const float v = span != 0 ? (tv - ta) / span : 0.0f;
        return v < 0 ? 0.0f : (v > 1 ? 1.0f : v);
    };
    t[0] = lo;
    t[1] = hi;
    const float s0 = sOf(lo), s1 = sOf(hi);
    s[0] = s0 < s1 ? s0 : s1;
    s[1] = s0 < s1 ? s1 : s0;
    return true;
}

// One step of a chunk's trace: 0 when the line leaves the chunk or ends.
u32 TerrainLineStep(const TerrainData *terrain, LineTrace *trace) {
    MathVec3 p[3];
    TerrainBoxTrianglePoints(terrain, trace->coord, trace->box, trace->triangle, p);
    MathVec3 edge[3];
    for (u32 k = 0; k < 3; ++k) {
        const MathVec3 &a = p[k], &b = p[(k + 1) % 3];
        edge[k] = {b.x - a.x, b.y - a.y, b.z - a.z};
    }
    i32 entry = -1, exit = -1;
    float entryS = 0, entryT = 0, exitS = 0, exitT = 0;
    // Finds the crossings with the smallest and the largest t. A step normally starts inside its
    // triangle, so one edge is crossed and serves as both entry and exit. The strict comparisons
    // keep the edge seen first on a tie, which happens when the line passes through a corner.
    for (i32 k = 2; k >= 0; --k) {
        float s[2], t[2];
        if (!TerrainSegments2d({p[k].x, p[k].y}, {edge[k].x, edge[k].y}, trace->position, trace->remaining, s, t))
            continue;
        if (entry < 0 || t[0] < entryT) {
            entry = k;
            entryT = t[0];
            entryS = s[0];
        }
        if (exit < 0 || t[1] > exitT) {
            exit = k;
            exitT = t[1];
            exitS = s[1];
        }
    }
    if (entry >= 0 && exit >= 0) {
        const MathVec3 &pe = p[entry], &ee = edge[entry];
        // The height comes from the drawn edge itself, so the profile follows the mesh at its
        // current detail.
        ArrayAdd(s_linePoints, MathVec3{pe.x + entryS * ee.x, pe.y + entryS * ee.y, pe.z + entryS * ee.z});
        trace->position = {p[exit].x + exitS * edge[exit].x, p[exit].y + exitS * edge[exit].y};
        // With 100 units left and an exit at t = 0.25, 75 remain.
        trace->remaining = {trace->remaining.x * (1 - exitT), trace->remaining.y * (1 - exitT)};
        // One unit on, into the next triangle.
        float scale = trace->remaining.x * trace->remaining.x + trace->remaining.y * trace->remaining.y;
        // The reciprocal square root needs a length above zero; a line that ends on the edge has
        // nothing left to step.
        if (scale > 0) {
            MathFastRecipSqrt(&scale);
            const MathVec2 u = {trace->remaining.x * scale, trace->remaining.y * scale};
            trace->position = {trace->position.x + u.x, trace->position.y + u.y};
            trace->remaining = {trace->remaining.x - u.x, trace->remaining.y - u.y};
        }
        const MathRect &r = trace->rect;
        // Outside this chunk the trace is over; the walker carries on with the next one.
        if (trace->position.x < r.x0 || trace->position.x > r.x1 || trace->position.y < r.y0 ||
            trace->position.y > r.y1)
            return 0;
        // The neighbour is looked up by position, so no links between triangles or boxes of
        // different sizes are needed.
        const u32 box = TerrainLineFindBox(trace->map, LineLocal(*trace));
        const u32 triangle = TerrainLineFindTriangle(terrain, trace->coord, trace->map, box, trace->position);
        if (exitT >= 0 && (box != trace->box || triangle != trace->triangle)) {
            trace->box = box;
            trace->triangle = triangle;
            return 1;
        }
        // The step came back to the same triangle, so another round would make no progress.
        // Jumping to the end with nothing remaining makes the caller's length test stop the trace.
        trace->position = {trace->position.x + trace->remaining.x, trace->position.y + trace->remaining.y};
        trace->remaining = {0, 0};
        return 1;
    }
    // The rest of the line ends in this triangle: its end on the triangle's
    // plane.
    const MathVec2 end = {trace->position.x + trace->remaining.x, trace->position.y + trace->remaining.y};
    // The cross product of two edges gives the triangle's normal, from which the height at the end
    // point is solved. A triangle that is vertical or has no area cannot give one, and its first
    // corner's height is used.
    MathVec3 n = {edge[0].y * edge[1].z - edge[0].z * edge[1].y, edge[0].z * edge[1].x - edge[0].x * edge[1].z,
                  edge[0].x * edge[1].y - edge[0].y * edge[1].x};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    float z = p[0].z;
    if (length > 0 && n.z != 0) {
        n = {n.x / length, n.y / length, n.z / length};
        z = p[0].z - (n.x * (end.x - p[0].x) + n.y * (end.y - p[0].y)) / n.z;
    }
    ArrayAdd(s_linePoints, MathVec3{end.x, end.y, z});
    trace->remaining = {0, 0};
    return 0;
}

u32 TerrainLineTrace(TerrainData *terrain, const MathVec3 &from, const MathVec3 &to) {
    GridLineWalker walker;
    walker.Init(terrain->worldRect, {terrain->gridSize.x, terrain->gridSize.y});
    // On failure the point array still holds the previous query's points, so the caller must not
    // read it.
    if (!walker.SetDirection({from.x, from.y}, {to.x, to.y}))
        return 0;
    ArraySetCount(s_linePoints, 0);
    float altitude = 0;
    // The profile starts at the walker's first point, with the mesh altitude there, or 0 if the
    // query sets none.
    TerrainQueryMeshAltitude(terrain, {walker.m_point.x, walker.m_point.y, 0}, &altitude);
    ArrayAdd(s_linePoints, MathVec3{walker.m_point.x, walker.m_point.y, altitude});
    do {
        const TerrainCoord coord = {walker.m_col, walker.m_row};
        if (!(coord.x < terrain->chunkMgr.m_gridDims.x))
            AssertFail("coord.x < m_gridDims.x", __FILE__, __LINE__);
        if (!(coord.y < terrain->chunkMgr.m_gridDims.y))
            AssertFail("coord.y < m_gridDims.y", __FILE__, __LINE__);
        Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, coord);
        // In this do-while loop, continue goes to the walker's advance, so a skipped chunk does
        // not stop the walk.
        if (!chunk)
            continue;
        // Tasks run before the flag and the box map are read, because they may change both.
        TerrainTasksRunUntil(terrain, chunk, LINE_RUN_OVERRIDE);
        if (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED) || !chunk->currentBoxMap)
            continue;
        // A line that ends exactly on the chunk's edge leaves nothing to
        // trace in it.
        if (!(walker.m_remaining > 0))
            continue;
        LineTrace trace;
        trace.coord = coord;
        trace.rect = walker.GetCell();
        trace.position = walker.m_point;
        trace.remaining = {walker.m_dir.x * walker.m_remaining, walker.m_dir.y * walker.m_remaining};
        trace.map = chunk->currentBoxMap;
        // The box has to be found first, as the triangle search works inside one box.
        trace.box = TerrainLineFindBox(trace.map, LineLocal(trace));
        trace.triangle = TerrainLineFindTriangle(terrain, coord, trace.map, trace.box, trace.position);
        for (u32 loop = 0;; ++loop) {
            // Bounds the work within one chunk; reaching it means the trace is not advancing.
            if (!(loop < LINE_MAX_STEPS))
                AssertFail("loop < 1000", __FILE__, __LINE__);
            if (!TerrainLineStep(terrain, &trace))
                break;
            // Also keeps a remainder of zero away from the next step, where a ray without length
            // would assert.
            if (trace.remaining.x * trace.remaining.x + trace.remaining.y * trace.remaining.y < LINE_END_SQUARED)
                break;
        }
    } while (walker.Next());
    return 1;
}

} // namespace

u32 TerrainQueryLine(TerrainData *terrain, const MathVec3 &from, const MathVec3 &to,
                     CArray<MathVec3> *lineVertices) {
    CallTraceNote("TerrainQueryLine");
    if (!terrain)
        AssertFail("terrainPtr", __FILE__, __LINE__);
    if (!(terrain->type == TERRAIN_TYPE_CLIENT))
        AssertFail("terrainPtr->type == TERRAIN_TYPE_CLIENT", __FILE__, __LINE__);
    if (!lineVertices)
        AssertFail("lineVertices", __FILE__, __LINE__);
    const u32 traced = TerrainLineTrace(terrain, from, to);
    if (traced) {
        const u32 count = s_linePoints.Count();
        for (u32 i = 0; i < count; ++i) {
            const MathVec3 &point = s_linePoints[i];
            // A point is dropped when the next one is within 0.1 on all three axes, so the last of
            // a cluster survives. The final point is kept, and a profile of two points is left
            // alone so that it remains a line.
            if (count > 2 && i + 1 < count) {
                const MathVec3 &next = s_linePoints[i + 1];
                if (std::fabs(point.x - next.x) <= LINE_MERGE_DISTANCE && std::fabs(point.y - next.y) <= LINE_MERGE_DISTANCE &&
                    std::fabs(point.z - next.z) <= LINE_MERGE_DISTANCE)
                    continue;
            }
            ArrayAdd(*lineVertices, point);
        }
    }
    // The caller gets at least two points even when nothing was traced: the raw ends at height 0.
    // Points are appended, so entries already in the array count here as well.
    if (lineVertices->Count() < 2) {
        ArraySetCount(*lineVertices, 0);
        ArrayAdd(*lineVertices, MathVec3{from.x, from.y, 0});
        ArrayAdd(*lineVertices, MathVec3{to.x, to.y, 0});
    }
    // 0 means the line could not be traced, although the array then still holds a usable line.
    return traced;
}

void TerrainLineShutdown() {
    // The array is per thread, so this frees the calling thread's copy.
    ArrayClear(s_linePoints);
}

u32 TerrainPlaneSegment(const MathPlane &plane, const MathVec3 &start, const MathVec3 &end,
                        const MathVec3 &unitDirection, float minFraction, float *fraction) {
    // The plane is one-sided: a segment that runs along its normal passes through without a hit.
    if (plane.a * unitDirection.x + plane.b * unitDirection.y + plane.c * unitDirection.z > 0)
        return 0;
    const float e = plane.d + plane.a * start.x + plane.b * start.y + plane.c * start.z;
    const float a = plane.d + plane.a * end.x + plane.b * end.y + plane.c * end.z;
    // Ends strictly on the same side cannot cross; an end exactly on the plane gets through.
    if ((e > 0 && a > 0) || (e < 0 && a < 0))
        return 0;
    // Start and end values of 6 and -2 cross at 6 / 8 = 0.75. Equal values are both 0 at this
    // point, so the segment lies in the plane and hits at its start.
    const float t = e != a ? e / (e - a) : 0.0f;
    // Lets a caller pass over hits too near the start. The output is written on success alone.
    if (t < minFraction)
        return 0;
    *fraction = t;
    return 1;
}

u32 TerrainChunkSegmentIntersect(const TerrainData *terrain, const TerrainCoord &chunk, const MathVec3 &start,
                                 const MathVec3 &end, float minFraction, float *fraction) {
    MathRect rect;
    float zMin, zMax;
    TerrainMapGetChunkBox(terrain, chunk, &rect, &zMin, &zMax);
    // A cheap test of the segment's bounds against the chunk's box spares the cell walk in most
    // misses.
    if (!LineOverlaps(start.x, end.x, rect.x0, rect.x1) || !LineOverlaps(start.y, end.y, rect.y0, rect.y1) ||
        !LineOverlaps(start.z, end.z, zMin, zMax))
        return 0;
    GridLineWalker walker;
    walker.Init(rect, {TERRAIN_CHUNK_SIZE, TERRAIN_CHUNK_SIZE});
    MathVec2 from = {start.x, start.y}, to = {end.x, end.y};
    // A segment starting on the chunk's top or right edge, which the terrain's
    // walk placed it beside, starts in the cells along that edge: the walker
    // counts those edges outside its rect and would begin at the far corner,
    // or not at all for a vertical segment.
    if (from.x >= rect.x0 && from.x <= rect.x1 && from.y >= rect.y0 && from.y <= rect.y1) {
        // One float step inside the edge is enough for the walker to accept the point. The end is
        // shifted by the same amount to keep the direction, and the hit tests below still use the
        // unshifted segment.
        const MathVec2 inside = {std::fmin(from.x, std::nextafter(rect.x1, rect.x0)),
                                 std::fmin(from.y, std::nextafter(rect.y1, rect.y0))};
        to = {to.x + (inside.x - from.x), to.y + (inside.y - from.y)};
        from = inside;
    }
    if (!walker.SetDirection(from, to))
        return 0;
    const MathVec3 d = {end.x - start.x, end.y - start.y, end.z - start.z};
    MathVec3 u;
    MathVec3Normalize(&u, d);
    const MapMgr &map = terrain->mapMgr;
    do {
        const MathRect cell = walker.GetCell();
        // Vertex rows count downwards from the chunk's top edge, so vy belongs to the cell's top
        // and vy + 1 to its bottom.
        const u32 vx = TERRAIN_CHUNK_SIZE * chunk.x + walker.m_col, vy = TERRAIN_CHUNK_SIZE * chunk.y + walker.m_row;
        const float left = cell.x0, right = cell.x1, bottom = cell.y0, top = cell.y1;
        const MathVec3 a = {left, top, TerrainMapGetHeight(&map, vx, vy)};
        const MathVec3 b = {right, top, TerrainMapGetHeight(&map, vx + 1, vy)};
        const MathVec3 c = {left, bottom, TerrainMapGetHeight(&map, vx, vy + 1)};
        const MathVec3 e = {right, bottom, TerrainMapGetHeight(&map, vx + 1, vy + 1)};
        MathPlane plane;
        float t;
        // The cell is cut from top right to bottom left. This is the upper left half; the lower
        // right half follows.
        GrPlaneFromPoints(&plane, a, b, c);
        if (TerrainPlaneSegment(plane, start, end, u, minFraction, &t)) {
            const float x = start.x + t * d.x, y = start.y + t * d.y;
            // The plane hit has to lie in this half too: right of the left edge, below the top
            // edge and above the diagonal. In a cell from 0 to 10, (3, 8) passes since -2 >= -7.
            // Both halves include the diagonal, so a hit exactly on it is not lost.
            if (x >= left && y <= top && (y - top) >= (x - right)) {
                *fraction = t;
                return 1;
            }
        }
        GrPlaneFromPoints(&plane, b, e, c);
        if (TerrainPlaneSegment(plane, start, end, u, minFraction, &t)) {
            const float x = start.x + t * d.x, y = start.y + t * d.y;
            if (x <= right && y >= bottom && (y - bottom) <= (x - left)) {
                *fraction = t;
                return 1;
            }
        }
    } while (walker.Next());
    return 0;
}

u32 TerrainSegmentIntersect(const TerrainData *terrain, const MathVec3 &start, const MathVec3 &end,
                            float minFraction, float *fraction) {
    *fraction = 0;
    GridLineWalker walker;
    walker.Init(terrain->worldRect, {terrain->gridSize.x, terrain->gridSize.y});
    if (!walker.SetDirection({start.x, start.y}, {end.x, end.y}))
        return 0;
    const MathVec3 d = {end.x - start.x, end.y - start.y, end.z - start.z};
    MathVec3 u;
    MathVec3Normalize(&u, d);
    float t0 = 0;
    bool plane = false;
    // Maps with this flag also treat height 0 as ground. The plane has no end, so its hit counts
    // within the world rectangle alone.
    if (terrain->mapFlags & TERRAIN_MAP_CLAMP_GROUND) {
        if (TerrainPlaneSegment(s_zeroPlane, start, end, u, minFraction, &t0)) {
            const float x = start.x + t0 * d.x, y = start.y + t0 * d.y;
            const MathRect &w = terrain->worldRect;
            plane = x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1;
        }
    }
    do {
        float t;
        // Chunks are visited from the start of the segment onwards, so the first one with a hit
        // ends the search. The ground plane may still be nearer, and the smaller fraction is
        // returned.
        if (TerrainChunkSegmentIntersect(terrain, {walker.m_col, walker.m_row}, start, end, minFraction, &t)) {
            *fraction = plane && t0 < t ? t0 : t;
            return 1;
        }
    } while (walker.Next());
    // No chunk was hit, but the ground plane was.
    if (plane) {
        *fraction = t0;
        return 1;
    }
    return 0;
}

u32 TerrainIntersectSegment(const TerrainData *terrain, const MathVec3 &start, const MathVec3 &direction,
                            float *range) {
    if (!terrain)
        AssertFail("terrain", __FILE__, __LINE__);
    ASSERT(range);
    // The range is capped before the end point is built, and the fraction is later scaled by the
    // capped length. A range of 100000 with a hit at t = 0.25 gives 10000. The direction should
    // have length 1 for this to be a distance.
    const float length = *range < LINE_MAX_RANGE ? *range : LINE_MAX_RANGE;
    const MathVec3 end = {start.x + length * direction.x, start.y + length * direction.y,
                          start.z + length * direction.z};
    float t;
    // On a miss the caller's range keeps its value.
    if (!TerrainSegmentIntersect(terrain, start, end, 0, &t))
        return 0;
    *range = t * length;
    return 1;
}

u32 TerrainIntersectSegmentSimple(const TerrainData *terrain, const MathVec3 &start, const MathVec3 &end,
                                  float *fraction) {
    ASSERT(terrain && fraction);
    // Reports the fraction between the given ends instead of a distance, and does not cap the
    // segment's length. A minimum of 0 accepts a hit right at the start.
    return TerrainSegmentIntersect(terrain, start, end, 0, fraction);
}
