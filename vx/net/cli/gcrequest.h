// What the server connections need of the request layer: the hooks the
// authentication protocol reports to. Until the request layer exists these
// post the network events the request layer would post and keep nothing
// else.
#pragma once

#include "base/rtl/types.h"

// Network event codes posted by the request layer (EVENT_NET kinds).
enum : u32 {
    GC_EVENT_SESSION = 10,      // u32 session value
    GC_EVENT_LOGIN_STATE = 12,  // u32 logged in
    GC_EVENT_SERVER_FILE = 51,  // none
};

// Advances the request queue; after every connection event.
void GcRunCompletions();
// The server hello's session value.
void GcOnSession(u32 value);
// The server data file transfer ended (stored or dropped).
void GcOnServerFile();
// The log-in data message, decoded.
void GcOnLoginData(const void *msg);
// A logged-in authentication connection was lost.
void GcPostLoginState();
// Any other reply of the authentication server, decoded; zero breaks the
// connection.
u32 GcOnAuthReply(const void *msg);
// A request's result: the request waiting under transId completes with
// `result`; 1 when one was waiting and the result is 0.
u32 GcOnResult(u32 transId, u32 result);
// A game-server ping sample.
void GcOnPing(u32 ms);
// The network client's flush queue (null before it starts).
struct MsgQueue *GcGetMsgQueue();

// Start and stop of the connection layer, until the request layer's
// network-client start-up takes them over: the flush queue with its per-frame
// flush, channel 3, the connection module and the first authentication
// connection (port: the file client's port).
void GcNetStart(u32 port);
void GcNetStop();

// --- Tests only, until the request layer exists ----------------------------------
// Forgets the waiting request and what was recorded.
void GcRequestStandinReset();
// The one request that waits for a result (0: none).
void GcRequestStandinSetWaiting(u32 transId);
// The results and ping samples received so far, in order (pairs of
// {transId, result}; samples), cleared by GcNetStart and the reset.
void GcRequestStandinGetResults(u32 *count, const u32 **pairs);
void GcRequestStandinGetPings(u32 *count, const u32 **samples);
