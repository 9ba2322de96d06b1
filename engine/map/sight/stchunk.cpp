// The handlers of the line-of-sight chunk (kind 17) in the map's chunk table.
#include "engine/map/sight/stchunk.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/sight/sight.h"

// Ties the chunk table to the line-of-sight module, with map->sight as the shared state. Create
// and load both need it empty and fill it; destroy needs it set and empties it, so either may
// follow. Convert leaves the map alone and turns source bytes into bloated ones in dest.
void SightChunkCreate(const MathVec2 &dims, u32 mapType, u32 stage, MsProgress *progress, MapData *map) {
    (void)dims, (void)mapType, (void)stage, (void)progress;
    if (map->sight)
        AssertFail("!map->sight", __FILE__, __LINE__);
    map->sight = SightCreate(map->params.words, map->params.rect);
    if (!map->sight)
        AssertFail("map->sight", __FILE__, __LINE__);
}

void SightChunkDestroy(u32 stage, MapData *map) {
    (void)stage;
    if (!map->sight)
        AssertFail("map->sight", __FILE__, __LINE__);
    SightDestroy((Sight *)map->sight);
    map->sight = nullptr;
}

u32 SightChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                   const char16_t *names, MsProgress *progress, MapData *map) {
    (void)fileName, (void)mapType, (void)flag, (void)names, (void)progress;
    if (map->sight)
        AssertFail("!map->sight", __FILE__, __LINE__);
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    // A null data pointer forces the length to 0, which keeps SightLoad's own assertion quiet;
    // SightLoad then returns null and the load reports failure.
    map->sight = SightLoad(map->params.words, map->params.rect, data ? bytes : 0, data);
    return map->sight != nullptr;
}

u32 SightChunkConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                      MapConvertState *state, MsProgress *progress, CArray<u8> *dest) {
    (void)names;
    // Stages other than bloat succeed with dest untouched.
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    if (mapType == MAP_TYPE_SERVER) {
        AssertFail("Only servers can bloat server maps", __FILE__, __LINE__);
        return 0;
    }
    // Bloating needs the props already in the convert state, so without them the conversion fails.
    if (!state->props)
        return 0;
    return SightBloat(state->params.rect, data ? bytes : 0, data, (const struct Props *)state->props, state->zones,
                      progress, dest);
}
