// The road to a game server (see missionredirect.h).
#include "vx/mission/missionredirect.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/rtl/calltrace.h"
#include "base/rtl/log.h"
#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/map/map.h"
#include "vx/account/cli/accountcli.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/comm/commcli.h"
#include "vx/guild/guildcli.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionmap.h"
#include "vx/mission/missionresume.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/party/partycli.h"
#include "vx/trade/tradecli.h"
#include "vx/ui/uigame.h"

namespace {

// The redirect record: what was asked last, for the answer and a retry.
struct Redirect {
    // One of the MISSION_REDIRECT values; it decides which request SendRedirect makes, which
    // fields below count, and how a retry is done.
    u32 kind;
    u32 gameType;
    i32 mapId;
    // Filled only for MISSION_REDIRECT_KEY; the other kinds leave it zeroed and SendRedirect
    // passes a null key for them.
    u8 key[16];
    i32 region;
    i32 district;
    // Is -1 unless the caller of MissionCliRedirectMission gives another value.
    i32 lastValue;
    // Set to 1 only by MissionCliEnterGame with a character record. It isn't part of the travel
    // request; OnTravel copies it into the connect once the answer is in.
    u32 enterFlag;
};

// Network events whose faults were logged, a bit each (refused game-server
// messages go through the game connection's drop log instead).
enum : u32 {
    LOGGED_TRAVEL = 0x1,
    LOGGED_CONNECTED = 0x2,
};

// The module's one static state. The progress bits (outstanding, connecting, pending) are not here
// but in the mission client's context, so they go away with that context while these records stay.
struct RedirectContext {
    Redirect redirect;
    MissionGameConnect connect; // the connect being set up, or the last one
    MissionGameConnect pending; // the one that waits (MISSION_FLAG_REDIRECT_PENDING)
    // LOGGED bits already used up; only MissionRedirectTestReset clears them.
    u32 logged;
    bool handlerSet;
};
RedirectContext s_redirect;

// The mission client's state flags (MissionCliContext::m_flags); without a
// context there are none and setting them does nothing.
u32 GetFlags() {
    const MissionCliContext *context = MissionCliGetContext();
    return context ? context->m_flags : 0;
}

void SetFlags(u32 flags) {
    if (MissionCliContext *context = MissionCliGetContext())
        context->m_flags |= flags;
}

void ClearFlags(u32 flags) {
    if (MissionCliContext *context = MissionCliGetContext())
        context->m_flags &= ~flags;
}

// The resume record is written again every minute while it is kept.
constexpr float RESUME_REFRESH_SECONDS = 60.0f;

// The format attribute lets the compiler check the arguments against the format string, as it does
// for printf.
void RedirectNote(const char *format, ...) __attribute__((format(printf, 1, 2)));
void RedirectNote(const char *format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    // A note longer than 127 characters is cut, not overrun.
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    CallTraceNote(line);
}

// Logs a fault of server data once per message.
bool LogOnce(u32 bit) {
    if (s_redirect.logged & bit)
        return false;
    s_redirect.logged |= bit;
    return true;
}

// Explorable areas are the maps of types 2, 14 and 18; a map id without a
// row is none.
u32 IsExplorable(u32 mapId) {
    if (mapId >= CONST_MAPS)
        return 0;
    const u32 type = ConstMissionGetClientData(mapId)->mapType;
    return type == 2 || type == 14 || type == 18;
}

// A null server leaves the address in the message zeroed.
void RaiseResult(u32 result, const ExeSockAddr *server, u32 value) {
    UiRedirectResult msg = {};
    msg.result = result;
    if (server)
        memcpy(msg.address, server, sizeof(msg.address));
    msg.value = value;
    FrameBroadcast(UI_MSG_MISSION_REDIRECT_RESULT, &msg, nullptr);
}

// --- Redirects ---------------------------------------------------------------------

// Sends the redirect record's request. Without a network client (the
// screens' and the module's tests) requests wait until they are cancelled.
void SendRedirect() {
    // Set before the queue check, so that a request made without a network client also counts as
    // outstanding and MissionCliCancelRedirect can mark it cancelled.
    SetFlags(MISSION_FLAG_REDIRECT_OUTSTANDING);
    if (!GcGetMsgQueue())
        return;
    const Redirect &r = s_redirect.redirect;
    // An enter request carries nothing from the record; the record is still kept for a retry and
    // for the enterFlag that OnTravel needs.
    if (r.kind == MISSION_REDIRECT_ENTER) {
        GcRequestTravelDefault();
        return;
    }
    // The casts keep the bits, so a lastValue of -1 goes out as 0xFFFFFFFF.
    GcRequestTravel((i32)r.gameType, (u32)r.mapId, (u32)r.district, r.region, MissionCliGetPlayerName(),
                    MissionCliGetCharacterGuid(), r.kind == MISSION_REDIRECT_KEY ? r.key : nullptr,
                    (u32)r.lastValue);
}

// Replaces the record with a map redirect and sends it. The public call, the retry, the fallback
// in OnTravel and the server's error redirect all come through here.
void RedirectMission(u32 gameType, i32 mapId, i32 region, i32 district, i32 lastValue) {
    // Only the low five bits are compared with GAME_TYPES, while the full value is recorded and
    // sent: 0x23 is checked as 3 but stored as 0x23.
    if ((gameType & 0x1F) >= GAME_TYPES) {
        LogMsg(2, "RedirectMission: %d %08x", mapId, gameType);
        AssertFail("gameType < GAME_TYPES", __FILE__, __LINE__);
    }
    RedirectNote("MissionCliRedirectMission %u %d %d %d %d", gameType, mapId, region, district, lastValue);
    // Clearing the whole record first keeps the key or enterFlag of an earlier request from
    // leaking into this one.
    s_redirect.redirect = {};
    s_redirect.redirect.kind = MISSION_REDIRECT_MAP;
    s_redirect.redirect.gameType = gameType;
    s_redirect.redirect.mapId = mapId;
    s_redirect.redirect.region = region;
    s_redirect.redirect.district = district;
    s_redirect.redirect.lastValue = lastValue;
    SendRedirect();
}

// --- Game connect ----------------------------------------------------------------------

void StartConnect(const MissionGameConnect &connect, u32 report) {
    // Seamless needs all four: a map is created, the target is the same map id, the player is in
    // that map's outpost, and the target is the explorable side. Leaving an outpost for another
    // map id, or entering an outpost, gives 0.
    const u32 seamless = MapIsCreated() && MissionCliGetMapId() == connect.mapId &&
                         MissionCliGetMap() == MISSION_MAP_OUTPOST && connect.explorable == 1;
    UiGameConnecting connecting = {connect.mapId, seamless, report};
    FrameBroadcast(UI_MSG_GAME_CONNECTING, &connecting, nullptr);
    SetFlags(MISSION_FLAG_CONNECTING);
    s_redirect.connect = connect;
    // The guild id is read at the moment of connecting and replaces whatever the passed connect
    // held, so a redirect that waited goes out with the current id.
    s_redirect.connect.guildValue = GuildCliGetGuildId();
    RedirectNote("MissionCliConnect %u %u %u", connect.gameType, connect.mapId, connect.explorable);
    EventContextSetMapId(connect.mapId);
    if (!GcGetMsgQueue())
        return;
    // Reads from the stored copy, not from the parameter, because only the copy has the fresh
    // guildValue.
    GcEnterGameServer(s_redirect.connect.gameType, s_redirect.connect.mapId, &s_redirect.connect.server,
                      s_redirect.connect.value, s_redirect.connect.guildValue, s_redirect.connect.enterFlag);
}

// --- Leaving a game --------------------------------------------------------------------

// The resets of leaving a game, in their order: the mission client's own,
// then the clients that hold state of the game, each told that it ended.
// A step that notes itself in the call trace has no name here.
struct LeaveStep {
    const char *name;
    void (*reset)();
};

void StopManifest() {
    if (MissionCliContext *context = MissionCliGetContext())
        MissionManifestStop(&context->m_manifest);
}

// Clears the player's flags too: he is no longer connected.
void ResetContext() {
    if (MissionCliContext *context = MissionCliGetContext())
        MissionCliContextReset(context);
}

// LeaveGame runs these from top to bottom, so the position of an entry is part of its meaning; a
// new client's reset has to be placed with care for what the resets before it have already
// cleared.
const LeaveStep LEAVE_STEPS[] = {
    {"MissionManifestStop", StopManifest},
    {"MissionCliContextReset", ResetContext},
    {"AccountCliDisconnect", AccountCliDisconnect},
    {"CinematicCliReset", CinematicCliReset},
    {nullptr, CommCliReset},
    {"PartyCliReset", PartyCliReset},
    {"CharCliLeaveGame", CharCliLeaveGame},
    {"ItemCliReset", ItemCliReset},
    {"GuildCliOnGameEnd", GuildCliOnGameEnd},
    {nullptr, TradeCliReset},
};

void LeaveGame() {
    for (const LeaveStep &step : LEAVE_STEPS) {
        if (step.name)
            CallTraceNote(step.name);
        step.reset();
    }
}

// --- Resume record --------------------------------------------------------------------

void WriteResume() {
    RedirectNote("MissionCliWriteResume %u", s_redirect.connect.mapId);
    MissionResumeWrite(s_redirect.connect, MissionCliGetCharacterGuid(),
                       GetFlags() & MISSION_FLAG_PVP);
}

void OnResumeTimer(const EventHdr *, const void *) {
    // The flag is the timer's stop condition: once it is clear, a late call neither writes the
    // record nor arms the timer again.
    if (!(GetFlags() & MISSION_FLAG_RESUME_KEPT))
        return;
    WriteResume();
    // The handler arms itself again after each write, which is what keeps the refresh going.
    EventTimerAdd(RESUME_REFRESH_SECONDS, OnResumeTimer, 0);
}

// --- Network events ------------------------------------------------------------------

// Event 29: the game server the authentication server chose.
void OnTravel(const GcTravelRecord &record) {
    // The map id is checked only on success, since an answer with an error goes on to the switch
    // below. The early return comes before the flags are touched, so an ignored answer leaves the
    // request outstanding.
    if (!record.error && record.b >= CONST_MAPS) {
        if (LogOnce(LOGGED_TRAVEL))
            LogMsg(2, "MissionCliOnTravel (map %u): Map id has no map row; ignored", record.b);
        return;
    }
    // Must come before the switch: the fallback under case 20 sends a new request, which sets the
    // outstanding flag again, and clearing afterwards would lose it.
    ClearFlags(MISSION_FLAG_REDIRECT_OUTSTANDING | MISSION_FLAG_REDIRECT_CANCELLED);
    RedirectNote("MissionCliTravelDone %u", record.error);
    switch (record.error) {
    case 0: {
        MissionGameConnect connect = {};
        connect.gameType = record.a;
        connect.mapId = record.b;
        connect.explorable = IsExplorable(record.b);
        connect.server = record.address;
        connect.value = record.serverValue;
        // The answer doesn't carry this flag, so it comes from the request that is still in the
        // redirect record.
        connect.enterFlag = s_redirect.redirect.enterFlag;
        StartConnect(connect, 1);
        break;
    }
    case 20: // no such game: back to where the player came from
        // This condition also ends the fallback. A key request, or a map request for map 148,
        // falls back to map 0; that makes the record a map redirect with mapId 0, so a second
        // error 20 fails the test and is reported instead of looping. An enter request has mapId 0
        // too and is reported at once.
        if (s_redirect.redirect.kind == MISSION_REDIRECT_KEY || s_redirect.redirect.mapId != 0) {
            RedirectMission(1, 0, MISSION_REGION_CURRENT, 0, -1);
            break;
        }
        RaiseResult(record.error, &record.address, record.serverValue);
        break;
    // No result is broadcast here, so the screens hear nothing from this module about a cancelled
    // request.
    case 1: // cancelled
        break;
    default:
        RaiseResult(record.error, &record.address, record.serverValue);
        break;
    }
}

// Event 30: the game connection's result.
void OnConnected(const GcGameEnterRecord &record) {
    // Only a success is ignored while connected; a failed attempt still runs through, so the
    // connecting flags are cleared and the error is reported.
    if (!record.error && MissionCliIsConnected()) {
        if (LogOnce(LOGGED_CONNECTED))
            LogMsg(2, "MissionCliOnConnected: A game connection came up while one is connected; ignored");
        return;
    }
    // Cleared before a held redirect is started below, because StartConnect sets the connecting
    // flag anew.
    ClearFlags(MISSION_FLAG_CONNECTING | MISSION_FLAG_CONNECT_CANCELLED);
    RedirectNote("MissionCliConnected %u", record.error);
    if (!record.error) {
        GuildCliForgetOwnId();
        if (MissionCliContext *context = MissionCliGetContext()) {
            context->m_playerFlags |= PLAYER_FLAG_CONNECTED;
            MissionManifestBuildSkillFiles(&context->m_manifest);
        }
    }
    RaiseResult(record.error, &record.address, 0);
    // A redirect that arrived during the connect is started now, whether this connect worked or
    // failed. The connect isn't marked done and no ready request is sent, as another attempt has
    // just begun; that attempt's own result comes back through here.
    if (GetFlags() & MISSION_FLAG_REDIRECT_PENDING) {
        ClearFlags(MISSION_FLAG_REDIRECT_PENDING);
        StartConnect(s_redirect.pending, 1);
        return;
    }
    SetFlags(MISSION_FLAG_CONNECT_DONE);
    MissionCliSendReadyRequest();
}

// Event 31: the game connection closed. Only a close by the server (7) of
// a game whose record is kept leaves a resume record.
void OnClosed(u32 result) {
    SetFlags(MISSION_FLAG_CONNECT_DONE);
    // Read once; the flag tests below use this copy, so clearing RESUME_KEPT partway through
    // doesn't change them.
    const u32 flags = GetFlags();
    RedirectNote("MissionCliClosed %u", result);
    if (result == GC_GAME_REASON_CLOSED && (flags & MISSION_FLAG_RESUME_KEPT))
        WriteResume();
    else
        MissionCliDeleteResumeRecord();
    if (flags & MISSION_FLAG_RESUME_KEPT) {
        ClearFlags(MISSION_FLAG_RESUME_KEPT);
        EventTimerRemove(OnResumeTimer, 0);
    }
    // Broadcast before LeaveGame, so receivers are told of the close before the clients' game
    // state is reset.
    FrameBroadcast(UI_MSG_GAME_CONNECTION_CLOSED, &result, nullptr);
    // A connect that failed or never finished has no game to leave.
    if (MissionCliIsConnected())
        LeaveGame();
}

// Checks the size of a network event and hands it to the handler of its kind. The records are
// copied into locals rather than read in place, so the payload needs no particular alignment.
void OnRedirectNet(const EventHdr *hdr, const void *data) {
    if (hdr->bytes < sizeof(EventNet))
        return;
    EventNet net;
    memcpy(&net, data, sizeof(net));
    const u8 *payload = static_cast<const u8 *>(data) + sizeof(EventNet);
    // Can't wrap below zero, because events shorter than EventNet were turned away above.
    const u32 bytes = hdr->bytes - (u32)sizeof(EventNet);
    switch (net.kind) {
    case GC_EVENT_TRAVEL: {
        if (bytes < sizeof(GcTravelRecord))
            return;
        GcTravelRecord record;
        memcpy(&record, payload, sizeof(record));
        OnTravel(record);
        break;
    }
    case GC_EVENT_GAME_ENTERED: {
        if (bytes < sizeof(GcGameEnterRecord))
            return;
        GcGameEnterRecord record;
        memcpy(&record, payload, sizeof(record));
        OnConnected(record);
        break;
    }
    case GC_EVENT_GAME_DISCONNECTED: {
        // Stays 0 when the payload is too short for a result; 0 isn't the server-close reason, so
        // OnClosed then deletes the resume record instead of writing it.
        u32 result = 0;
        if (bytes >= sizeof(result))
            memcpy(&result, payload, sizeof(result));
        OnClosed(result);
        break;
    }
    default:
        break;
    }
}

// Mission messages arrive on a game connection, which belongs to a
// property context; one without a mission record is dropped.
bool HasContext(u32 id) {
    // Passing this check is what lets the message handlers use MissionCliGetContext() without
    // testing it for null again.
    if (MissionCliGetContext())
        return true;
    GcGameDrop(id, "Mission message %u: No mission context; dropped", id);
    return false;
}

} // namespace

