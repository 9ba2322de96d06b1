// The path debug view: the walls of the ground plane as translucent bands
// 100 units above and below the ground, and the obstacle circles as short
// translucent columns, in one model the map draws every frame while the view
// is on.
#include "engine/map/path/pathdebug.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "engine/map/map.h"
#include "engine/map/path/pathdata.h"

using namespace IPath;

namespace {

// A geoset is closed once its indices pass this (at most 10001 quads, which
// keeps every vertex index within 16 bits).
constexpr u32 DEBUG_GEOSET_INDICES = 60000;
constexpr float DEBUG_WALL_HALF_HEIGHT = 100.0f;
constexpr float DEBUG_COLUMN_HEIGHT = 100.0f;
constexpr u32 DEBUG_RING_SEGMENTS = 16;

void AddWall(CArray<PathDebugWall> *walls, float x0, float y0, float x1, float y1) {
    // Exact comparison is enough here: callers pass coinciding ends on purpose, for a triangle's
    // apex or for edges that sit flush, and those pieces must vanish.
    if (x0 != x1 || y0 != y1)
        ArrayAdd(*walls, PathDebugWall{{x0, y0}, {x1, y1}});
}

// A horizontal piece of an edge at y, drawn only when it has length.
void AddLevel(CArray<PathDebugWall> *walls, float y, float xa, float xb) {
    // The ends may come in either order, so callers needn't know which of two corners lies further
    // left.
    AddWall(walls, xa, y, xb, y);
}

// The quads of the walls, closed into geosets of positions.
struct QuadBuilder {
    CArray<float> vertices{1024};
    CArray<u16> indices{1024};
    CArray<HGrGeoset> *geosets;

