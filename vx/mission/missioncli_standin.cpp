// Stand-in of the mission client's connection side (see missioncli_standin.h).
#include "vx/mission/missioncli_standin.h"

#include <cstdio>
#include <cstring>

#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "net/msg/msgconn.h"
#include "net/msg/msgdef.h"
#include "vx/account/cli/accountcli.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcgame.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/mission/lang_standin.h"
#include "vx/mission/missionteam_standin.h"
#include "vx/pref/pref.h"
#include "vx/ui/ui.h"
#include "vx/ui/uigame.h"

namespace {

struct Redirect {
    u32 byKey;
    u32 gameType;
    i32 mapId;
    i32 territory;
    i32 district;
    i32 language;
    u8 key[16];
};

// The two conditions of the ready request: the game connection's result
// came in, and the map information did.
constexpr u32 MISSION_READY_CONNECTED = 0x40;
constexpr u32 MISSION_READY_MAP_INFO = 0x80;

struct MissionState {
    char16_t accountName[64];
    char16_t playerName[MISSION_PLAYER_NAME_CHARS];
    u8 characterKey[16];
    i32 mapId = MAP_ID_NONE;
    u32 mapKind;
    u32 mapType;
    u32 districtNumber;
    u32 locationValue;
    i32 ownMapId = MAP_ID_NONE;
    u32 ownMapKind;
    u32 observer;
    u32 connected;
    u32 travelling; // a travel request waits for its answer
    u32 entering;   // the game server is being entered
    u32 pvp;
    // What the ready request waits for on this game connection
    // (MISSION_READY_*), and whether it went out.
    u32 readyFlags;
    bool readySent;
    // Chapter masks of the account: one role-playing and one PvP chapter.
    u32 chapters = 1;
    u32 chaptersPvp = 1;
    bool reconnectValid;
    u8 reconnectKey[16];
    bool hasRedirect;
    Redirect redirect;
    bool handlerSet;
};
MissionState s_mission;

void Note(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char *format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    CallTraceNote(line);
}

void CopyName(char16_t *dest, const char16_t *src, u32 chars) {
    u32 n = 0;
    for (; src && src[n] && n + 1 < chars; ++n)
        dest[n] = src[n];
    dest[n] = 0;
}

void StartRedirect() {
    const Redirect &r = s_mission.redirect;
    s_mission.travelling = 1;
    // Without a network client the request waits until it is cancelled.
    if (!GcGetMsgQueue())
        return;
    if (r.byKey)
        GcRequestTravel((i32)r.gameType, 0, 0, TERRITORY_DEFAULT, s_mission.playerName, s_mission.characterKey, r.key,
                        0);
    else
        GcRequestTravel((i32)r.gameType, (u32)r.mapId, (u32)r.district, r.territory, s_mission.playerName,
                        s_mission.characterKey, nullptr, (u32)r.language);
}

void RaiseRedirectResult(u32 result, const ExeSockAddr *address, u32 value) {
    UiRedirectResult msg = {};
    msg.result = result;
    if (address)
        memcpy(msg.address, address, sizeof(msg.address));
    msg.value = value;
    FrameBroadcast(UI_MSG_MISSION_REDIRECT_RESULT, &msg, nullptr);
}

// The ready request's rows: none for a PvP game, else the text language
// and the second language (one byte each).
const u32 MISSION_CLI_READY_PVP[] = {MISSION_MSG_READY_PVP};
const u32 MISSION_CLI_READY[] = {MISSION_MSG_READY, MSG_FIELD(MSG_FIELD_INT, 0, 1), MSG_FIELD(MSG_FIELD_INT, 0, 1)};
const MsgSendEntry s_missionSendRows[] = {
    {MISSION_CLI_READY_PVP, (u32)(sizeof(MISSION_CLI_READY_PVP) / sizeof(MISSION_CLI_READY_PVP[0]))},
    {MISSION_CLI_READY, (u32)(sizeof(MISSION_CLI_READY) / sizeof(MISSION_CLI_READY[0]))},
};

// The game server sends the world only after the ready request, so that
// the client has taken in the connection's result (the loading screen is
// up) and the map information (the map loads) before any character of it
// arrives. Sent once per game connection, when the second of the two comes
// in. The languages the server speaks are those up to 10; 7 is not a text
// language, and the second language must be one with voices.
void SendReadyRequest(u32 flag) {
    s_mission.readyFlags |= flag;
    if (s_mission.readySent || s_mission.readyFlags != (MISSION_READY_CONNECTED | MISSION_READY_MAP_INFO))
        return;
    MsgConn *conn = GcGetGameConn();
    if (!conn) {
        LogMsg(2, "MissionCliSendReady: No game connection; dropped");
        return;
    }
    s_mission.readySent = true;
    if (s_mission.pvp) {
        const u32 record = MISSION_MSG_READY_PVP;
        Note("MissionCliReady pvp");
        MsgConnSend(conn, sizeof(record), &record);
        return;
    }
    const u32 text = PrefGetValue(PREF_VALUE_LANGUAGE);
    const u32 second = PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO);
    const u32 record[3] = {MISSION_MSG_READY, text <= 10 && text != 7 ? text : 0,
                           second <= 10 && LangIsValid(second) ? second : 0};
    Note("MissionCliReady %u %u", record[1], record[2]);
    MsgConnSend(conn, sizeof(record), record);
}

