// Maps, chapters, worlds and their world-map files, guild emblems and
// services, the store catalogue, observer and tournament names, and the
// download manifests.
#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/text/text.h"
#include "vx/const/const.h"
#include "vx/const/constrows.h"

// Serves constant tables for maps, chapters, worlds, guilds, the store, observer mode and the
// manifests. They are built and checked at compile time, so calls need no order and pointers into
// the tables stay valid for the whole run. Two sets are derived from others: world-map paths come
// from the first file id of a grid and its size in s_worldData, and store rows are regrouped by
// category through an index of pointers. Most lookups assert their index, while those for emblems,
// tabards and observer kinds fall back to a fixed value.
static_assert(sizeof(ConstMissionClientData) == 124);
static_assert(sizeof(ConstWorldData) == 48);
static_assert(sizeof(ConstStoreItem) == 44);

namespace {

// Pairs the client data with its map number, which serves as the key while the table is built and
// is not handed to callers.
struct MapRow {
    u32 map;
    ConstMissionClientData data;
};
constexpr MapRow s_missionData[] = {
#include "vx/const/data/mission.inc"
};
constexpr auto MapKey = [](const MapRow &row) { return row.map; };
static_assert(ConstRowsValid<CONST_MAPS>(s_missionData, MapKey));
// The filler for a map number sets these four fields explicitly, because the zero left by the
// initialisation would not be their "none" value.
constexpr auto s_missionTable = ConstRowsBuild<CONST_MAPS>(s_missionData, MapKey, [](u32 i) {
    MapRow row{};
    row.map = i;
    row.data.locationTag = CONST_MAP_NO_LOCATION_TAG;
    row.data.relatedMap = CONST_MAP_NONE;
    row.data.nameText = TEXT_ID_NONE;
    row.data.descText = TEXT_ID_NONE;
    return row;
});
constexpr auto &s_missionClientData = s_missionTable.row;

constexpr ConstMissionChapterData s_missionChapterData[CHAPTERS] = {
#include "vx/const/data/missionchapter.inc"
};
struct WorldMissions {
    const u32 *list;
    u32 count;
};
constexpr WorldMissions s_worldMissions[CHAPTERS] = {
#include "vx/const/data/worldmissions.inc"
};

// This table and the two after it are parallel and indexed by chapter from 0.
constexpr u32 s_chapterValue[CHAPTERS] = {41844, 41845, 41846, 41847, 57896, 72577};
constexpr u32 s_chapterValueA[CHAPTERS] = {2153, 2155, 40924, 40926, 57897, 72578};
constexpr u32 s_chapterValueB[CHAPTERS] = {2154, 40923, 40925, 40927, 57898, 72579};

constexpr ConstWorldData s_worldData[WORLDS] = {
#include "vx/const/data/worlddata.inc"
};

// World-map grids: the cells' file-id paths, built from the first file id of
// each grid.
enum WorldMapLevel : u32 { LEVEL_CHUNK, LEVEL_PARCHMENT, LEVEL_SATELLITE, WORLD_MAP_LEVELS };
// One row per world, with its columns in the order of WorldMapLevel.
constexpr u32 s_worldMapFirstFile[WORLD_MAP_WORLDS][WORLD_MAP_LEVELS] = {
#include "vx/const/data/worldmapfiles.inc"
};
// A level other than chunk or parchment is taken as satellite, here and in LevelCY.
constexpr u32 LevelCX(u32 world, u32 level) {
    const ConstWorldData &d = s_worldData[world];
    return level == LEVEL_CHUNK ? d.chunkCX : level == LEVEL_PARCHMENT ? d.parchmentCX : d.satelliteCX;
}
constexpr u32 LevelCY(u32 world, u32 level) {
    const ConstWorldData &d = s_worldData[world];
    return level == LEVEL_CHUNK ? d.chunkCY : level == LEVEL_PARCHMENT ? d.parchmentCY : d.satelliteCY;
}
// Finds the largest cell count of all grids. One array size has to fit each of them, because the
// path table is a plain multidimensional array.
constexpr u32 WorldMapCellsMax() {
    u32 most = 0;
    for (u32 w = 0; w < WORLD_MAP_WORLDS; ++w) {
        for (u32 l = 0; l < WORLD_MAP_LEVELS; ++l)
            most = LevelCX(w, l) * LevelCY(w, l) > most ? LevelCX(w, l) * LevelCY(w, l) : most;
    }
    return most;
}
constexpr u32 WORLD_MAP_CELLS_MAX = WorldMapCellsMax();
// Smaller grids leave the tail of their path array empty, so count holds how many entries are
// real.
struct WorldMapFiles {
    u32 count[WORLD_MAP_WORLDS][WORLD_MAP_LEVELS];
    ConstFilePath path[WORLD_MAP_WORLDS][WORLD_MAP_LEVELS][WORLD_MAP_CELLS_MAX];
};
// The files of a grid have consecutive ids, row by row. This order must agree with the offset
// computed in WorldMapFile.
constexpr WorldMapFiles MakeWorldMapFiles() {
    WorldMapFiles out{};
    for (u32 w = 0; w < WORLD_MAP_WORLDS; ++w) {
        for (u32 l = 0; l < WORLD_MAP_LEVELS; ++l) {
            out.count[w][l] = LevelCX(w, l) * LevelCY(w, l);
            for (u32 cell = 0; cell < out.count[w][l]; ++cell)
                out.path[w][l][cell] = ConstFilePathOf(s_worldMapFirstFile[w][l] + cell);
        }
    }
    return out;
}
constexpr WorldMapFiles s_worldMapFiles = MakeWorldMapFiles();

// Shared by the three public getters, which differ only in the level they pass.
const char16_t *WorldMapFile(u32 world, u32 level, u32 x, u32 y) {
    ASSERT(world < WORLDS);
    // Worlds beyond the first WORLD_MAP_WORLDS are valid but have no map files, so callers must be
    // ready for null.
    if (world >= WORLD_MAP_WORLDS)
        return nullptr;
    const u32 cx = LevelCX(world, level);
    // x needs its own check: a value past the row's end could still give an offset inside the
    // grid, but for a cell of a later row.
    ASSERT(x < cx);
    ASSERT(y < LevelCY(world, level));
    // In a grid 4 cells wide, x = 1 and y = 2 give offset 9, the tenth file.
    const u32 offset = y * cx + x;
    ASSERT(offset < s_worldMapFiles.count[world][level]);
    return s_worldMapFiles.path[world][level][offset].name;
}

constexpr u32 s_guildEmblem[GUILD_EMBLEMS] = {
#include "vx/const/data/guildemblem.inc"
};
constexpr ConstGuildTabardLayout s_guildTabardLayout[GUILD_TABARD_LAYOUTS] = {
#include "vx/const/data/guildtabard.inc"
};
constexpr u32 s_guildTabardImage[GUILD_TABARD_IMAGES] = {
#include "vx/const/data/guildtabardimage.inc"
};
// The last two emblems are not offered to players.
constexpr u32 GUILD_EMBLEMS_RESERVED = 2;
constexpr ConstGuildService s_guildService[GUILD_SERVICES] = {
#include "vx/const/data/guildservice.inc"
};

constexpr ConstStoreItem s_store[CONST_STORE_ITEMS] = {
#include "vx/const/data/store.inc"
};
// Categories count from 0, so the number of them is the highest one used plus 1.
constexpr u32 StoreCategoryCount() {
    u32 count = 0;
    for (const ConstStoreItem &row : s_store)
        count = row.category + 1u > count ? row.category + 1u : count;
    return count;
}
constexpr u32 s_categories = StoreCategoryCount();
// Makes sure that each category below the count has at least one row, so no category yields an
// empty range.
constexpr bool StoreCategoriesWithoutGaps() {
    for (u32 c = 0; c < s_categories; ++c) {
        bool found = false;
        for (const ConstStoreItem &row : s_store)
            found = found || row.category == c;
        if (!found)
            return false;
    }
    return true;
}
static_assert(StoreCategoriesWithoutGaps());
// The rows ordered by category, row order kept within a category.
struct StoreIndex {
    // Points into s_store rather than copying its rows.
    const ConstStoreItem *row[CONST_STORE_ITEMS];
};
// Makes one pass over the store per category, which keeps the row order inside each. Rows with
// categories 1, 0, 1, 0 are listed as rows 1, 3, 0, 2.
constexpr StoreIndex MakeStoreIndexRows() {
    StoreIndex out{};
    u32 next = 0;
    for (u32 c = 0; c < s_categories; ++c) {
        for (const ConstStoreItem &row : s_store) {
            if (row.category == c)
                out.row[next++] = &row;
        }
    }
    return out;
}
constexpr StoreIndex s_storeIndex = MakeStoreIndexRows();
struct StoreCategories {
    ConstStoreCategory category[s_categories];
};
// Cuts the index into one range per category, with the end pointing one past the last row. This
// relies on the index being grouped in ascending category order: for categories 0, 0, 1, 1 the
// ranges are 0 to 2 and 2 to 4.
constexpr StoreCategories MakeStoreCategories() {
    StoreCategories out{};
    u32 first = 0;
    for (u32 c = 0; c < s_categories; ++c) {
        u32 last = first;
        // The bound is tested first, so the last category stops at the end without reading past
        // the index.
        while (last < CONST_STORE_ITEMS && s_storeIndex.row[last]->category == c)
            ++last;
        out.category[c] = {s_storeIndex.row + first, s_storeIndex.row + last};
        first = last;
    }
    return out;
}
constexpr StoreCategories s_storeCategories = MakeStoreCategories();

constexpr u32 s_categoryName[CONST_OBSERVE_CATEGORIES] = {
#include "vx/const/data/observecategory.inc"
};
constexpr u32 s_ticketName[CONST_TOURNAMENT_TICKETS] = {
#include "vx/const/data/ticket.inc"
};
// Kinds 1 to 24 read entries 76 to 99, kinds 100 to 102 their own entry; the
// table reaches entry 102 so that kind 102 stays inside it.
constexpr u32 OBSERVE_KINDS = 103;
constexpr u32 s_observeKindText[OBSERVE_KINDS] = {
#include "vx/const/data/observekind.inc"
};

constexpr u32 s_manifest0[] = {
#include "vx/const/data/manifest0.inc"
};
constexpr u32 s_manifest1[] = {
#include "vx/const/data/manifest1.inc"
};
constexpr u32 s_manifest2[] = {
#include "vx/const/data/manifest2.inc"
};
// The order must be strictly ascending, so a repeated id fails as well.
template <u32 N> constexpr bool Sorted(const u32 (&ids)[N]) {
    for (u32 i = 1; i < N; ++i) {
        if (ids[i - 1] >= ids[i])
            return false;
    }
    return true;
}
// The expected counts are fixed here, so adding or removing ids in the data also means changing
// the number in the matching assert.
static_assert(arrsize(s_manifest0) == 4711 && Sorted(s_manifest0));
static_assert(arrsize(s_manifest1) == 3649 && Sorted(s_manifest1));
static_assert(arrsize(s_manifest2) == 109 && Sorted(s_manifest2));
constexpr u32 MANIFEST_BUILD = 381153;

} // namespace

