// The mission client's context and its accessors (see missioncontext.h and
// missioncli.h).
#include "vx/mission/missioncontext.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/clock.h"
#include "base/rtl/initorder.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "vx/const/const.h"
#include "vx/mission/missionteam.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gclogin.h"

namespace {

// The download layer's completion callback takes no argument: it finds the
// current context's manifest.
u32 OnManifestDownloadsDone() {
    // Looked up when the downloads finish, not when they start, so the manifest that goes on is
    // that of whichever context is current at that moment. Without one there is nothing to
    // continue and the answer is 0.
    MissionCliContext *context = MissionCliGetContext();
    if (!context)
        return 0;
    return MissionManifestOnDownloadsDone(&context->m_manifest, context->m_mapKind);
}

// Exists only for its constructor: the one static object below hands the property system this
// slot's create and destroy functions during static initialisation, at the priority given there,
// so no start-up code has to call for it.
struct MissionSlotRegistration {
    MissionSlotRegistration() {
        PropRegisterCreate(PROP_SLOT_MISSION, MissionCliContextCreate);
        PropRegisterDestroy(PROP_SLOT_MISSION, MissionCliContextDestroy);
    }
};
MissionSlotRegistration s_slotRegistration VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Copies at most chars - 1 characters and always terminates: with chars 20, a longer source is cut
// after 19 and the terminator goes to index 19. A null source gives an empty string. chars must be
// at least 1, because the terminator is written in every case.
void CopyText(char16_t *dest, const char16_t *source, u32 chars) {
    u32 n = 0;
    for (; source && n + 1 < chars && source[n]; ++n)
        dest[n] = source[n];
    dest[n] = 0;
}

// The current map's row; null without a map.
const ConstMissionClientData *CurrentRow() {
    const MissionCliContext *context = MissionCliGetContext();
    // MISSIONS stands for no map and is one past the last valid id, so this test also keeps the
    // row lookup in range.
    if (!context || context->m_mapId >= MISSIONS)
        return nullptr;
    return ConstMissionGetClientData(context->m_mapId);
}

// The account flags that give each chapter to each mask: per chapter 1..5
// and mask 0..3, the words ANDed with A's low and high and B's low and high
// word of the log-in reply's two flag words.
constexpr u32 CHAPTER_FLAG_LIMIT[4] = {0x70003F, 0x700, 0x60000, 0x3};
// An all-zero entry can never match, so chapter 5 never appears in masks 2 and 3. Every word here
// lies within CHAPTER_FLAG_LIMIT; a new bit outside that limit has no effect until the limit is
// widened too.
constexpr u32 CHAPTER_FLAGS[5][MISSION_CHAPTER_MASKS][4] = {
    {{0x1, 0, 0, 0}, {0x9, 0, 0, 0}, {0x100000, 0, 0, 0}, {0, 0x100, 0, 0}},
    {{0x2, 0, 0, 0}, {0x12, 0, 0, 0}, {0x200000, 0, 0, 0}, {0, 0x200, 0, 0}},
    {{0x4, 0, 0, 0}, {0x24, 0, 0, 0}, {0x400000, 0, 0, 0}, {0, 0x400, 0, 0}},
    {{0, 0, 0x20000, 0}, {0, 0, 0x20000, 0x1}, {0, 0, 0x40000, 0}, {0, 0, 0x40000, 0}},
    {{0, 0, 0, 0x2}, {0, 0, 0, 0x2}, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

// Fills every mask in one pass, bit c standing for chapter c. With only 0x8 set in A's low word,
// chapter 1 matches mask 1 (0x9) but not mask 0 (0x1), so mask 1 becomes 3 and mask 0 stays 0.
void ComputeChapters(MissionCliContext *context) {
    const u64 a = GcGetAccountFlags(1);
    const u64 b = GcGetAccountFlags2(1);
    const u32 words[4] = {(u32)a, (u32)(a >> 32), (u32)b, (u32)(b >> 32)};
    for (u32 k = 0; k < MISSION_CHAPTER_MASKS; ++k) {
        u32 mask = 0;
        for (u32 c = 1; c <= 5; ++c) {
            for (u32 w = 0; w < 4; ++w) {
                // One common bit in one word is enough to give the chapter, hence the break.
                if (words[w] & CHAPTER_FLAGS[c - 1][k][w] & CHAPTER_FLAG_LIMIT[w]) {
                    mask |= 1u << c;
                    break;
                }
            }
        }
        // Bit 0 is set along with any chapter, so a mask is either 0 or odd: chapters 1 and 3 give
        // 0xB.
        if (mask)
            mask |= 1;
        context->m_chapterMasks[k] = mask;
    }
}

// Computes the masks on first use and keeps them until MissionCliInvalidateChapters. The index is
// not checked and must be below MISSION_CHAPTER_MASKS.
u32 ChapterMask(u32 index) {
    MissionCliContext *context = MissionCliGetContext();
    if (!context)
        return 0;
    // Testing mask 0 alone is enough, because the masks are set to unknown together and computed
    // together. Code that resets only one of the others would leave it unknown.
    if (context->m_chapterMasks[0] == MISSION_CHAPTERS_UNKNOWN)
        ComputeChapters(context);
    return context->m_chapterMasks[index];
}

// The game types by map type: {game type, outpost flag, map type}; a row
// matches an outpost (explorable 0) when its flag is 1. The first match wins.
struct GameTypeRow {
    u8 gameType;
    u8 outpost;
    u8 mapType;
};
// Order matters for map type 13, which has two outpost rows: the earlier one gives game type 0.
// The same map type can differ by area: 12 is game type 7 as an outpost and 8 as an explorable
// area.
constexpr GameTypeRow GAME_TYPE_ROWS[] = {
    {5, 1, 1},   {5, 1, 0},   {5, 1, 6},  {5, 1, 7},  {5, 1, 15}, {15, 1, 19}, {0, 1, 13}, {3, 1, 5},
    {3, 1, 8},   {3, 1, 9},   {3, 1, 10}, {3, 1, 11}, {3, 1, 13}, {2, 1, 4},   {7, 1, 12}, {16, 0, 20},
    {6, 0, 16},  {6, 0, 1},   {6, 0, 0},  {6, 0, 6},  {6, 0, 7},  {4, 0, 5},   {4, 0, 8},  {4, 0, 9},
    {4, 0, 11},  {1, 0, 2},   {1, 0, 14}, {1, 0, 18}, {10, 0, 3}, {8, 0, 12},
};
// The array takes its size from its rows, so a row lost or added by an edit stops the build here
// until the count is changed as well.
static_assert(sizeof(GAME_TYPE_ROWS) / sizeof(GAME_TYPE_ROWS[0]) == 30, "thirty game-type rows");

// Map types here are the same numbers as the mapType column of GAME_TYPE_ROWS.
constexpr u32 MAP_TYPE_GUILD_HALL = 4;
constexpr u32 MAP_TYPE_ARENA = 6;
constexpr u32 MAP_FLAG_NO_REGION = 0x40000;
constexpr i32 REGION_INTERNATIONAL = -2;

// Each entry owns its name and, when it has one, its text; both are copies made by
// MissionCliContextSetConfig. They are freed before the array is cleared, since the entries hold
// the only pointers to them.
void FreeConfig(CArray<MissionConfigEntry> &table) {
    for (MissionConfigEntry &entry : table) {
        MemFree(entry.name);
        if (entry.text)
            MemFree(entry.text);
    }
    ArrayClear(table);
}

} // namespace

// --- Life cycle ----------------------------------------------------------------------

MissionCliContext *MissionCliGetContext() {
    // May be null, so callers must test it. The cast relies on MissionCliContextCreate being the
    // function that fills this slot.
    return static_cast<MissionCliContext *>(PropContextGetSlot(PROP_SLOT_MISSION));
}

void *MissionCliContextCreate() {
    MissionCliContext *context = new MissionCliContext();
    // The chapter masks and the own map are set here and not in MissionCliContextReset, so they
    // survive a reset.
    for (u32 &mask : context->m_chapterMasks)
        mask = MISSION_CHAPTERS_UNKNOWN;
    context->m_ownMapId = MISSIONS;
    context->m_ownMapKind = MISSION_MAPS;
    // Must come before the reset, which writes into the manifest.
    MissionManifestInit(&context->m_manifest, OnManifestDownloadsDone);
    MissionCliContextReset(context);
    return context;
}

void MissionCliContextDestroy(void *record) {
    // The cast back to the real type is needed for the delete below: deleting through a void
    // pointer would not run the destructor.
    MissionCliContext *context = static_cast<MissionCliContext *>(record);
    if (!context)
        return;
    MissionManifestFree(&context->m_manifest);
    MissionTeamTableClear(&context->m_teams);
    MissionDisplaysClear(&context->m_displays);
    MissionTournClear(&context->m_tourn);
    // The entries hold plain pointers, so their strings must be freed before the context goes.
    for (CArray<MissionConfigEntry> &table : context->m_config)
        FreeConfig(table);
    delete context;
}

// Returns the record to the state of being in no game. The account name, character GUID, pregame
// text, configuration tables, chapter masks and own map are left as they are.
void MissionCliContextReset(MissionCliContext *context) {
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    context->m_playerName[0] = 0;
    MissionManifest &manifest = context->m_manifest;
    // Only these four fields of the manifest go back to their idle values; the rest of it is kept.
    manifest.pendingMission = MISSIONS;
    manifest.pendingVersion = 0;
    manifest.phaseCurrent = MANIFEST_PHASE_NONE;
    manifest.typeInProgress = MANIFEST_TYPES;
    // With both flag words cleared, the connected, observer, PvP and redirecting queries all
    // answer 0.
    context->m_flags = 0;
    context->m_playerFlags = 0;
    context->m_playerId = 0;
    // Marks no district, the same value MissionCliGetDistrictNumber gives without a context.
    context->m_districtNumber = 0xFFFFFFFF;
    context->m_districtLanguage = MISSION_LANGUAGES;
    // With this id CurrentRow finds no row, so the map type, world and flags read as 0.
    context->m_mapId = MISSIONS;
    context->m_mapKind = MISSION_MAPS;
    context->m_lastObserveRequest = 0;
    context->m_serverTimeOffset = 0;
    context->m_itemValue = 0;
    context->m_missionValue = 0;
    context->m_locationValue = 0;
    MissionTeamTableClear(&context->m_teams);
    MissionDisplaysClear(&context->m_displays);
    MissionTournClear(&context->m_tourn);
}

// --- The current map ------------------------------------------------------------

u32 MissionCliGetMap() {
    // The fallbacks of these map accessors equal the values a reset writes, so a caller sees no
    // difference between having no context and being in no game.
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_mapKind : MISSION_MAPS;
}

u32 MissionCliGetMapId() {
    const MissionCliContext *context = MissionCliGetContext();
    // MISSIONS is not a valid row index; callers must test for it before looking up map data.
    return context ? context->m_mapId : MISSIONS;
}

u32 MissionCliGetOwnMapId() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_ownMapId : MISSIONS;
}

u32 MissionCliGetOwnMap() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_ownMapKind : MISSION_MAPS;
}