// The map information the game server sends once the player has entered
// it: who the player is in this game, the map, the district, and where on
// the map file the player starts.
// Field words: integers of 1, 2 and 4 bytes, two 32-bit words.
constexpr u32 MISSION_MSG_U8 = MSG_FIELD(MSG_FIELD_INT, 0, 1);
constexpr u32 MISSION_MSG_U16 = MSG_FIELD(MSG_FIELD_INT, 0, 2);
constexpr u32 MISSION_MSG_U32 = MSG_FIELD(MSG_FIELD_INT, 0, 4);
constexpr u32 MISSION_MSG_POINT = MSG_FIELD(MSG_FIELD_DWORDS_2, 1, 0);
const u32 MISSION_SRV_MAP_INFO[] = {
    MISSION_MSG_MAP_INFO,
    MISSION_MSG_U32,                       // player id
    MISSION_MSG_U16,                       // map id
    MISSION_MSG_U8,                        // map kind
    MISSION_MSG_U32,                       // district number
    MISSION_MSG_U8,                        // district language
    MISSION_MSG_U8,                        // observer
    MISSION_MSG_U32,                       // map file id
    MISSION_MSG_POINT,                     // start x, y
    MISSION_MSG_U16,                       // not used
    MISSION_MSG_U8,                        // heading, 255 a full turn
    MISSION_MSG_U8,                        // map value
    MSG_STRING(MISSION_PLAYER_NAME_CHARS), // player name
    MSG_BLOB(8),                           // server time
};

// Its decoded record.
struct MissionMapInfo {
    u32 id;
    u32 playerId;
    u32 mapId;
    u32 mapKind;
    u32 districtNumber;
    u32 districtLanguage;
    u32 observer;
    u32 mapFileId;
    float start[2];
    u32 unused;
    u32 heading;
    u32 mapValue;
    char16_t playerName[MISSION_PLAYER_NAME_CHARS];
    u8 serverTime[8];
};

