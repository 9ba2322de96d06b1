// The game server's mission messages: their definitions, the receive table
// and the handlers of the current map, the player, the chapters, the
// configuration values and the manifests (see missioncli.h); the displays,
// the team table and the tournaments have modules of their own.
#include <cstring>

#include "base/os/win32/osstr.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missiondisplay.h"
#include "vx/mission/missionredirect.h"
#include "vx/mission/missionteam.h"
#include "vx/mission/missiontourn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/net/cli/gclogin.h"
#include "vx/ui/uigame.h"

namespace {

// Field words.
constexpr u32 I8 = MSG_U8;
constexpr u32 I16 = MSG_U16;
constexpr u32 I32 = MSG_U32;
// One field of two 32-bit words, which the records read as `float position[2]`.
constexpr u32 POSITION = MSG_FIELD(MSG_FIELD_DWORDS_2, 1, 0);
constexpr u32 STR6 = MSG_STRING(6);
constexpr u32 STR20 = MSG_STRING(20);
constexpr u32 STR32 = MSG_STRING(32);
constexpr u32 STR48 = MSG_STRING(48);
constexpr u32 STR64 = MSG_STRING(64);
constexpr u32 STR122 = MSG_STRING(122);
constexpr u32 STR128 = MSG_STRING(128);
constexpr u32 STR256 = MSG_STRING(256);

// Each array is one message's definition: its id, then its field words in wire order. In the
// decoded form the id fills the first 32-bit slot and each plain integer a slot of its own,
// whatever its wire width. Adding, removing or moving a word here therefore shifts what the
// handlers find at words[1], words[2] and so on, and must go together with the matching record.
const u32 D372[] = {MISSION_MSG_PLAYER_FLAGS, I8};
const u32 D373[] = {MISSION_MSG_TOURNAMENT_BEGIN};
const u32 D374[] = {MISSION_MSG_TOURNAMENT_END};
const u32 D375[] = {MISSION_MSG_TOURNAMENT_ADD, I32, I8, I32, I32, I32, I32, I32, I32, I8, I8, I8, I8, I8,
                    I16, I16, I16, I16, I16, I32, I8, I8, I32, I8};
const u32 D376[] = {MISSION_MSG_TOURNAMENT_REMOVE, I32};
const u32 D377[] = {MISSION_MSG_TOURNAMENT_DROP, I32};
// The same fields as 375; one handler receives both, so the two lists have to change together.
const u32 D378[] = {MISSION_MSG_TOURNAMENT_UPDATE, I32, I8, I32, I32, I32, I32, I32, I32, I8, I8, I8, I8, I8,
                    I16, I16, I16, I16, I16, I32, I8, I8, I32, I8};
const u32 D379[] = {MISSION_MSG_ENTRY_ADD, I32, I16, I8, STR64};
const u32 D380[] = {MISSION_MSG_ENTRY_REMOVE, I32, I16};
const u32 D381[] = {MISSION_MSG_ENTRY_UPDATE, I32, I16, I8, STR64};
const u32 D382[] = {MISSION_MSG_STAGE_PARTY, I16, STR64, STR6, I16, I8, I8, I8, I8, I16, I16,
                    I8, I8, I8, I8, I16, I16, I32, I32, I32, I8};
const u32 D383[] = {MISSION_MSG_STAGE_ATTACH, I32, I16, I8};
const u32 D384[] = {MISSION_MSG_STATUS_SHOW, I8};
const u32 D385[] = {MISSION_MSG_STATUS_PASS};
const u32 D386[] = {MISSION_MSG_CHAPTERS, I8, I8, I8, I8};
const u32 D387[] = {MISSION_MSG_PLAYER_NAME, STR20};
const u32 D389[] = {MISSION_MSG_CLOCK_REMOVE};
const u32 D390[] = {MISSION_MSG_CLOCK_UPDATE, I32};
const u32 D391[] = {MISSION_MSG_CLOCK_START, STR122, I8, I32, I32};
const u32 D392[] = {MISSION_MSG_CLOCK_STOP, I32};
const u32 D393[] = {MISSION_MSG_CLOCK_TEXT, STR122, I8};
// 394 and 396 share one field list because OnConfigInt decodes both through MissionMsgConfigInt.
const u32 D394[] = {MISSION_MSG_CONFIG_INT_A, STR128, I32};
const u32 D395[] = {MISSION_MSG_CONFIG_STRING, STR128, STR256};
const u32 D396[] = {MISSION_MSG_CONFIG_INT_B, STR128, I32};
const u32 D397[] = {MISSION_MSG_MISSION_VALUE, I32};
// The last two words belong together: a count of at most 1024, then that many bytes.
const u32 D398[] = {MISSION_MSG_CHAR_CREATED, MSG_BLOB(16), STR20, I16, MSG_VAR_COUNT(0, 1024), MSG_VAR_BLOB};
const u32 D399[] = {MISSION_MSG_PVP};
const u32 D400[] = {MISSION_MSG_CREATE_CONNECTED};
const u32 D401[] = {MISSION_MSG_CREATE_FAILED, I32};
const u32 D402[] = {MISSION_MSG_CREATE_VALUE, I8};
const u32 D403[] = {MISSION_MSG_IGNORED, I16};
const u32 D404[] = {MISSION_MSG_OUTPOST_READY};
const u32 D405[] = {MISSION_MSG_ENVIRONMENT_FADE, I16, I16, I32};
const u32 D406[] = {MISSION_MSG_OUTCOME, I8, I32};
const u32 D407[] = {MISSION_MSG_ERROR_REDIRECT, I16};
// The group word comes last but for its contents: up to 8 groups, each of one STR20.
const u32 D408[] = {MISSION_MSG_FEAT_ADD, I16, I8, I8, I8, I32, STR64, MSG_STRUCT(8), STR20};
const u32 D409[] = {MISSION_MSG_FEAT_COMPLETE, I16, I8};
const u32 D410[] = {MISSION_MSG_NOTICE_VALUE, I8};
const u32 D411[] = {MISSION_MSG_MAP_CHANGE, I32, POSITION, I16, I8, I8, MSG_BLOB(8)};
// OnManifestData finds the byte count in words[1] and the bytes from words[2] on.
const u32 D412[] = {MISSION_MSG_MANIFEST_DATA, MSG_VAR_COUNT(0, MANIFEST_DATA_MAX_BYTES), MSG_VAR_BLOB};
const u32 D413[] = {MISSION_MSG_MANIFEST_COMPLETE, I8, I16, I32};
const u32 D414[] = {MISSION_MSG_MANIFEST_PHASE, I8};
const u32 D415[] = {MISSION_MSG_MAP_JOIN, I32, I16, I8, I32, I8, I8};
const u32 D416[] = {MISSION_MSG_SERVER_FLOAT, I32};
const u32 D417[] = {MISSION_MSG_MUSIC, I16};
const u32 D418[] = {MISSION_MSG_MESSAGE_BOX, STR122};
const u32 D419[] = {MISSION_MSG_OBSERVE_ADD, I32, I16, I16, I8, I8, I8, MSG_STRUCT(2),
                    I8, I8, I8, I8, I8, I8, I8, I16, I8, STR48};
const u32 D420[] = {MISSION_MSG_OBSERVE_END};
// Each group decodes into two slots, the map id and the version, which is the stride
// OnManifestVersions uses.
const u32 D421[] = {MISSION_MSG_MANIFEST_VERSIONS, MSG_STRUCT(MANIFEST_VERSIONS_MAX), I16, I32};
const u32 D422[] = {MISSION_MSG_METER_ADD, I8, STR122, STR122, I8, I32, I32, I32, I32};
const u32 D423[] = {MISSION_MSG_METER_REMOVE, I8};
const u32 D424[] = {MISSION_MSG_METER_UPDATE, I8, I8, I32, I32, I32, I32};
const u32 D425[] = {MISSION_MSG_METER_RENAME, I8, STR122, STR122};
// The decoded sizes have to add up to MissionMsgMapInfo: 8 slots of 4 bytes up to the file id
// (32), the position (40), three more slots (52), the name of 20 UTF-16 units (92) and the time
// (100).
const u32 D426[] = {MISSION_MSG_MAP_INFO, I32, I16, I8, I32, I8, I8, I32, POSITION, I16, I8, I8, STR20,
                    MSG_BLOB(8)};
const u32 D427[] = {MISSION_MSG_REDIRECT, MSG_BLOB(MISSION_SERVER_RECORD_BYTES), I32, I8, I16, I8, I32};
const u32 D428[] = {MISSION_MSG_SCORE_SET, I8, I8, I32, STR122, I32, STR122, I32, I8, I8};
const u32 D429[] = {MISSION_MSG_SCORE_REMOVE, I8};
const u32 D430[] = {MISSION_MSG_SCORE_TIMER_START, I8, I32};
const u32 D431[] = {MISSION_MSG_SCORE_TIMER_STOP, I8, I32};
const u32 D432[] = {MISSION_MSG_FIREWORKS, I8};
const u32 D433[] = {MISSION_MSG_ITEM_VALUE, I32};
const u32 D434[] = {MISSION_MSG_TEAM_ACCOUNT, I16, I32, I32, STR20};
const u32 D435[] = {MISSION_MSG_TEAM_PARTY, I16, I32, I8, I8, I8, STR20};
const u32 D436[] = {MISSION_MSG_TEAM_GUILD, I16, I8, I8, I8, I8, I8, I16, I8, I32, I32, STR32, STR6};
const u32 D437[] = {MISSION_MSG_STATUS_APPEND, STR122};
const u32 D438[] = {MISSION_MSG_DISTRICT, I32};
const u32 D439[] = {MISSION_MSG_SUMMARY_VALUES, I16, I8, I32};

// For a handler that is registered under more than one id and has to tell from the message which
// one arrived.
u32 MessageId(const void *msg) {
    u32 id;
    memcpy(&id, msg, sizeof(id));
    return id;
}

// The context a handler works on; a connection without one (a context made
// without records) drops the message.
MissionCliContext *HandlerContext(u32 id) {
    // `id` serves only the report of the drop. The handlers in this file return 1 on each path,
    // also when they drop a message, so the return value does not tell whether it took effect.
    MissionCliContext *context = MissionCliGetContext();
    if (!context)
        GcGameDrop(id, "Mission message %u: No mission context; dropped", id);
    return context;
}


u32 OnIgnored(const void *, void *) {
    return 1;
}

// --- The current map --------------------------------------------------------------

struct MapFields {
    // The fields 426 and 415 have in common, first as raw slots. After CheckMapFields has returned
    // true, `mapId` is a row of the mission table or MISSIONS, and `language` is at most
    // MISSION_LANGUAGES; only then may they go to StoreMapFields.
    u32 playerId;
    u32 mapId;
    u32 mapKind;
    u32 district;
    u32 language;
    u32 observer;
};

// The checks of 426 and 415: a kind that is neither outpost nor game map
// refuses the message; a map without a row and a language out of range are
// kept as none.
bool CheckMapFields(MissionCliContext *context, u32 id, MapFields *fields) {
    // This is the only check that refuses the message, and it comes before `fields` is changed.
    if (fields->mapKind > MISSION_MAP_GAME) {
        GcGameDrop(id, "Mission message %u (map kind %u): Not an outpost or game map; ignored", id,
               fields->mapKind);
        return false;
    }
    // The slot holds 16 bits without their sign, so 0xFFFF has to become -1 before the range test.
    // Ids 0 to 876 are kept; -1 or 877 becomes MISSIONS, and the message is still carried out.
    const i32 mapId = (i32)(i16)fields->mapId;
    if (mapId < 0 || mapId >= (i32)MISSIONS) {
        GcGameDrop(id, "Mission message %u (map %d): No such map; kept as none", id, mapId);
        fields->mapId = MISSIONS;
    } else {
        fields->mapId = (u32)mapId;
    }
    // Unlike a bad map id, a language out of range is replaced without a report.
    if (fields->language >= MISSION_LANGUAGES)
        fields->language = MISSION_LANGUAGES;
    return true;
}

void StoreMapFields(MissionCliContext *context, const MapFields &fields) {
    context->m_playerId = fields.playerId;
    context->m_mapId = fields.mapId;
    context->m_mapKind = fields.mapKind;
    context->m_districtNumber = fields.district;
    context->m_districtLanguage = fields.language;
    // While observing, the own map keeps its earlier values, so the context still knows the
    // player's own map next to the one being watched. Otherwise both pairs name the same map.
    if (fields.observer) {
        context->m_playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        context->m_ownMapId = fields.mapId;
        context->m_ownMapKind = fields.mapKind;
    }
}

// Stores the server's clock as a difference, so that local real time plus the offset gives server
// time. A server 5 seconds ahead gives 50000000 units of 100 ns. For one that is behind, the
// unsigned subtraction wraps and the cast turns it into the negative difference, -50000000.
void SetServerTime(MissionCliContext *context, const u8 serverTime[8]) {
    u64 time;
    // The time is copied out because its 8 bytes lie at offset 92 in 426 and 28 in 411, neither a
    // multiple of 8.
    memcpy(&time, serverTime, sizeof(time));
    context->m_serverTimeOffset = (i64)(time - TimeGetRealTime());
}

u32 OnMapInfo(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_MAP_INFO);
    if (!context)
        return 1;
    MissionMsgMapInfo m;
    memcpy(&m, msg, sizeof(m));
    MapFields fields = {m.playerId, m.mapId, m.mapKind, m.district, m.language, m.observer};
    // Both refusals, here and for a missing file id, come before the first store, so a refused
    // message leaves the context as it was.
    if (!CheckMapFields(context, m.id, &fields))
        return 1;
    if (!m.mapFileId) {
        GcGameDrop(m.id, "Mission message %u (map %u): No map file; ignored", m.id, fields.mapId);
        return 1;
    }
    // The context is filled before the load, because MissionCliLoadMap broadcasts to the
    // interface, and whatever answers should find the new map there.
    StoreMapFields(context, fields);
    SetServerTime(context, m.serverTime);
    // The name is cut at its last unit, so it ends inside the array even if the text filled it.
    m.playerName[MISSION_PLAYER_NAME_CHARS - 1] = 0;
    MissionCliSetPlayerName(m.playerName);
    // The masks keep the low byte; a heading of 255 becomes a full turn in MissionCliHeadingAngle,
    // and 51 a fifth of one. The final 0 means that a successful load sends no map-loaded message,
    // while a failed load is still reported.
    MissionCliLoadMap(m.mapFileId, fields.mapId, fields.mapKind, m.position, m.heading & 0xFF, m.mapValue & 0xFF,
                      0);
    return 1;
}

