// The terrain's altitude, normal and geometry queries (see trnquery.h).
#include "engine/map/terrain/trnquery.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/handle.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "engine/gr/grfvf.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trngeom.h"

using namespace ITerrain;

namespace {

// These bits say which outputs TerrainTriangleCircle adds to. With neither set it only reports
// whether the circle touches the triangle, which the mesh walk uses on split triangles.
constexpr u32 QUERY_ALTITUDE = 1;
constexpr u32 QUERY_NORMAL = 2;
// Smaller radii are raised to this, so a query at a point still has a circle of some size, as
// QueryCircleRects demands.
constexpr float QUERY_MIN_RADIUS = 1.0f;
// The box walks pop a box before pushing its four children, so each level adds at most three
// entries to the four starting boxes.
constexpr u32 QUERY_BOX_STACK = 64;
// Starts with the two root triangles; each split pops one and pushes two, so a level adds at most
// one entry.
constexpr u32 QUERY_TRIANGLE_STACK = 2 * TERRAIN_TRIANGLE_LEVELS + 2;
// An exclusive limit: 16384 points are already too many. Below it every index fits a u16.
constexpr u32 QUERY_MAX_POINTS = 16 * 1024;
constexpr u32 QUERY_RUN_OVERRIDE = 3;
constexpr float QUERY_POINT_NORMAL_RADIUS = 96.0f;
// A cell with sides of 96 has edge vectors whose cross product has this z. It is negative because
// smaller z is higher, so upward normals have negative z.
constexpr float QUERY_FACE_Z = -9216.0f;     // 96 x 96
// Differences between the two neighbours of a vertex span 192, and 192 x 192 = 36864. Scaling the
// height difference by 192 then gives the slope in the same measure.
constexpr float QUERY_VERTEX_Z = -36864.0f;  // four faces
constexpr float QUERY_VERTEX_SCALE = 192.0f; // 2 x 96

// The points a geometry query collects; per thread, freed with a terrain.
thread_local CArray<MathVec3> s_collected{256};

void QueryCheckClient(const TerrainData *terrain) {
    if (!terrain)
        AssertFail("terrainPtr", __FILE__, __LINE__);
    if (!(terrain->type == TERRAIN_TYPE_CLIENT))
        AssertFail("terrainPtr->type == TERRAIN_TYPE_CLIENT", __FILE__, __LINE__);
}

float QueryHeight(const TerrainData *terrain, u32 x, u32 y) {
    return TerrainMapGetHeight(&terrain->mapMgr, x, y);
}

// z of (P1 - P0) x (Q - P0), in x and y.
float QueryCrossZ(const MathVec3 &p0, const MathVec3 &p1, float qx, float qy) {
    // With y pointing up, this is negative when Q lies to the right of the line from P0 to P1: for
    // (0, 0) to (1, 0) and Q = (0, -1) it gives -1.
    return (p1.x - p0.x) * (qy - p0.y) - (p1.y - p0.y) * (qx - p0.x);
}

// Whether (qx, qy) lies inside the triangle, in its vertex order.
bool QueryInside(const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2, float qx, float qy) {
    // Holds only for triangles listed clockwise with y up; points on an edge count as inside. For
    // (0, 0), (96, 0), (0, -96) and the point (10, -10) the terms are -960, -7296 and -960.
    return QueryCrossZ(p0, p1, qx, qy) <= 0 && QueryCrossZ(p1, p2, qx, qy) <= 0 && QueryCrossZ(p2, p0, qx, qy) <= 0;
}

// `p` is relative to the circle's centre. The comparison is strict, so a point on the rim is
// outside.
bool QueryInsideCircle(const MathVec3 &p, float r) {
    return p.x * p.x + p.y * p.y < r * r;
}

// Unit normal of (P2 - P1) x (P0 - P1).
MathVec3 QueryTriangleNormal(const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2) {
    // For the clockwise grid triangles this order gives a normal with negative z: the flat
    // triangle (0, 0), (96, 0), (0, -96) has n.z = -9216 before normalising, so it ends as (0, 0,
    // -1).
    const MathVec3 u = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, v = {p0.x - p1.x, p0.y - p1.y, p0.z - p1.z};
    MathVec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    MathVec3Normalize(&n, n);
    return n;
}

// Vertex rect and chunk rect of a circle, both end-exclusive; false when the
// circle misses the terrain.
bool QueryCircleRects(const TerrainData *terrain, float x, float y, float r, TerrainRect *vertexRect,
                      TerrainRect *chunkRect) {
    if (!(r != 0))
        AssertFail("circle.radius", __FILE__, __LINE__);
    // Infinite and NaN values are turned away before the conversions to unsigned below.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(r))
        return false;
    const MathRect &w = terrain->worldRect;
    const float xmin = std::fmax(x - r, w.x0), xmax = std::fmin(x + r, w.x1);
    const float ymin = std::fmax(y - r, w.y0), ymax = std::fmin(y + r, w.y1);
    // An overlap without area counts as a miss, so the rects made below are never empty.
    if (!(xmin < xmax && ymin < ymax))
        return false;
    // Rows count down from the world's upper y, so the rect's y0 comes from ymax. Starts round
    // down and ends round up: with a step of 96, x from 100 to 200 past the left edge gives 1 to
    // 3, the cells spanning 96 to 288. The chunk end rounds up likewise, so a vertex end of 33
    // gives chunk end 2.
    vertexRect->x0 = MathFloorToUnsigned((xmin - w.x0) / TERRAIN_XY_DIST);
    vertexRect->y0 = MathFloorToUnsigned((w.y1 - ymax) / TERRAIN_XY_DIST);
    vertexRect->x1 = MathCeilToUnsigned((xmax - w.x0) / TERRAIN_XY_DIST);
    vertexRect->y1 = MathCeilToUnsigned((w.y1 - ymin) / TERRAIN_XY_DIST);
    *chunkRect = {vertexRect->x0 >> 5, vertexRect->y0 >> 5, (vertexRect->x1 + 31) >> 5, (vertexRect->y1 + 31) >> 5};
    return true;
}

// The world point of chunk vertex (i, j), relative to (cx, cy).
MathVec3 QueryChunkPoint(const TerrainData *terrain, const TerrainCoord &chunk, u32 i, u32 j, float cx = 0,
                         float cy = 0) {
    // i and j may be 32, which reads the neighbouring chunk's first column or row, or the grid's
    // edge strip. World y falls as j grows.
    const float left = terrain->worldRect.x0 + TERRAIN_CHUNK_DIST * (float)chunk.x;
    const float top = terrain->worldRect.y1 - TERRAIN_CHUNK_DIST * (float)chunk.y;
    return {left + TERRAIN_XY_DIST * (float)i - cx, top - TERRAIN_XY_DIST * (float)j - cy,
            QueryHeight(terrain, TERRAIN_CHUNK_SIZE * chunk.x + i, TERRAIN_CHUNK_SIZE * chunk.y + j)};
}

// The three points of triangle t of a leaf box, relative to (cx, cy).
void QueryBoxTriangle(const TerrainData *terrain, const TerrainCoord &chunk, const TerrainBoxInfo &box, u32 t,
                      MathVec3 points[3], float cx = 0, float cy = 0) {
    // Triangle corners come in the coordinates of a whole-chunk box and are shifted down to this
    // one. For size 8, k = 5 - 3 = 2, so a corner at 32 moves to 8.
    const u32 k = TERRAIN_CHUNK_SIZE_LOG2 - MathHighBitPos(box.size);
    const TerrainTriangleInfo &triangle = TerrainTriangleGet(t);
    for (u32 corner = 0; corner < 3; ++corner) {
        const TerrainCoord v = TerrainVertexGet(triangle.vertex[corner]);
        points[corner] = QueryChunkPoint(terrain, chunk, box.x + (v.x >> k), box.y + (v.y >> k), cx, cy);
    }
}

bool QueryTriangleExists(const BoxMap *map, const TerrainBoxInfo &box, u32 t) {
    // Each box owns a run of bits in one shared map. With a triangleOffset of 10, triangle 3 is
    // bit 13: byte 1, bit 5.
    const u32 bit = box.triangleOffset + t;
    return (map->triMap[bit >> 3] >> (bit & 7)) & 1;
}

bool QueryTriangleSplit(const BoxMap *map, const TerrainBoxInfo &box, u32 t) {
    // Triangles 0 and 1 are the roots and t's halves are 2t + 2 and 2t + 3. The finest level
    // starts at 2 * size * size - 2, so the bound keeps the child lookup inside the box's own
    // bits: in a box of size 1 nothing splits, in one of size 2 only triangles 0 to 5 can.
    return t < 2 * box.size * box.size - 2 && QueryTriangleExists(map, box, 2 * t + 2) &&
           QueryTriangleExists(map, box, 2 * t + 3);
}

bool QueryBoxSplit(const BoxMap *map, u32 box) {
    // The children of a box are 4 * box + 1 to 4 * box + 4. The first one's bit stands for all
    // four, and the bound keeps the smallest boxes from looking for children.
    return box < TERRAIN_SPLIT_BOXES && BoxMapExists(map, 4 * box + 1);
}

// Runs the tasks until the chunk is triangulated; false when the queues
// ran dry first, and the caller answers from the full-resolution cells.
bool QueryTriangulated(TerrainData *terrain, Chunk *chunk) {
    // Runs terrain tasks, so the queries that come here change the terrain's state and take it
    // non-const. Callers read currentBoxMap only after this has returned true.
    TerrainTasksRunUntil(terrain, chunk, QUERY_RUN_OVERRIDE);
    return !chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED);
}

} // namespace