// Stores what the message tells and loads the map: the game frame makes
// the map of the file and writes whether it did. A map or map file the
// client does not know is the server's mistake: logged, and nothing
// changes.
u32 OnMapInfo(const void *msg, void *) {
    MissionMapInfo info;
    memcpy(&info, msg, sizeof(info));
    const i32 mapId = (i32)(i16)info.mapId;
    if (mapId < 0 || mapId >= (i32)CONST_MAPS) {
        LogMsg(2, "MissionCliOnMapInfo (map %d): Map id out of range; ignored", mapId);
        return 1;
    }
    if (info.mapKind > MISSION_MAP_GAME) {
        LogMsg(2, "MissionCliOnMapInfo (map %d, kind %u): Map kind unknown; ignored", mapId, info.mapKind);
        return 1;
    }
    if (!info.mapFileId || !FileExists(nullptr, info.mapFileId, 0)) {
        LogMsg(2, "MissionCliOnMapInfo (map %d, file %u): Map file not in the archive; ignored", mapId,
               info.mapFileId);
        return 1;
    }
    MissionTeamStandinSetPlayerId(info.playerId);
    s_mission.mapId = mapId;
    s_mission.mapKind = info.mapKind;
    s_mission.districtNumber = info.districtNumber;
    s_mission.observer = info.observer ? 1 : 0;
    if (!s_mission.observer) {
        s_mission.ownMapId = mapId;
        s_mission.ownMapKind = info.mapKind;
    }
    CopyName(s_mission.playerName, info.playerName, MISSION_PLAYER_NAME_CHARS);

    char16_t name[ARCHIVE_FILE_NAME_CHARS + 1] = {};
    FormatArchiveFileId(info.mapFileId, name);
    u32 map = 0;
    UiMapFileReady ready = {};
    ready.mapFile = (unsigned_ptr)name;
    ready.mapId = (u32)mapId;
    ready.flag = info.mapKind;
    ready.start[0] = info.start[0];
    ready.start[1] = info.start[1];
    ready.startHeading = (float)info.heading * (2 * 3.1415927f) / 255;
    ready.connectFlags = info.mapValue;
    ready.mapOut = &map;
    Note("MissionCliMapFileReady %u %d %u", info.mapFileId, mapId, info.mapKind);
    FrameBroadcast(UI_MSG_MAP_FILE_READY, &ready, nullptr);
    if (!map)
        LogMsg(2, "MissionCliOnMapInfo (map %d, file %u): The map did not load", mapId, info.mapFileId);
    SendReadyRequest(MISSION_READY_MAP_INFO);
    return 1;
}

const MsgRecvEntry s_missionRecvRows[] = {
    {MISSION_SRV_MAP_INFO, (u32)(sizeof(MISSION_SRV_MAP_INFO) / sizeof(MISSION_SRV_MAP_INFO[0])), OnMapInfo},
};

void OnNet(const EventHdr *hdr, const void *data) {
    if (hdr->bytes < sizeof(EventNet))
        return;
    EventNet net;
    memcpy(&net, data, sizeof(net));
    const u8 *payload = (const u8 *)data + sizeof(EventNet);
    const u32 bytes = hdr->bytes - (u32)sizeof(EventNet);
    switch (net.kind) {
    case GC_EVENT_TRAVEL: {
        if (!s_mission.travelling || bytes < sizeof(GcTravelRecord))
            return;
        GcTravelRecord record;
        memcpy(&record, payload, sizeof(record));
        s_mission.travelling = 0;
        Note("MissionCliTravelDone %u", record.error);
        if (record.error) {
            RaiseRedirectResult(record.error, &record.address, record.c);
            return;
        }
        s_mission.entering = 1;
        GcEnterGameServer(s_mission.redirect.gameType, (u32)s_mission.redirect.mapId, &record.address, record.c,
                          record.d, 0);
        break;
    }
    case GC_EVENT_GAME_ENTERED: {
        if (!s_mission.entering || bytes < sizeof(GcGameEnterRecord))
            return;
        GcGameEnterRecord record;
        memcpy(&record, payload, sizeof(record));
        s_mission.entering = 0;
        Note("MissionCliEntered %u", record.error);
        RaiseRedirectResult(record.error, &record.address, record.c);
        if (record.error)
            return;
        s_mission.connected = 1;
        AccountCliConnect();
        // The map information may have come in first: the server's word on
        // the map stands.
        if (!(s_mission.readyFlags & MISSION_READY_MAP_INFO)) {
            s_mission.mapId = s_mission.redirect.byKey ? 0 : s_mission.redirect.mapId;
            s_mission.ownMapId = s_mission.mapId;
        }
        UiGameConnecting connecting = {(u32)s_mission.mapId, 0, 0};
        FrameBroadcast(UI_MSG_GAME_CONNECTING, &connecting, nullptr);
        SendReadyRequest(MISSION_READY_CONNECTED);
        break;
    }
    case GC_EVENT_GAME_DISCONNECTED: {
        u32 reason = 0;
        if (bytes >= sizeof(reason))
            memcpy(&reason, payload, sizeof(reason));
        Note("MissionCliClosed %u", reason);
        s_mission.connected = 0;
        AccountCliDisconnect();
        CinematicCliReset();
        s_mission.mapId = MAP_ID_NONE;
        s_mission.readyFlags = 0;
        s_mission.readySent = false;
        // A connection the server closed may be rejoined.
        if (reason == GC_GAME_REASON_CLOSED) {
            s_mission.reconnectValid = true;
            memcpy(s_mission.reconnectKey, s_mission.characterKey, 16);
        }
        FrameBroadcast(UI_MSG_GAME_CONNECTION_CLOSED, &reason, nullptr);
        break;
    }
    default:
        break;
    }
}

} // namespace