const ConstMissionClientData *ConstMissionGetClientData(u32 index) {
    ASSERT(index < arrsize(s_missionClientData));
    return &s_missionClientData[index].data;
}

const ConstMissionChapterData *ConstMissionGetChapterData(u32 index) {
    ASSERT(index < arrsize(s_missionChapterData));
    return &s_missionChapterData[index];
}

// The list has no end marker that this code relies on; its length is given through count, which
// must not be null.
const u32 *ConstMissionGetWorldMissions(u32 index, u32 *count) {
    ASSERT(index < arrsize(s_worldMissions));
    ASSERT(count);
    *count = s_worldMissions[index].count;
    return s_worldMissions[index].list;
}

u32 ConstChapterGetValue(u32 chapter) {
    ASSERT(chapter < CHAPTERS);
    return s_chapterValue[chapter];
}

u32 ConstChapterGetValueA(u32 chapter) {
    ASSERT(chapter < CHAPTERS);
    return s_chapterValueA[chapter];
}

u32 ConstChapterGetValueB(u32 chapter) {
    ASSERT(chapter < CHAPTERS);
    return s_chapterValueB[chapter];
}

const ConstWorldData *ConstWorldGetData(u32 index) {
    ASSERT(index < arrsize(s_worldData));
    return &s_worldData[index];
}

