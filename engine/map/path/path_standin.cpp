// Stand-ins of the obstacle query, the tile map and the debug view (see
// path_standin.h).
#include "engine/map/path/path_standin.h"

#include <cmath>
#include <limits>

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

float PathQueryObstacleTime(const PathState *path, const MathRect &mapRect, const MapPoint &point,
                            const MathVec2 &velocity, float radius, const MathRect &box, MathVec2 *centre,
                            float *obstacleRadius) {
    ASSERT(path && centre && obstacleRadius);
    float best = std::numeric_limits<float>::infinity();
    const ObstacleGrid &grid = path->staticData->obstacles;
    if (point.plane || !grid.columns || !grid.rows)
        return best;
    auto range = [](float low, float high, u32 count, i32 *first, i32 *last) {
        *first = low < 0 ? 0 : low >= (float)count ? (i32)count : (i32)std::floor(low);
        *last = high < 0 ? -1 : high >= (float)count ? (i32)count - 1 : (i32)std::floor(high);
    };
    i32 c0, c1, r0, r1;
    range((box.x0 - mapRect.x0) / OBSTACLE_CELL, (box.x1 - mapRect.x0) / OBSTACLE_CELL, grid.columns, &c0, &c1);
    range((mapRect.y1 - box.y1) / OBSTACLE_CELL, (mapRect.y1 - box.y0) / OBSTACLE_CELL, grid.rows, &r0, &r1);
    const float a = velocity.x * velocity.x + velocity.y * velocity.y;
    for (i32 row = r0; row <= r1; ++row) {
        for (i32 column = c0; column <= c1; ++column) {
            const ObstacleCell &cell = grid.cells[(u32)row * grid.columns + (u32)column];
            for (u32 i = 0; i < cell.count; ++i) {
                const ObstacleCircle &circle = cell.first[i];
                // Cells are coarser than the box: a circle counts when it
                // reaches into the box.
                if (circle.x + circle.radius < box.x0 || circle.x - circle.radius > box.x1 ||
                    circle.y + circle.radius < box.y0 || circle.y - circle.radius > box.y1)
                    continue;
                const float rx = point.x - circle.x, ry = point.y - circle.y;
                const float reach = radius + circle.radius;
                const float c = rx * rx + ry * ry - reach * reach;
                const float b = rx * velocity.x + ry * velocity.y;
                // Only a circle that the move closes in on is in the way.
                if (!(b < 0) || a == 0)
                    continue;
                float t = 0;
                if (c > 0) {
                    const float disc = b * b - a * c;
                    if (disc < 0)
                        continue;
                    t = (-b - std::sqrt(disc)) / a;
                    if (t < 0)
                        t = 0;
                }
                if (t < best) {
                    best = t;
                    *centre = {circle.x, circle.y};
                    *obstacleRadius = circle.radius;
                }
            }
        }
    }
    return best;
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