void MissionCliRegister() {
    MsgChannelRegister(GC_GAME_CHANNEL, nullptr, s_missionSendRows,
                       (u32)(sizeof(s_missionSendRows) / sizeof(s_missionSendRows[0])), s_missionRecvRows,
                       (u32)(sizeof(s_missionRecvRows) / sizeof(s_missionRecvRows[0])));
}

void MissionCliStartNetEvents() {
    if (!s_mission.handlerSet)
        EventSetHandler(EVENT_NET, OnNet, 10);
    s_mission.handlerSet = true;
}

void MissionCliStopNetEvents() {
    if (s_mission.handlerSet)
        EventClearHandler(EVENT_NET, OnNet);
    s_mission.handlerSet = false;
}

void MissionCliSetAccountName(const char16_t *name) {
    CopyName(s_mission.accountName, name, 64);
}

const char16_t *MissionCliGetAccountName() {
    return s_mission.accountName;
}

void MissionCliSetPlayerName(const char16_t *name) {
    CopyName(s_mission.playerName, name, MISSION_PLAYER_NAME_CHARS);
}

const char16_t *MissionCliGetPlayerName() {
    return s_mission.playerName;
}

void MissionCliSetCharacterKey(const u8 key[16]) {
    memcpy(s_mission.characterKey, key, 16);
}

const u8 *MissionCliGetCharacterKey() {
    return s_mission.characterKey;
}

i32 MissionCliGetMapId() {
    return s_mission.mapId;
}

u32 MissionCliGetMap() {
    return s_mission.mapKind;
}

u32 MissionCliGetMapType() {
    return s_mission.mapType;
}

i32 MissionCliGetOwnMapId() {
    return s_mission.ownMapId;
}

u32 MissionCliGetDistrictNumber() {
    return s_mission.districtNumber;
}

u32 MissionCliGetLocationValue() {
    return s_mission.locationValue;
}

u32 MissionCliGetGameType(i32 mapId, u32 flag) {
    // Without the maps' mission data every map is an outpost's game type.
    return 1;
}

u32 MissionCliIsConnected() {
    return s_mission.connected;
}

u32 MissionCliIsConnecting() {
    return s_mission.travelling || s_mission.entering;
}

u32 MissionCliIsObserver() {
    return s_mission.observer;
}

u32 MissionCliIsPvp() {
    return s_mission.pvp;
}

u32 MissionCliGetChapters() {
    return s_mission.chapters;
}

u32 MissionCliGetChaptersPvp() {
    return s_mission.chaptersPvp;
}