u32 MissionCliGetDistrictNumber() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_districtNumber : 0xFFFFFFFF;
}

u32 MissionCliGetDistrictLanguage() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_districtLanguage : MISSION_LANGUAGES;
}

u32 MissionCliGetMapType() {
    // 0 is also a real map type in GAME_TYPE_ROWS, so a caller who must know whether there is a
    // map should test MissionCliGetMapId.
    const ConstMissionClientData *row = CurrentRow();
    return row ? row->mapType : 0;
}

u32 MissionCliGetMapWorld() {
    const ConstMissionClientData *row = CurrentRow();
    return row ? row->region : 0;
}

u32 MissionCliGetMapFlags() {
    const ConstMissionClientData *row = CurrentRow();
    return row ? row->mapFlags : 0;
}

u32 MissionCliMapIsChapter5() {
    const ConstMissionClientData *row = CurrentRow();
    return row && row->chapter == 5;
}

u32 MissionCliGetGameType(u32 mapId, u32 explorable) {
    // A map without a row has no game type.
    if (mapId >= MISSIONS)
        return GAME_TYPES;
    const u32 mapType = ConstMissionGetClientData(mapId)->mapType;
    // The table stores the opposite sense, so any nonzero explorable selects the rows with outpost
    // 0. Map type 10 has only an outpost row: it gives 3 there and GAME_TYPES as an explorable
    // area.
    const u32 outpost = explorable ? 0 : 1;
    for (const GameTypeRow &row : GAME_TYPE_ROWS)
        if (row.outpost == outpost && row.mapType == mapType)
            return row.gameType;
    return GAME_TYPES;
}