u32 OnMapJoin(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_MAP_JOIN);
    if (!context)
        return 1;
    MissionMsgMapJoin m;
    memcpy(&m, msg, sizeof(m));
    MapFields fields = {m.playerId, m.mapId, m.mapKind, m.district, m.language, m.observer};
    if (!CheckMapFields(context, m.id, &fields))
        return 1;
    // This message has no file id, start position or server time, so no map is loaded here: the
    // handler records the map, marks it as known and sends the ready request.
    StoreMapFields(context, fields);
    context->m_flags |= MISSION_FLAG_MAP_INFO;
    MissionCliSendReadyRequest();
    return 1;
}

u32 OnMapChange(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_MAP_CHANGE);
    if (!context)
        return 1;
    MissionMsgMapChange m;
    memcpy(&m, msg, sizeof(m));
    if (!m.mapFileId) {
        GcGameDrop(m.id, "Mission message %u: No map file; ignored", m.id);
        return 1;
    }
    SetServerTime(context, m.serverTime);
    // 411 names only a file, not a map id or kind, so the load uses those stored by the last 426
    // or 415. The final 1 makes a successful load answer the server with the map-loaded message.
    MissionCliLoadMap(m.mapFileId, context->m_mapId, context->m_mapKind, m.position, m.heading & 0xFF,
                      m.mapValue & 0xFF, 1);
    return 1;
}