// --- Game server's messages -------------------------------------------------------------

// Message 404: the player is in the game; keep the resume record.
u32 MissionCliOnKeepResume(const void *, void *) {
    if (!HasContext(MISSION_MSG_OUTPOST_READY))
        return 1;
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && !MissionCliIsObserver())
        MissionManifestContinueQueue(&MissionCliGetContext()->m_manifest);
    // Set before the timer is armed, since OnResumeTimer stops at its first call if the flag is
    // missing. The first record is written right away and not after the first minute.
    SetFlags(MISSION_FLAG_RESUME_KEPT);
    WriteResume();
    // A repeated message restarts the one timer.
    EventTimerRemove(OnResumeTimer, 0);
    EventTimerAdd(RESUME_REFRESH_SECONDS, OnResumeTimer, 0);
    return 1;
}

// Message 407: back to a map after an error.
u32 MissionCliOnErrorRedirect(const void *msg, void *) {
    if (!HasContext(MISSION_MSG_ERROR_REDIRECT))
        return 1;
    struct Decoded {
        u32 id;
        u32 mapId;
    } m;
    memcpy(&m, msg, sizeof(m));
    // Only the low 16 bits count, read as signed: 0xFFFF becomes -1 and is refused by the range
    // check below.
    const i32 mapId = (i16)m.mapId;
    if (mapId < 0 || mapId >= (i32)CONST_MAPS) {
        GcGameDrop(MISSION_MSG_ERROR_REDIRECT, "MissionCliOnErrorRedirect (map %d): Map id has no map row; ignored",
                   mapId);
        return 1;
    }
    // The game type is derived from the map and its explorable side, as the message gives only a
    // map id.
    const u32 explorable = IsExplorable((u32)mapId);
    const u32 gameType = MissionCliGetGameType((u32)mapId, explorable);
    if (gameType >= GAME_TYPES) {
        // No game of this map to go to: the player stays where he is.
        LogMsg(2, "OnErrorRedirect: ms%d mp%d", mapId, explorable);
        return 1;
    }
    RedirectMission(gameType, mapId, MISSION_REGION_CURRENT, 0, -1);
    return 1;
}

