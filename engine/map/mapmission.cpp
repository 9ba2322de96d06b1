// The mission data of a map (see mapmission.h).
#include "engine/map/mapmission.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Fills a mission record either with the defaults of an empty map or from a chunk: a fixed camera
// block, then three counted tables of start points. Once the camera is read the result is success,
// even if a table is cut short.
constexpr u32 MISSION_HEADER_BYTES = 5;
constexpr u32 CAMERA_BYTES = 24;
constexpr u32 POINT_BYTES = 13;
constexpr u32 POINT2_BYTES = 8;

} // namespace

void MapMissionInit(MapMission *mission) {
    ASSERT(mission);
    for (CArray<MapMissionStart> &starts : mission->starts)
        ArrayAdd(starts, MapMissionStart{0, 0, 0, 0});
    mission->cameraPosition = {0, 0, -7000.0f};
    mission->cameraDirection = {0, 1.0f, 0};
}

u32 MapMissionRead(MapMission *mission, u32 bytes, const void *data) {
    ASSERT(mission);
    const u8 *at = (const u8 *)data;
    if (!at || bytes < MISSION_HEADER_BYTES + CAMERA_BYTES)
        return 0;
    u32 signature;
    memcpy(&signature, at, 4);
    if (signature != MAP_MISSION_SIGNATURE || at[4] != MAP_MISSION_VERSION)
        return 0;
    memcpy(&mission->cameraPosition, at + 5, 12);
    memcpy(&mission->cameraDirection, at + 17, 12);
    u32 pos = MISSION_HEADER_BYTES + CAMERA_BYTES;
    const double pi = (double)3.1415927f;
    for (u32 type = 0; type < 2; ++type) {
        // pos advances only after a check that the bytes are there, so it never passes bytes and
        // this unsigned difference cannot wrap.
        if (bytes - pos < 2)
            continue;
        u16 count;
        memcpy(&count, at + pos, 2);
        pos += 2;
        if ((u64)count * POINT_BYTES > bytes - pos)
            continue;
        for (u32 i = 0; i < count; ++i, pos += POINT_BYTES) {
            i32 x, y;
            u32 value;
            memcpy(&x, at + pos, 4);
            memcpy(&y, at + pos + 4, 4);
            const i8 angle = (i8)at[pos + 8];
            memcpy(&value, at + pos + 9, 4);
            // The signed angle byte counts 127ths of half a turn: 127 gives pi, -127 gives -pi and
            // 64 about 1.58 radians.
            ArrayAdd(mission->starts[type], MapMissionStart{(float)x, (float)y, (float)(angle * pi / 127), value});
        }
    }
    if (bytes - pos < 2)
        return 1;
    u16 count;
    memcpy(&count, at + pos, 2);
    pos += 2;
    if (!count || (u64)count * POINT2_BYTES > bytes - pos)
        return 1;
    for (u32 i = 0; i < count; ++i, pos += POINT2_BYTES) {
        float x, y;
        memcpy(&x, at + pos, 4);
        memcpy(&y, at + pos + 4, 4);
        // Points of the third type are stored as floats, unlike the integer coordinates above, and
        // carry no angle or value, so both are set to zero.
        ArrayAdd(mission->starts[2], MapMissionStart{x, y, 0, 0});
    }
    return 1;
}
