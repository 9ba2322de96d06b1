// The coarse walkability map of the ground: one byte per 96 x 96 tile, 0
// where the ground plane has a trapezoid.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/path/pathtiles.h"

using namespace IPath;

// Walks each trapezoid of plane 0 from its top line down, one 96-unit step at a time, and zeroes
// the tiles from its left edge to its right edge in that row. World y grows upward and rows grow
// downward, so y is turned into a distance below the origin. Only zeros are stored, so a tile that
// no span reaches keeps the value the caller put there.
void PathRasterTileMap(const PathState *path, const MathVec2 &origin, const u32 tileDims[2], u8 *tiles) {
    ASSERT(path && tileDims && tiles);
    if (!path->staticData->map.Count())
        AssertFail("path.staticData->map.Count()", __FILE__, __LINE__);
    const PathMap &ground = path->staticData->map[0];
    // Widened before the multiply so that large grid dimensions do not wrap in 32 bits.
    const u8 *tileMapTerm = tiles + (u64)tileDims[0] * tileDims[1];
    for (u32 i = 0; i < ground.trapezoidCount; ++i) {
        const Trapezoid &t = ground.trapezoids[i];
        // The slopes below divide by the height.
        if (t.topY == t.bottomY)
            continue;
        float left = t.topLeftX - origin.x, right = t.topRightX - origin.x;
        float y = origin.y - t.topY;
        const float yEnd = origin.y - t.bottomY;
        // The negated comparison also rejects a NaN y, which a plain y >= yEnd would let through.
        if (std::isinf(left) || std::isinf(right) || std::isinf(y) || std::isinf(yEnd) || !(y < yEnd))
            continue;
        const float height = t.topY - t.bottomY;
        // Sideways shift of an edge per row: an edge moving 48 units over a height of 192 shifts
        // 96 * 48 / 192 = 24.
        const float leftStep = PATH_TILE * (t.bottomLeftX - t.topLeftX) / height;
        const float rightStep = PATH_TILE * (t.bottomRightX - t.topRightX) / height;
        for (; y < yEnd; y += PATH_TILE, left += leftStep, right += rightStep) {
            const float row = std::floor(y / PATH_TILE), column = std::floor(left / PATH_TILE);
            // Spans are clipped to the grid: loaded data may place a
            // trapezoid beyond the map rect.
            if (row < 0 || row >= (float)tileDims[1] || column >= (float)tileDims[0])
                continue;
            // For left 100 and right 250 the column is 1 and the width 150, so tiles 1 and 2 are
            // cleared before the width drops to -42.
            float width = right - left;
            float at = column;
            // Columns left of the grid use up width without a write: left -96 and right 100 start
            // at column -1 with width 196 and reach column 0 with 100.
            for (; at < 0 && width >= 0; at += 1, width -= PATH_TILE) {
            }
            u8 *tile = tiles + (u64)row * tileDims[0] + (u64)at;
            const u8 *rowEnd = tiles + ((u64)row + 1) * tileDims[0];
            if (rowEnd > tileMapTerm)
                AssertFail("tilePtr < tileMapTerm", __FILE__, __LINE__);
            for (; width >= 0 && tile < rowEnd; width -= PATH_TILE, ++tile)
                *tile = 0;
        }
    }
}