void TerrainBoxTrianglePoints(const TerrainData *terrain, const TerrainCoord &chunk, u32 box, u32 triangle,
                              MathVec3 points[3]) {
    QueryBoxTriangle(terrain, chunk, TerrainBoxGet(box), triangle, points);
}

bool TerrainBoxIsSplit(const BoxMap *map, u32 box) {
    return QueryBoxSplit(map, box);
}

bool TerrainTriangleIsSplit(const BoxMap *map, u32 box, u32 triangle) {
    return QueryTriangleSplit(map, TerrainBoxGet(box), triangle);
}

// Rects that do not meet give an inverted result, so callers must test it for emptiness before
// use.
void RectIntersect(MathRect *out, const MathRect &a, const MathRect &b) {
    *out = {std::fmax(a.x0, b.x0), std::fmax(a.y0, b.y0), std::fmin(a.x1, b.x1), std::fmin(a.y1, b.y1)};
}

// Works in coordinates relative to the circle's centre and lowers *best to the smallest z it
// finds. An edge with both ends inside offers the lower end value; otherwise the rim crossings are
// the roots of |start + t * direction| = r. With r = 5, start (-10, 0, 0) and direction (20, 0,
// -4), t is 0.25 and 0.75, and *best becomes at most -3.
u32 TerrainEdgeCircle(const MathVec3 &start, const MathVec3 &direction, float r, float *best) {
    const MathVec3 end = {start.x + direction.x, start.y + direction.y, start.z + direction.z};
    if (QueryInsideCircle(start, r) && QueryInsideCircle(end, r)) {
        *best = std::fmin(*best, std::fmin(start.z, end.z));
        return 1;
    }
    const float a = direction.x * direction.x + direction.y * direction.y;
    const float b = 2.0f * (start.x * direction.x + start.y * direction.y);
    const float c = start.x * start.x + start.y * start.y - r * r;
    const float discriminant = b * b - 4.0f * a * c;
    // a is 0 for an edge with no horizontal length, which would divide by zero below. Such an edge
    // counts only through the test above, when it lies inside the circle.
    if (discriminant < 0 || a == 0)
        return 0;
    const float root = std::sqrt(discriminant);
    u32 touched = 0;
    for (const float t : {(-b - root) / (2.0f * a), (-b + root) / (2.0f * a)}) {
        if (t >= 0 && t <= 1) {
            *best = std::fmin(*best, start.z + t * direction.z);
            touched = 1;
        }
    }
    return touched;
}

