// Tiled grids: cells stored in tiles of 32 x 32 cells, row by row, with
// tilesPerRow tiles across; the terrain keeps its heights (4-byte cells) and
// tile types (byte cells) this way. An iterator walks a rect of a grid a run
// at a time: along a run of one tile's row, then on to the next tile of the
// same row, then to the start of the next row (MapVisIteratorSeek).
#pragma once

#include "base/rtl/types.h"

constexpr u32 MAP_GRID_TILE = 32;

// A vertex rect: columns x0 .. x1 - 1 and rows y0 .. y1 - 1.
struct MapVertexRect {
    u32 x0, y0, x1, y1;
};

struct MapTiledGrid {
    u32 cellBytes;   // 1 (tile types) or 4 (heights)
    u32 tilesPerRow;
    u32 tileCount;
    u8 *const *tiles; // tileCount tiles of 32 x 32 cells
};

struct MapGridIterator {
    const MapTiledGrid *grid;
    u32 x0, y0, x1, y1; // the rect walked
    u32 x, y;           // the current cell
    u8 *tile;           // the current tile
    u32 run;            // cells of the current run
    u8 *cell;           // the current cell's bytes
    u8 *runEnd;         // the last cell of the run
};

// Moves the iterator to cell (x, y): a cell past the grid's tiles seeks
// (0, 0) of the first tile instead.
void MapVisIteratorSeek(MapGridIterator *it, u32 x, u32 y);
// The next cell of the rect, row by row; false past the last one.
bool MapGridIteratorNext(MapGridIterator *it);
