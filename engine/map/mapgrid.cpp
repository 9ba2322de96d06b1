// Tiled grid iterators.
#include "engine/map/mapgrid.h"

#include "base/os/win32/exe/errdump/ederror.h"

// Walks a rect of a tiled grid cell by cell. The seek works out a run, the cells lying side by
// side in one tile row, and the step moves along it, seeking again only when the run is used up.
void MapVisIteratorSeek(MapGridIterator *it, u32 x, u32 y) {
    const MapTiledGrid *grid = it->grid;
    u32 index = (x >> 5) + (y >> 5) * grid->tilesPerRow;
    if (index >= grid->tileCount)
        x = y = index = 0;
    it->x = x;
    it->y = y;
    const u32 toRectEnd = it->x1 > x ? it->x1 - x : 1;
    const u32 toTileEnd = MAP_GRID_TILE - (x & 31);
    // From x = 30 with x1 = 40, the tile has 2 cells left and the rect 10, so the run is 2 and the
    // next seek goes to x = 32.
    it->run = toRectEnd < toTileEnd ? toRectEnd : toTileEnd;
    it->tile = grid->tiles[index];
    it->cell = it->tile + (((y & 31) << 5) + (x & 31)) * grid->cellBytes;
    it->runEnd = it->cell + (it->run - 1) * grid->cellBytes;
}

bool MapGridIteratorNext(MapGridIterator *it) {
    // runEnd is the last cell itself, not one past it, so equality means the run is finished.
    if (it->cell != it->runEnd) {
        it->cell += it->grid->cellBytes;
        ++it->x;
        return true;
    }
    if (it->x + 1 < it->x1) {
        MapVisIteratorSeek(it, it->x + 1, it->y);
        return true;
    }
    if (it->y + 1 < it->y1) {
        MapVisIteratorSeek(it, it->x0, it->y + 1);
        return true;
    }
    return false;
}