// Points are relative to the circle's centre. The outputs accumulate: altitude is only ever
// lowered and unit normals are summed, so a caller starts from INFINITY and zero and normalises at
// the end. An output whose flag is clear is not touched and may be null.
u32 TerrainTriangleCircle(const MathVec3 &p0, const MathVec3 &p1, const MathVec3 &p2, float r, u32 flags,
                          float *altitude, MathVec3 *normal) {
    float best = INFINITY;
    const u32 touched = TerrainEdgeCircle(p0, {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, r, &best) |
                        TerrainEdgeCircle(p1, {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z}, r, &best) |
                        TerrainEdgeCircle(p2, {p0.x - p2.x, p0.y - p2.y, p0.z - p2.z}, r, &best);
    bool whole = false;
    // No edge meets the rim here, so unless a corner is inside, the circle lies wholly within the
    // triangle or wholly outside it. Whether the centre is inside tells which.
    if (!touched) {
        if (QueryInsideCircle(p0, r) || QueryInsideCircle(p1, r) || QueryInsideCircle(p2, r)) {
            whole = true;
            if (flags & QUERY_ALTITUDE)
                *altitude = std::fmin(*altitude, std::fmin(p0.z, std::fmin(p1.z, p2.z)));
        } else if (!QueryInside(p0, p1, p2, 0, 0)) {
            return 0;
        }
    }
    if (!whole && (flags & QUERY_ALTITUDE)) {
        *altitude = std::fmin(*altitude, best);
        const MathVec3 n = QueryTriangleNormal(p0, p1, p2);
        // A level triangle has no slope direction, and the reciprocal root below would be taken of
        // 0. Any corner gives its height.
        if (n.x == 0 && n.y == 0) {
            *altitude = std::fmin(*altitude, p0.z);
        } else {
            // The rim point where the plane is highest: along the plane's
            // horizontal slope, the end with the smaller z.
            float slope = n.x * n.x + n.y * n.y;
            // Turns the squared length into its reciprocal root in place, so that (n.x, n.y) *
            // slope * r reaches the rim.
            MathFastRecipSqrt(&slope);
            const float dx = n.x * slope * r, dy = n.y * slope * r;
            // Solves n . (p - p0) = 0 for z, so n.z must not be 0. Triangles made of grid vertices
            // always cover some horizontal area.
            auto planeZ = [&](float x, float y) { return p0.z - (n.x * (x - p0.x) + n.y * (y - p0.y)) / n.z; };
            const float za = planeZ(dx, dy), zb = planeZ(-dx, -dy);
            const float tx = za < zb ? dx : -dx, ty = za < zb ? dy : -dy, tz = za < zb ? za : zb;
            // The rim point counts only where the triangle covers it. When no edge was touched the
            // whole circle is inside, so the test is not needed.
            if (!touched || QueryInside(p0, p1, p2, tx, ty))
                *altitude = std::fmin(*altitude, tz);
        }
    }
    // Every touched triangle adds a unit normal, whatever its size or the share of it under the
    // circle.
    if (flags & QUERY_NORMAL) {
        const MathVec3 n = QueryTriangleNormal(p0, p1, p2);
        *normal = {normal->x + n.x, normal->y + n.y, normal->z + n.z};
    }
    return 1;
}

// Works on the full-resolution cells and needs no loaded chunk. The vertex rect is cut to this
// chunk's cells: columns 30 to 35 give cells 30 and 31 to chunk 0, and 32 to 34 to chunk 1.
u32 TerrainChunkGridAltitude(const TerrainData *terrain, const TerrainCoord &chunk, const MathVec3 &circle, float r,
                             const TerrainRect &vertexRect, u32 flags, float *altitude, MathVec3 *normal) {
    const u32 cx0 = TERRAIN_CHUNK_SIZE * chunk.x, cy0 = TERRAIN_CHUNK_SIZE * chunk.y;
    const u32 i0 = vertexRect.x0 > cx0 ? vertexRect.x0 : cx0;
    const u32 j0 = vertexRect.y0 > cy0 ? vertexRect.y0 : cy0;
    const u32 i1 = vertexRect.x1 < cx0 + TERRAIN_CHUNK_SIZE ? vertexRect.x1 : cx0 + TERRAIN_CHUNK_SIZE;
    const u32 j1 = vertexRect.y1 < cy0 + TERRAIN_CHUNK_SIZE ? vertexRect.y1 : cy0 + TERRAIN_CHUNK_SIZE;
    u32 result = 0;
    for (u32 j = j0; j < j1; ++j) {
        for (u32 i = i0; i < i1; ++i) {
            const TerrainCoord at = {i - cx0, j - cy0};
            const MathVec3 a = QueryChunkPoint(terrain, chunk, at.x, at.y, circle.x, circle.y);
            const MathVec3 b = QueryChunkPoint(terrain, chunk, at.x + 1, at.y, circle.x, circle.y);
            const MathVec3 c = QueryChunkPoint(terrain, chunk, at.x, at.y + 1, circle.x, circle.y);
            const MathVec3 d = QueryChunkPoint(terrain, chunk, at.x + 1, at.y + 1, circle.x, circle.y);
            // The cell is cut along the diagonal from b to c, and both triangles run clockwise as
            // QueryInside needs. Because |= always evaluates its right side, both add to the
            // outputs even once the result is set.
            result |= TerrainTriangleCircle(a, b, c, r, flags, altitude, normal);
            result |= TerrainTriangleCircle(b, d, c, r, flags, altitude, normal);
        }
    }
    return result;
}

// Answers from the height grid alone, for any terrain type and without running tasks. Either
// output may be null.
u32 TerrainQueryAltitude(const TerrainData *terrain, const MathVec3 &circle, float *altitude, MathVec3 *normal) {
    if (!terrain)
        AssertFail("terrain", __FILE__, __LINE__);
    if (!(circle.z >= 0))
        AssertFail("circle.radius >= 0", __FILE__, __LINE__);
    const float r = circle.z > QUERY_MIN_RADIUS ? circle.z : QUERY_MIN_RADIUS;
    TerrainRect vertexRect, chunkRect;
    if (!QueryCircleRects(terrain, circle.x, circle.y, r, &vertexRect, &chunkRect)) {
        if (altitude)
            *altitude = 0;
        if (normal)
            *normal = {0, 0, 0};
        return 0;
    }
    u32 flags = 0;
    float height = INFINITY;
    MathVec3 sum = {0, 0, 0};
    if (altitude)
        flags |= QUERY_ALTITUDE;
    if (normal)
        flags |= QUERY_NORMAL;
    u32 result = 0;
    for (u32 cy = chunkRect.y0; cy < chunkRect.y1; ++cy)
        for (u32 cx = chunkRect.x0; cx < chunkRect.x1; ++cx)
            result |= TerrainChunkGridAltitude(terrain, {cx, cy}, circle, r, vertexRect, flags, &height, &sum);
    if (normal) {
        if (result)
            MathVec3Normalize(normal, sum);
        else
            *normal = {0, 0, 0};
    }
    if (altitude) {
        // Smaller z is higher, so a positive height lies below the zero level. The INFINITY left
        // when no triangle was touched passes this test too, so a map with the clamp flag then
        // answers 0 with a result of 1. The normal is replaced only when the altitude was asked
        // for as well.
        if (height > 0 && (terrain->mapFlags & TERRAIN_MAP_CLAMP_GROUND)) {
            height = 0;
            if (normal)
                *normal = {0, 0, -1.0f};
            result = 1;
        } else if (!result) {
            height = 0;
        }
        *altitude = height;
    }
    return result;
}

// Reports whether the circle may touch the box. If the box lies fully inside, *covered is set and
// the box's highest point has already gone into *altitude, so the caller needs no triangles from
// it.
u32 TerrainBoxCircle(const TerrainData *terrain, const Chunk *chunk, u32 box, const MathVec3 &circle, float r,
                     float *altitude, u32 *covered) {
    const TerrainBoxInfo &info = TerrainBoxGet(box);
    const float left = chunk->originX + TERRAIN_XY_DIST * (float)info.x - circle.x;
    const float right = left + TERRAIN_XY_DIST * (float)info.size;
    const float top = chunk->originY - TERRAIN_XY_DIST * (float)info.y - circle.y;
    const float bottom = top - TERRAIN_XY_DIST * (float)info.size;
    const float r2 = r * r;
    // The order is top left, top right, bottom left, bottom right. A circle is convex, so four
    // corners inside mean the whole box is.
    const bool inside[4] = {left * left + top * top < r2, right * right + top * top < r2,
                            left * left + bottom * bottom < r2, right * right + bottom * bottom < r2};
    *covered = 0;
    if (inside[0] && inside[1] && inside[2] && inside[3]) {
        *covered = 1;
        const TerrainCoord base = {TERRAIN_CHUNK_SIZE * chunk->coord.x, TERRAIN_CHUNK_SIZE * chunk->coord.y};
        // A one-cell box compares its four corners. Larger boxes read the single vertex
        // TerrainChunkPeak gives, which counts from the chunk's corner and not from the box's.
        if (info.size == 1) {
            for (u32 corner = 0; corner < 4; ++corner)
                *altitude = std::fmin(*altitude, QueryHeight(terrain, base.x + info.x + (corner & 1),
                                                             base.y + info.y + (corner >> 1)));
        } else {
            const TerrainCoord peak = TerrainVertexGet(TerrainChunkPeak(chunk, box));
            *altitude = std::fmin(*altitude, QueryHeight(terrain, base.x + peak.x, base.y + peak.y));
        }
        return 1;
    }
    if (inside[0] || inside[1] || inside[2] || inside[3])
        return 1;
    // Tests against the circle's bounding square, so it can accept a box the circle misses: with r
    // = 5, a box whose nearest corner is (4, 4) passes though that corner is about 5.66 away. The
    // triangle tests settle such cases.
    return left < r && right > -r && bottom < r && top > -r;
}

// Searches in two stages: first down the box tree to the leaf boxes near the circle, then down
// each leaf's triangle tree to the drawn triangles. A chunk that is not loaded or cannot be
// triangulated is answered from the grid cells instead.
u32 TerrainChunkMeshAltitude(TerrainData *terrain, const TerrainCoord &coord, const MathVec3 &circle, float r,
                             const TerrainRect &vertexRect, float *altitude) {
    Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, coord);
    if (!chunk || !QueryTriangulated(terrain, chunk))
        return TerrainChunkGridAltitude(terrain, coord, circle, r, vertexRect, QUERY_ALTITUDE, altitude, nullptr);
    const BoxMap *map = chunk->currentBoxMap;
    u32 leaves[TERRAIN_MAX_LEAVES];
    u32 leafCount = 0, result = 0;
    // An unsplit chunk is one leaf and goes straight to the triangle stage without a box test.
    if (!QueryBoxSplit(map, 0)) {
        leaves[leafCount++] = 0;
    } else {
        u32 stack[QUERY_BOX_STACK];
        u32 depth = 0;
        // Pushed in reverse so that the boxes pop in rising order.
        for (u32 box = 4; box >= 1; --box)
            stack[depth++] = box;
        while (depth) {
            const u32 box = stack[--depth];
            u32 covered = 0;
            if (!TerrainBoxCircle(terrain, chunk, box, circle, r, altitude, &covered))
                continue;
            // The altitude already includes this box, so its children need no visit.
            if (covered) {
                result = 1;
                continue;
            }
            if (QueryBoxSplit(map, box)) {
                ASSERT(depth + 4 <= QUERY_BOX_STACK);
                for (u32 child = 4 * box + 4; child >= 4 * box + 1; --child)
                    stack[depth++] = child;
            } else {
                leaves[leafCount++] = box;
            }
        }
    }
    for (u32 i = 0; i < leafCount; ++i) {
        const TerrainBoxInfo &box = TerrainBoxGet(leaves[i]);
        u32 stack[QUERY_TRIANGLE_STACK];
        u32 depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            const u32 t = stack[--depth];
            MathVec3 p[3];
            QueryBoxTriangle(terrain, coord, box, t, p, circle.x, circle.y);
            // A split triangle is not drawn; it is tested with no flags, just to skip its halves
            // when the circle misses it. That test uses x and y only, so the coarser heights do
            // not matter. Only unsplit triangles contribute an altitude.
            const bool split = QueryTriangleSplit(map, box, t);
            if (!TerrainTriangleCircle(p[0], p[1], p[2], r, split ? 0 : QUERY_ALTITUDE, altitude, nullptr))
                continue;
            if (split) {
                stack[depth++] = 2 * t + 3;
                stack[depth++] = 2 * t + 2;
            } else {
                result = 1;
            }
        }
    }
    return result;
}