// Message 427: the game server sends the client to another game server.
u32 MissionCliOnRedirect(const void *msg, void *) {
    if (!HasContext(MISSION_MSG_REDIRECT))
        return 1;
    static_assert(sizeof(ExeSockAddr) == MISSION_SERVER_RECORD_BYTES, "the server record is a socket address");
    MissionMsgRedirect m;
    memcpy(&m, msg, sizeof(m));
    // The id is cut to a signed 16-bit value as in MissionCliOnErrorRedirect, so the check has to
    // cover negative ids too.
    const i32 mapId = (i16)m.mapId;
    if (mapId < 0 || mapId >= (i32)CONST_MAPS) {
        GcGameDrop(MISSION_MSG_REDIRECT, "MissionCliOnRedirect (map %d): Map id has no map row; refused", mapId);
        return 1;
    }
    // Takes effect even if the redirect itself has to wait; the cast makes a region byte of 0xFF
    // into -1.
    GcSetRegion((i8)m.region);
    // enterFlag is not in the message and stays 0 for a server redirect.
    MissionGameConnect connect = {};
    connect.gameType = m.gameType;
    connect.mapId = (u32)mapId;
    connect.explorable = m.explorable;
    memcpy(&connect.server, m.server, sizeof(connect.server));
    connect.value = m.value;
    // Only one connect runs at a time. While one is under way the new target is kept, and
    // OnConnected starts it when the current attempt reports its result.
    if (!(GetFlags() & MISSION_FLAG_CONNECTING)) {
        StartConnect(connect, 1);
        return 1;
    }
    RedirectNote("MissionCliRedirectKept %u", connect.mapId);
    SetFlags(MISSION_FLAG_REDIRECT_PENDING);
    // There is one slot: if two redirects arrive during the same connect, the later one replaces
    // the earlier.
    s_redirect.pending = connect;
    s_redirect.pending.guildValue = GuildCliGetGuildId();
    return 1;
}

