// Stand-ins of the obstacle query, the tile map and the debug view (see
// path_standin.h).
#include "engine/map/path/path_standin.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathtiles.h"

using namespace IPath;

namespace {

// The ground's walkability tiles over the map rect, 255 where walkable,
// unless a test gave others; two by two open tiles without a plane.
void DefaultTiles(PathState *path) {
    // Tiles already stored, whether rastered here or handed in, are kept, so the raster does not
    // run again on later requests.
    if (path->standinTiles.Count())
        return;
    const MathRect &rect = path->staticData->rect;
    if (!path->staticData->map.Count()) {
        const u8 open[4] = {255, 255, 255, 255};
        ArrayAssign(path->standinTiles, open, 4);
        path->standinTileWidth = 2;
        path->standinTileHeight = 2;
        return;
    }
    const u32 dims[2] = {(u32)std::lround((rect.x1 - rect.x0) / PATH_TILE),
                         (u32)std::lround((rect.y1 - rect.y0) / PATH_TILE)};
    // A side under half a tile rounds to 0. The array then stays empty, and the next request works
    // the size out afresh.
    if (!dims[0] || !dims[1])
        return;
    ArraySetCount(path->standinTiles, dims[0] * dims[1]);
    // The raster writes only the tiles that the ground covers, so the others need their 1
    // beforehand.
    for (u8 &tile : path->standinTiles)
        tile = 1;
    PathRasterTileMap(path, {rect.x0, rect.y1}, dims, path->standinTiles.m_data);
    // Turns the raster's meaning round: a covered tile goes from 0 to 255, an uncovered one from 1
    // to 0.
    for (u8 &tile : path->standinTiles)
        tile = tile ? 0 : 255;
    path->standinTileWidth = dims[0];
    path->standinTileHeight = dims[1];
}

} // namespace

const u8 *PathGetTileMap(const PathState *path, u32 *width, u32 *height) {
    ASSERT(path && width && height);
    // The tiles are built on the first request and kept in the path, hence the cast. The pointer
    // returned belongs to the path and must not be held across a replacement of the tiles.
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
    // Filling the array also keeps DefaultTiles from putting the raster in its place later.
    ArrayAssign(path->standinTiles, tiles, width * height);
    path->standinTileWidth = width;
    path->standinTileHeight = height;
}

void PathStandinGetDebugDraw(const PathState *path, u32 *color, u32 *toggles) {
    ASSERT(path && color && toggles);
    *color = path->debugColor;
    *toggles = path->debugToggles;
}
