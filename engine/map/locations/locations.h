// Locations: two lists of points placed on the map, each with an angle and a
// value, for the game's own use (list 0 and list 1). The map file carries
// them in the Locations chunk (kind 10).
//
// Chunk: u32 signature 0x090923F8, u32 version 0, then tagged records
// (mschunk.h). Tags 0 and 1 hold list 0 and list 1: a u16 count, then per
// location {f32 x, f32 y, u8 angle (x 2 pi / 256), u16 value (x 65535 /
// 65536)} in the stripped stage, {f32 x, f32 y, f32 angle, f32 value} in the
// bloated one. Tag 255 (size 0 when bloated) ends the chunk; any other tag
// is an error.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr u32 LOCATIONS_SIGNATURE = 0x090923F8;
constexpr u32 LOCATIONS_VERSION = 0;
constexpr u32 LOCATIONS_LISTS = 2;
constexpr u32 LOCATIONS_TAG_END = 255;
constexpr u32 LOCATIONS_STRIPPED_BYTES = 11;
constexpr u32 LOCATIONS_BLOATED_BYTES = 16;
constexpr float LOCATIONS_ANGLE_SCALE = 0.024543693f;  // 2 pi / 256
constexpr float LOCATIONS_VALUE_SCALE = 0.99998474f;   // 65535 / 65536

struct LocationEntry {
    float x, y;
    float angle; // radians
    float value;
};

struct LocationsData {
    CArray<LocationEntry> lists[LOCATIONS_LISTS] = {CArray<LocationEntry>(16), CArray<LocationEntry>(16)};
};

// An empty record.
LocationsData *LocationsCreate();
// The record read from a bloated chunk, or null when the chunk is refused
// (short, wrong signature or version, an unknown tag, a list that runs past
// the chunk, no end tag).
LocationsData *LocationsLoad(u32 bytes, const void *data);
// Appends the bloated form of a stripped chunk to `output`; 1 on success, 0
// when the chunk is refused (as LocationsLoad), in which case `output` may
// hold a part of the converted bytes.
u32 LocationsBloat(u32 bytes, const void *data, CArray<u8> *output);
// Frees both lists and the record.
void LocationsDestroy(LocationsData *locations);