// May be called again without harm to the registration: handlerSet keeps the handler from being
// set twice.
void MissionCliStartup() {
    if (!s_redirect.handlerSet)
        EventSetHandler(EVENT_NET, OnRedirectNet, 10);
    s_redirect.handlerSet = true;
}

void MissionCliShutdown() {
    // The handler is taken off before the game is left, so no network event reaches this module
    // after the resets.
    if (s_redirect.handlerSet)
        EventClearHandler(EVENT_NET, OnRedirectNet);
    s_redirect.handlerSet = false;
    if (MissionCliIsConnected())
        LeaveGame();
    MissionCliDeleteResumeRecord();
}

// Asks for the default travel. The character record is only tested for null, never read, which is
// why MissionCliRetryRedirect can pass any non-null pointer.
void MissionCliEnterGame(const void *characterRecord) {
    RedirectNote("MissionCliEnterGame %u", characterRecord ? 1u : 0u);
    s_redirect.redirect = {};
    s_redirect.redirect.kind = MISSION_REDIRECT_ENTER;
    s_redirect.redirect.lastValue = -1;
    s_redirect.redirect.enterFlag = characterRecord ? 1 : 0;
    SendRedirect();
}

// The key must not point into the redirect record itself, because the record is cleared before the
// 16 bytes are copied.
void MissionCliEnterGameByKey(u32 gameType, const u8 key[16]) {
    if (!key)
        AssertFail("key", __FILE__, __LINE__);
    RedirectNote("MissionCliEnterGameByKey %u", gameType);
    s_redirect.redirect = {};
    s_redirect.redirect.kind = MISSION_REDIRECT_KEY;
    s_redirect.redirect.gameType = gameType;
    memcpy(s_redirect.redirect.key, key, sizeof(s_redirect.redirect.key));
    s_redirect.redirect.region = MISSION_REGION_CURRENT;
    s_redirect.redirect.lastValue = -1;
    SendRedirect();
}