u32 OnPvp(const void *, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_PVP);
    if (!context)
        return 1;
    // Both flags are set before the request, so the code that sends it already sees them. The map
    // fields stay as they are, since 399 carries none.
    context->m_flags |= MISSION_FLAG_PVP | MISSION_FLAG_MAP_INFO;
    MissionCliSendReadyRequest();
    return 1;
}

u32 OnDistrict(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_DISTRICT);
    if (!context)
        return 1;
    const u32 *words = static_cast<const u32 *>(msg);
    context->m_districtNumber = words[1];
    // The number itself travels in the pointer argument; a receiver has to convert it back and
    // must not dereference it. The district's language is left alone.
    FrameBroadcast(UI_MSG_DISTRICT_NUMBER, (void *)(unsigned_ptr)words[1], nullptr);
    return 1;
}

// --- The player, the account and the server's values --------------------------------

u32 OnPlayerFlags(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_PLAYER_FLAGS);
    if (!context)
        return 1;
    const u32 wire = static_cast<const u32 *>(msg)[1];
    // Only the three flags this message carries are replaced; the others, such as
    // PLAYER_FLAG_OBSERVER set by StoreMapFields, survive. A wire value of 0x5 sets the server and
    // game master flags and clears the developer flag.
    u32 flags = context->m_playerFlags & ~(PLAYER_FLAG_SERVER | PLAYER_FLAG_DEVELOPER | PLAYER_FLAG_GAME_MASTER);
    if (wire & 0x1)
        flags |= PLAYER_FLAG_SERVER;
    if (wire & 0x2)
        flags |= PLAYER_FLAG_DEVELOPER;
    if (wire & 0x4)
        flags |= PLAYER_FLAG_GAME_MASTER;
    context->m_playerFlags = flags;
    // This does not depend on which bits came: any flags message that arrives while a map exists
    // and its path is not empty is taken as a sign that the pathing has lost step. MapIsCreated is
    // asked first, so the path is not queried without a map.
    if (MapIsCreated() && !MapPathIsEmpty()) {
        LogMsg(2, "Client pathing data out of sync with server.  You may observe your character 'warping' "
                  "during movement.");
        AgentSetPathingLost();
    }
    FrameBroadcast(UI_MSG_PLAYER_FLAGS_CHANGED, nullptr, nullptr);
    return 1;
}