// Follows the triangles of the current box map, so its answer can differ from
// TerrainQueryAltitude, which reads every grid cell. It needs a client terrain and may run tasks
// to finish a chunk first.
u32 TerrainQueryMeshAltitude(TerrainData *terrain, const MathVec3 &circle, float *altitude) {
    QueryCheckClient(terrain);
    ASSERT(altitude);
    if (!(circle.z >= 0))
        AssertFail("circle.radius >= 0", __FILE__, __LINE__);
    const float r = circle.z > QUERY_MIN_RADIUS ? circle.z : QUERY_MIN_RADIUS;
    TerrainRect vertexRect, chunkRect;
    if (!QueryCircleRects(terrain, circle.x, circle.y, r, &vertexRect, &chunkRect)) {
        *altitude = 0;
        return 0;
    }
    float height = INFINITY;
    u32 result = 0;
    for (u32 cy = chunkRect.y0; cy < chunkRect.y1; ++cy)
        for (u32 cx = chunkRect.x0; cx < chunkRect.x1; ++cx)
            result |= TerrainChunkMeshAltitude(terrain, {cx, cy}, circle, r, vertexRect, &height);
    // As in TerrainQueryAltitude, this comes before the miss test because INFINITY passes it too.
    if (height > 0 && (terrain->mapFlags & TERRAIN_MAP_CLAMP_GROUND)) {
        height = 0;
        result = 1;
    } else if (!result) {
        height = 0;
    }
    *altitude = height;
    return result;
}

