// The shore map: the window of built cells around the camera, the foam
// strips of a cell and their materials (see shore.h).
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/gr/grdev.h"
#include "engine/gr/grtrans.h"
#include "engine/map/shore/shore.h"

namespace {

// Keeps foam models built for a window of cells that follows the camera. ShoreMapMoveCamera turns
// a position into a cell, and ShoreMapMoveWindow releases the cells left behind, shifts the kept
// ones and builds the new ones. For each new cell ShoreMapBuildRect collects the nearby chains,
// and ShoreCellBuild makes a strip, a material and a wave period of each, all under the same
// index. Storage is addressed relative to `origin`, so the grid and the origin have to change
// together before a new cell is built.
constexpr u32 EDGE_COLOR = 0x00FFFFFF;
// A strip's indices are 16 bits.
constexpr u32 MAX_STRIP_VERTICES = 0x10000;

bool RectIsEmpty(const ShoreCellRect &r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

bool RectsEqual(const ShoreCellRect &a, const ShoreCellRect &b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Ends are exclusive, so rects that only share an edge do not overlap, and an empty rect overlaps
// nothing.
bool RectsOverlap(const ShoreCellRect &a, const ShoreCellRect &b) {
    return !RectIsEmpty(a) && !RectIsEmpty(b) && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

u32 MaxU(u32 a, u32 b) {
    return a > b ? a : b;
}

u32 MinU(u32 a, u32 b) {
    return a < b ? a : b;
}

// The parts of `a` outside `b` (which overlap): the columns beside b over
// a's full height, then the rows above and below b within b's columns.
u32 RectSubtract(const ShoreCellRect &a, const ShoreCellRect &b, ShoreCellRect parts[4]) {
    // For a = 0..10 each way and b = 1..11, the parts are column 0 over rows 0..10 and row 0 over
    // columns 1..10: 10 + 9 cells. The parts never overlap, so no cell is released or built twice.
    u32 count = 0;
    if (a.x0 < b.x0)
        parts[count++] = {a.x0, a.y0, b.x0, a.y1};
    if (b.x1 < a.x1)
        parts[count++] = {b.x1, a.y0, a.x1, a.y1};
    const u32 x0 = MaxU(a.x0, b.x0), x1 = MinU(a.x1, b.x1);
    if (a.y0 < b.y0)
        parts[count++] = {x0, a.y0, x1, b.y0};
    if (b.y1 < a.y1)
        parts[count++] = {x0, b.y1, x1, a.y1};
    return count;
}

bool Accepted(HGrMaterial material) {
    // Before a device exists nothing can be asked, so any material that was created passes.
    return material && (!GrDeviceIsCreated() || GrDeviceValidateMaterial(nullptr, material));
}

// The material of strip k: the two-stage material while the device takes
// it (asked once per map), else the one-layer material.
HGrMaterial StripMaterial(ShoreMap *map, HGrTexture texture, u32 k) {
    // The flags begin as UNTRIED, then become either ACCEPTED or 0. Once they are 0, every later
    // strip of this map goes straight to the one-layer material.
    if (map->materialFlags) {
        const u32 bufferOp = 7, stageCount = 2;
        const u32 texArgs[2] = {0x0C03, 0x000C};
        const HGrTexture textures[2] = {texture, nullptr};
        const u32 colorOps[2] = {0x0D, 0x0D}, alphaOps[2] = {0x0D, 0x0D};
        const u32 texFlags[2] = {0x2900, 0};
        const i32 texArray[2] = {0, 0};
        // The strip's index is its texture transform index, here and in the one-layer material, so
        // the strips of a cell do not share one.
        const i32 texTransform[2] = {(i32)k, -1};
        HGrMaterial material = GrMaterialCreateFromPasses(1, &bufferOp, &stageCount, 2, texArgs, textures, colorOps,
                                                          alphaOps, texFlags, texArray, texTransform, 0x40, 6);
        if (!(map->materialFlags & SHORE_MATERIAL_UNTRIED))
            return material;
        map->materialFlags &= ~SHORE_MATERIAL_UNTRIED;
        if (Accepted(material)) {
            map->materialFlags |= SHORE_MATERIAL_ACCEPTED;
            return material;
        }
        if (material)
            GrMaterialRelease(material);
        map->materialFlags &= ~SHORE_MATERIAL_ACCEPTED;
    }
    const u32 texOp = 7, texFlags = 0x2962;
    const i32 texArray = 0, texTransform = (i32)k;
    return GrMaterialCreate(1, &texture, &texOp, &texFlags, &texArray, &texTransform, 0x40, 6);
}

bool InRect(const MathVec2 &p, const MathRect &r) {
    // Lower edges are inside and upper edges outside: a point exactly at x0 + 3072 belongs to cell
    // 1, not to cell 0 as well, so its segment is drawn once.
    return r.x0 <= p.x && p.x < r.x1 && r.y0 <= p.y && p.y < r.y1;
}

} // namespace

void ShoreMapInit(ShoreMap *map, const MathRect &mapRect) {
    const float width = mapRect.x1 - mapRect.x0, height = mapRect.y1 - mapRect.y0;
    // One map width to the left and one height above, so the first clamped position falls in a
    // different cell and starts the first window.
    map->camera = {mapRect.x0 - width, mapRect.y1 + height, 0.0f};
    ArrayClear(map->chainList);
    map->window = {0, 0, 0, 0};
    map->lowerBounds[0] = map->lowerBounds[1] = 0;
    // A width of 6200 rounds to 2 cells. The range tests also turn NaN, negative and huge sizes
    // into 0, as converting those to u32 is undefined; with 0 cells each window comes out empty.
    const float cellsX = std::round(width / SHORE_CELL_SIZE), cellsY = std::round(height / SHORE_CELL_SIZE);
    map->upperBounds[0] = cellsX > 0.0f && cellsX < 65536.0f ? (u32)cellsX : 0;
    map->upperBounds[1] = cellsY > 0.0f && cellsY < 65536.0f ? (u32)cellsY : 0;
    // Releases what an earlier setup left behind before the memset wipes the handles.
    ShoreMapFree(map);
    ArraySetCountExact(map->m_grid, SHORE_GRID_DIM * SHORE_GRID_DIM, SHORE_GRID_DIM * SHORE_GRID_DIM);
    // An all-zero cell is the empty cell: ShoreCellRelease finds nothing in it to free.
    memset((void *)map->m_grid.m_data, 0, map->m_grid.Bytes());
    map->m_gridDims[0] = map->m_gridDims[1] = SHORE_GRID_DIM;
    map->origin[0] = map->origin[1] = 0;
    map->time = 0.0;
    map->lightDirection = {0, 0, 0};
    map->color[0] = map->color[1] = map->color[2] = 255;
    map->mapRect = mapRect;
    map->materialFlags = SHORE_MATERIAL_UNTRIED;
    ArrayClear(map->queued);
}

void ShoreMapFree(ShoreMap *map) {
    // Covers all storage, not just the window. The slots stay in place as empty cells, so calling
    // this again is harmless.
    for (ShoreCell &cell : map->m_grid)
        ShoreCellRelease(&cell);
}

ShoreCell *ShoreMapGetCell(ShoreMap *map, u32 x, u32 y) {
    // A cell below the origin wraps to a huge offset (4 - 5 gives 4294967295), so one upper check
    // catches both sides.
    const u32 ox = x - map->origin[0], oy = y - map->origin[1];
    if (!(ox < map->m_gridDims[0]))
        AssertFail("offset.x < m_gridDims.x", __FILE__, __LINE__);
    if (!(oy < map->m_gridDims[1]))
        AssertFail("offset.y < m_gridDims.y", __FILE__, __LINE__);
    return &map->m_grid[ox + map->m_gridDims[0] * oy];
}

void ShoreMapMoveCamera(ShoreData *shore, const MathVec3 &position) {
    ShoreMap *map = &shore->map;
    const MathRect &r = map->mapRect;
    float x = position.x < r.x0 ? r.x0 : (position.x > r.x1 ? r.x1 : position.x);
    float y = position.y < r.y0 ? r.y0 : (position.y > r.y1 ? r.y1 : position.y);
    // NaN slips through the clamp because its comparisons are false; such a position is ignored
    // and the window stays. Infinite positions have been clamped to the edge.
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    if (x == map->camera.x && y == map->camera.y)
        return;
    // Cells are compared as floats because the starting camera lies left of the map, in a negative
    // cell that u32 cannot hold.
    const float oldX = std::floor((map->camera.x - r.x0) / SHORE_CELL_SIZE);
    const float oldY = std::floor((map->camera.y - r.y0) / SHORE_CELL_SIZE);
    map->camera = {x, y, position.z};
    const float newX = std::floor((x - r.x0) / SHORE_CELL_SIZE);
    const float newY = std::floor((y - r.y0) / SHORE_CELL_SIZE);
    if (newX == oldX && newY == oldY)
        return;
    // The clamp keeps these from being negative: 7000 units from the left edge is cell 2. On the
    // far edge the cell can equal the map's size, which the window's upper limit absorbs.
    const u32 cell[2] = {(u32)newX, (u32)newY};
    ShoreMapMoveWindow(shore, cell);
}

void ShoreMapMoveWindow(ShoreData *shore, const u32 cell[2]) {
    ShoreMap *map = &shore->map;
    const u32 reach = SHORE_WINDOW_REACH;
    // The tests against `reach` keep the subtraction from wrapping below 0: cell 2 gives 0..7. A
    // window is at most 10 cells wide, which fits the 11 of storage.
    ShoreCellRect next = {cell[0] > reach ? cell[0] - reach : 0, cell[1] > reach ? cell[1] - reach : 0,
                          MinU(map->upperBounds[0], cell[0] + reach), MinU(map->upperBounds[1], cell[1] + reach)};
    // All empty windows become the same rect, so moving from one to another counts as no change.
    if (RectIsEmpty(next))
        next = {0, 0, 0, 0};
    const ShoreCellRect old = map->window;
    if (RectsEqual(next, old))
        return;
    ShoreCellRect parts[4];
    if (RectsOverlap(next, old)) {
        // Released while the origin is still the old one, since ShoreMapGetCell finds the cells
        // through it.
        const u32 gone = RectSubtract(old, next, parts);
        for (u32 i = 0; i < gone; ++i)
            ShoreMapReleaseRect(map, parts[i]);
        // The kept cells move to their offsets from the new origin.
        CArrayExact<ShoreCell> moved;
        // A second grid, because shifting in place could overwrite cells that have not moved yet.
        ArraySetCountExact(moved, map->m_grid.Count(), map->m_grid.Count());
        memset((void *)moved.m_data, 0, moved.Bytes());
        // The origin follows the window's lower corner. Moving left relies on unsigned wrap:
        // origin 15 with the corner going from 15 to 14 adds 4294967295 and gives 14.
        const u32 ox = map->origin[0] + (next.x0 - old.x0), oy = map->origin[1] + (next.y0 - old.y0);
        for (u32 y = MaxU(old.y0, next.y0); y < MinU(old.y1, next.y1); ++y) {
            for (u32 x = MaxU(old.x0, next.x0); x < MinU(old.x1, next.x1); ++x) {
                ShoreCell *from = ShoreMapGetCell(map, x, y);
                // With the origin going from 15 to 16, cell 18 moves from offset 3 to 2. The old
                // slot is emptied afterwards, so that the ShoreMapFree below does not release
                // models that now belong to `moved`.
                moved[(x - ox) + map->m_gridDims[0] * (y - oy)] = *from;
                *from = {};
            }
        }
        ShoreMapFree(map);
        map->m_grid = static_cast<CArrayExact<ShoreCell> &&>(moved);
        // Grid and origin are both switched before the new cells are built, or ShoreMapGetCell
        // would pick the wrong slots.
        map->origin[0] = ox;
        map->origin[1] = oy;
        map->window = next;
        const u32 come = RectSubtract(next, old, parts);
        for (u32 i = 0; i < come; ++i)
            ShoreMapBuildRect(shore, parts[i]);
    } else {
        // Nothing is kept, so the old cells go first, still under the old origin, and the new
        // window is built from scratch.
        if (!RectIsEmpty(old))
            ShoreMapReleaseRect(map, old);
        map->origin[0] = next.x0;
        map->origin[1] = next.y0;
        ShoreMapFree(map);
        map->window = next;
        if (!RectIsEmpty(next))
            ShoreMapBuildRect(shore, next);
    }
    map->window = next;
}

void ShoreMapBuildRect(ShoreData *shore, const ShoreCellRect &rect) {
    ShoreMap *map = &shore->map;
    for (u32 y = rect.y0; y < rect.y1; ++y) {
        for (u32 x = rect.x0; x < rect.x1; ++x) {
            // Each edge is computed from the map's corner, not by adding up, so a cell's right
            // edge and its neighbour's left edge are the same number and InRect leaves no gap or
            // overlap.
            const MathRect world = {map->mapRect.x0 + SHORE_CELL_SIZE * (float)x,
                                    map->mapRect.y0 + SHORE_CELL_SIZE * (float)y,
                                    map->mapRect.x0 + SHORE_CELL_SIZE * (float)(x + 1),
                                    map->mapRect.y0 + SHORE_CELL_SIZE * (float)(y + 1)};
            ArrayTruncate(map->chainList, 0);
            ShoreQueryChains(shore, world, &map->chainList);
            ShoreCellBuild(ShoreMapGetCell(map, x, y), map, world, map->chainList);
        }
    }
}

void ShoreMapReleaseRect(ShoreMap *map, const ShoreCellRect &rect) {
    for (u32 y = rect.y0; y < rect.y1; ++y) {
        for (u32 x = rect.x0; x < rect.x1; ++x)
            ShoreCellRelease(ShoreMapGetCell(map, x, y));
    }
}

void ShoreCellRelease(ShoreCell *cell) {
    if (cell->layerA)
        GrModelRelease(cell->layerA);
    if (cell->layerB)
        GrModelRelease(cell->layerB);
    if (cell->periods)
        MEM_FREE(cell->periods);
    *cell = {};
}

void ShoreCellBuild(ShoreCell *cell, ShoreMap *map, const MathRect &cellWorldRect,
                    const CArray<ShoreChain *> &chains) {
    // Makes a rebuild over a filled cell free its old models first, and leaves the cell empty for
    // the early return below.
    ShoreCellRelease(cell);
    CArray<HGrGeoset> geosets(8);
    CArray<HGrMaterial> materials(8);
    CArray<float> periods(8);
    for (ShoreChain *chain : chains) {
        // A single point has no segment, and ShoreBuildStrip asserts at least two points.
        if (chain->GetPointCount() < 2)
            continue;
        u32 size[2];
        ShoreChainGetTextureSize(chain, size);
        HGrGeoset geoset = ShoreBuildStrip(cellWorldRect, chain->GetPointCount(), chain->m_points.m_data,
                                           chain->m_height, chain->m_loop, size, chain->m_opacity);
        // The bounds can overlap a cell in which no segment starts.
        if (!geoset)
            continue;
        HGrTexture texture = GrTextureCreateFromFile(chain->m_texture, 0);
        // The count before the strip is added is the index the strip is about to get.
        HGrMaterial material = StripMaterial(map, texture, geosets.Count());
        if (texture)
            GrTextureRelease(texture);
        ArrayAdd(geosets, geoset);
        ArrayAdd(materials, material);
        // A rate of 0.25 waves per second gives a period of 4 seconds; a still chain gets 0
        // instead of a division by zero.
        ArrayAdd(periods, chain->m_waveRate != 0.0f ? 1.0f / chain->m_waveRate : 0.0f);
    }
    cell->subModelCount = geosets.Count();
    if (!geosets.Count())
        return;
    cell->periods = (float *)MEM_ALLOC(periods.Bytes(), 0);
    memcpy(cell->periods, periods.m_data, periods.Bytes());
    cell->layerA = GrModelCreate(geosets.Count(), (const void *const *)geosets.m_data, materials.m_data, nullptr,
                                 nullptr);
    cell->layerB = cell->layerA ? GrModelClone(cell->layerA) : nullptr;
    // The handles held here are given up only after the models have been created from them.
    for (u32 i = 0; i < geosets.Count(); ++i) {
        GrGeosetRelease(geosets[i]);
        if (materials[i])
            GrMaterialRelease(materials[i]);
    }
    // Strip vertices are already in world coordinates, so the models are placed with an identity
    // transform; push and pop bracket the change to the world transform.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    if (cell->layerA)
        GrModelSetWorldTransform(cell->layerA, 0);
    if (cell->layerB)
        GrModelSetWorldTransform(cell->layerB, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

void ShoreChainNormal(MathVec2 *out, u32 pointCount, const MathVec2 *points, u32 loop, u32 index) {
    if (!loop && !(index < pointCount))
        AssertFail("loop || index < pointCount", __FILE__, __LINE__);
    const i64 n = pointCount;
    const i64 i = loop ? (i64)(index % pointCount) : (i64)index;
    // Segments i - w to i + w - 1 are summed, so point 5 of an open chain uses those starting at
    // 3, 4, 5 and 6.
    const i64 w = (loop && n < 8) ? 1 : 2;
    float sx = 0.0f, sy = 0.0f;
    for (i64 c = i - w; c <= i + w - 1; ++c) {
        i64 s = c, d = c + 1;
        if (loop) {
            // The remainder of a negative number is negative in C++, hence the added n: with 10
            // points, -1 becomes 9.
            s = ((s % n) + n) % n;
            d = (s + 1) % n;
        } else if (c < 0 || c > n - 2) {
            // An open chain's segments start at 0..n - 2, so points near its ends simply average
            // fewer of them.
            continue;
        }
        // A segment (10, 0) adds (0, 10). Segments are not normalized first, so longer ones weigh
        // more.
        sx += -(points[d].y - points[s].y);
        sy += points[d].x - points[s].x;
    }
    const float length = std::sqrt(sx * sx + sy * sy);
    if (length > 0.0f)
        *out = {sx / length, sy / length};
    else
        *out = {0.0f, 0.0f};
}

HGrGeoset ShoreBuildStrip(const MathRect &cellWorldRect, u32 pointCount, const MathVec2 *points, float height,
                          u32 loop, const u32 textureSize[2], float opacity) {
    if (!points)
        AssertFail("points", __FILE__, __LINE__);
    if (!(pointCount >= 2))
        AssertFail("pointCount >= 2", __FILE__, __LINE__);
    // The outer edge lies at half the foam line's z: height -3 gives -4 inside and -2 outside.
    const float z = height - 1.0f, zo = z / 2.0f;
    // The strip's width in world units; a texture 128 texels high gives about 109.7.
    const float K = (float)textureSize[1] * 96.0f / 112.0f;
    // Opacity becomes the top byte over white: 0.5 gives 127, so 0x7FFFFFFF.
    const u32 inner = (u32)std::floor(opacity * 255.0f) << 24 | 0xFFFFFF;
    float u = 0.0f;
    CArray<ShoreVertex> vertices(64);
    CArray<u16> indices(96);
    CArray<u32> quads(32);
    // The last point that starts a segment; a loop has one more, from its last point back to point
    // 0.
    const u32 last = loop ? pointCount - 1 : pointCount - 2;
    for (u32 i = 0; i <= last; ++i) {
        const MathVec2 &p = points[i];
        if (!InRect(p, cellWorldRect))
            continue;
        if (!((i + 1 < pointCount) || loop))
            AssertFail("(i + 1 < pointCount) || loop", __FILE__, __LINE__);
        const u32 next = (i + 1) % pointCount;
        const MathVec2 &q = points[next];
        MathVec2 n;
        ShoreChainNormal(&n, pointCount, points, loop, i);
        const u32 b = vertices.Count();
        // Each point gives an outer vertex, then an inner one. The outer has alpha 0, so the foam
        // fades out across the strip; the inner does too at the two ends of an open chain.
        ArrayAdd(vertices, ShoreVertex{p.x + K * n.x, p.y + K * n.y, zo, EDGE_COLOR, u, 1.0f});
        ArrayAdd(vertices, ShoreVertex{p.x, p.y, z, (i == 0 && !loop) ? EDGE_COLOR : inner, u, 0.0f});
        const float dx = q.x - p.x, dy = q.y - p.y;
        // With a texture 128 texels wide, about 109.7 units of chain advance u by 1.
        u += std::sqrt(dx * dx + dy * dy) / 96.0f * 112.0f / (float)textureSize[0];
        // b + 2 and b + 3 are the pair of the next point, added by the next pass or by the closing
        // block below. The cast may wrap on an oversized strip, but that strip is dropped before
        // it is used.
        for (u32 v : {b, b + 3, b + 1, b, b + 2, b + 3})
            ArrayAdd(indices, (u16)v);
        ArrayAdd(quads, b);
        // Closes a run when no following pass will add q's pair. In a loop this repeats point 0 as
        // new vertices, so that u carries on instead of dropping back to 0.
        if (i == last || !InRect(q, cellWorldRect)) {
            MathVec2 n2;
            ShoreChainNormal(&n2, pointCount, points, loop, loop ? next : MinU(i + 1, pointCount - 1));
            ArrayAdd(vertices, ShoreVertex{q.x + K * n2.x, q.y + K * n2.y, zo, EDGE_COLOR, u, 1.0f});
            ArrayAdd(vertices,
                     ShoreVertex{q.x, q.y, z, (!loop && i + 1 == pointCount - 1) ? EDGE_COLOR : inner, u, 0.0f});
        }
    }
    if (!vertices.Count())
        return nullptr;
    // Exactly 65536 vertices still fit, the highest index being 65535.
    if (vertices.Count() > MAX_STRIP_VERTICES) {
        LogMsg(2, "Shore: a foam strip of %u vertices is more than one geoset holds; it is not drawn",
               vertices.Count());
        return nullptr;
    }
    // Each quad's second triangle faces up: a quad wound the other way has
    // its outer vertices exchanged.
    for (u32 b : quads) {
        ShoreVertex &v0 = vertices[b], &v2 = vertices[b + 2];
        const ShoreVertex &v3 = vertices[b + 3];
        const MathVec3 e1 = {v0.x - v2.x, v0.y - v2.y, v0.z - v2.z};
        const MathVec3 e2 = {v3.x - v2.x, v3.y - v2.y, v3.z - v2.z};
        const MathVec3 c = {e2.y * e1.z - e2.z * e1.y, e2.z * e1.x - e2.x * e1.z, e2.x * e1.y - e2.y * e1.x};
        const float length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
        // A quad without area has no facing and is left as it is; the length test also avoids
        // dividing by zero.
        if (length > 0.0f && c.z / length > 0.0f) {
            const ShoreVertex t = v0;
            v0 = v2;
            v2 = t;
        }
    }
    // The geoset adopts these heap copies, so they are not freed here; the local arrays end with
    // the function.
    ShoreVertex *ownVertices = (ShoreVertex *)MEM_ALLOC(vertices.Bytes(), 0);
    memcpy(ownVertices, vertices.m_data, vertices.Bytes());
    u16 *ownIndices = (u16 *)MEM_ALLOC(indices.Bytes(), 0);
    memcpy(ownIndices, indices.m_data, indices.Bytes());
    return GrGeosetCreate(vertices.Count(), SHORE_VERTEX_FORMAT, ownVertices, indices.Count(), ownIndices,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}
