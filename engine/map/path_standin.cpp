// Stand-in of the map's path data (see path_standin.h).
#include "engine/map/path_standin.h"

#include <atomic>
#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"

struct IPath {
    MathRect rect;
};

namespace {

std::atomic<u32> s_searches{0};

bool Inside(const MathRect &r, float x, float y) {
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

} // namespace

IPath *PathCreate(const MapParams &params) {
    IPath *path = new (MEM_ALLOC(sizeof(IPath), 2)) IPath();
    path->rect = params.rect;
    return path;
}

void PathDestroy(IPath *path) {
    MEM_FREE(path);
}

u32 PathIsPointWalkable(const IPath *path, const MapParams &params, const MapPoint &point) {
    (void)params;
    ASSERT(path);
    return !point.plane && Inside(path->rect, point.x, point.y);
}

u32 PathIsPointOnMap(const IPath *path, const MapPoint &point) {
    ASSERT(path);
    return Inside(path->rect, point.x, point.y);
}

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
    s_searches.fetch_add(1);
    *count = 0;
    const float dx = goal.x - start.x;
    const float dy = goal.y - start.y;
    if (!maxCount || !Inside(path->rect, start.x, start.y) || !Inside(path->rect, goal.x, goal.y) ||
        std::sqrt(dx * dx + dy * dy) > limit)
        return;
    points[0] = goal;
    *count = 1;
}

u32 PathGetProp(const IPath *path, u32 plane, u32 *prop, u32 *layer) {
    (void)path, (void)plane;
    *prop = 0;
    *layer = 0;
    return 0;
}

u32 PathStandinGetSearches() {
    return s_searches.load();
}

void PathQueueDebugModels(IPath *path, CArray<HGrModel> *models) {
    (void)path;
    ASSERT(models);
    CallTraceNote("PathQueueDebugModels");
}
