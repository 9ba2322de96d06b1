// The mission client's requests (see missioncli.h) and their definitions.
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "net/msg/msgconn.h"
#include "vx/lang/lang.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missiontourn.h"
#include "vx/net/cli/gcauth.h"
#include "vx/net/cli/gcgame.h"
#include "vx/pref/pref.h"

namespace {

// Builds the mission client's requests to the game server and lists their layouts in
// MISSION_SEND_DEFS. A sender fills a record that begins with the u32 message id and hands it to
// SendRequest, which passes it to the game connection or drops it when there is none. Number
// fields take a whole u32 in the record even where the layout says MSG_U8 or MSG_U16, so senders
// cut values to the layout's width themselves. The two language setters at the end build no record
// and go through the manifest instead.
const u32 DEF_READY_PVP[] = {MISSION_MSG_READY_PVP};
const u32 DEF_CREATE_ANSWER[] = {MISSION_MSG_CREATE_ANSWER};
const u32 DEF_CHARACTER_NAME[] = {MISSION_MSG_CHARACTER_NAME, MSG_STRING(MISSION_PLAYER_NAME_CHARS),
                                  MSG_BLOB(MISSION_CHARACTER_BLOCK_BYTES)};
const u32 DEF_MAP_LOAD_FAILED[] = {MISSION_MSG_MAP_LOAD_FAILED};
const u32 DEF_FEAT_REQUEST[] = {MISSION_MSG_FEAT_REQUEST, MSG_U16, MSG_U8};
const u32 DEF_OBSERVE_GAME[] = {MISSION_MSG_OBSERVE_GAME, MSG_U32};
const u32 DEF_OBSERVE_LIST[] = {MISSION_MSG_OBSERVE_LIST};
const u32 DEF_MAP_LOADED[] = {MISSION_MSG_MAP_LOADED, MSG_BLOB(MISSION_MACHINE_ID_BYTES)};
const u32 DEF_READY[] = {MISSION_MSG_READY, MSG_U8, MSG_U8};
const u32 DEF_TOURNAMENT_STAGE[] = {MISSION_MSG_TOURNAMENT_STAGE, MSG_U32, MSG_U16, MSG_U8};

// Needs the array itself: with a pointer, sizeof would give a wrong count.
#define MISSION_DEF(def) {def, (u32)(sizeof(def) / sizeof(def[0]))}

// The languages the game server speaks are those up to 10; 7 is no text
// language, and the second language must be one with voices.
constexpr u32 LANGUAGE_SERVER_MAX = 10;
constexpr u32 LANGUAGE_NO_TEXT = 7;

// `record` must start with the message id, which the log line reads back. A dropped request is not
// queued for a later connection.
void SendRequest(u32 bytes, const void *record) {
    MsgConn *conn = GcGetGameConn();
    if (!conn) {
        u32 id;
        memcpy(&id, record, sizeof(id));
        LogMsg(1, "Mission request %u: No game connection; dropped", id);
        return;
    }
    MsgConnSend(conn, bytes, record);
}

void SendRequestId(u32 id) {
    SendRequest(sizeof(id), &id);
}

} // namespace

// Too many entries for MISSION_SEND_COUNT do not compile, but too few would leave zeroed ones at
// the end, so the count has to change with the list.
const MsgSendEntry MISSION_SEND_DEFS[MISSION_SEND_COUNT] = {
    MISSION_DEF(MISSION_MANIFEST_DONE_DEF),    MISSION_DEF(DEF_READY_PVP),
    MISSION_DEF(DEF_CREATE_ANSWER),            MISSION_DEF(DEF_CHARACTER_NAME),
    MISSION_DEF(DEF_MAP_LOAD_FAILED),          MISSION_DEF(DEF_FEAT_REQUEST),
    MISSION_DEF(DEF_OBSERVE_GAME),             MISSION_DEF(DEF_OBSERVE_LIST),
    MISSION_DEF(DEF_MAP_LOADED),               MISSION_DEF(DEF_READY),
    MISSION_DEF(MISSION_MISSION_MASK_DEF),     MISSION_DEF(MISSION_REQUEST_MANIFEST_DEF),
    MISSION_DEF(MISSION_TEXT_LANGUAGE_DEF),    MISSION_DEF(MISSION_SECOND_LANGUAGE_DEF),
    MISSION_DEF(DEF_TOURNAMENT_STAGE),
};

