// The obstacle query: the first ground-cover circle a moving circle touches
// along a move, found cell by cell along the move through the obstacle
// grid.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "engine/map/path/pathdata.h"
#include "engine/services/gridwalk.h"

using namespace IPath;

// Finds how far the mover's centre can go before its circle of radius r touches a listed circle,
// as a multiple of v that is not capped at 1. A grid walker hands over cells along the move, and
// each circle listed in a cell is tested by solving a quadratic. Infinity means no touch, and 0
// means the mover already overlaps a circle whose centre it is approaching.
float PathQueryObstacle(const PathState *path, const MathRect &mapRect, const MathVec2 &start, const MathVec2 &v,
                        float r, const MathRect &limitRect, MathVec2 *obstacleCenter, float *obstacleRadius) {
    ASSERT(path && obstacleCenter && obstacleRadius);
    CallTraceNote("PathQueryObstacle");
    const float infinity = INFINITY;
    *obstacleCenter = {infinity, infinity};
    *obstacleRadius = 0;
    if (v.x == 0 && v.y == 0)
        return infinity;
    const ObstacleGrid &grid = path->staticData->obstacles;
    // Path data made without a converted chunk has no cells.
    if (!grid.columns || !grid.rows || grid.cells.Count() < grid.columns * grid.rows)
        return infinity;
    GridLineWalker walker;
    walker.Init(mapRect, {grid.columns, grid.rows});
    if (!walker.Start(start, v, limitRect))
        return infinity;
    const float vv = v.x * v.x + v.y * v.y;
    float best = infinity;
    do {
        // In a do-while, continue jumps to the condition, so the walker still steps on.
        if (walker.m_col >= grid.columns || walker.m_row >= grid.rows)
            continue;
        const ObstacleCell &cell = grid.cells[walker.m_row * grid.columns + walker.m_col];
        for (u32 i = 0; i < cell.count; ++i) {
            const ObstacleCircle &c = cell.first[i];
            const float wx = start.x - c.x, wy = start.y - c.y;
            const float b = wx * v.x + wy * v.y;
            if (!(b < 0))
                continue; // moving away from its centre
            const float reach = r + c.radius;
            const float ww = wx * wx + wy * wy;
            if (ww < reach * reach) {
                *obstacleCenter = {c.x, c.y};
                *obstacleRadius = c.radius;
                return 0;
            }
            const float q = ww - reach * reach;
            const float disc = b * b - vv * q;
            // A zero disc is a bare graze and counts as a miss.
            if (disc <= 0)
                continue;
            // The smaller root of vv*u*u + 2*b*u + q = 0 is the moment of entry. With start (0,
            // 0), v (10, 0), r 5 and a circle of radius 5 at (50, 0), b is -500, q 2400 and disc
            // 10000, so u is (500 - 100) / 100 = 4.
            const float u = (-b - std::sqrt(disc)) / vv;
            if (u < 0 || !(u < best))
                continue;
            best = u;
            *obstacleCenter = {c.x, c.y};
            *obstacleRadius = c.radius;
        }
        if (best != infinity)
            return best;
    } while (walker.Next());
    return best;
}