u32 OnChapters(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_CHAPTERS);
    if (!context)
        return 1;
    const u32 *words = static_cast<const u32 *>(msg);
    // D386 decodes into four slots after the id, so MISSION_CHAPTER_MASKS must not exceed four or
    // the loop would read past the message's fields.
    for (u32 k = 0; k < MISSION_CHAPTER_MASKS; ++k)
        context->m_chapterMasks[k] = words[1 + k];
    FrameBroadcast(UI_MSG_CHAPTERS_CHANGED, nullptr, nullptr);
    return 1;
}

u32 OnPlayerName(const void *msg, void *) {
    if (!HandlerContext(MISSION_MSG_PLAYER_NAME))
        return 1;
    char16_t name[MISSION_PLAYER_NAME_CHARS];
    // The decoded string takes its full 20 units, 40 bytes, right after the id, so the whole array
    // can be copied whatever the name's length.
    memcpy(name, static_cast<const u8 *>(msg) + sizeof(u32), sizeof(name));
    name[MISSION_PLAYER_NAME_CHARS - 1] = 0;
    MissionCliSetPlayerName(name);
    return 1;
}

// The configuration names are kept in the ANSI code page.
void ConfigName(const char16_t *wide, char name[MISSION_CONFIG_NAME_CHARS]) {
    // `wide` must have MISSION_CONFIG_NAME_CHARS units to read, as all of them are copied. The
    // text is ended before the conversion, so that it cannot run past the source, and once more
    // after it, so that a result that fills `name` still ends inside it.
    char16_t bounded[MISSION_CONFIG_NAME_CHARS];
    memcpy(bounded, wide, sizeof(bounded));
    bounded[MISSION_CONFIG_NAME_CHARS - 1] = 0;
    OsStrToAnsi(name, bounded, MISSION_CONFIG_NAME_CHARS);
    name[MISSION_CONFIG_NAME_CHARS - 1] = 0;
}