// Can be called when either condition is met, since it sends nothing until both are. It clears no
// flag, so each further call with both set sends the request again.
void MissionCliSendReadyRequest() {
    const MissionCliContext *context = MissionCliGetContext();
    const u32 both = MISSION_FLAG_CONNECT_DONE | MISSION_FLAG_MAP_INFO;
    // Compared with the whole mask, as a plain nonzero test would pass with just one of the two
    // flags.
    if (!context || (context->m_flags & both) != both)
        return;
    // The PvP request is the id alone; the languages go only with the other one.
    if (context->m_flags & MISSION_FLAG_PVP) {
        SendRequestId(MISSION_MSG_READY_PVP);
        return;
    }
    const u32 text = PrefGetValue(PREF_VALUE_LANGUAGE);
    const u32 second = PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO);
    // A language the server cannot use is sent as 0: text 10 stays 10, while 7 and 11 become 0.
    // The second language is not tested against 7 but must pass LangIsValid.
    const u32 record[3] = {MISSION_MSG_READY, text <= LANGUAGE_SERVER_MAX && text != LANGUAGE_NO_TEXT ? text : 0,
                           second <= LANGUAGE_SERVER_MAX && LangIsValid(second) ? second : 0};
    SendRequest(sizeof(record), record);
}

void MissionCliSendCreateAnswer() {
    SendRequestId(MISSION_MSG_CREATE_ANSWER);
}

void MissionCliSendCharacterName(const char16_t *name, const u8 block[MISSION_CHARACTER_BLOCK_BYTES]) {
    if (!name || !block)
        AssertFail("name && block", __FILE__, __LINE__);
    // The members follow DEF_CHARACTER_NAME in order and size; a change to one needs the same
    // change in the other.
    struct {
        u32 id;
        char16_t name[MISSION_PLAYER_NAME_CHARS];
        u8 block[MISSION_CHARACTER_BLOCK_BYTES];
    } record = {};
    record.id = MISSION_MSG_CHARACTER_NAME;
    // Stops one short of the array, so a longer name is cut and the zeroed record always keeps a
    // terminator.
    for (u32 i = 0; i + 1 < MISSION_PLAYER_NAME_CHARS && name[i]; ++i)
        record.name[i] = name[i];
    memcpy(record.block, block, sizeof(record.block));
    SendRequest(sizeof(record), &record);
}

void MissionCliSendMapLoadFailed() {
    SendRequestId(MISSION_MSG_MAP_LOAD_FAILED);
}

void MissionCliSendFeatRequest(u32 group, u32 key) {
    // Higher bits are lost without notice: group 0x12345 goes out as 0x2345.
    const u32 record[3] = {MISSION_MSG_FEAT_REQUEST, group & 0xFFFF, key & 0xFF};
    SendRequest(sizeof(record), record);
}

void MissionCliObserveGame(u32 gameKey) {
    // The game must be in the list of observable games already held; asking for any other is a
    // caller's fault.
    if (!MissionCliFindObservableGame(gameKey))
        AssertFail("context->observeTable.Find(gameKey)", __FILE__, __LINE__);
    const u32 record[2] = {MISSION_MSG_OBSERVE_GAME, gameKey};
    SendRequest(sizeof(record), record);
}

void MissionCliRequestObservableGames() {
    MissionCliContext *context = MissionCliGetContext();
    if (!context)
        return;
    const u32 now = TimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x100 is 512 ms. A stored 0 skips the test, so the first call always asks the server.
    if (context->m_lastObserveRequest && now - context->m_lastObserveRequest < MISSION_OBSERVE_LIST_MS) {
        // The list held is current.
        FrameBroadcast(UI_MSG_OBSERVE_LIST_READY, nullptr, nullptr);
        return;
    }
    // A time of 0 means no request: the first one made at 0 counts from 1.
    context->m_lastObserveRequest = now ? now : 1;
    SendRequestId(MISSION_MSG_OBSERVE_LIST);
}

void MissionCliSendMapLoaded() {
    struct {
        u32 id;
        u8 machine[MISSION_MACHINE_ID_BYTES];
    } record = {};
    record.id = MISSION_MSG_MAP_LOADED;
    GcGetMachineId(record.machine);
    SendRequest(sizeof(record), &record);
}

void MissionCliSendTournamentStage(u32 tournament, u32 stage, u32 knownState) {
    // The tournament goes out whole, the stage is cut to 16 bits and the known state to 8.
    const u32 record[4] = {MISSION_MSG_TOURNAMENT_STAGE, tournament, stage & 0xFFFF, knownState & 0xFF};
    SendRequest(sizeof(record), record);
}

// The language is passed on unchecked, together with whether the client is connected. Without a
// mission context the call does nothing.
void MissionCliSetTextLanguage(u32 language) {
    MissionCliContext *context = MissionCliGetContext();
    if (context)
        MissionManifestSetLanguage(&context->m_manifest, MANIFEST_LANGUAGE_TEXT, language, MissionCliIsConnected());
}

// Works as MissionCliSetTextLanguage does, but on the manifest's second language, leaving the text
// language as it is.
void MissionCliSetSecondLanguage(u32 language) {
    MissionCliContext *context = MissionCliGetContext();
    if (context)
        MissionManifestSetLanguage(&context->m_manifest, MANIFEST_LANGUAGE_SECOND, language,
                                   MissionCliIsConnected());
}
