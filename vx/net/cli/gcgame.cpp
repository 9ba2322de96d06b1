// The game-server connection and the network client's commands on it.
#include "vx/net/cli/gcgame.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agentmsg.h"
#include "vx/account/cli/accountcli.h"
#include "vx/cinematic/cli/cinecli.h"
#include "engine/event/event.h"
#include "engine/gr/grperf.h"
#include "net/msg/msgconn.h"
#include "vx/char/charproto.h"
#include "vx/comm/commcli.h"
#include "vx/gadget/gadgetmsg.h"
#include "vx/guild/guildmsg.h"
#include "vx/item/itemmsg.h"
#include "vx/mission/missioncli.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/party/partymsg.h"
#include "vx/trade/tradecli.h"

#include <cstring>

namespace {

// Runs one game connection at a time through the single s_game record. GcGameConnect stores the
// request's transaction id and starts the socket attempt; GcGameOnEvent then wraps the connected
// socket in a message connection, and GcOnGameHandshake makes it usable once the key exchange
// reports its code. Received messages reach the On... handlers through the row table. Leaving
// sends a farewell and starts a timer, but the message connection is freed only on
// GC_CONN_DESTROYED.
constexpr u32 GAME_U32 = MSG_U32;
constexpr u32 STRING = MSG_STRING(256);

const u32 CLI_FAREWELL[] = {GC_GAME_CLI_FAREWELL};
const u32 CLI_FRAME_TIME[] = {GC_GAME_CLI_FRAME_TIME, GAME_U32};
const u32 SRV_RESULT[] = {GC_GAME_SRV_RESULT, GAME_U32, GAME_U32};
const u32 SRV_REASON[] = {GC_GAME_SRV_REASON, GAME_U32};
const u32 SRV_FRAME_QUERY[] = {GC_GAME_SRV_FRAME_QUERY};
const u32 SRV_PING[] = {GC_GAME_SRV_PING, GAME_U32};
const u32 SRV_NOTICE[] = {GC_GAME_SRV_NOTICE, GAME_U32, GAME_U32, STRING, STRING};

// The count comes from the array type, so `name` must be the array itself, not a pointer:
// SRV_NOTICE gives 5, its id and four fields.
#define ROW(name) {name, (u32)(sizeof(name) / sizeof(name[0]))}

struct GameState {
    MsgConn *conn;
    u32 reason;
    u32 attemptId;
    u32 transId;
    bool connected;       // the key exchange completed
    bool farewellPending; // the farewell is still to be sent
    bool closeTimer;      // the close timer runs
};

GameState s_game;

// The decoded forms of the received messages.
struct MsgResult {
    u32 id, transId, result;
};
struct MsgReason {
    u32 id, reason;
};
struct MsgPing {
    u32 id, ms;
};
struct MsgNotice {
    u32 id, code, value;
    char16_t text[256];
    char16_t text2[256];
};

u32 OnResult(const void *msg, void *) {
    MsgResult m;
    memcpy(&m, msg, sizeof(m));
    GcOnResult(m.transId, m.result);
    return 1;
}

// The first reason wins until GcGameConnect clears it: when GcGameDisconnect sets 1 and the socket
// then closes with 7, the 1 stays and is what the disconnect event carries.
void SetReason(u32 reason) {
    if (!s_game.reason)
        s_game.reason = reason;
}

u32 OnReason(const void *msg, void *) {
    MsgReason m;
    memcpy(&m, msg, sizeof(m));
    SetReason(m.reason);
    return 1;
}

u32 OnFrameQuery(const void *, void *) {
    if (!s_game.conn)
        return 1;
    u32 frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_SECOND);
    // Whole milliseconds per frame: 60 counted frames give 1000 / 60 = 16. The default also avoids
    // a division by zero when none was counted.
    const unsigned_ptr words[] = {GC_GAME_CLI_FRAME_TIME, frames ? 1000 / frames : GC_GAME_FRAME_TIME_DEFAULT};
    MsgConnSendDwords(s_game.conn, words, 2);
    return 1;
}

u32 OnPing(const void *msg, void *) {
    MsgPing m;
    memcpy(&m, msg, sizeof(m));
    GcOnPing(m.ms);
    return 1;
}

u32 OnNotice(const void *msg, void *) {
    const MsgNotice *m = (const MsgNotice *)msg;
    // The decoder terminates every string inside its slot.
    GcOnServerNotice(m->code, m->value, m->text, m->text2);
    return 1;
}

