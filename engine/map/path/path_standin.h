// The walkability tile map (the raster of the ground plane as bytes of 255
// where walkable, unless a test gives others) and, for the map's callers,
// the debug view.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/mappoint.h"
#include "engine/map/path/path.h"
#include "engine/map/path/pathdebug.h"

// The path tile map, one walkability byte a tile (255 fully walkable), and
// its size.
const u8 *PathGetTileMap(const IPath::PathState *path, u32 *width, u32 *height);

// --- Tests only ----------------------------------------------------------------
// Replaces the tile map (width x height walkability bytes, copied).
void PathStandinSetTileMap(IPath::PathState *path, u32 width, u32 height, const u8 *tiles);
