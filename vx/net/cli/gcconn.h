// Server connections: finding and connecting the authentication server and
// the game servers, and carrying every socket notification to the client
// thread as a network event, where one server-connection record per
// established socket hands each step to its protocol.
//
// The socket and look-up threads only touch the attempts, the address list
// and the pending state, under the connection lock; the records and the
// protocol handlers live on the client thread.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"

struct ExeSocket;
struct GcConnAttempt;

// Protocols.
enum : u32 {
    GC_PROTOCOL_GAME = 0,
    GC_PROTOCOL_AUTH = 3,
};

// Network event codes of this module (EVENT_NET kinds).
enum : u32 {
    GC_EVENT_CONNECT_FAILED = 4, // u32 protocol
    GC_EVENT_CONNECTED = 5,      // GcConnectRecord
    GC_EVENT_CLOSED = 6,         // target: attempt id
    GC_EVENT_DESTROY = 7,        // target: attempt id
    GC_EVENT_DATA = 8,           // target: attempt id; the bytes
    GC_EVENT_LOOKUP_DONE = 9,
};

// Protocol handler codes.
enum : u32 {
    GC_CONN_CONNECT_FAILED = 0,
    GC_CONN_CONNECTED = 1, // data: GcConnectRecord
    GC_CONN_CLOSED = 2,
    GC_CONN_DESTROYED = 3,
    GC_CONN_DATA = 4,
};

constexpr u32 GC_DEFAULT_PORT = 6112;
constexpr u32 GC_SOCKET_BUFFER_BYTES = 65535;
// An address saved this many seconds ago or more is forgotten.
constexpr u32 GC_LAST_ADDRESS_MAX_AGE = 43200;
constexpr u32 GC_LAST_ADDRESS_FILE_ID = 2;
constexpr u8 GC_LAST_ADDRESS_STREAM = 2;

// Payload of GC_EVENT_CONNECTED and data of GC_CONN_CONNECTED. The pointers
// never leave the process.
struct GcConnectRecord {
    ExeSocket *socket;
    GcConnAttempt *attempt;
    ExeSockAddr address;
    u32 protocol;
    u32 attemptId;
    u8 seed[20]; // the key-exchange seed of the new message connection
};

// handler(code, socket, bytes, data, slot) -> nonzero keeps the socket.
typedef u32 (*GcProtocolHandler)(u32 code, ExeSocket *socket, u32 bytes, const void *data, void **slot);

void GcConnInit(u32 port);
// Installs the network-event handler in the active (client) context.
void GcSrvInit();
// Starts or restarts the authentication connection; 1 when the name index changed.
u32 GcConnStart(u32 nameIndex, const ExeSockAddr *preferredAddress);
void GcConnConnectGame(u32 protocol, const ExeSockAddr *address, const void *connectData, u32 connectBytes);
void GcConnCancelProtocol(u32 protocol);
// -1 while a look-up or an authentication attempt is pending, else 58 when
// addresses are known, else 26.
i32 GcConnGetStatus();
// The command line's server address ("host[:port]", default port 6112).
void NetClientSetAuthServer(const char16_t *text);
void GcAuthLoadLastAddress(ExeSockAddr *address);
void GcAuthSaveLastAddress(const ExeSockAddr *address);
void GcAuthReconnect(u32 nameIndex);
// Shut-down, in this order.
void GcSrvDisconnectAll();
void GcConnShutdown();
void GcSrvDestroyAll();
void GcConnWaitIdle();

// Disconnects the socket of a record (the close arrives as GC_EVENT_CLOSED).
void GcSrvDisconnect(ExeSocket *socket);
// Drops the reference a server-connection record holds on its attempt.
void GcConnReleaseAttempt(GcConnAttempt *attempt);