void MissionCliRedirectMission(u32 gameType, i32 mapId, i32 region, i32 district, i32 lastValue) {
    RedirectMission(gameType, mapId, region, district, lastValue);
}

u32 MissionCliRetryRedirect() {
    // A copy is needed, not a reference: each of the calls below clears the record before filling
    // it, which would wipe the key and the other arguments while they are being passed.
    const Redirect r = s_redirect.redirect;
    CallTraceNote("MissionCliRetryRedirect");
    switch (r.kind) {
    case MISSION_REDIRECT_ENTER:
        // Any non-null pointer stands for "had a character record"; this turns the stored
        // enterFlag back into the argument that produced it.
        MissionCliEnterGame(r.enterFlag ? &r : nullptr);
        break;
    case MISSION_REDIRECT_KEY:
        MissionCliEnterGameByKey(r.gameType, r.key);
        break;
    case MISSION_REDIRECT_MAP:
        RedirectMission(r.gameType, r.mapId, r.region, r.district, r.lastValue);
        break;
    default:
        break;
    }
    // Returns the kind that was repeated, also when it matched none of the cases and nothing was
    // sent.
    return r.kind;
}

// Cancels the travel request and the game connect separately, since either may be under way. The
// redirect record is left alone, so MissionCliRetryRedirect still works after a cancel.
void MissionCliCancelRedirect() {
    CallTraceNote("MissionCliCancelRedirect");
    const u32 flags = GetFlags();
    // The cancelled bit makes a second call do nothing until the answer arrives and OnTravel
    // clears both bits.
    if ((flags & MISSION_FLAG_REDIRECT_OUTSTANDING) && !(flags & MISSION_FLAG_REDIRECT_CANCELLED)) {
        SetFlags(MISSION_FLAG_REDIRECT_CANCELLED);
        if (GcGetMsgQueue())
            GcCancelRequests(GC_KIND_TRAVEL_REQUEST);
    }
    if ((flags & MISSION_FLAG_CONNECTING) && !(flags & MISSION_FLAG_CONNECT_CANCELLED)) {
        SetFlags(MISSION_FLAG_CONNECT_CANCELLED);
        if (GcGetMsgQueue())
            GcCancelRequests(GC_KIND_ENTER_GAME);
    }
}

