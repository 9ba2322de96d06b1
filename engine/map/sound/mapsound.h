// Map sound sources: ambient sounds placed on the ground plane, each with an
// inner, a middle and an outer radius. Every frame the listening point (the
// camera's target) mixes the first sound of every source in range on one
// layer, weighted by distance, and plays on a second layer the single best
// second sound of the sources around it; map-wide default sounds fill in
// where no source reaches. At most four sounds play per layer.
//
// The map file carries the sources in the Sound chunk (kind 18, loaded in
// the bloated stage; its sub-chunk tags are bare):
//   u32 magic 0x6D736E64, u32 version 2,
//   tag 0: u16 default mix name, u16 default single name,
//   tag 1: u16 count, count x {u16 mix name, u16 single name, i32 x, i32 y,
//          u32 inner radius, u32 outer radius, u32 middle radius},
//   tag 255.
// Names are indices into the chunk's dependency list, 0xFFFF for none.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/sound/soundplay.h"

constexpr u32 MAP_SOUND_MAGIC = 0x6D736E64;
constexpr u32 MAP_SOUND_VERSION = 2;
constexpr u32 MAP_SOUND_NO_NAME = 0xFFFF;
constexpr u32 MAP_SOUND_SOURCE_BYTES = 24;
constexpr u32 MAP_SOUND_LAYER_SOUNDS = 4;      // sounds a layer keeps playing
constexpr u32 MAP_SOUND_MIX_FLAGS = 0;
constexpr u32 MAP_SOUND_SINGLE_FLAGS = 3;
constexpr u32 MAP_SOUND_FADE_MS = 1000;         // a sound no longer requested
constexpr u32 MAP_SOUND_SUSPEND_FADE_MS = 500;  // a layer switched off
constexpr i32 MAP_SOUND_DEFAULT_KEY = -1;
constexpr u32 MAP_SOUND_LIST_CHUNK = 10;       // growth chunk of a list's entries

struct MapSoundSource {
    const char16_t *mixName;    // interned, or null
    const char16_t *singleName; // interned, or null
    float x, y;
    float inner2, middle2, outer2; // squared radii
};

struct MapSoundSourceEntry {
    u32 failed; // the start gave no sound; never started again
    u32 frame;  // the list's frame stamp at the last contribution
    i32 key;    // source index, or MAP_SOUND_DEFAULT_KEY
    const char16_t *name; // interned
    HSound sound;
    float weight;
};

// The entries that one layer plays: on or off, the frame stamp raised at the
// start of every frame, and at most one entry per key.
struct MapSoundSourceList {
    u32 active = 1;
    u32 frame = 0;
    CArray<MapSoundSourceEntry> entries{MAP_SOUND_LIST_CHUNK};
};

struct MapSound {
    MapSoundSource defaults; // names only
    CArray<MapSoundSource> sources{9};
    MapSoundSourceList mix;
    MapSoundSourceList single;
};

// Writes a new list's initial values (on, frame stamp 0, no entries and no
// storage, growth chunk 10) and returns it; it frees nothing, so it is for
// new memory only.
MapSoundSourceList *MapSoundSourceInit(MapSoundSourceList *list);
// An empty record: no names, no sources, both source lists on.
MapSound *MapSoundCreate();
// The record read from the chunk with the map's file-name list (a
// multi-string ended by an empty string; null when there is none), or null
// when the chunk is malformed (magic, version, a missing tag, a name index
// beyond the list, data beyond the chunk's end). Sources whose radii are not
// inner > 0 and inner <= middle <= outer are dropped.
MapSound *MapSoundLoad(const void *data, u32 bytes, const char16_t *names);
// Stops and releases every sound, releases the names and frees the record;
// null is allowed.
void MapSoundDestroy(MapSound *sound);
// One frame of mixing for the listening point (x and y are used); null is
// allowed.
void MapSoundUpdate(MapSound *sound, const MathVec3 &point);
// Switches the single layer and the mix layer on or off; a layer switched
// off fades out its sounds over half a second and forgets them. Null is
// allowed.
void MapSoundSetActive(MapSound *sound, u32 singleActive, u32 mixActive);

// The interned copy of a sound name (one more reference), and its release.
const char16_t *MapSoundNameIntern(const char16_t *name);
void MapSoundNameRelease(const char16_t *name);
// References held on an interned name (0 when it is not interned).
u32 MapSoundNameRefs(const char16_t *name);
