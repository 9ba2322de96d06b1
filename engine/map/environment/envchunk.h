// The environment as a kind of the map's chunk table: a map without an
// environment chunk gets the default environment, a map with one the
// chunk's; the map destroys it with itself.
#pragma once

#include "engine/map/mapdata.h"

void EnvChunkCreate(const MathVec2 &dims, u32 mapType, u32 stage, MsProgress *progress, MapData *map);
void EnvChunkDestroy(u32 stage, MapData *map);
// A refused chunk fails the map's load.
u32 EnvChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                 const char16_t *names, MsProgress *progress, MapData *map);
