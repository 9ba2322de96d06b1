// The handlers of the props chunk (kind 4) for the map's chunk table, and
// the release of the props a conversion keeps for the path and
// line-of-sight builds.
#pragma once

#include "engine/map/mapdata.h"

void PropsChunkCreate(const MathVec2 &dims, u32 mapType, u32 stage, MsProgress *progress, MapData *map);
void PropsChunkDestroy(u32 stage, MapData *map);
u32 PropsChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                   const char16_t *names, MsProgress *progress, MapData *map);
u32 PropsChunkConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                      MapConvertState *state, MsProgress *progress, CArray<u8> *dest);
void PropsConvertStateRelease(MapConvertState *state);