const char16_t *ConstWorldMapGetChunkFile(u32 world, u32 x, u32 y) {
    return WorldMapFile(world, LEVEL_CHUNK, x, y);
}

const char16_t *ConstWorldMapGetParchmentFile(u32 world, u32 x, u32 y) {
    return WorldMapFile(world, LEVEL_PARCHMENT, x, y);
}

const char16_t *ConstWorldMapGetSatelliteFile(u32 world, u32 x, u32 y) {
    return WorldMapFile(world, LEVEL_SATELLITE, x, y);
}

u32 ConstGuildEmblemCount() {
    return GUILD_EMBLEMS;
}

// An index out of range gives the first emblem instead of asserting. The reserved emblems at the
// end can still be read here.
u32 ConstGuildEmblemGetValue(u32 index) {
    return s_guildEmblem[index < GUILD_EMBLEMS ? index : 0];
}

// The upper limit for emblems a player may choose. Use ConstGuildEmblemCount to walk the whole
// table.
u32 ConstGuildGetValidEmblemCount() {
    return GUILD_EMBLEMS - GUILD_EMBLEMS_RESERVED;
}

u32 ConstGuildTabardLayoutCount() {
    return GUILD_TABARD_LAYOUTS;
}

// Falls back to layout 0 for an index out of range, so the result is never null.
const ConstGuildTabardLayout *ConstGuildTabardLayoutGet(u32 index) {
    return &s_guildTabardLayout[index < GUILD_TABARD_LAYOUTS ? index : 0];
}