    void Quad(const MathVec3 (&corner)[4]) {
        // Three floats make a vertex, so this is the index of the quad's first corner within the
        // current batch.
        const u16 base = (u16)(vertices.Count() / 3);
        for (const MathVec3 &c : corner) {
            ArrayAdd(vertices, c.x);
            ArrayAdd(vertices, c.y);
            ArrayAdd(vertices, c.z);
        }
        // Two triangles share the diagonal from corner 0 to corner 2, so the corners must arrive
        // in order around the outline.
        const u16 quad[6] = {base, (u16)(base + 1), (u16)(base + 2), base, (u16)(base + 2), (u16)(base + 3)};
        ArrayAddRange(indices, quad, 6);
        // 10000 quads give exactly 60000 indices and stay open; the next makes 60006 and closes
        // the batch with 40004 vertices.
        if (indices.Count() > DEBUG_GEOSET_INDICES)
            Close();
    }
    void Close() {
        if (!indices.Count())
            return;
        // The geoset adopts its buffers, so it gets heap copies while the builder's arrays are
        // reused.
        float *ownVertices = (float *)MEM_ALLOC(vertices.Bytes(), 0);
        memcpy(ownVertices, vertices.m_data, vertices.Bytes());
        u16 *ownIndices = (u16 *)MEM_ALLOC(indices.Bytes(), 0);
        memcpy(ownIndices, indices.m_data, indices.Bytes());
        HGrGeoset geoset = GrGeosetCreate(vertices.Count() / 3, GR_FVF_POSITION, ownVertices, indices.Count(),
                                          ownIndices, GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
        if (geoset)
            ArrayAdd(*geosets, geoset);
        // Both arrays must be emptied together, since the next quad's base index is counted from
        // the vertices left here.
        ArrayClear(vertices);
        ArrayClear(indices);
    }
};

HGrModel BuildDebugModel(const PathState *path, u32 color) {
    const CStaticData &data = *path->staticData;
    CArray<PathDebugWall> walls(256);
    // Plane 0 is the ground; the caller must have checked that it exists.
    PathDebugWalls(data.map[0], &walls);
    CArray<HGrGeoset> geosets(8);
    QuadBuilder quads;
    quads.geosets = &geosets;
    for (const PathDebugWall &w : walls) {
        // The ground is sampled at the wall's two ends only; between them the band runs straight,
        // whatever the terrain does.
        const float a0 = MapGetAltitude({w.p0.x, w.p0.y, 0, 0}, 0);
        const float a1 = MapGetAltitude({w.p1.x, w.p1.y, 0, 0}, 0);
        const MathVec3 corner[4] = {{w.p0.x, w.p0.y, a0 + DEBUG_WALL_HALF_HEIGHT},
                                    {w.p0.x, w.p0.y, a0 - DEBUG_WALL_HALF_HEIGHT},
                                    {w.p1.x, w.p1.y, a1 - DEBUG_WALL_HALF_HEIGHT},
                                    {w.p1.x, w.p1.y, a1 + DEBUG_WALL_HALF_HEIGHT}};
        quads.Quad(corner);
    }
    // The last batch rarely reaches the limit, so it has to be closed by hand.
    quads.Close();
    for (const ObstacleCircle &c : data.obstacles.circles) {
        const float a = MapGetAltitude({c.x, c.y, 0, 0}, 0);
        HGrGeoset ring = GrBuildRingGeoset({c.x, c.y}, c.radius, a - DEBUG_COLUMN_HEIGHT, a, DEBUG_RING_SEGMENTS);
        if (ring)
            ArrayAdd(geosets, ring);
    }
    HGrTexture texture = GrBuildColorTexture(color);
    const u32 op = GR_TEXOP_BLEND;
    // Culling is off because the walls have no consistent facing and must show from both sides.
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                            GR_MATERIAL_DISABLE_CULLING, 0);
    if (texture)
        GrTextureRelease(texture);
    HGrModel model = nullptr;
    if (geosets.Count()) {
        // The two arrays run in parallel: entry i pairs geoset i with the one shared material.
        CArray<const void *> geometries(geosets.Count());
        CArray<HGrMaterial> materials(geosets.Count());
        for (HGrGeoset g : geosets) {
            ArrayAdd(geometries, (const void *)g);
            ArrayAdd(materials, material);
        }
        model = GrModelCreate(geosets.Count(), geometries.m_data, materials.m_data, nullptr, nullptr);
        if (model) {
            // The vertices are already in world coordinates, so the model takes an identity
            // transform; push and pop preserve the caller's.
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            GrModelSetWorldTransform(model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
    }
    if (material)
        GrMaterialRelease(material);
    // The local references are dropped on every path, including when no model was created.
    for (HGrGeoset g : geosets)
        GrGeosetRelease(g);
    return model;
}

} // namespace

void PathDebugWalls(const PathMap &plane, CArray<PathDebugWall> *walls) {
    ASSERT(walls);
    for (u32 i = 0; i < plane.trapezoidCount; ++i) {
        const Trapezoid &t = plane.trapezoids[i];
        // Only the absence of a portal index counts; a portal with no pair or into a closed plane
        // still leaves the edge undrawn, though the trace stops there.
        if (t.portalLeft == PORTAL_NONE)
            AddWall(walls, t.topLeftX, t.topY, t.bottomLeftX, t.bottomY);
        if (t.portalRight == PORTAL_NONE)
            AddWall(walls, t.topRightX, t.topY, t.bottomRightX, t.bottomY);
        // A partly covered bottom edge is left to the trapezoid below, whose top edge pass draws
        // the difference.
        if (!t.below[0])
            AddLevel(walls, t.bottomY, t.bottomLeftX, t.bottomRightX);
        const Trapezoid *a0 = t.above[0], *a1 = t.above[1];
        if (!a0) {
            AddLevel(walls, t.topY, t.topLeftX, t.topRightX);
        } else if (!a1) {
            // One trapezoid above: the parts of the top edge it leaves open.
            if (!a0->below[1]) {
                // Either trapezoid may be the wider one: with this top at 0 to 10 and the upper
                // bottom at 2 to 14, the pieces are 0 to 2 and 10 to 14.
                AddLevel(walls, t.topY, t.topLeftX, a0->bottomLeftX);
                AddLevel(walls, t.topY, t.topRightX, a0->bottomRightX);
            } else if (a0->below[0] == &t) {
                AddLevel(walls, t.topY, t.topLeftX, a0->bottomLeftX);
                // The gap up to the right-hand sibling under the same trapezoid is drawn from the
                // left one.
                AddLevel(walls, t.topY, t.topRightX, a0->below[1]->topLeftX);
            } else {
                // As the right-hand sibling, this one adds just its right end; the gap on its left
                // came from the other.
                AddLevel(walls, t.topY, t.topRightX, a0->bottomRightX);
            }
        } else {
            AddLevel(walls, t.topY, t.topLeftX, a0->bottomLeftX);
            // This relies on the left neighbour being stored first: bottoms at 0 to 8 and 12 to 20
            // leave a wall from 8 to 12.
            AddLevel(walls, t.topY, a0->bottomRightX, a1->bottomLeftX);
            AddLevel(walls, t.topY, t.topRightX, a1->below[1] ? a1->below[1]->topLeftX : a1->bottomRightX);
        }
    }
}

void PathToggleDebugDraw(PathState *path, u32 color) {
    ASSERT(path);
    if (path->debugModel) {
        GrModelRelease(path->debugModel);
        path->debugModel = nullptr;
        return;
    }
    // Building reads plane 0 unconditionally, so a map without planes must be turned away here.
    if (!path->staticData->map.Count())
        return;
    // A null result leaves the view off, and the next toggle tries to build again.
    path->debugModel = BuildDebugModel(path, color);
}

void PathQueueDebugModels(PathState *path, CArray<HGrModel> *models) {
    ASSERT(path && models);
    CallTraceNote("PathQueueDebugModels");
    // No reference is taken for the list; the path state remains the owner and releases the model
    // when toggled off.
    if (path->debugModel)
        ArrayAdd(*models, path->debugModel);
}