MsgRecvEntry s_gameRecvRows[] = {
    {SRV_RESULT, 3, OnResult},
    {SRV_REASON, 2, OnReason},
    {SRV_FRAME_QUERY, 1, OnFrameQuery},
    {SRV_PING, 2, OnPing},
    {SRV_NOTICE, 5, OnNotice},
};

void OnCloseTimer(const EventHdr *, const void *) {
    s_game.closeTimer = false;
    GcConnCancelProtocol(GC_PROTOCOL_GAME);
}

// Copies at most `chars` - 1 characters and then the terminator, so `chars` must be at least 1; a
// null source gives an empty text.
void CopyText(char16_t *dest, u32 chars, const char16_t *source) {
    u32 i = 0;
    for (; source && i + 1 < chars && source[i]; ++i)
        dest[i] = source[i];
    dest[i] = 0;
}

} // namespace

const MsgSendEntry GC_GAME_CLIENT_DEFS[] = {ROW(CLI_FAREWELL), ROW(CLI_FRAME_TIME)};
const u32 GC_GAME_CLIENT_DEF_COUNT = sizeof(GC_GAME_CLIENT_DEFS) / sizeof(GC_GAME_CLIENT_DEFS[0]);
const MsgSendEntry GC_GAME_SERVER_DEFS[] = {ROW(SRV_RESULT), ROW(SRV_REASON), ROW(SRV_FRAME_QUERY), ROW(SRV_PING),
                                            ROW(SRV_NOTICE)};
const u32 GC_GAME_SERVER_DEF_COUNT = sizeof(GC_GAME_SERVER_DEFS) / sizeof(GC_GAME_SERVER_DEFS[0]);

void GcGameRegister() {
    // Every module's rows, in this order; no id is taken twice.
    MsgChannelRegister(GC_GAME_CHANNEL, nullptr, GC_GAME_CLIENT_DEFS, GC_GAME_CLIENT_DEF_COUNT, s_gameRecvRows,
                       sizeof(s_gameRecvRows) / sizeof(s_gameRecvRows[0]));
    AccountCliRegister();
    CinematicCliRegister();
    AgentMsgRegister();
    CharProtoRegister();
    MissionCliRegister();
    ItemMsgRegister();
    PartyMsgRegister();
    GuildMsgRegister();
    GadgetMsgRegister();
    TradeCliRegister();
    CommCliRegister();
}

void GcGameUnregister() {
    MsgChannelUnregister(GC_GAME_CHANNEL, nullptr);
}

void GcGameConnect(u32 transId, const ExeSockAddr *address, u32 connectBytes, const void *connectData) {
    ASSERT(!s_game.transId);
    ASSERT(transId);
    s_game.transId = transId;
    // GC_CONN_CONNECTED refuses a socket while a reason is set, so one left from the last
    // connection would block this attempt.
    s_game.reason = 0;
    GcConnConnectGame(GC_PROTOCOL_GAME, address, connectData, connectBytes);
}