u32 OnConfigInt(const void *msg, void *) {
    const u32 id = MessageId(msg);
    MissionCliContext *context = HandlerContext(id);
    if (!context)
        return 1;
    MissionMsgConfigInt m;
    memcpy(&m, msg, sizeof(m));
    char name[MISSION_CONFIG_NAME_CHARS];
    ConfigName(m.name, name);
    // The id chooses the kind under which the value is kept, so 394 and 396 stay apart although
    // their fields are the same. An integer entry passes no text.
    MissionCliContextSetConfig(context, id == MISSION_MSG_CONFIG_INT_A ? MISSION_CONFIG_INT_A : MISSION_CONFIG_INT_B,
                               name, m.value, nullptr);
    return 1;
}

u32 OnConfigString(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_CONFIG_STRING);
    if (!context)
        return 1;
    MissionMsgConfigString m;
    memcpy(&m, msg, sizeof(m));
    // `value` gets its terminator here; the name gets its own in ConfigName. The integer argument
    // is 0 for a text entry.
    m.value[MISSION_CONFIG_TEXT_CHARS - 1] = 0;
    char name[MISSION_CONFIG_NAME_CHARS];
    ConfigName(m.name, name);
    MissionCliContextSetConfig(context, MISSION_CONFIG_STRING, name, 0, m.value);
    return 1;
}

