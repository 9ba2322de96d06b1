// The environment chunk (map chunk kind 9): a map's global environment, its
// zones and their tags. Settings are packed into tables of small rows that
// the global environment and the zones point into by index, so that zones
// sharing a fog or a sky share one row. The chunk is a stripped tagged
// stream (bare tag bytes, no sizes) even in the bloated map stage:
//
//   u32 magic 0x92991030, u32 version (low half 16; a high half not 0 gives
//   16-byte sky rows), then tags 0-7 (u16-counted tables of cloud 10,
//   post-processing 6, fog 19, light 8, auxiliary name 2, sky 15/16, water 57
//   and wind 4-byte rows), tag 8 (the global reference, 17 bytes), tag 9
//   (u16-counted 32-byte zone rows), tag 11 (u16-counted 5-byte tag rows), an
//   optional tag 12 (u16-counted polygon records {u8 k, u16 zone, k x 2 f32})
//   and the end tag 255.
//
// An environment reference is eight u16 row indices (cloud, post-processing,
// fog, light, auxiliary name, sky, water, wind); a zone defines a block for
// every index that is not 0. Name indices are u16 into the chunk's name list,
// 0xFFFF none.
#pragma once

#include "base/rtl/types.h"
#include "engine/map/environment/env.h"

constexpr u32 ENV_CHUNK_MAGIC = 0x92991030;
constexpr u32 ENV_CHUNK_VERSION = 16;
constexpr u32 ENV_CHUNK_VERSION_SKY16 = 0x10000; // any bit of the high half
constexpr u16 ENV_NO_NAME = 0xFFFF;
constexpr u16 ENV_GLOBAL_ZONE = 0xFFFF; // a tag's zone index naming the global environment

// Row sizes of the tables 0 to 7 (the sky's short form), and of the others.
constexpr u32 ENV_ROW_CLOUD = 10, ENV_ROW_POSTPROC = 6, ENV_ROW_FOG = 19, ENV_ROW_LIGHT = 8, ENV_ROW_AUX = 2,
              ENV_ROW_SKY = 15, ENV_ROW_SKY16 = 16, ENV_ROW_WATER = 57, ENV_ROW_WIND = 4;
constexpr u32 ENV_REFERENCE_BYTES = 16, ENV_GLOBAL_BYTES = 17, ENV_ZONE_BYTES = 32, ENV_TAG_BYTES = 5;
constexpr u32 ENV_TABLES = 8;

enum : u32 {
    ENV_TAG_CLOUDS = 0,
    ENV_TAG_GLOBAL = 8,
    ENV_TAG_ZONES = 9,
    ENV_TAG_TAGS = 11,
    ENV_TAG_POLYGONS = 12,
    ENV_TAG_END = 255,
};

// What the import reads from: the split name list and where each table's
// rows start.
struct EnvImportContext {
    CArray<const char16_t *> names{64};
    const u8 *rows[ENV_TABLES];
    u32 counts[ENV_TABLES];
    u32 skyRowBytes;
    EnvRecord *envGlobal;
    CEnvironment *environment;
};

// A new environment with its global record, zones and tags; null when the
// chunk is refused (wrong magic or version, a tag missing or out of order,
// a table, row or record cut short, an index out of its table or of the
// name list, a water type above 3, a tag or polygon naming no zone, a
// polygon of fewer than three vertices or not finite). A refused chunk
// leaves nothing allocated. `names` may be null.
CEnvironment *EnvDataImport(u32 bytes, const void *data, const char16_t *names);

// Fills the eight blocks and the flags of `record` from the 16-byte
// reference, clears its tag, and answers 1; names are left pointing into
// the name list (the caller interns them). Answers 0 with the record
// untouched when an index or a row is invalid.
u32 EnvImportBlocks(const EnvImportContext &context, const u8 *reference, EnvRecord *record);