void TerrainQueryPointNormal(const TerrainData *terrain, const MathVec2 &point, MathVec3 *normal) {
    QueryCheckClient(terrain);
    const MathRect &w = terrain->worldRect;
    if (!(point.x >= w.x0 && point.x <= w.x1 && point.y >= w.y0 && point.y <= w.y1))
        AssertFail("point inside the terrain", __FILE__, __LINE__);
    const float fx = point.x - w.x0, fy = w.y1 - point.y;
    // The far edges belong to the last cell.
    u32 i = MathFloorToUnsigned(fx / TERRAIN_XY_DIST), j = MathFloorToUnsigned(fy / TERRAIN_XY_DIST);
    // A point on the far edge would give cell 64 of a 64-wide terrain. It becomes cell 63 with u a
    // full step, so i + 1 is still a vertex of the grid.
    i = i < terrain->dims.x ? i : terrain->dims.x - 1;
    j = j < terrain->dims.y ? j : terrain->dims.y - 1;
    const float u = fx - TERRAIN_XY_DIST * (float)i, v = fy - TERRAIN_XY_DIST * (float)j;
    const float a = QueryHeight(terrain, i, j), b = QueryHeight(terrain, i + 1, j);
    const float c = QueryHeight(terrain, i, j + 1), d = QueryHeight(terrain, i + 1, j + 1);
    // The diagonal from b to c splits the cell, and u + v tells the side: below one step it is
    // triangle a, b, c, otherwise b, d, c. Each normal is the plane's slope in x and y against a
    // fixed z. With a = c = 0 and b = -96 the first is (-9216, 0, -9216), leaning away from the
    // rise towards b.
    const MathVec3 n = u + v < TERRAIN_XY_DIST ? MathVec3{TERRAIN_XY_DIST * (b - a), TERRAIN_XY_DIST * (a - c), QUERY_FACE_Z}
                                               : MathVec3{TERRAIN_XY_DIST * (d - c), TERRAIN_XY_DIST * (b - d), QUERY_FACE_Z};
    MathNormalize(normal, n);
}

// A small radius gives the normal of the one triangle under the centre. From 96 up it gives a
// weighted mean of the vertex normals inside the circle.
void TerrainQueryNormal(const TerrainData *terrain, const MathVec3 &circle, MathVec3 *normal) {
    QueryCheckClient(terrain);
    ASSERT(normal);
    const float r = circle.z;
    if (r < QUERY_POINT_NORMAL_RADIUS) {
        TerrainQueryPointNormal(terrain, {circle.x, circle.y}, normal);
        return;
    }
    MathRect bounds;
    RectIntersect(&bounds, terrain->worldRect, {circle.x - r, circle.y - r, circle.x + r, circle.y + r});
    if (MathRectIsEmpty(bounds))
        AssertFail("!MathRectIsEmpty(bounds)", __FILE__, __LINE__);
    const MathRect &w = terrain->worldRect;
    // The bounds are already clipped to the terrain, so the unsigned conversions get no negative
    // values beyond rounding.
    u32 i0 = MathFloorToUnsigned((bounds.x0 - w.x0) / TERRAIN_XY_DIST);
    u32 j0 = MathFloorToUnsigned((w.y1 - bounds.y1) / TERRAIN_XY_DIST);
    u32 i1 = MathCeilToUnsigned((bounds.x1 - w.x0) / TERRAIN_XY_DIST);
    u32 j1 = MathCeilToUnsigned((w.y1 - bounds.y0) / TERRAIN_XY_DIST);
    // The outermost vertices lack a neighbour: they are never used.
    i0 = i0 ? i0 : 1;
    j0 = j0 ? j0 : 1;
    i1 = i1 == terrain->dims.x ? terrain->dims.x - 1 : i1;
    j1 = j1 == terrain->dims.y ? terrain->dims.y - 1 : j1;
    // With no inner vertex left, *normal keeps whatever the caller put there.
    if (i1 <= i0 || j1 <= j0)
        return;
    MathVec3 sum = {0, 0, 0};
    for (u32 j = j0; j < j1; ++j) {
        for (u32 i = i0; i < i1; ++i) {
            const float dx = w.x0 + TERRAIN_XY_DIST * (float)i - circle.x;
            const float dy = w.y1 - TERRAIN_XY_DIST * (float)j - circle.y;
            // Falls from 1 at the centre to 0 at the rim with the squared distance: a vertex half
            // a radius out weighs 0.75. Corners of the rect beyond the rim come out negative and
            // are skipped.
            const float weight = 1.0f - (dx * dx + dy * dy) / (r * r);
            if (weight < 0)
                continue;
            // The slope is taken across both neighbours. The y term is j - 1 minus j + 1 because
            // world y falls as j grows.
            MathVec3 n = {QUERY_VERTEX_SCALE * (QueryHeight(terrain, i + 1, j) - QueryHeight(terrain, i - 1, j)),
                          QUERY_VERTEX_SCALE * (QueryHeight(terrain, i, j - 1) - QueryHeight(terrain, i, j + 1)),
                          QUERY_VERTEX_Z};
            MathVec3Normalize(&n, n);
            sum = {sum.x + weight * n.x, sum.y + weight * n.y, sum.z + weight * n.z};
        }
    }
    // A sum of zero, as when no vertex had any weight, has no direction and is returned as it is.
    if (sum.x == 0 && sum.y == 0 && sum.z == 0)
        *normal = sum;
    else
        MathVec3Normalize(normal, sum);
}