// Cancels a connect in progress and closes the game connection; an outstanding travel request is
// not touched. The game state isn't reset here: that happens in OnClosed when the disconnect event
// arrives.
void MissionCliDisconnect() {
    CallTraceNote("MissionCliDisconnect");
    const u32 flags = GetFlags();
    if ((flags & MISSION_FLAG_CONNECTING) && !(flags & MISSION_FLAG_CONNECT_CANCELLED)) {
        SetFlags(MISSION_FLAG_CONNECT_CANCELLED);
        if (GcGetMsgQueue())
            GcCancelRequests(GC_KIND_ENTER_GAME);
    }
    GcGameDisconnect();
}

// Connects straight to the recorded game server without a travel request. Returns 0 if there is no
// record to read, else 1 once the connect has been started, which doesn't mean that it succeeded.
// The redirect record isn't changed, so a retry afterwards repeats the last request and not the
// resume.
u32 MissionCliResume() {
    MissionResumeRecord record;
    if (!MissionResumeRead(&record))
        return 0;
    CallTraceNote("MissionCliResume");
    // Done before StartConnect, which reads the guild id for the connect.
    GuildCliReset();
    MissionGameConnect connect = {};
    connect.gameType = record.gameType;
    connect.mapId = record.mapId;
    connect.explorable = record.explorable;
    connect.server = record.server;
    connect.value = record.value;
    connect.enterFlag = record.enterFlag;
    StartConnect(connect, 0);
    return 1;
}

