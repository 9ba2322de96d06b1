// Stand-in of the terrain queries and the chunk models until the chunk
// geometry is built: the queries answer from the height grid, each vertex
// quad two triangles split along its top-right to bottom-left diagonal, and
// the terrain draws one coarse grid model of plain shaded ground, a
// checkerboard of two greens in cells of four vertex steps (see trnquery.h).
#include "engine/map/terrain/trnquery.h"

#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtrans.h"
#include "engine/map/terrain/terrain.h"

using namespace ITerrain;

namespace {

// Steps of a ground search along a segment, before the crossing is refined.
constexpr u32 SEGMENT_STEPS = 256;
// Each refinement halves the bracket. A search step is 1/256 of the range, so 24 halvings bring it
// to about range / 2^32, finer than a float can resolve near the hit.
constexpr u32 SEGMENT_REFINES = 24;
constexpr u32 GROUND_CELL_STEPS = 4;
// With four corners per cell, 64 x 64 cells make 16384 vertices, so every index fits the u16 lists
// built below. Raising this past 128 would overflow them.
constexpr u32 GROUND_MAX_CELLS = 64;
constexpr u32 GROUND_COLORS[2] = {0xFF4C7A34, 0xFF6E9A48};

// All four borders count as inside, so a point exactly on an edge of the terrain still gets an
// answer.
bool OnTerrain(const TerrainData *terrain, float x, float y) {
    const MathRect &r = terrain->worldRect;
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

// The ground at (x, y), clamped onto the terrain, with the slopes dz/dx and
// dz/dy of its triangle.
float Ground(const TerrainData *terrain, float x, float y, float *slopeX = nullptr, float *slopeY = nullptr) {
    const MathRect &r = terrain->worldRect;
    // Columns count from the left edge, but rows count from y1 downward, so row 0 lies at the
    // largest y.
    float fx = (x - r.x0) / TERRAIN_XY_DIST, fy = (r.y1 - y) / TERRAIN_XY_DIST;
    const float maxX = (float)terrain->dims.x, maxY = (float)terrain->dims.y;
    // Written so that a NaN fails the first comparison and becomes 0, which keeps the u32 cast
    // below defined.
    fx = fx > 0.0f ? (fx < maxX ? fx : maxX) : 0.0f;
    fy = fy > 0.0f ? (fy < maxY ? fy : maxY) : 0.0f;
    u32 ix = (u32)fx, iy = (u32)fy;
    // A point on the far edge has fx == dims.x and no cell of its own. It is moved into the last
    // cell with u = 1, so ix + 1 stays a valid vertex. Needs dims of at least 1.
    ix = ix < terrain->dims.x ? ix : terrain->dims.x - 1;
    iy = iy < terrain->dims.y ? iy : terrain->dims.y - 1;
    const float u = fx - (float)ix, v = fy - (float)iy;
    const MapMgr &map = terrain->mapMgr;
    // The first digit is the column offset and the second the row offset: h10 is the top-right
    // corner, h01 the bottom-left.
    const float h00 = TerrainMapGetHeight(&map, ix, iy), h10 = TerrainMapGetHeight(&map, ix + 1, iy);
    const float h01 = TerrainMapGetHeight(&map, ix, iy + 1), h11 = TerrainMapGetHeight(&map, ix + 1, iy + 1);
    float dU, dV, z;
    // u + v = 1 is the diagonal from h10 to h01. Both branches agree on it, so the ground has no
    // step there: at u = v = 0.5 each gives (h10 + h01) / 2.
    if (u + v <= 1.0f) {
        dU = h10 - h00;
        dV = h01 - h00;
        z = h00 + u * dU + v * dV;
    } else {
        // The far triangle is measured back from h11. At u = 1, v = 0 it gives h11 - (h11 - h10) =
        // h10.
        dU = h11 - h01;
        dV = h11 - h10;
        z = h11 - (1.0f - u) * dU - (1.0f - v) * dV;
    }
    // Rows run down the y axis.
    if (slopeX)
        *slopeX = dU / TERRAIN_XY_DIST;
    // v grows as y falls, so the sign flips to give the slope along world y.
    if (slopeY)
        *slopeY = -dV / TERRAIN_XY_DIST;
    return z;
}

// The array is passed to GrGeosetCreate as raw GR_BUILD_FVF data, so the order and size of these
// fields must keep matching that format.
struct GroundVertex {
    MathVec3 position;
    MathVec3 normal;
    float u, v;
};

// Samples the heights once. The caller owns the returned model and has to release it.
HGrModel BuildGroundModel(const TerrainData *terrain) {
    const MathRect &r = terrain->worldRect;
    const float cellSize = TERRAIN_XY_DIST * GROUND_CELL_STEPS;
    // Rounded to the nearest whole cell count, then held within 1 to 64. The steps below are
    // derived from the final count, so the cells stretch to cover the whole terrain when the limit
    // applies.
    u32 columns = (u32)((r.x1 - r.x0) / cellSize + 0.5f);
    u32 rows = (u32)((r.y1 - r.y0) / cellSize + 0.5f);
    columns = columns < 1 ? 1 : columns > GROUND_MAX_CELLS ? GROUND_MAX_CELLS : columns;
    rows = rows < 1 ? 1 : rows > GROUND_MAX_CELLS ? GROUND_MAX_CELLS : rows;
    const float stepX = (r.x1 - r.x0) / (float)columns;
    const float stepY = (r.y1 - r.y0) / (float)rows;
    // Each cell has its own four corners so that its colour set can hold it
    // alone.
    CArray<GroundVertex> vertices(256);
    CArray<u16> indices[2] = {CArray<u16>(256), CArray<u16>(256)};
    for (u32 row = 0; row < rows; ++row) {
        for (u32 column = 0; column < columns; ++column) {
            const u16 first = (u16)vertices.Count();
            for (u32 corner = 0; corner < 4; ++corner) {
                const float x = r.x0 + stepX * (float)(column + (corner & 1));
                const float y = r.y0 + stepY * (float)(row + (corner >> 1));
                GroundVertex vertex = {{x, y, Ground(terrain, x, y)}, {0, 0, -1.0f}, (float)(corner & 1),
                                       (float)(corner >> 1)};
                TerrainQueryNormal(terrain, {x, y, 0}, &vertex.normal);
                ArrayAdd(vertices, vertex);
            }
            // Wound to face the sky (-z).
            const u16 quad[6] = {first, (u16)(first + 2), (u16)(first + 1), (u16)(first + 1), (u16)(first + 2),
                                 (u16)(first + 3)};
            // The parity of row + column picks the index list, so neighbours sharing an edge land
            // in different colours.
            ArrayAddRange(indices[(row + column) & 1], quad, 6);
        }
    }
    HGrGeoset geosets[2];
    HGrMaterial materials[2];
    const void *geometries[2];
    for (u32 i = 0; i < 2; ++i) {
        // Both geosets are given the full vertex array; they differ in their index lists alone.
        geosets[i] = GrGeosetCreate(vertices.Count(), GR_BUILD_FVF, vertices.m_data, indices[i].Count(),
                                    indices[i].m_data, 0);
        materials[i] = GrBuildColorMaterial(GROUND_COLORS[i]);
        geometries[i] = geosets[i];
    }
    HGrModel model = GrModelCreate(2, geometries, materials, nullptr, nullptr);
    ASSERT(model);
    // The vertices are already world positions, so the model takes an identity world transform.
    // The push and pop keep the caller's transform intact.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    for (u32 i = 0; i < 2; ++i) {
        HandleRelease(geosets[i]);
        HandleRelease(materials[i]);
    }
    return model;
}

// Copies the bit pattern with memcpy, since reading a float through a u32 pointer would break the
// aliasing rules. 0.0 and -0.0 give different bits.
u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// The triangles of the vertex steps within the bounds (clipped to the
// terrain).
u32 QueryBounds(const TerrainData *terrain, float x0, float y0, float x1, float y1, HGrGeoset *geoset,
                u32 *checksum, u32 *changed) {
    ASSERT(terrain);
    ASSERT(geoset);
    ASSERT(checksum);
    ASSERT(changed);
    const MathRect &r = terrain->worldRect;
    const float step = TERRAIN_XY_DIST;
    CArray<MathVec3> points;
    if (x0 <= r.x1 && x1 >= r.x0 && y0 <= r.y1 && y1 >= r.y0) {
        // Snaps the start down to a vertex line so that whole steps are collected. With r.x0 = 0
        // and a step of 96, x0 = 130 starts at 96; an x1 of 200 then takes the steps at 96 and
        // 192.
        const float cx0 = std::floor((std::fmax(x0, r.x0) - r.x0) / step) * step + r.x0;
        const float cy0 = std::floor((std::fmax(y0, r.y0) - r.y0) / step) * step + r.y0;
        const float cx1 = std::fmin(x1, r.x1), cy1 = std::fmin(y1, r.y1);
        // The test against cy0 lets bounds of no extent on a vertex line still yield one row; the
        // x loop does the same for columns.
        for (float y = cy0; y < cy1 || y == cy0; y += step) {
            for (float x = cx0; x < cx1 || x == cx0; x += step) {
                const MathVec3 a = {x, y, Ground(terrain, x, y)}, b = {x + step, y, Ground(terrain, x + step, y)};
                const MathVec3 c = {x + step, y + step, Ground(terrain, x + step, y + step)},
                               d = {x, y + step, Ground(terrain, x, y + step)};
                // Split along a to c, the diagonal Ground uses, so the flat triangles match its
                // heights. Both are wound to face the sky.
                const MathVec3 tri[6] = {a, c, b, a, d, c};
                ArrayAddRange(points, tri, 6);
                // Keeps the indices within u16. 65520 points still pass, the next six make 65526,
                // and the highest index is then 65525.
                if (points.Count() > 0xFFF0)
                    break;
            }
            // The break above leaves just the x loop, so the limit is tested again to end the y
            // loop.
            if (points.Count() > 0xFFF0)
                break;
        }
    }
    u32 result = 1;
    // Nothing collected counts as a change, even when there was no geoset to release.
    if (!points.Count()) {
        *checksum = 0;
        if (*geoset)
            HandleRelease(*geoset);
        *geoset = nullptr;
    } else {
        // Seeded with the count and shifted for each point, so the order of the points matters as
        // well as their values. Overflow simply wraps.
        u32 sum = points.Count();
        for (const MathVec3 &p : points)
            sum = (sum << 4) ^ Bits(p.x) ^ Bits(p.y) ^ Bits(p.z);
        // An equal sum keeps the caller's geoset, so *checksum and *geoset must be passed back
        // unaltered from one call to the next. A null geoset is rebuilt whatever the sum.
        if (sum == *checksum && *geoset) {
            result = 0;
        } else {
            if (*geoset)
                HandleRelease(*geoset);
            CArray<u16> indices;
            ArraySetCount(indices, points.Count());
            for (u32 i = 0; i < points.Count(); ++i)
                indices[i] = (u16)i;
            *geoset =
                GrGeosetCreate(points.Count(), GR_FVF_POSITION, points.m_data, points.Count(), indices.m_data, 0);
            *checksum = sum;
        }
    }
    *changed = result;
    return result;
}

} // namespace

