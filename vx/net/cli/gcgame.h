// The game-server connection (channel 0): at most one at a time, opened for
// the request to enter a game server with the connect data the
// authentication server sent, keyed like every server connection, and
// carrying every module's game messages. The network client's own commands
// on it: the server's reason for ending the connection, request results,
// notices for the player, the frame-time query and ping samples, and the
// client's farewell.
//
// Client thread only.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"
#include "net/msg/msgdef.h"
#include "vx/net/cli/gcrequest.h"

struct ExeSocket;
struct MsgConn;

constexpr u32 GC_GAME_CHANNEL = 0;

// Ids the client sends.
enum : u32 {
    GC_GAME_CLI_FAREWELL = 9,    // none
    GC_GAME_CLI_FRAME_TIME = 11, // u32 milliseconds per frame
};

// Ids the server sends.
enum : u32 {
    GC_GAME_SRV_RESULT = 10,      // u32 transaction id, u32 result
    GC_GAME_SRV_REASON = 11,      // u32 reason
    GC_GAME_SRV_FRAME_QUERY = 12, // none
    GC_GAME_SRV_PING = 13,        // u32 milliseconds
    GC_GAME_SRV_NOTICE = 14,      // u32, u32, string of 256, string of 256
};

// The network client's rows of channel 0, both directions, ordered by id;
// the test peer registers their mirror.
extern const MsgSendEntry GC_GAME_CLIENT_DEFS[];
extern const u32 GC_GAME_CLIENT_DEF_COUNT;
extern const MsgSendEntry GC_GAME_SERVER_DEFS[];
extern const u32 GC_GAME_SERVER_DEF_COUNT;

// End reasons besides the server's own codes.
enum : u32 {
    GC_GAME_REASON_LEFT = 1,
    GC_GAME_REASON_CONNECT_FAILED = 5,
    GC_GAME_REASON_CLOSED = 7,
};

// Payload of GC_EVENT_SERVER_NOTICE (gcrequest.h); GC_EVENT_GAME_DISCONNECTED
// carries the u32 end reason.
constexpr u32 GC_NOTICE_TEXT_CHARS = 512;
struct GcServerNotice {
    u32 code;
    u32 value;
    char16_t text[GC_NOTICE_TEXT_CHARS];
    char16_t text2[GC_NOTICE_TEXT_CHARS];
};
static_assert(sizeof(GcServerNotice) == 2056, "the notice event's payload is 2056 bytes");

// After a farewell the client waits this long for the server to close.
constexpr float GC_GAME_CLOSE_SECONDS = 4.0f;
// The frame-time answer while the renderer has counted no frame.
constexpr u32 GC_GAME_FRAME_TIME_DEFAULT = 40;

// The start-up registration of channel 0 (null owner key), at network-client
// start before the first connection: every module's rows in a fixed order
// (the network client's own, the account's, the cinematics', the agents',
// the characters', the mission's, the items', the party's, the guild's, the
// gadgets', trade's and the chat's). The rows stay while game connections
// come and go; GcGameUnregister removes the channel
// when the network client shuts down.
void GcGameRegister();
void GcGameUnregister();
// Opens the game connection for request `transId` (nonzero; no other may be
// connecting) at `address` with the given connect data, written before the
// key exchange. Clears the end reason.
void GcGameConnect(u32 transId, const ExeSockAddr *address, u32 connectBytes, const void *connectData);
// The protocol handler of game sockets (gcconn.h).
u32 GcGameOnEvent(u32 code, ExeSocket *socket, u32 bytes, const void *data, void **slot);
// The game message connection's event callback: completes the waiting
// request with the key exchange's code; zero breaks the connection.
u32 GcOnGameHandshake(void *param, u32 code);
// Leaves the game server: the farewell once, then the socket closes after
// GC_GAME_CLOSE_SECONDS unless the server closes first; at once while the
// connection is still being made.
void GcGameDisconnect();
MsgConn *GcGetGameConn();
// 0 while the connection is wanted and alive, else the first end reason.
u32 GcGameGetError();
bool GcGameIsConnecting();
// Posts GC_EVENT_SERVER_NOTICE with the two values and the two texts (each
// cut to fit). Game message 14 and the authentication server's notice.
void GcOnServerNotice(u32 code, u32 value, const char16_t *text, const char16_t *text2);

// --- Tests only ------------------------------------------------------------------
// Makes a keyed connection without a socket the game connection, as after a
// completed key exchange, so its received messages reach this module.
void GcGameTestAdopt(MsgConn *conn);
// Sets the end reason (0: wanted and alive) and forgets a pending attempt's
// transaction, as a connection that ended or was never made would leave it.
void GcGameTestSetReason(u32 reason);
