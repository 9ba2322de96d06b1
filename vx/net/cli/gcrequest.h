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
// The game-server protocol's handler (a later part); refuses every socket.
u32 GcGameOnEvent(u32 code, struct ExeSocket *socket, u32 bytes, const void *data, void **slot);
// The network client's flush queue (null before it starts).
struct MsgQueue *GcGetMsgQueue();

// Start and stop of the connection layer, until the request layer's
// network-client start-up takes them over: the flush queue with its per-frame
// flush, channel 3, the connection module and the first authentication
// connection (port: the file client's port).
void GcNetStart(u32 port);
void GcNetStop();