u32 MissionCliMapIgnoresRegion() {
    const u32 type = MissionCliGetMapType();
    // These two cases hold for any map kind, even an outpost or no map at all.
    if (type == MAP_TYPE_GUILD_HALL || GcGetRegion() == REGION_INTERNATIONAL)
        return 1;
    // Otherwise only a game map counts: an arena (type 6) gives 1 as a game and 0 as an outpost.
    return MissionCliGetMap() == MISSION_MAP_GAME &&
           ((MissionCliGetMapFlags() & MAP_FLAG_NO_REGION) || type == MAP_TYPE_ARENA);
}

// --- The player -------------------------------------------------------------------

u32 MissionCliGetPlayerId() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_playerId : 0;
}

// The pointer leads into the context's record: its text changes with the next name set or reset,
// and it must not be kept beyond the context's life. It is never null.
const char16_t *MissionCliGetPlayerName() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_playerName : u"";
}

void MissionCliSetPlayerName(const char16_t *name) {
    if (MissionCliContext *context = MissionCliGetContext())
        CopyText(context->m_playerName, name, MISSION_PLAYER_NAME_CHARS);
}

const u8 *MissionCliGetCharacterGuid() {
    // Static, because the caller keeps using the pointer after the return.
    static const u8 s_none[16] = {};
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_characterGuid : s_none;
}

