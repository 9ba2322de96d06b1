// Stand-in of the map's path data (see path_standin.h).
#include "engine/map/path_standin.h"

#include <atomic>
#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"

// A prop surface that agents can walk on.
struct PathPropNode {
    // The pair of prop and layer is the key PathFindPropNode searches by.
    u32 prop;
    u32 layer;
    // Set to 1 when the node is added, then changed only through SetNode. The point and path
    // queries do not read it.
    u32 enabled;
};

// State behind every Path call. PathCreate value-initializes it, so the debug fields and the query
// record start at zero although they have no initializer of their own or an empty one.
struct IPath {
    MathRect rect;
    CArray<PathPropNode> propNodes{4}; // node n is plane n + 1
    u32 debugFlag;
    u32 debugToggles;
    // One open tile per terrain chunk of a small map unless a test gives others.
    CArray<u8> tiles{16};
    // Must describe the same number of tiles as the array holds; PathCreate stores four for this 2
    // x 2 default.
    u32 tileWidth = 2, tileHeight = 2;
    // The prop surface lookups asked of the path data.
    mutable PathStandinPropNodeQuery propNodeQuery{};
};

namespace {

// Shared by all path objects and never set back, so a caller interested in one step has to compare
// two readings.
std::atomic<u32> s_searches{0};

// The edges count as inside. PathTraceDirection relies on this: the end point it clips to an edge
// is still meant to be on the map.
bool Inside(const MathRect &r, float x, float y) {
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

} // namespace

IPath *PathCreate(const MapParams &params) {
    // Built in place in heap memory, which is why PathDestroy runs the destructor by hand instead
    // of using delete.
    IPath *path = new (MEM_ALLOC(sizeof(IPath), 2)) IPath();
    path->rect = params.rect;
    const u8 open[4] = {255, 255, 255, 255};
    ArrayAssign(path->tiles, open, 4);
    return path;
}

void PathDestroy(IPath *path) {
    // The destructor has to run before the memory goes, since the object owns two arrays.
    if (path)
        path->~IPath();
    MEM_FREE(path);
}

// Any plane other than 0 is refused, even that of an enabled prop node. PathIsPointOnMap tests the
// same rectangle but ignores the plane.
u32 PathIsPointWalkable(const IPath *path, const MapParams &params, const MapPoint &point) {
    (void)params;
    ASSERT(path);
    return !point.plane && Inside(path->rect, point.x, point.y);
}

u32 PathIsPointOnMap(const IPath *path, const MapPoint &point) {
    ASSERT(path);
    return Inside(path->rect, point.x, point.y);
}

// Finds the largest distance t that keeps the end inside the rect: the smallest of the length and
// the distances to the x and y edges ahead. In a rect from 0 to 1000, start (900, 500) with
// direction (0.6, 0.8) and length 300 meets the right edge at t = 100 / 0.6 = 166.7, so the end is
// about (1000, 633.3).
void PathTraceDirection(const IPath *path, const MapPoint &start, const MathVec2 &direction, float length, u32 flags,
                        u32 maxCount, u32 *count, MapPoint *points) {
    (void)flags;
    ASSERT(path);
    ASSERT(count);
    ASSERT(points);
    *count = 0;
    if (!maxCount || !Inside(path->rect, start.x, start.y))
        return;
    // Shorten the walk to the rect's edge.
    const MathRect &r = path->rect;
    float t = length;
    // Divisor and dividend have the same sign for a start inside the rect, so t stays
    // non-negative. An axis with direction 0 sets no bound and is not divided by.
    if (direction.x > 0)
        t = std::fmin(t, (r.x1 - start.x) / direction.x);
    else if (direction.x < 0)
        t = std::fmin(t, (r.x0 - start.x) / direction.x);
    if (direction.y > 0)
        t = std::fmin(t, (r.y1 - start.y) / direction.y);
    else if (direction.y < 0)
        t = std::fmin(t, (r.y0 - start.y) / direction.y);
    points[0] = {start.x + direction.x * t, start.y + direction.y * t, 0, 0};
    *count = 1;
}

void PathFindPath(const IPath *path, const MapPoint &start, const MapPoint &goal, float limit, u32 maxCount,
                  u32 *count, MapPoint *points) {
    ASSERT(path);
    ASSERT(count);
    ASSERT(points);
    // Counted before the checks, so a search that finds nothing is recorded too.
    s_searches.fetch_add(1);
    *count = 0;
    const float dx = goal.x - start.x;
    const float dy = goal.y - start.y;
    // The limit is inclusive: from (0, 0) to (30, 40) is 50 units, which passes with limit 50 and
    // fails with 49.
    if (!maxCount || !Inside(path->rect, start.x, start.y) || !Inside(path->rect, goal.x, goal.y) ||
        std::sqrt(dx * dx + dy * dy) > limit)
        return;
    // The goal is copied whole, with its plane and cell, whereas a trace writes 0 for both.
    points[0] = goal;
    *count = 1;
}

u32 PathGetProp(const IPath *path, u32 plane, u32 *prop, u32 *layer) {
    ASSERT(path && prop && layer);
    *prop = 0;
    *layer = 0;
    // Plane 0 is the ground and has no node, so valid planes run from 1 to the node count and
    // index the array at plane - 1.
    if (!plane || plane > path->propNodes.Count())
        return 0;
    *prop = path->propNodes[plane - 1].prop;
    *layer = path->propNodes[plane - 1].layer;
    return 1;
}

// Only the end point is tested. That is enough for a move that starts inside, because a straight
// line between two points of a rectangle stays in it. A blocked move reports `from`, not the point
// where it crosses the edge.
u32 PathQueryObstacle(const IPath *path, const MapParams &params, const MapPoint &from, const MapPoint &to,
                      MapPoint *hit) {
    (void)params;
    ASSERT(path && hit);
    CallTraceNote("PathQueryObstacle");
    *hit = to;
    if (Inside(path->rect, to.x, to.y))
        return 0;
    *hit = from;
    return 1;
}

u32 PathFindPropNode(const IPath *path, u32 propIndex, u32 layer) {
    ASSERT(path);
    // Recorded before the search, so failed lookups are counted as well. The field is mutable
    // because the path is const here.
    path->propNodeQuery = {propIndex, layer, path->propNodeQuery.calls + 1};
    // The first match wins: if the same prop and layer were added twice, the lower plane is
    // returned.
    for (u32 i = 0; i < path->propNodes.Count(); ++i)
        if (path->propNodes[i].prop == propIndex && path->propNodes[i].layer == layer)
            return i + 1;
    return 0;
}

// Both node switches go through here. The write sits in the else branch, so an out-of-range node
// never reaches the array even if AssertFail returns.
static void SetNode(IPath *path, u32 node, u32 enabled) {
    ASSERT(path);
    if (!(node && node <= path->propNodes.Count()))
        AssertFail("node && node <= path->propNodes.Count()", __FILE__, __LINE__);
    else
        path->propNodes[node - 1].enabled = enabled;
}

void PathEnableNode(IPath *path, u32 node) {
    SetNode(path, node, 1);
}

void PathDisableNode(IPath *path, u32 node) {
    SetNode(path, node, 0);
}

// Counts nodes whether they are enabled or not, so disabling every node does not make the path
// empty.
u32 PathIsEmpty(const IPath *path) {
    ASSERT(path);
    CallTraceNote("PathIsEmpty");
    return path->propNodes.Count() == 0;
}

void PathToggleDebugDraw(IPath *path, u32 flag) {
    ASSERT(path);
    // The flag is stored as given, not combined with the previous one; passing the same flag twice
    // still counts as two toggles.
    path->debugFlag = flag;
    ++path->debugToggles;
}

const u8 *PathGetTileMap(const IPath *path, u32 *width, u32 *height) {
    ASSERT(path && width && height);
    *width = path->tileWidth;
    *height = path->tileHeight;
    // The path keeps ownership of the bytes. Do not hold the pointer across PathStandinSetTileMap
    // or PathDestroy.
    return path->tiles.m_data;
}

u32 PathStandinAddPropNode(IPath *path, u32 propIndex, u32 layer) {
    ASSERT(path);
    // Duplicates are not refused. Nodes are only appended, so planes handed out earlier stay
    // valid.
    ArrayAdd(path->propNodes, PathPropNode{propIndex, layer, 1});
    return path->propNodes.Count();
}

u32 PathStandinIsNodeEnabled(const IPath *path, u32 plane) {
    ASSERT(path);
    // The ground plane and planes past the last node read as not enabled instead of failing.
    return plane && plane <= path->propNodes.Count() && path->propNodes[plane - 1].enabled;
}

void PathStandinGetDebugDraw(const IPath *path, u32 *flag, u32 *toggles) {
    ASSERT(path && flag && toggles);
    *flag = path->debugFlag;
    *toggles = path->debugToggles;
}

void PathStandinSetTileMap(IPath *path, u32 width, u32 height, const u8 *tiles) {
    ASSERT(path && tiles && width && height);
    // Reads width * height bytes from `tiles`, so the caller's buffer must be at least that long.
    ArrayAssign(path->tiles, tiles, width * height);
    path->tileWidth = width;
    path->tileHeight = height;
}

PathStandinPropNodeQuery PathStandinGetPropNodeQuery(const IPath *path) {
    ASSERT(path);
    return path->propNodeQuery;
}

u32 PathStandinGetSearches() {
    return s_searches.load();
}

void PathQueueDebugModels(IPath *path, CArray<HGrModel> *models) {
    (void)path;
    // The list is left as it came; nothing is appended or cleared.
    ASSERT(models);
    CallTraceNote("PathQueueDebugModels");
}