// --- Geometry queries -----------------------------------------------------------------

namespace {

// A quad of four corners; inside means strictly right of every edge.
struct QueryQuad {
    // The corners must run clockwise with y up; in the other order no point is right of every edge
    // and the inside tests fail.
    MathVec2 p[4];
};

bool QueryRightOf(const MathVec2 &a, const MathVec2 &b, float px, float py) {
    // Strict, so a point on the line is not to its right, unlike QueryInside, which accepts edges.
    return (b.y - a.y) * (px - a.x) > (py - a.y) * (b.x - a.x);
}

bool QueryInsideQuad(const QueryQuad &quad, float x, float y) {
    for (u32 k = 0; k < 4; ++k)
        if (!QueryRightOf(quad.p[k], quad.p[(k + 1) % 4], x, y))
            return false;
    return true;
}

// Liang-Barsky: whether the segment a + t (b - a), t in [0, 1], meets the
// rect (bounds inclusive).
bool QuerySegmentMeetsRect(const MathVec2 &a, const MathVec2 &b, const MathRect &rect) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    // One entry for each side of the rect. A negative p means the segment enters across that side
    // and raises t0, a positive one means it leaves and lowers t1; the segment misses once t0
    // passes t1. From (-1, 0.5) to (1, 0.5) against the unit square, t0 becomes 0.5 and t1 stays
    // 1, so it meets.
    const float p[4] = {-dx, dx, -dy, dy};
    const float q[4] = {a.x - rect.x0, rect.x1 - a.x, a.y - rect.y0, rect.y1 - a.y};
    float t0 = 0, t1 = 1;
    for (u32 k = 0; k < 4; ++k) {
        // The segment runs parallel to this side: it either lies wholly beyond it or is not
        // limited by it.
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const float t = q[k] / p[k];
        if (p[k] < 0)
            t0 = t > t0 ? t : t0;
        else
            t1 = t < t1 ? t : t1;
        if (t0 > t1)
            return false;
    }
    return true;
}

// The area a geometry query collects under: a circle (relative tests) or a
// quad (world tests).
struct QueryArea {
    // Selects the shape: x, y and r are read when it is set, the quad when it is not.
    bool circle;
    float x, y, r;
    QueryQuad quad;

    // A coarse test for skipping boxes. The circle is taken as its bounding square, so some boxes
    // outside it are kept. For a quad, an edge meeting the box also covers a quad lying wholly
    // inside the box.
    bool KeepsBox(const MathRect &world) const {
        if (circle) {
            const float left = world.x0 - x, right = world.x1 - x, bottom = world.y0 - y, top = world.y1 - y;
            return std::fmax(left, -r) < std::fmin(right, r) && std::fmax(bottom, -r) < std::fmin(top, r);
        }
        for (u32 k = 0; k < 4; ++k)
            if (QuerySegmentMeetsRect(quad.p[k], quad.p[(k + 1) % 4], world))
                return true;
        // No edge meets the box here, so it is either wholly inside the quad or wholly outside,
        // and one corner decides.
        return QueryInsideQuad(quad, world.x1, world.y1);
    }
    // Looks at x and y only. The circle branch tries corners, then the centre, then the edges, so
    // a triangle that surrounds the circle and one that is merely cut by it are both found.
    bool TouchesTriangle(const MathVec3 p[3]) const {
        if (circle) {
            MathVec3 rel[3];
            for (u32 k = 0; k < 3; ++k) {
                rel[k] = {p[k].x - x, p[k].y - y, 0};
                if (QueryInsideCircle(rel[k], r))
                    return true;
            }
            if (QueryInside(rel[0], rel[1], rel[2], 0, 0))
                return true;
            // Required by TerrainEdgeCircle but not used; only the return value counts.
            float best = 0;
            for (u32 k = 0; k < 3; ++k) {
                const MathVec3 &a = rel[k], &b = rel[(k + 1) % 3];
                if (TerrainEdgeCircle(a, {b.x - a.x, b.y - a.y, 0}, r, &best))
                    return true;
            }
            return false;
        }
        for (u32 k = 0; k < 4; ++k) {
            const MathVec2 &q0 = quad.p[k], &q1 = quad.p[(k + 1) % 4];
            for (u32 e = 0; e < 3; ++e) {
                const MathVec3 &a = p[e], &b = p[(e + 1) % 3];
                if (MathSegmentIntersect(q0, {q1.x - q0.x, q1.y - q0.y}, {a.x, a.y}, {b.x - a.x, b.y - a.y}))
                    return true;
            }
        }
        // With no edges crossing, either one shape contains the other or they are apart. One quad
        // corner tested against the triangle and one triangle corner against the quad cover both
        // cases.
        const MathVec2 &q = quad.p[0];
        bool inside = true;
        for (u32 e = 0; e < 3 && inside; ++e)
            inside = QueryRightOf({p[e].x, p[e].y}, {p[(e + 1) % 3].x, p[(e + 1) % 3].y}, q.x, q.y);
        return inside || QueryInsideQuad(quad, p[0].x, p[0].y);
    }
};

