// The static point lights of a map (see maplight.h).
#include "engine/map/maplight.h"

#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

namespace {

// Turns the light chunk of a map into entries and renderer lights. The reader checks the header
// and the total record size before adding anything, then hands each decoded record to MapLightAdd,
// which grows both parallel arrays together.
constexpr u32 HEADER_BYTES = 7; // signature, version, u16 count

} // namespace

MapLight *MapLightCreate() {
    return new (MEM_ALLOC(sizeof(MapLight), 2)) MapLight();
}

u32 MapLightRead(MapLight *light, u32 bytes, const void *data) {
    ASSERT(light);
    const u8 *at = (const u8 *)data;
    if (!at || bytes < HEADER_BYTES)
        return 0;
    u32 signature;
    memcpy(&signature, at, 4);
    if (signature != MAP_LIGHT_SIGNATURE || at[4] != MAP_LIGHT_VERSION)
        return 0;
    u16 count;
    memcpy(&count, at + 5, 2);
    // The subtraction cannot wrap, because bytes is at least HEADER_BYTES here. Two lights need 48
    // bytes after the header, 55 in all.
    if ((u64)count * MAP_LIGHT_RECORD_BYTES > bytes - HEADER_BYTES)
        return 0;
    at += HEADER_BYTES;
    for (u32 i = 0; i < count; ++i, at += MAP_LIGHT_RECORD_BYTES) {
        i32 position[3];
        u32 range[2];
        memcpy(position, at, 12);
        memcpy(range, at + 12, 8);
        MapLightEntry entry;
        entry.x = (float)position[0];
        entry.y = (float)position[1];
        entry.z = (float)position[2];
        entry.color[0] = at[20];
        entry.color[1] = at[21];
        entry.color[2] = at[22];
        entry.color[3] = 0;
        // The stored byte spans -30 to about 29.77: 0 gives -30, 128 gives exactly 0.
        entry.intensity = 0.234375f * (float)at[23] - 30.0f;
        entry.nearDistance = (float)range[0];
        entry.farDistance = (float)range[1];
        MapLightAdd(light, entry);
    }
    return 1;
}

u32 MapLightAdd(MapLight *light, const MapLightEntry &entry) {
    ASSERT(light);
    // Taken before the append, so it indexes both the new entry and its light.
    const u32 index = light->entries.Count();
    ArrayAdd(light->entries, entry);
    HGrLight handle = GrLightCreate(GR_LIGHT_OMNI, entry.color, entry.intensity);
    GrLightSetColor(handle, entry.color, entry.intensity);
    GrLightSetPosition(handle, {entry.x, entry.y, entry.z}, false);
    GrLightSetRange(handle, entry.nearDistance, entry.farDistance);
    ArrayAdd(light->lights, handle);
    return index;
}

void MapLightDestroy(MapLight *light) {
    if (!light)
        return;
    for (HGrLight handle : light->lights)
        HandleRelease(handle);
    // The record was built by placement new in MEM_ALLOC memory, so the destructor is run by hand
    // before MEM_FREE.
    light->~MapLight();
    MEM_FREE(light);
}