// Gives the server of the connect being set up or of the last one, also after that game has ended;
// it is all zero if there has been none.
void MissionCliGetGameServer(ExeSockAddr *server) {
    if (!server)
        AssertFail("server", __FILE__, __LINE__);
    *server = s_redirect.connect.server;
}

void MissionRedirectTestGetState(MissionRedirectTestState *state) {
    if (!state)
        AssertFail("state", __FILE__, __LINE__);
    state->kind = s_redirect.redirect.kind;
    state->mapId = s_redirect.redirect.mapId;
    state->connect = s_redirect.connect;
    state->pending = s_redirect.pending;
}

void MissionRedirectTestSetGameServer(const ExeSockAddr *server) {
    if (server)
        s_redirect.connect.server = *server;
    else
        memset(&s_redirect.connect.server, 0, sizeof(s_redirect.connect.server));
}

// Puts the module's state back to zero between tests, including the log-once bits. The flags in
// the mission context are not touched.
void MissionRedirectTestReset() {
    // The timer is removed only when an event context is active.
    if (EventContextGetActive())
        EventTimerRemove(OnResumeTimer, 0);
    // Carried over the reset because the handler stays registered with the event system; losing it
    // would make the next MissionCliStartup register it again and MissionCliShutdown leave it in
    // place.
    const bool handlerSet = s_redirect.handlerSet;
    s_redirect = RedirectContext{};
    s_redirect.handlerSet = handlerSet;
}
