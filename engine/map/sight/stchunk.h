// The handlers of the line-of-sight chunk (kind 17) for the map's chunk
// table.
#pragma once

#include "engine/map/mapdata.h"

void SightChunkCreate(const MathVec2 &dims, u32 mapType, u32 stage, MsProgress *progress, MapData *map);
void SightChunkDestroy(u32 stage, MapData *map);
u32 SightChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                   const char16_t *names, MsProgress *progress, MapData *map);
u32 SightChunkConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                      MapConvertState *state, MsProgress *progress, CArray<u8> *dest);