void TerrainGetElementSize(MathVec2 *size, u32 element) {
    ASSERT(size);
    switch (element) {
    case 0:
        *size = {TERRAIN_CHUNK_DIST, TERRAIN_CHUNK_DIST};
        break;
    case 1:
        *size = {TERRAIN_XY_DIST, TERRAIN_XY_DIST};
        break;
    default:
        ASSERT_NO_VALID_CASE(element);
    }
}

void TerrainGetFullVertexRect(MathRect *rect, const TerrainData *terrain) {
    ASSERT(rect && terrain);
    *rect = {0, 0, (float)(terrain->dims.x + 1), (float)(terrain->dims.y + 1)};
}

u32 TerrainQueryAltitude(const TerrainData *terrain, const MathVec3 &circle, float *altitude, MathVec3 *normal) {
    if (!terrain)
        AssertFail("terrain", __FILE__, __LINE__);
    // Must come before Ground, which clamps to the border and would return the edge height for a
    // point outside.
    if (!OnTerrain(terrain, circle.x, circle.y)) {
        if (altitude)
            *altitude = 0;
        if (normal)
            *normal = {0, 0, -1.0f};
        return 0;
    }
    // The height is taken at the centre; circle.z is not read.
    if (altitude)
        *altitude = Ground(terrain, circle.x, circle.y);
    if (normal)
        TerrainQueryNormal(terrain, circle, normal);
    return 1;
}