void MissionCliSetCharacterGuid(const u8 guid[16]) {
    if (!guid)
        AssertFail("guid", __FILE__, __LINE__);
    // The size comes from the field, since an array parameter is only a pointer; the caller must
    // supply that many bytes.
    if (MissionCliContext *context = MissionCliGetContext())
        memcpy(context->m_characterGuid, guid, sizeof(context->m_characterGuid));
}

const char16_t *MissionCliGetPregameText() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_pregameText : u"";
}

void MissionCliSetPregameText(const char16_t *text) {
    if (MissionCliContext *context = MissionCliGetContext())
        CopyText(context->m_pregameText, text, MISSION_PREGAME_TEXT_CHARS);
}

const char16_t *MissionCliGetAccountName() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_accountName : u"";
}

// Without a context the name is dropped silently. Unlike the player's name, it stays through a
// context reset.
void MissionCliSetAccountName(const char16_t *name) {
    if (MissionCliContext *context = MissionCliGetContext())
        CopyText(context->m_accountName, name, MISSION_ACCOUNT_NAME_CHARS);
}

u32 MissionCliGetLocationValue() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_locationValue : 0;
}

static u32 PlayerFlag(u32 flag) {
    const MissionCliContext *context = MissionCliGetContext();
    return context && (context->m_playerFlags & flag) ? 1 : 0;
}

u32 MissionCliIsConnected() {
    return PlayerFlag(PLAYER_FLAG_CONNECTED);
}

u32 MissionCliIsDeveloper() {
    return PlayerFlag(PLAYER_FLAG_DEVELOPER);
}

u32 MissionCliIsGameMaster() {
    return PlayerFlag(PLAYER_FLAG_GAME_MASTER);
}

