// The mission data of a map (chunk kind 7): three kinds of start points and
// the default camera.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

constexpr u32 MAP_MISSION_START_TYPES = 3;
constexpr u32 MAP_MISSION_SIGNATURE = 0x40010020;
constexpr u32 MAP_MISSION_VERSION = 10;

struct MapMissionStart {
    float x, y;
    float angle; // radians
    u32 value;
};

struct MapMission {
    CArray<MapMissionStart> starts[MAP_MISSION_START_TYPES]{CArray<MapMissionStart>(16), CArray<MapMissionStart>(16),
                                                           CArray<MapMissionStart>(16)};
    MathVec3 cameraPosition;
    MathVec3 cameraDirection;
};

// The record of an empty map: one zeroed start point of each type, the
// camera high above the origin looking north.
void MapMissionInit(MapMission *mission);
// Appends the chunk's start points and takes its camera; 1 when the chunk's
// header and camera are present. A row whose records do not fit adds
// nothing.
u32 MapMissionRead(MapMission *mission, u32 bytes, const void *data);
