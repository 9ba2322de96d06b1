// Stand-ins of the obstacle query, the tile map and the debug view (see
// path_standin.h).
#include "engine/map/path/path_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/map/path/pathdata.h"

using namespace IPath;

namespace {

bool Inside(const MathRect &r, float x, float y) {
    return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1;
}

// Two by two open tiles until a test gives others.
void DefaultTiles(PathState *path) {
    if (path->standinTiles.Count())
        return;
    const u8 open[4] = {255, 255, 255, 255};
    ArrayAssign(path->standinTiles, open, 4);
    path->standinTileWidth = 2;
    path->standinTileHeight = 2;
}

} // namespace

u32 PathQueryObstacle(const PathState *path, const MapPoint &from, const MapPoint &to, MapPoint *hit) {
    ASSERT(path && hit);
    CallTraceNote("PathQueryObstacle");
    *hit = to;
    if (Inside(path->staticData->rect, to.x, to.y))
        return 0;
    *hit = from;
    return 1;
}

const u8 *PathGetTileMap(const PathState *path, u32 *width, u32 *height) {
    ASSERT(path && width && height);
    DefaultTiles(const_cast<PathState *>(path));
    *width = path->standinTileWidth;
    *height = path->standinTileHeight;
    return path->standinTiles.m_data;
}

void PathToggleDebugDraw(PathState *path, u32 color) {
    ASSERT(path);
    path->debugColor = color;
    ++path->debugToggles;
}

void PathQueueDebugModels(PathState *path, CArray<HGrModel> *models) {
    (void)path;
    ASSERT(models);
    CallTraceNote("PathQueueDebugModels");
}

void PathStandinSetTileMap(PathState *path, u32 width, u32 height, const u8 *tiles) {
    ASSERT(path && tiles && width && height);
    ArrayAssign(path->standinTiles, tiles, width * height);
    path->standinTileWidth = width;
    path->standinTileHeight = height;
}

void PathStandinGetDebugDraw(const PathState *path, u32 *color, u32 *toggles) {
    ASSERT(path && color && toggles);
    *color = path->debugColor;
    *toggles = path->debugToggles;
}
