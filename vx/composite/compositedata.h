// The composite data file: for every race, profession and composite type the
// composite ids to choose from, and for every composite id its item record
// (flags and the archive files of its geometry and textures). Loaded once at
// client start; the composite characters, the interface and the map's file
// lists read it through the lookups below.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// The composite data file of the client.
constexpr u32 COMPOSITE_DATA_FILE_ID = 13290;

constexpr u32 COMPOSITE_PROFESSIONS = 11;
constexpr u32 COMPOSITE_TYPES = 20;
// Record type of an id that has none (id 0 or beyond the records).
constexpr u32 COMPOSITE_TYPE_NONE = 20;
// Types 14 and up are items.
constexpr u32 COMPOSITE_TYPE_FIRST_ITEM = 14;

// File slots of a record: 0 geometry of sex 0; 1-4 textures of sex 0
// (texture 0, its dye mask, texture 2, its dye mask); 5 geometry of sex 1;
// 6-9 textures of sex 1; 10 the whole-model geometry of an item. A texture's
// half-size copy is the archive file with the next id.
constexpr u32 COMPOSITE_FILE_SLOTS = 11;
constexpr u32 COMPOSITE_SLOT_ITEM_MODEL = 10;

// Record flags.
constexpr u32 COMPOSITE_FLAG_SLOTS = 0x7FF;          // one bit per file slot present
constexpr u32 COMPOSITE_FLAG_MASKED_TEXTURE2 = 0x800; // texture 2 is coloured through its mask
constexpr u32 COMPOSITE_FLAG_OVERLAY = 0x4000;       // item geometry is added to the base part's
constexpr u32 COMPOSITE_FLAG_DEV = 0x20000;          // never used by a live client
constexpr u32 COMPOSITE_FLAG_PROFESSION_SHIFT = 18;  // 4 bits
constexpr u32 COMPOSITE_FLAG_TYPE_SHIFT = 22;        // 10 bits

struct CompositeItemData {
    u32 flags;
    u32 fileId[COMPOSITE_FILE_SLOTS]; // 0: none
};

inline u32 CompositeItemType(const CompositeItemData &item) {
    return item.flags >> COMPOSITE_FLAG_TYPE_SHIFT;
}
inline u32 CompositeItemProfession(const CompositeItemData &item) {
    return (item.flags >> COMPOSITE_FLAG_PROFESSION_SHIFT) & 0xF;
}

// What the walker reports as it reads a file: the race count, each
// (race, profession, type) list of ids, each record's flags as it starts and
// each file id of the record last started.
struct CompositeDataCallbacks {
    void (*onCount)(void *user, u32 raceCount);
    void (*onList)(void *user, u32 race, u32 profession, u32 type, u32 count, const u8 *ids);
    void (*onRecord)(void *user, u32 flags);
    void (*onFile)(void *user, u32 slot, u32 fileId);
};

// Walks the file's bytes: 1 when they are a whole file (up to three stray
// bytes after the last record are ignored), 0 when they end inside the
// tables or inside a record.
u32 CompositeDataParse(const void *data, u32 size, const CompositeDataCallbacks &callbacks, void *user);

// Replaces the tables with the file's (archive file `fileId`). A file that is
// missing leaves the tables empty; a corrupt one is also deleted, so that the
// download fetches it again. Either is logged.
void CompositeDataLoad(u32 fileId);
// Replaces the tables with those of the file's bytes: 1, or 0 with the tables
// empty when the bytes are not a whole file.
u32 CompositeDataLoadBytes(const void *data, u32 size);
// Empties the tables.
void CompositeDataClear();

// The composite ids of the type for the race and profession, or null with a
// count of 0. A race without any falls back to the profession's chapter race.
const u16 *CompositeDataGetIds(u32 type, u32 race, u32 profession, u32 *count);
// The record of a composite id; null for id 0 and ids beyond the records
// (servers send ids, so an unknown one is the caller's to log and skip).
const CompositeItemData *CompositeDataGetItem(u32 id);
// Every record (record 0 included, which no id names) and their count.
const CompositeItemData *CompositeDataGetItems(u32 *count);
u32 CompositeDataIsTextureSlot(u32 slot);
// Whether a file is kept out of the downloads: no file is.
u32 CompositeDataIsFileExcluded(u32 fileId);
// The archive path of a file.
void CompositeDataFormatPath(u32 fileId, char16_t *path, u32 length);

// Appends the files of the composites (a map's file list): every file of
// each record, duplicates kept. Unknown ids are logged and skipped, DEV
// records skipped; a record that is not an item is logged and still listed.
void CompositeGetManifestFiles(u32 count, const u32 *ids, CArray<u32> *files);
// Appends the files that outposts need: in an outpost any player may show
// up in any appearance, so every file of every record that is not an item
// (the races' and professions' body parts), DEV records skipped.
void CompositeAddOutpostFiles(CArray<u32> *files);
// Appends every file of every record but the DEV ones, texture slots by their
// half-size copies (file id + 1).
void CompositeGetAllFiles(CArray<u32> *files);