// World y points up while box rows count down, so the rect's y0 is the box's bottom, top - size.
MathRect QueryBoxRect(const TerrainData *terrain, const TerrainCoord &chunk, const TerrainBoxInfo &box) {
    const float left = terrain->worldRect.x0 + TERRAIN_CHUNK_DIST * (float)chunk.x + TERRAIN_XY_DIST * (float)box.x;
    const float top = terrain->worldRect.y1 - TERRAIN_CHUNK_DIST * (float)chunk.y - TERRAIN_XY_DIST * (float)box.y;
    const float size = TERRAIN_XY_DIST * (float)box.size;
    return {left, top - size, left + size, top};
}

// The drawn triangles of a triangulated chunk under the area.
void QueryCollectMesh(const TerrainData *terrain, const Chunk *chunk, const QueryArea &area) {
    // The same two stages as TerrainChunkMeshAltitude, but a box fully under the area is still
    // walked to its triangles, since each of them must be collected.
    const BoxMap *map = chunk->currentBoxMap;
    const TerrainCoord coord = chunk->coord;
    u32 leaves[TERRAIN_MAX_LEAVES];
    u32 leafCount = 0;
    if (!QueryBoxSplit(map, 0)) {
        leaves[leafCount++] = 0;
    } else {
        u32 stack[QUERY_BOX_STACK];
        u32 depth = 0;
        for (u32 box = 4; box >= 1; --box)
            stack[depth++] = box;
        while (depth) {
            const u32 box = stack[--depth];
            if (!area.KeepsBox(QueryBoxRect(terrain, coord, TerrainBoxGet(box))))
                continue;
            if (QueryBoxSplit(map, box)) {
                for (u32 child = 4 * box + 4; child >= 4 * box + 1; --child)
                    stack[depth++] = child;
            } else {
                leaves[leafCount++] = box;
            }
        }
    }
    for (u32 i = 0; i < leafCount; ++i) {
        const TerrainBoxInfo &box = TerrainBoxGet(leaves[i]);
        u32 stack[QUERY_TRIANGLE_STACK];
        u32 depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            const u32 t = stack[--depth];
            MathVec3 p[3];
            QueryBoxTriangle(terrain, coord, box, t, p);
            if (!area.TouchesTriangle(p))
                continue;
            if (QueryTriangleSplit(map, box, t)) {
                stack[depth++] = 2 * t + 3;
                stack[depth++] = 2 * t + 2;
            } else {
                // Triangles do not share points: each adds three, in world coordinates, which is
                // why plain sequential indices suffice later.
                ArrayAddRange(s_collected, p, 3);
            }
        }
    }
}

// The full-resolution cells of a chunk under the area, two triangles each.
void QueryCollectCells(const TerrainData *terrain, const TerrainCoord &coord, const QueryArea &area) {
    // Uses the box tree purely to narrow down the area and ignores the box map, going to size 1
    // everywhere. Triangles are not tested one by one, so a kept cell adds both.
    u32 stack[QUERY_BOX_STACK];
    u32 depth = 0;
    for (u32 box = 4; box >= 1; --box)
        stack[depth++] = box;
    while (depth) {
        const u32 box = stack[--depth];
        const TerrainBoxInfo &info = TerrainBoxGet(box);
        if (!area.KeepsBox(QueryBoxRect(terrain, coord, info)))
            continue;
        if (info.size > 1) {
            for (u32 child = 4 * box + 4; child >= 4 * box + 1; --child)
                stack[depth++] = child;
            continue;
        }
        const MathVec3 a = QueryChunkPoint(terrain, coord, info.x, info.y);
        const MathVec3 b = QueryChunkPoint(terrain, coord, info.x + 1, info.y);
        const MathVec3 c = QueryChunkPoint(terrain, coord, info.x, info.y + 1);
        const MathVec3 d = QueryChunkPoint(terrain, coord, info.x + 1, info.y + 1);
        const MathVec3 points[6] = {a, b, c, d, b, c};
        ArrayAddRange(s_collected, points, 6);
    }
}

// Collects under the area from every chunk of the world box (clipped to the
// terrain and to the window of loaded chunks); false when that is empty.
bool QueryCollect(TerrainData *terrain, const MathRect &box, const QueryArea &area) {
    MathRect clipped;
    RectIntersect(&clipped, box, terrain->worldRect);
    if (!(clipped.x0 < clipped.x1 && clipped.y0 < clipped.y1))
        return false;
    TerrainRect chunks;
    TerrainChunkRectOfWorldRect(terrain, clipped, &chunks);
    if (chunks.x0 >= chunks.x1 || chunks.y0 >= chunks.y1)
        return false;
    // Emptied only after the early returns, so a false result can leave points of an earlier query
    // behind. QueryFinish therefore checks the result before the count.
    ArraySetCount(s_collected, 0);
    for (u32 cy = chunks.y0; cy < chunks.y1; ++cy) {
        for (u32 cx = chunks.x0; cx < chunks.x1; ++cx) {
            Chunk *chunk = TerrainChunkMgrGet(&terrain->chunkMgr, {cx, cy});
            // The mesh walk needs a finished box map. A chunk that is not loaded or not
            // triangulated gives its full-resolution cells instead.
            if (chunk && QueryTriangulated(terrain, chunk))
                QueryCollectMesh(terrain, chunk, area);
            else
                QueryCollectCells(terrain, {cx, cy}, area);
            // Checked after each chunk, so the count can end past the limit; QueryFinish then
            // drops the geometry.
            if (s_collected.Count() >= QUERY_MAX_POINTS)
                return true; // too many already: no geoset
        }
    }
    return true;
}

// The checksum is zeroed along with the geoset. Otherwise the same points coming back would match
// the old checksum, and TerrainGeometryBuild would report no change with no geoset there.
void QueryNoGeometry(HGrGeoset *geoset, u32 *checksum, u32 *changed) {
    *checksum = 0;
    if (*geoset)
        HandleRelease(*geoset);
    *geoset = nullptr;
    *changed = 1;
}