// The item-related value comes once the map is up: from then on the items
// whose files are queued hear when the files are ready.
u32 OnItemValue(const void *msg, void *) {
    // This comes before the context is looked up, so the notification is switched on even when the
    // value itself is dropped.
    ItemCliEnableFileNotify();
    MissionCliContext *context = HandlerContext(MISSION_MSG_ITEM_VALUE);
    if (!context)
        return 1;
    context->m_itemValue = static_cast<const u32 *>(msg)[1];
    return 1;
}

u32 OnServerFloat(const void *msg, void *) {
    float value;
    // The definition declares an integer, but its bits are those of a float, so they are copied
    // and not converted: 0x3F800000 has to give 1.0, not 1065353216. No context is needed, as the
    // value goes straight to the connection's code.
    memcpy(&value, static_cast<const u8 *>(msg) + sizeof(u32), sizeof(value));
    GcSetLatency(value);
    return 1;
}

u32 OnCreateConnected(const void *, void *) {
    if (!HandlerContext(MISSION_MSG_CREATE_CONNECTED))
        return 1;
    // The server gets its answer before the interface hears of the connection.
    MissionCliSendCreateAnswer();
    FrameBroadcast(UI_MSG_CHAR_CREATE_CONNECTED, nullptr, nullptr);
    return 1;
}

// --- Manifests ---------------------------------------------------------------------

u32 OnManifestPhase(const void *msg, void *) {
    // The phase is a signed byte in an unsigned slot: 0xFF is passed on as -1, not as 255.
    if (MissionCliContext *context = HandlerContext(MISSION_MSG_MANIFEST_PHASE))
        MissionManifestOnPhase(&context->m_manifest, (i32)(i8) static_cast<const u32 *>(msg)[1]);
    return 1;
}

u32 OnManifestData(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_MANIFEST_DATA);
    if (!context)
        return 1;
    const u32 *words = static_cast<const u32 *>(msg);
    // The bytes are handed over in place, as a pointer into the message just behind the count, and
    // not as a copy.
    MissionManifestOnData(&context->m_manifest, words[1], reinterpret_cast<const u8 *>(words + 2));
    return 1;
}