u32 MissionCliIsObserver() {
    return PlayerFlag(PLAYER_FLAG_OBSERVER);
}

u32 MissionCliIsPvp() {
    // The PvP mark is in m_flags, not in the player flags, so PlayerFlag cannot answer this.
    const MissionCliContext *context = MissionCliGetContext();
    return context && (context->m_flags & MISSION_FLAG_PVP) ? 1 : 0;
}

u32 MissionCliIsRedirecting() {
    const MissionCliContext *context = MissionCliGetContext();
    return context && (context->m_flags & (MISSION_FLAG_CONNECTING | MISSION_FLAG_REDIRECT_OUTSTANDING)) ? 1 : 0;
}

u64 MissionCliGetServerTime() {
    const MissionCliContext *context = MissionCliGetContext();
    const i64 offset = context ? context->m_serverTimeOffset : 0;
    // The offset is signed; added as unsigned it wraps modulo 2^64, so a negative one still
    // subtracts: -10000000 gives a time one second earlier. With offset 0 this is the local clock.
    return TimeGetRealTime() + (u64)offset;
}

// --- Account and server values --------------------------------------------------------

u32 MissionCliGetChapters() {
    // The union of two masks: chapter 1 in mask 0 (3) and chapter 2 in mask 2 (5) give 7.
    return ChapterMask(0) | ChapterMask(2);
}

u32 MissionCliGetChaptersOwned() {
    return ChapterMask(0);
}

u32 MissionCliGetChaptersPvp() {
    return ChapterMask(1);
}

// Needed whenever the account flags change, since the masks are otherwise never computed again.
// The work itself waits for the next read.
void MissionCliInvalidateChapters() {
    if (MissionCliContext *context = MissionCliGetContext())
        for (u32 &mask : context->m_chapterMasks)
            mask = MISSION_CHAPTERS_UNKNOWN;
}

u32 MissionCliUseAltContent() {
    const i32 home = GcGetHomeRegion();
    return home == 5 || home == 6;
}

u32 MissionCliGetConfigValue(const char *name, u32 defaultValue) {
    if (!name)
        AssertFail("name", __FILE__, __LINE__);
    const MissionCliContext *context = MissionCliGetContext();
    if (!context)
        return defaultValue;
    const u32 hash = StrHash(name);
    // The hash only speeds up the search; the string comparison decides, so two names with equal
    // hashes stay apart. A stored 0 is returned as 0, not as the default, and names in the other
    // tables are not found.
    for (const MissionConfigEntry &entry : context->m_config[MISSION_CONFIG_INT_B])
        if (entry.hash == hash && !StrCmp(entry.name, name))
            return entry.value;
    return defaultValue;
}

u32 MissionCliGetItemValue() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_itemValue : 0;
}

u32 MissionCliGetMissionValue() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_missionValue : 0;
}

// Adds the value or replaces the one of the same name, so a name occurs once per table. Name and
// text are copied and the caller keeps its own strings.
void MissionCliContextSetConfig(MissionCliContext *context, u32 table, const char *name, u32 value,
                                const char16_t *text) {
    if (!context || table >= MISSION_CONFIG_TABLES || !name)
        AssertFail("context && table < MISSION_CONFIG_TABLES && name", __FILE__, __LINE__);
    const u32 hash = StrHash(name);
    // Copied before the old text is freed, so the caller may pass the entry's own current text.
    char16_t *copy = text ? StrDup(text) : nullptr;
    for (MissionConfigEntry &entry : context->m_config[table]) {
        if (entry.hash == hash && !StrCmp(entry.name, name)) {
            entry.value = value;
            if (entry.text)
                MemFree(entry.text);
            // An update without text removes the old one, as the pointer becomes null.
            entry.text = copy;
            return;
        }
    }
    // The name is duplicated only for a new entry; an update keeps the copy already held.
    ArrayAdd(context->m_config[table], MissionConfigEntry{hash, StrDup(name), value, copy});
}
