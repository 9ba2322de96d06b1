// The handlers of the props chunk (kind 4) in the map's chunk table.
#include "engine/map/props/prchunk.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/props/props.h"

void PropsChunkCreate(const MathVec2 &dims, u32 mapType, u32 stage, MsProgress *progress, MapData *map) {
    (void)dims, (void)mapType, (void)stage, (void)progress;
    // The slot has to be empty, because overwriting the pointer would leak the earlier record.
    if (map->props)
        AssertFail("!map->props", __FILE__, __LINE__);
    map->props = PropsCreate(map->params.rect);
    if (!map->props)
        AssertFail("map->props", __FILE__, __LINE__);
}

void PropsChunkDestroy(u32 stage, MapData *map) {
    if (!map->props)
        AssertFail("map->props", __FILE__, __LINE__);
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    PropsDestroy((Props *)map->props);
    // Clearing the slot lets a later create or load pass its check for an empty one.
    map->props = nullptr;
}

u32 PropsChunkLoad(u32 stage, const char16_t *fileName, u32 mapType, u32 flag, u32 bytes, const void *data,
                   const char16_t *names, MsProgress *progress, MapData *map) {
    (void)fileName, (void)flag, (void)progress;
    if (map->props)
        AssertFail("!map->props", __FILE__, __LINE__);
    if (stage != MAP_STAGE_BLOAT)
        ASSERT_NO_VALID_CASE(stage);
    if (mapType != MAP_TYPE_CLIENT)
        AssertFail("Only clients can bloat client maps", __FILE__, __LINE__);
    // A dependency list without data is no chunk to load.
    if (!data || !bytes)
        return 0;
    map->props = PropsLoad(map->params.rect, bytes, data, names, 0);
    // A failed PropsLoad leaves the slot null and is reported as 0.
    return map->props != nullptr;
}

// Returns 1 when the chunk was converted or there was nothing to do for this map type and stage,
// and 0 when the data is absent or refused.
u32 PropsChunkConvert(u32 stage, u32 mapType, u32 bytes, const void *data, const char16_t *names,
                      MapConvertState *state, MsProgress *progress, CArray<u8> *dest) {
    if (mapType == MAP_TYPE_SERVER) {
        if (stage == MAP_STAGE_BLOAT)
            AssertFail("Only servers can bloat server maps", __FILE__, __LINE__);
        return 1;
    }
    if (stage != MAP_STAGE_BLOAT)
        return 1;
    if (!data || !bytes)
        return 0;
    // dest may already hold other output, so this offset marks where the chunk's own bytes begin,
    // both for undoing a failure and for loading the result.
    const u32 start = dest->Count();
    progress->PushTask(0.9f);
    const u32 ok = PropsBloat(bytes, data, names, dest, progress);
    progress->PopTask();
    if (!ok) {
        // PropsBloat appends while it is still checking its input, so a failure can leave half a
        // chunk that has to be cut off.
        ArrayTruncate(*dest, start);
        return 0;
    }
    progress->PushTask(0.1f);
    // The state keeps one record at a time, so an earlier one is released before its pointer is
    // replaced.
    if (state->props)
        PropsDestroy((Props *)state->props);
    // The props are loaded from the bytes just written, not from the stripped input. The two
    // progress shares, 0.9 and 0.1, add up to the whole task.
    state->props = PropsLoad(state->params.rect, dest->Count() - start, dest->m_data + start, names, 1);
    progress->PopTask();
    return 1;
}

void PropsConvertStateRelease(MapConvertState *state) {
    // A state without props is accepted, and since the pointer is cleared afterwards, a second
    // call does nothing.
    if (state->props)
        PropsDestroy((Props *)state->props);
    state->props = nullptr;
}