u32 OnManifestComplete(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_MANIFEST_COMPLETE);
    if (!context)
        return 1;
    const u32 *words = static_cast<const u32 *>(msg);
    // The first two values are signed and regain their sign from 8 and 16 bits; the third is
    // passed as it came. The map kind is not in the message but comes from the context, so it is
    // the one the last accepted 426 or 415 stored.
    MissionManifestOnComplete(&context->m_manifest, (i32)(i8)words[1], (i32)(i16)words[2], words[3],
                              context->m_mapKind);
    return 1;
}

u32 OnManifestVersions(const void *msg, void *) {
    MissionCliContext *context = HandlerContext(MISSION_MSG_MANIFEST_VERSIONS);
    if (!context)
        return 1;
    const u32 *words = static_cast<const u32 *>(msg);
    // The count is limited once more, because `entries` has room for MANIFEST_VERSIONS_MAX and no
    // more.
    const u32 count = words[1] < MANIFEST_VERSIONS_MAX ? words[1] : MANIFEST_VERSIONS_MAX;
    MissionManifestVersion entries[MANIFEST_VERSIONS_MAX];
    for (u32 i = 0; i < count; ++i)
        entries[i] = {(i32)(i16)words[2 + 2 * i], words[3 + 2 * i]};
    // Entry i was read from words[2 + 2 * i] and the word after it, so entry 3 came from words 8
    // and 9. The array lives on this function's stack: the callee has to copy what it wants to
    // keep.
    MissionManifestOnVersions(&context->m_manifest, count, entries);
    return 1;
}

// --- The table -------------------------------------------------------------------
// The game server's redirects and the resume record (404, 407, 427) are
// handled by missionredirect.cpp.

#define RECV(def, handler) {def, (u32)(sizeof(def) / sizeof(def[0])), handler}

// Ids 372 to 439 are 68 numbers, and without 388 they leave the 67 rows of MISSION_RECV_COUNT. A
// surplus row does not compile, but a forgotten one would leave a zeroed row at the end without an
// error. RECV takes the length by sizeof, so `def` must be the array itself, not a pointer to it.
// MissionTournOnMessage stands in 13 rows and has only the id in the message to tell them apart.
const MsgRecvEntry s_recvRows[MISSION_RECV_COUNT] = {
    RECV(D372, OnPlayerFlags),     RECV(D373, MissionTournOnMessage),      RECV(D374, MissionTournOnMessage),
    RECV(D375, MissionTournOnMessage),         RECV(D376, MissionTournOnMessage),      RECV(D377, MissionTournOnMessage),
    RECV(D378, MissionTournOnMessage),         RECV(D379, MissionTournOnMessage),      RECV(D380, MissionTournOnMessage),
    RECV(D381, MissionTournOnMessage),         RECV(D382, MissionTournOnMessage),      RECV(D383, MissionTournOnMessage),
    RECV(D384, MissionDisplayOnStatusShow),         RECV(D385, MissionDisplayOnStatusPass),      RECV(D386, OnChapters),
    RECV(D387, OnPlayerName),      RECV(D389, MissionDisplayOnClockRemove),      RECV(D390, MissionDisplayOnClockUpdate),
    RECV(D391, MissionDisplayOnClockStart),         RECV(D392, MissionDisplayOnClockStop),      RECV(D393, MissionDisplayOnClockText),
    RECV(D394, OnConfigInt),       RECV(D395, OnConfigString), RECV(D396, OnConfigInt),
    RECV(D397, MissionDisplayOnMissionValue),         RECV(D398, MissionDisplayOnCharCreated),      RECV(D399, OnPvp),
    RECV(D400, OnCreateConnected), RECV(D401, MissionDisplayOnCreateFailed),      RECV(D402, MissionDisplayOnCreateValue),
    RECV(D403, OnIgnored),         RECV(D404, MissionCliOnKeepResume), RECV(D405, MissionDisplayOnEnvironmentFade),
    RECV(D406, MissionDisplayOnOutcome),         RECV(D407, MissionCliOnErrorRedirect), RECV(D408, MissionDisplayOnFeatAdd),
    RECV(D409, MissionDisplayOnFeatComplete),         RECV(D410, MissionDisplayOnNoticeValue),      RECV(D411, OnMapChange),
    RECV(D412, OnManifestData),    RECV(D413, OnManifestComplete), RECV(D414, OnManifestPhase),
    RECV(D415, OnMapJoin),         RECV(D416, OnServerFloat),  RECV(D417, MissionDisplayOnMusic),
    RECV(D418, MissionDisplayOnMessageBox),         RECV(D419, MissionTournOnMessage),      RECV(D420, MissionTournOnMessage),
    RECV(D421, OnManifestVersions), RECV(D422, MissionDisplayOnMeterAdd),     RECV(D423, MissionDisplayOnMeterRemove),
    RECV(D424, MissionDisplayOnMeterUpdate),         RECV(D425, MissionDisplayOnMeterRename),      RECV(D426, OnMapInfo),
    RECV(D427, MissionCliOnRedirect),        RECV(D428, MissionTeamOnScoreSet),      RECV(D429, MissionTeamOnScoreRemove),
    RECV(D430, MissionTeamOnScoreTimerStart),         RECV(D431, MissionTeamOnScoreTimerStop),      RECV(D432, MissionDisplayOnFireworks),
    RECV(D433, OnItemValue),       RECV(D434, MissionTeamOnAccount),      RECV(D435, MissionTeamOnParty),
    RECV(D436, MissionTeamOnGuild),         RECV(D437, MissionDisplayOnStatusAppend),      RECV(D438, OnDistrict),
    RECV(D439, MissionDisplayOnSummaryValues),
};

} // namespace