u32 GcGameOnEvent(u32 code, ExeSocket *socket, u32 bytes, const void *data, void **slot) {
    // While a game connection lives, only its own socket speaks for it: a
    // socket refused meanwhile changes nothing.
    bool ours = slot && s_game.conn && *slot == s_game.conn;
    // With no connection both flags are false, so a close or destroy still records its reason and
    // clears the pending request of an attempt that never got a MsgConn.
    bool other = !ours && s_game.conn;
    switch (code) {
    case GC_CONN_CONNECT_FAILED:
        SetReason(GC_GAME_REASON_CONNECT_FAILED);
        s_game.transId = 0;
        return 1;
    case GC_CONN_CONNECTED: {
        // A reason set while connecting, such as the one from GcGameDisconnect, means the
        // connection is no longer wanted; returning 0 gives the socket up.
        if (s_game.reason || s_game.conn)
            return 0;
        const GcConnectRecord *connect = (const GcConnectRecord *)data;
        u32 paramBytes = 0;
        const void *params = MsgGetDhParams(&paramBytes);
        MsgConn *conn = MsgConnCreate(socket, GC_GAME_CHANNEL, GcOnGameHandshake, paramBytes, params,
                                      sizeof(connect->seed), connect->seed);
        if (!conn)
            return 0;
        s_game.conn = conn;
        s_game.attemptId = connect->attemptId;
        *slot = conn;
        return 1;
    }
    case GC_CONN_CLOSED:
        if (other)
            return 1;
        SetReason(GC_GAME_REASON_CLOSED);
        // The event is posted only if the key exchange had completed; an earlier end just leaves
        // its reason for GcGameGetError.
        if (s_game.connected) {
            u32 reason = s_game.reason;
            EventPost(GcGetClientContext(), 0, GC_EVENT_GAME_DISCONNECTED, &reason, sizeof(reason));
        }
        return 1;
    case GC_CONN_DESTROYED:
        if (other)
            return 1;
        // The attempt owns the socket and closes it when released.
        if (ours) {
            MsgConnDestroy(s_game.conn, false, 0);
            s_game.conn = nullptr;
            *slot = nullptr;
        }
        // The reason is left in place, so GcGameGetError can still tell why the connection ended
        // until the next GcGameConnect.
        s_game.attemptId = 0;
        s_game.transId = 0;
        s_game.connected = false;
        s_game.farewellPending = false;
        if (s_game.closeTimer) {
            EventTimerRemove(OnCloseTimer, 0);
            s_game.closeTimer = false;
        }
        // GcOnGameHandshake made the connection the agents' command sink; without this the sink
        // would still be the destroyed connection.
        AgentSetCommandSink(nullptr);
        return 1;
    case GC_CONN_DATA: {
        if (!ours)
            return 0;
        u8 context[8] = {};
        return MsgConnReceive(s_game.conn, data, bytes, context);
    }
    default:
        ASSERT_NO_VALID_CASE(code);
    }
}

u32 GcOnGameHandshake(void *, u32 code) {
    // A zero from GcOnResult breaks the connection before `connected` is set, so its close posts
    // no disconnect event. The calls below need s_game.conn, which GC_CONN_CONNECTED stored.
    if (!GcOnResult(s_game.transId, code))
        return 0;
    MsgConnSetDelay(s_game.conn, false);
    MsgConnSetQueue(s_game.conn, GcGetMsgQueue());
    s_game.connected = true;
    s_game.farewellPending = true;
    AgentSetCommandSink(s_game.conn);
    return 1;
}

void GcGameDisconnect() {
    SetReason(GC_GAME_REASON_LEFT);
    if (s_game.farewellPending) {
        // The flag is set only while s_game.conn exists, so the send needs no null check; clearing
        // it keeps a second call from repeating the farewell.
        s_game.farewellPending = false;
        const unsigned_ptr farewell[] = {GC_GAME_CLI_FAREWELL};
        MsgConnSendDwords(s_game.conn, farewell, 1);
        MsgConnFlush(s_game.conn);
    }
    // With a connection the socket stays open for up to 4 seconds, even if the key exchange is
    // still running and no farewell was sent. Repeated calls do not restart the timer.
    if (!s_game.conn) {
        GcConnCancelProtocol(GC_PROTOCOL_GAME);
    } else if (!s_game.closeTimer) {
        s_game.closeTimer = true;
        EventTimerAdd(GC_GAME_CLOSE_SECONDS, OnCloseTimer, 0);
    }
}

MsgConn *GcGetGameConn() {
    return s_game.conn;
}

u32 GcGameGetError() {
    return s_game.reason;
}

// The id is kept after the key exchange, so this stays true until the connect fails or the
// connection is destroyed.
bool GcGameIsConnecting() {
    return s_game.transId != 0;
}

void GcOnServerNotice(u32 code, u32 value, const char16_t *text, const char16_t *text2) {
    GcServerNotice notice;
    // The whole 2056-byte payload is posted, so the space behind short texts must not carry stack
    // leftovers.
    memset(&notice, 0, sizeof(notice));
    notice.code = code;
    notice.value = value;
    CopyText(notice.text, GC_NOTICE_TEXT_CHARS, text);
    CopyText(notice.text2, GC_NOTICE_TEXT_CHARS, text2);
    EventPost(GcGetClientContext(), 0, GC_EVENT_SERVER_NOTICE, &notice, sizeof(notice));
}

void GcGameTestAdopt(MsgConn *conn) {
    s_game.conn = conn;
    s_game.connected = conn != nullptr;
    s_game.farewellPending = conn != nullptr;
}

void GcGameTestSetReason(u32 reason) {
    s_game.reason = reason;
    s_game.transId = 0;
}