u32 ConstGuildTabardImageCount() {
    return GUILD_TABARD_IMAGES;
}

u32 ConstGuildTabardImageGet(u32 index) {
    return s_guildTabardImage[index < GUILD_TABARD_IMAGES ? index : 0];
}

// Both outputs are required and both are written; extra is 0 for every service.
void ConstGuildGetService(u32 service, const ConstGuildService **record, u32 *extra) {
    ASSERT(service < GUILD_SERVICES);
    ASSERT(record && extra);
    *record = &s_guildService[service];
    *extra = 0;
}

// The index follows the row order of the data, not the grouped order that the categories use.
const ConstStoreItem *ConstStoreGetItem(u32 index) {
    ASSERT(index < arrsize(s_store));
    return &s_store[index];
}

const ConstStoreCategory *ConstStoreGetCategory(u32 category) {
    ASSERT(category < s_categories);
    return &s_storeCategories.category[category];
}

u32 ConstStoreGetCategoryCount() {
    return s_categories;
}

// The type counts only in mode 2; any other mode gives 1. Types 3 and 4 do not map in ascending
// order: 3 gives 5 and 4 gives 4.
u32 ConstStoreMapType(u32 mode, u32 type) {
    if (mode != 2)
        return 1;
    switch (type) {
    case 2:
        return 3;
    case 3:
        return 5;
    case 4:
        return 4;
    case 5:
        return 6;
    default:
        return 2;
    }
}

u32 ConstObserveGetCategoryName(u32 category) {
    ASSERT(category < arrsize(s_categoryName));
    return s_categoryName[category];
}

// Kind 1 reads entry 76 and kind 24 entry 99. Kind 0, kinds 25 to 99 and those above 102 have no
// text and give TEXT_ID_NONE without an assert.
u32 ConstObserveGetKindText(u32 kind) {
    if (kind >= 1 && kind <= 24)
        return s_observeKindText[75 + kind];
    if (kind >= 100 && kind <= 102)
        return s_observeKindText[kind];
    return TEXT_ID_NONE;
}

// The kind picks only the text. Both match values are passed as numbered parameters whichever text
// is chosen, and kinds above 4 share the default one.
const char16_t *ConstObserveGetTypeName(const ConstObserveMatch &match) {
    u32 id;
    switch (match.kind) {
    case 0:
        id = 73504;
        break;
    case 1:
        id = 73499;
        break;
    case 2:
        id = 73500;
        break;
    case 3:
        id = 73501;
        break;
    case 4:
        id = 73497;
        break;
    default:
        id = 73496;
        break;
    }
    return TextEncodeIdParams(id, TEXT_PARAM_NUM1, match.value1, TEXT_PARAM_NUM1 + 1, match.value2, 0u);
}

u32 ConstTournamentGetTicketName(u32 ticketType) {
    ASSERT(ticketType < arrsize(s_ticketName));
    return s_ticketName[ticketType];
}

// Only manifests 0 to 2 are valid. The ids come back in strictly ascending order, as the asserts
// on the tables guarantee, so a caller may search them by halving.
const u32 *ConstManifestGet(u32 manifest, u32 *count) {
    ASSERT(count);
    switch (manifest) {
    case 0:
        *count = arrsize(s_manifest0);
        return s_manifest0;
    case 1:
        *count = arrsize(s_manifest1);
        return s_manifest1;
    case 2:
        *count = arrsize(s_manifest2);
        return s_manifest2;
    default:
        ASSERT_NO_VALID_CASE(manifest);
    }
}

u32 ConstManifestGetBuild() {
    return MANIFEST_BUILD;
}