// The same definitions in the same order as s_recvRows, but without handlers, for users outside
// this file. Both tables point at the same arrays, so a changed field list reaches both; a new
// message has to be added to each by hand.
const MsgSendEntry MISSION_RECV_DEFS[MISSION_RECV_COUNT] = {
#define DEF(def) {def, (u32)(sizeof(def) / sizeof(def[0]))}
    DEF(D372), DEF(D373), DEF(D374), DEF(D375), DEF(D376), DEF(D377), DEF(D378), DEF(D379), DEF(D380),
    DEF(D381), DEF(D382), DEF(D383), DEF(D384), DEF(D385), DEF(D386), DEF(D387), DEF(D389), DEF(D390),
    DEF(D391), DEF(D392), DEF(D393), DEF(D394), DEF(D395), DEF(D396), DEF(D397), DEF(D398), DEF(D399),
    DEF(D400), DEF(D401), DEF(D402), DEF(D403), DEF(D404), DEF(D405), DEF(D406), DEF(D407), DEF(D408),
    DEF(D409), DEF(D410), DEF(D411), DEF(D412), DEF(D413), DEF(D414), DEF(D415), DEF(D416), DEF(D417),
    DEF(D418), DEF(D419), DEF(D420), DEF(D421), DEF(D422), DEF(D423), DEF(D424), DEF(D425), DEF(D426),
    DEF(D427), DEF(D428), DEF(D429), DEF(D430), DEF(D431), DEF(D432), DEF(D433), DEF(D434), DEF(D435),
    DEF(D436), DEF(D437), DEF(D438), DEF(D439),
#undef DEF
};

// Registers what the client sends and what it receives on the game channel in one call. The
// receiving side uses s_recvRows, as MISSION_RECV_DEFS names no handlers. The handlers in this
// file ignore their second argument and look the context up as each message arrives, so none has
// to exist yet when this is called.
void MissionCliRegister() {
    MsgChannelRegister(GC_GAME_CHANNEL, nullptr, MISSION_SEND_DEFS, MISSION_SEND_COUNT, s_recvRows,
                       MISSION_RECV_COUNT);
}