void MissionCliInvalidateChapters() {
    CallTraceNote("MissionCliInvalidateChapters");
}

void MissionCliRedirect(u32 gameType, i32 mapId, i32 territory, i32 district, i32 language) {
    Note("MissionCliRedirect %u %d %d %d %d", gameType, mapId, territory, district, language);
    s_mission.redirect = {0, gameType, mapId, territory, district, language, {}};
    s_mission.hasRedirect = true;
    StartRedirect();
}

void MissionCliRedirectByKey(u32 gameType, const TravelRequest &request) {
    Note("MissionCliRedirectByKey %u", gameType);
    s_mission.redirect = {1, gameType, 0, TERRITORY_DEFAULT, 0, LANGUAGE_ANY, {}};
    memcpy(s_mission.redirect.key, request.m_gameKey, 16);
    s_mission.hasRedirect = true;
    StartRedirect();
}

void MissionCliRetryRedirect() {
    CallTraceNote("MissionCliRetryRedirect");
    if (s_mission.hasRedirect)
        StartRedirect();
}

void MissionCliCancelRequests() {
    CallTraceNote("MissionCliCancelRequests");
    if (s_mission.travelling || s_mission.entering)
        GcCancelMatching(GC_KIND_TRAVEL);
    s_mission.travelling = 0;
    s_mission.entering = 0;
}

void MissionCliLeaveGameView() {
    CallTraceNote("MissionCliLeaveGameView");
    if (s_mission.entering)
        MissionCliCancelRequests();
    GcGameDisconnect();
}

void MissionCliRequestCharCreate(u32 pvp) {
    Note("MissionCliRequestCharCreate %u", pvp);
}

u32 MissionCliReconnectMatches(const u8 key[16]) {
    return s_mission.reconnectValid && !memcmp(s_mission.reconnectKey, key, 16);
}

void MissionCliForgetReconnect() {
    CallTraceNote("MissionCliForgetReconnect");
    s_mission.reconnectValid = false;
}

u32 MissionCliReconnect() {
    if (!s_mission.reconnectValid || !s_mission.hasRedirect)
        return 0;
    CallTraceNote("MissionCliReconnect");
    StartRedirect();
    return 1;
}

void PartyCliSendTravelToGame(const TravelRequest &request, u32 flag) {
    Note("PartyCliSendTravelToGame %u", flag);
}

void PartyCliSendTravelToMap(i32 mapId, i32 territory, i32 district, i32 language, u32 flag) {
    Note("PartyCliSendTravelToMap %d %d %d %d %u", mapId, territory, district, language, flag);
}

void PartyCliSendTravelReturn(u32 flag) {
    Note("PartyCliSendTravelReturn %u", flag);
}

void MissionCliStandinReset() {
    MissionCliStopNetEvents();
    s_mission = MissionState{};
}

void MissionCliStandinSetConnected(u32 connected) {
    s_mission.connected = connected;
}

void MissionCliStandinSetMap(i32 mapId, u32 kind, u32 type) {
    s_mission.mapId = mapId;
    s_mission.mapKind = kind;
    s_mission.mapType = type;
}

void MissionCliStandinSetDistrictNumber(u32 districtNumber) {
    s_mission.districtNumber = districtNumber;
}

void MissionCliStandinSetLocationValue(u32 value) {
    s_mission.locationValue = value;
}

void MissionCliStandinSetOwnMap(i32 mapId) {
    s_mission.ownMapId = mapId;
}

void MissionCliStandinSetReconnectKey(const u8 *key) {
    s_mission.reconnectValid = key != nullptr;
    if (key)
        memcpy(s_mission.reconnectKey, key, 16);
}

void MissionCliStandinSetPvp(u32 pvp) {
    s_mission.pvp = pvp;
}

void MissionCliStandinSetChapters(u32 chapters, u32 chaptersPvp) {
    s_mission.chapters = chapters;
    s_mission.chaptersPvp = chaptersPvp;
}
