// Stand-in of the mission client's redirects and game connection (see
// missionredirect_standin.h).
#include "vx/mission/missionredirect_standin.h"

#include <cstdio>
#include <cstring>

#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/event/event.h"
#include "engine/map/map.h"
#include "engine/frame/framedispatch.h"
#include "vx/account/cli/accountcli.h"
#include "vx/cinematic/cli/cinecli.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcgame.h"
#include "vx/const/const.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/mission/missioncli.h"
#include "vx/ui/ui.h"
#include "vx/ui/uigame.h"

namespace {

// Carries a travel from the request to the game connection, and clears the client's game state
// when that connection ends. A redirect is stored in s_state and sent by StartRedirect; the
// answers come back through OnNet, which moves the mission context from
// MISSION_FLAG_REDIRECT_OUTSTANDING to MISSION_FLAG_CONNECTING and then to connected. The flags
// live in the mission context, but the redirect and the addresses live here, so they outlast a
// context reset. MissionCliStartup has to run first, as OnNet hears nothing before it. The party
// client's functions at the end only leave a note.
struct Redirect {
    u32 byKey;
    u32 gameType;
    i32 mapId;
    i32 territory;
    i32 district;
    i32 language;
    u8 key[16];
};

// The redirect is kept after its answer so that a retry or a reconnect can send it again; only
// MissionCliStandinReset clears hasRedirect. reconnectValid speaks for reconnectKey: the key's
// bytes mean nothing while it is false.
struct RedirectState {
    bool reconnectValid;
    u8 reconnectKey[16];
    bool hasRedirect;
    Redirect redirect;
    bool handlerSet;
    ExeSockAddr serverAddress;
    ExeSockAddr reconnectAddress;
};
RedirectState s_state;

void Note(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A line longer than 127 characters is cut there; vsnprintf still terminates it.
void Note(const char *format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    CallTraceNote(line);
}

// `flag` may be a mask of several bits, as in MissionCliCancelRequests. Without a mission context
// nothing is set.
void SetFlag(u32 flag, bool on) {
    if (MissionCliContext *context = MissionCliGetContext())
        context->m_flags = on ? context->m_flags | flag : context->m_flags & ~flag;
}

// Without a mission context every flag reads as unset, so OnNet then drops travel and entry
// answers.
bool HasFlag(u32 flag) {
    const MissionCliContext *context = MissionCliGetContext();
    return context && (context->m_flags & flag);
}

// Sends whatever s_state.redirect holds, so callers fill it first. The outstanding flag goes up
// before the request because OnNet drops a travel answer that finds it unset.
void StartRedirect() {
    const Redirect &r = s_state.redirect;
    SetFlag(MISSION_FLAG_REDIRECT_OUTSTANDING, true);
    // Without a network client the request waits until it is cancelled.
    if (!GcGetMsgQueue())
        return;
    // A game joined by key is found by the key alone: map, district and language go out as 0. A
    // map redirect passes a null key instead.
    if (r.byKey)
        GcRequestTravel((i32)r.gameType, 0, 0, TERRITORY_DEFAULT, MissionCliGetPlayerName(),
                        MissionCliGetCharacterGuid(), r.key, 0);
    else
        GcRequestTravel((i32)r.gameType, (u32)r.mapId, (u32)r.district, r.territory, MissionCliGetPlayerName(),
                        MissionCliGetCharacterGuid(), nullptr, (u32)r.language);
}

// Used for a failed travel and for both outcomes of an entry; a travel that succeeds raises
// nothing yet. A null address leaves the message's address zero.
void RaiseRedirectResult(u32 result, const ExeSockAddr *address, u32 value) {
    UiRedirectResult msg = {};
    msg.result = result;
    if (address)
        memcpy(msg.address, address, sizeof(msg.address));
    msg.value = value;
    FrameBroadcast(UI_MSG_MISSION_REDIRECT_RESULT, &msg, nullptr);
}

void OnNet(const EventHdr *hdr, const void *data) {
    if (hdr->bytes < sizeof(EventNet))
        return;
    EventNet net;
    memcpy(&net, data, sizeof(net));
    const u8 *payload = (const u8 *)data + sizeof(EventNet);
    // Cannot wrap, because events shorter than EventNet have already returned.
    const u32 bytes = hdr->bytes - (u32)sizeof(EventNet);
    switch (net.kind) {
    case GC_EVENT_TRAVEL: {
        // An answer that comes after MissionCliCancelRequests finds the flag cleared and is
        // dropped here.
        if (!HasFlag(MISSION_FLAG_REDIRECT_OUTSTANDING) || bytes < sizeof(GcTravelRecord))
            return;
        GcTravelRecord record;
        memcpy(&record, payload, sizeof(record));
        // Cleared before the error is looked at, so a failed travel does not stay outstanding.
        SetFlag(MISSION_FLAG_REDIRECT_OUTSTANDING, false);
        Note("MissionCliTravelDone %u", record.error);
        if (record.error) {
            RaiseRedirectResult(record.error, &record.address, record.c);
            return;
        }
        // Set before the game server is entered: GC_EVENT_GAME_ENTERED is ignored without this
        // flag.
        SetFlag(MISSION_FLAG_CONNECTING, true);
        s_state.serverAddress = record.address;
        EventContextSetMapId(s_state.redirect.byKey ? 0 : (u32)s_state.redirect.mapId);
        GcEnterGameServer(s_state.redirect.gameType, (u32)s_state.redirect.mapId, &record.address, record.c,
                          record.d, 0);
        break;
    }
    case GC_EVENT_GAME_ENTERED: {
        if (!HasFlag(MISSION_FLAG_CONNECTING) || bytes < sizeof(GcGameEnterRecord))
            return;
        GcGameEnterRecord record;
        memcpy(&record, payload, sizeof(record));
        SetFlag(MISSION_FLAG_CONNECTING, false);
        Note("MissionCliEntered %u", record.error);
        // Raised ahead of the error check so that the UI hears of success (error 0) as well as
        // failure.
        RaiseRedirectResult(record.error, &record.address, record.c);
        if (record.error)
            return;
        MissionCliContext *context = MissionCliGetContext();
        if (context) {
            context->m_playerFlags |= PLAYER_FLAG_CONNECTED;
            context->m_flags |= MISSION_FLAG_CONNECT_DONE;
            MissionManifestBuildSkillFiles(&context->m_manifest);
            // Until the game server's map information names it, the map is
            // the one travelled to.
            if (context->m_mapId == MISSIONS && !s_state.redirect.byKey && s_state.redirect.mapId >= 0 &&
                s_state.redirect.mapId < (i32)MISSIONS) {
                // The test above compares the signed map id with 0 first, so a negative id never
                // becomes a huge unsigned one here.
                context->m_mapId = (u32)s_state.redirect.mapId;
                context->m_ownMapId = context->m_mapId;
            }
        }
        AccountCliConnect();
        const u32 target = s_state.redirect.byKey ? 0 : (u32)s_state.redirect.mapId;
        UiGameConnecting connecting = {target, 0, 0};
        FrameBroadcast(UI_MSG_GAME_CONNECTING, &connecting, nullptr);
        // Sends only if the map information is already in; it relies on MISSION_FLAG_CONNECT_DONE
        // having been set above.
        MissionCliSendReadyRequest();
        break;
    }
    case GC_EVENT_GAME_DISCONNECTED: {
        // A payload too short for a reason leaves 0, which saves no reconnect record; the rest of
        // the teardown and the broadcast still happen.
        u32 reason = 0;
        if (bytes >= sizeof(reason))
            memcpy(&reason, payload, sizeof(reason));
        Note("MissionCliClosed %u", reason);
        if (MissionCliContext *context = MissionCliGetContext()) {
            MissionManifestStop(&context->m_manifest);
            MissionCliContextReset(context);
        }
        AccountCliDisconnect();
        CinematicCliReset();
        // A connection the server closed may be rejoined.
        if (reason == GC_GAME_REASON_CLOSED) {
            s_state.reconnectValid = true;
            memcpy(s_state.reconnectKey, MissionCliGetCharacterGuid(), 16);
            // Has to come before the memset below, which wipes the current server's address.
            s_state.reconnectAddress = s_state.serverAddress;
        }
        memset(&s_state.serverAddress, 0, sizeof(s_state.serverAddress));
        FrameBroadcast(UI_MSG_GAME_CONNECTION_CLOSED, &reason, nullptr);
        break;
    }
    default:
        break;
    }
}

} // namespace

// handlerSet keeps a repeated call from registering OnNet twice.
void MissionCliStartup() {
    if (!s_state.handlerSet)
        EventSetHandler(EVENT_NET, OnNet, 10);
    s_state.handlerSet = true;
}

// Removes only the handler; the redirect, the reconnect record and the addresses stay.
void MissionCliShutdown() {
    if (s_state.handlerSet)
        EventClearHandler(EVENT_NET, OnNet);
    s_state.handlerSet = false;
}

// Replaces the previous redirect, even one still outstanding. The record is complete before
// StartRedirect reads it.
void MissionCliRedirect(u32 gameType, i32 mapId, i32 territory, i32 district, i32 language) {
    Note("MissionCliRedirect %u %d %d %d %d", gameType, mapId, territory, district, language);
    s_state.redirect = {0, gameType, mapId, territory, district, language, {}};
    s_state.hasRedirect = true;
    StartRedirect();
}

void MissionCliRedirectByKey(u32 gameType, const TravelRequest &request) {
    Note("MissionCliRedirectByKey %u", gameType);
    s_state.redirect = {1, gameType, 0, TERRITORY_DEFAULT, 0, LANGUAGE_ANY, {}};
    // The key is copied, so `request` need not outlive the call.
    memcpy(s_state.redirect.key, request.m_gameKey, 16);
    s_state.hasRedirect = true;
    StartRedirect();
}

void MissionCliRetryRedirect() {
    CallTraceNote("MissionCliRetryRedirect");
    if (s_state.hasRedirect)
        StartRedirect();
}

// The network client's travel request is cancelled only while redirecting, but both flags are
// cleared in any case, so late answers are dropped by OnNet. The stored redirect remains and can
// be retried.
void MissionCliCancelRequests() {
    CallTraceNote("MissionCliCancelRequests");
    if (MissionCliIsRedirecting())
        GcCancelMatching(GC_KIND_TRAVEL);
    SetFlag(MISSION_FLAG_REDIRECT_OUTSTANDING | MISSION_FLAG_CONNECTING, false);
}

// Only a connect in progress is cancelled first; a redirect still waiting for its travel answer is
// left outstanding.
void MissionCliLeaveGameView() {
    CallTraceNote("MissionCliLeaveGameView");
    if (HasFlag(MISSION_FLAG_CONNECTING))
        MissionCliCancelRequests();
    GcGameDisconnect();
}

void MissionCliRequestCharCreate(u32 pvp) {
    Note("MissionCliRequestCharCreate %u", pvp);
}

u32 MissionCliReconnectMatches(const u8 key[16]) {
    return s_state.reconnectValid && !memcmp(s_state.reconnectKey, key, 16);
}

void MissionCliForgetReconnect() {
    CallTraceNote("MissionCliForgetReconnect");
    s_state.reconnectValid = false;
}

// Sends the last redirect again as a new travel request, so a valid record without a stored
// redirect returns 0. reconnectAddress plays no part, and the record stays valid afterwards.
u32 MissionCliReconnect() {
    if (!s_state.reconnectValid || !s_state.hasRedirect)
        return 0;
    CallTraceNote("MissionCliReconnect");
    StartRedirect();
    return 1;
}

void MissionCliGetServerAddress(ExeSockAddr *address) {
    *address = s_state.serverAddress;
}

void MissionCliGetReconnectAddress(ExeSockAddr *address) {
    *address = s_state.reconnectAddress;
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

void MissionRedirectStandinOnOutpostReady() {
    CallTraceNote("MissionCliOutpostReady");
}

// MISSIONS or any larger map id gets type 0 and never indexes the map table.
void MissionRedirectStandinOnErrorRedirect(u32 mapId) {
    // A map without a game type cannot be travelled to: the player stays.
    const u32 type = mapId < MISSIONS ? ConstMissionGetClientData(mapId)->mapType : 0;
    // Types 2, 14 and 18 give 1 and all others 0, including the 0 of an id out of range.
    const u32 explorable = type == 2 || type == 14 || type == 18;
    const u32 gameType = MissionCliGetGameType(mapId, explorable);
    if (gameType == GAME_TYPES) {
        LogMsg(2, "MissionCliErrorRedirect (map %u): No game type; the player stays", mapId);
        return;
    }
    MissionCliRedirect(gameType, (i32)mapId, TERRITORY_DEFAULT, 0, LANGUAGE_ANY);
}

void MissionRedirectStandinOnRedirect(const MissionMsgRedirect &redirect) {
    // Only the low 16 bits of the map id are logged: 0x1002A prints as 42.
    LogMsg(2, "MissionCliRedirect (map %u, game type %u): Server redirects are not followed yet; dropped",
           redirect.mapId & 0xFFFF, redirect.gameType);
}

// The handler goes first: handlerSet is part of the state being cleared, and once it is false
// MissionCliShutdown would leave OnNet registered.
void MissionCliStandinReset() {
    MissionCliShutdown();
    s_state = RedirectState{};
}

// A null key only ends the record's validity; the old bytes stay but no longer match anything.
void MissionCliStandinSetReconnectKey(const u8 *key) {
    s_state.reconnectValid = key != nullptr;
    if (key)
        memcpy(s_state.reconnectKey, key, 16);
}

void MissionCliStandinSetServerAddress(const ExeSockAddr *address) {
    if (address)
        s_state.serverAddress = *address;
    else
        memset(&s_state.serverAddress, 0, sizeof(s_state.serverAddress));
}

// Leaves reconnectValid alone, so an address can be set without a valid key and the other way
// round.
void MissionCliStandinSetReconnectAddress(const ExeSockAddr *address) {
    if (address)
        s_state.reconnectAddress = *address;
    else
        memset(&s_state.reconnectAddress, 0, sizeof(s_state.reconnectAddress));
}