void TerrainQueryNormal(const TerrainData *terrain, const MathVec3 &circle, MathVec3 *normal) {
    ASSERT(terrain);
    ASSERT(normal);
    // z grows downwards, so the normal of level ground is (0, 0, -1).
    float dx = 0, dy = 0;
    // For a surface z = g(x, y) the upward normal is (dg/dx, dg/dy, -1) scaled to unit length. The
    // added 1 keeps the length above zero. Off the terrain the nearest border triangle answers.
    Ground(terrain, circle.x, circle.y, &dx, &dy);
    const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
    *normal = {dx / length, dy / length, -1.0f / length};
}

u32 TerrainQueryGeometry(const TerrainData *terrain, const MathVec3 &circle, HGrGeoset *geoset, u32 *checksum,
                         u32 *changed) {
    // circle.z is the radius, and the query covers the square around the circle: (100, 200, 50)
    // asks for x 50 to 150 and y 150 to 250.
    return QueryBounds(terrain, circle.x - circle.z, circle.y - circle.z, circle.x + circle.z, circle.y + circle.z,
                       geoset, checksum, changed);
}

u32 TerrainQueryGeometryRect(const TerrainData *terrain, const MathVec2 corners[4], HGrGeoset *geoset,
                             u32 *checksum, u32 *changed) {
    // Reduces the quad to its axis-aligned bounds, so the order of the corners has no effect.
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (u32 i = 1; i < 4; ++i) {
        x0 = std::fmin(x0, corners[i].x), x1 = std::fmax(x1, corners[i].x);
        y0 = std::fmin(y0, corners[i].y), y1 = std::fmax(y1, corners[i].y);
    }
    return QueryBounds(terrain, x0, y0, x1, y1, geoset, checksum, changed);
}