// The geoset of what was collected, or none.
void QueryFinish(bool collected, HGrGeoset *geoset, u32 *checksum, u32 *changed) {
    if (!collected || !s_collected.Count()) {
        QueryNoGeometry(geoset, checksum, changed);
        return;
    }
    // Overlays come from game data; one too large for a geoset gets none.
    if (s_collected.Count() >= QUERY_MAX_POINTS) {
        LogMsg(2, "Terrain: ground overlay of %u points is too large", s_collected.Count());
        QueryNoGeometry(geoset, checksum, changed);
        return;
    }
    TerrainGeometryBuild(geoset, checksum, changed);
}

} // namespace

void TerrainChunkRectOfWorldRect(const TerrainData *terrain, const MathRect &worldRect, TerrainRect *chunkRect) {
    const MathRect &w = terrain->worldRect;
    const TerrainRect &window = terrain->update.window;
    // Bounds the value to 0 .. TERRAIN_MAX_DIMS before it becomes unsigned. Negative values and
    // NaN both fail v > 0 and give 0.
    auto bounded = [](float v) { return v > 0 ? (v < (float)TERRAIN_MAX_DIMS ? v : (float)TERRAIN_MAX_DIMS) : 0.0f; };
    u32 x0 = MathFloorToUnsigned(bounded((worldRect.x0 - w.x0) / TERRAIN_CHUNK_DIST));
    u32 y0 = MathFloorToUnsigned(bounded((w.y1 - worldRect.y1) / TERRAIN_CHUNK_DIST));
    u32 x1 = MathCeilToUnsigned(bounded((worldRect.x1 - w.x0) / TERRAIN_CHUNK_DIST));
    u32 y1 = MathCeilToUnsigned(bounded((w.y1 - worldRect.y0) / TERRAIN_CHUNK_DIST));
    // Limits the chunks to the terrain's update window. When nothing is left, the end is set to
    // the start, so the rect is empty but never inverted.
    x0 = x0 > window.x0 ? x0 : window.x0;
    y0 = y0 > window.y0 ? y0 : window.y0;
    x1 = x1 < window.x1 ? x1 : window.x1;
    y1 = y1 < window.y1 ? y1 : window.y1;
    *chunkRect = {x0, y0, x1 > x0 ? x1 : x0, y1 > y0 ? y1 : y0};
}

u16 *TerrainSequentialIndices(u32 count) {
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    if (!(count < QUERY_MAX_POINTS))
        AssertFail("count < 16 * 1024", __FILE__, __LINE__);
    // Rounded up to an even number of entries: 9 points get 10 indices. The extra one names no
    // point, and TerrainGeometryBuild passes only the true count on.
    const u32 even = (count + 1) & ~1u;
    u16 *indices = (u16 *)MEM_ALLOC(even * sizeof(u16), 0);
    for (u32 i = 0; i < even; ++i)
        indices[i] = (u16)i;
    return indices;
}

// Hashes the raw bytes of the points, so their order matters as well as their values.
u32 TerrainGeometryChecksum(const MathVec3 *points, u32 count) {
    return HashBytes(points, count * (u32)sizeof(MathVec3)) ^ count;
}

// Reads the calling thread's s_collected, so it must run on the thread that collected the points.
// When the checksum equals the caller's stored one, the geoset is left alone and *changed is 0.
void TerrainGeometryBuild(HGrGeoset *geoset, u32 *checksum, u32 *changed) {
    const u32 n = s_collected.Count();
    const u32 sum = TerrainGeometryChecksum(s_collected.m_data, n);
    if (sum == *checksum) {
        *changed = 0;
        return;
    }
    *checksum = sum;
    if (*geoset)
        HandleRelease(*geoset);
    // Nothing here frees the indices; the geoset is created with GR_GEOSET_ADOPT_INDICES and takes
    // them over.
    u16 *indices = TerrainSequentialIndices(n);
    *geoset = GrGeosetCreate(n, GR_FVF_POSITION, s_collected.m_data, n, indices, GR_GEOSET_ADOPT_INDICES);
    *changed = 1;
}

// The caller keeps the geoset and checksum between calls, so an unchanged area costs a collection
// but no new geoset.
void TerrainQueryGeometry(TerrainData *terrain, const MathVec3 &circle, HGrGeoset *geoset, u32 *checksum,
                          u32 *changed) {
    QueryCheckClient(terrain);
    ASSERT(geoset && checksum && changed);
    const float r = circle.z;
    // Written this way so that NaN is turned away along with zero and negative radii. Any geoset
    // held is then released.
    if (!(r > 0)) {
        QueryNoGeometry(geoset, checksum, changed);
        return;
    }
    QueryArea area = {};
    area.circle = true;
    area.x = circle.x, area.y = circle.y, area.r = r;
    const bool collected = QueryCollect(terrain, {circle.x - r, circle.y - r, circle.x + r, circle.y + r}, area);
    QueryFinish(collected, geoset, checksum, changed);
}

// The corners must run clockwise with y up, as QueryInsideQuad expects.
void TerrainQueryGeometryRect(TerrainData *terrain, const MathVec2 corners[4], HGrGeoset *geoset, u32 *checksum,
                              u32 *changed) {
    QueryCheckClient(terrain);
    ASSERT(corners && geoset && checksum && changed);
    QueryArea area = {};
    area.circle = false;
    // Starts at the first corner and grows around the rest. This box only picks the chunks to
    // visit; the quad itself decides on boxes and triangles.
    MathRect box = {corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (u32 k = 0; k < 4; ++k) {
        area.quad.p[k] = corners[k];
        box = {std::fmin(box.x0, corners[k].x), std::fmin(box.y0, corners[k].y), std::fmax(box.x1, corners[k].x),
               std::fmax(box.y1, corners[k].y)};
    }
    const bool collected = QueryCollect(terrain, box, area);
    QueryFinish(collected, geoset, checksum, changed);
}

// Frees the points of the calling thread alone, since s_collected exists once per thread.
void TerrainQueryShutdown() {
    ArrayClear(s_collected);
}