// Gives the terrain's extent in world units, not in vertex indices.
void TerrainGetVertexRect(const TerrainData *terrain, MathRect *out) {
    ASSERT(terrain && out);
    CallTraceNote("TerrainGetVertexRect");
    *out = terrain->worldRect;
}

HGrTexture TerrainGetLightTexture(const TerrainData *terrain) {
    ASSERT(terrain);
    CallTraceNote("TerrainGetLightTexture");
    return nullptr;
}

u32 TerrainQueryLine(const TerrainData *terrain, const MathVec3 &from, const MathVec3 &to) {
    CallTraceNote("TerrainQueryLine");
    float t = 1.0f;
    // The hit result is inverted: 1 means the segment meets no ground.
    return !TerrainIntersectSegmentSimple(terrain, from, to, &t);
}

u32 TerrainIntersectSegment(const TerrainData *terrain, const MathVec3 &origin, const MathVec3 &direction,
                            float *t) {
    ASSERT(terrain && t);
    // Below the ground is where z exceeds the height (z grows downwards).
    auto below = [&](float s) {
        const float x = origin.x + direction.x * s, y = origin.y + direction.y * s;
        // A sample outside the terrain never counts as below, so a segment may start outside and
        // hit after it enters.
        if (!OnTerrain(terrain, x, y))
            return false;
        return origin.z + direction.z * s >= Ground(terrain, x, y);
    };
    const float end = *t;
    // Also rejects a NaN range. *t is left as it was.
    if (!(end > 0))
        return 0;
    float previous = 0;
    if (below(0)) {
        *t = 0;
        return 1;
    }
    for (u32 i = 1; i <= SEGMENT_STEPS; ++i) {
        // Computed from i instead of summed up, so the last sample falls exactly on the end of the
        // range.
        const float s = end * (float)i / (float)SEGMENT_STEPS;
        if (!below(s)) {
            previous = s;
            continue;
        }
        // lo stays above the ground and hi at or below it throughout. Returning hi gives a
        // distance that itself passes the test.
        float lo = previous, hi = s;
        for (u32 k = 0; k < SEGMENT_REFINES; ++k) {
            const float mid = 0.5f * (lo + hi);
            (below(mid) ? hi : lo) = mid;
        }
        *t = hi;
        return 1;
    }
    return 0;
}

u32 TerrainIntersectSegmentSimple(const TerrainData *terrain, const MathVec3 &from, const MathVec3 &to, float *t) {
    ASSERT(t);
    *t = 1.0f;
    // The direction is the whole difference, not a unit vector, so with a range of 1 the result is
    // a fraction of the segment. It stays 1 on a miss.
    return TerrainIntersectSegment(terrain, from, {to.x - from.x, to.y - from.y, to.z - from.z}, t);
}

u32 TerrainGetCoord(const TerrainData *terrain, float x, float y, u32 *column, u32 *row) {
    ASSERT(terrain && column && row);
    // Also keeps both differences below from being negative, which a cast to u32 could not hold.
    // The casts drop the fraction: 100 units from the left edge is column 1.
    if (!OnTerrain(terrain, x, y))
        return 0;
    const MathRect &r = terrain->worldRect;
    *column = (u32)((x - r.x0) / TERRAIN_XY_DIST);
    *row = (u32)((r.y1 - y) / TERRAIN_XY_DIST);
    return 1;
}

void TerrainQueueGround(TerrainData *terrain, CArray<HGrModel> *models) {
    // Built on first use and kept, so later height changes appear after TerrainReleaseGround has
    // dropped the model. The terrain keeps ownership of the handle put in the list.
    if (!terrain->ground)
        terrain->ground = BuildGroundModel(terrain);
    ArrayAdd(*models, terrain->ground);
}

void TerrainReleaseGround(TerrainData *terrain) {
    if (terrain->ground)
        HandleRelease(terrain->ground);
    // Cleared so that a second release does nothing and the next TerrainQueueGround builds anew.
    terrain->ground = nullptr;
}
