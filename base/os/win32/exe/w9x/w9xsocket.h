// TCP client sockets. Sockets are non-blocking and watched by one thread,
// "W9xSock", which receives their data and hands it to each socket's
// notification procedure, completes connects, sends what could not be sent
// at once and reports disconnection. Callers name a socket by its object and
// by a 32-bit id; each socket also has its own event message number, so that
// a late event of a closed socket can never reach a new one.
//
// Lifecycle: created (connect pending) -> connected (SOCKET_NOTIFY_CONNECTED)
// -> disconnected (SOCKET_NOTIFY_DISCONNECTED) -> closed by its owner with
// SocketClose. A failed connect (SOCKET_NOTIFY_CONNECT_FAILED) destroys the
// socket itself; its owner never holds it. A connected socket must not be
// closed before it is disconnected; SocketDisconnect with post leads there.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"

struct ExeSocket;

// Notification codes.
enum : u32 {
    SOCKET_NOTIFY_CONNECT_FAILED = 0, // socket null; destroyed afterwards
    SOCKET_NOTIFY_CONNECTED = 1,      // result 0: shut the connection down at once
    SOCKET_NOTIFY_DISCONNECTED = 2,   // after SOCKET_NOTIFY_CONNECTED only
    SOCKET_NOTIFY_DATA = 4,           // result 0: shut the connection down
    SOCKET_NOTIFY_SENT = 5,           // a send notification; result 0: shut down
};

// Record of SOCKET_NOTIFY_CONNECT_FAILED and SOCKET_NOTIFY_CONNECTED.
struct ExeSocketConnectRecord {
    unsigned_ptr param; // the connect's param
    u32 reserved;       // 0
    u8 zero[24];
    ExeSockAddr peer; // as the connected socket reports it
    u32 firstByte;    // first byte of the connect's initial data, or 0
};

// Record of SOCKET_NOTIFY_DATA and SOCKET_NOTIFY_SENT.
struct ExeSocketDataRecord {
    unsigned_ptr param; // a send notification's param; 0 for data
    u32 reserved;       // 0
    const u8 *data;
    u32 bytes;
    u32 consumed; // 0 on entry; the procedure sets how many bytes it used
};

// Called on the socket thread; `userWord` is the socket's own word (0 at
// creation), kept for the procedure.
typedef u32 (*ExeSocketNotifyProc)(ExeSocket *socket, u32 code, void *record,
                                   unsigned_ptr *userWord);

// Bytes of a socket's receive buffer: data the procedure does not consume
// is presented again, with new bytes after it, until the buffer is full;
// a full buffer with nothing consumed closes the connection.
constexpr u32 SOCKET_RECV_BUFFER_BYTES = 2920;
// Bytes a socket may hold that the system has not accepted yet. A send past
// this drops the connection (a peer that stops reading would otherwise grow
// the queue without end).
constexpr u32 SOCKET_SEND_QUEUE_MAX_BYTES = 4 * 1024 * 1024;

// --- Operations (through the function table) -------------------------------------

// Starts a connect to `address`; the result comes as SOCKET_NOTIFY_CONNECTED or
// SOCKET_NOTIFY_CONNECT_FAILED. `data` (dataBytes, may be 0) is sent first
// once the connect completes. Buffer sizes of 0 keep the system's. Returns 0
// or the error of the connect call, normally WSAEWOULDBLOCK (10035); any
// other error still ends in SOCKET_NOTIFY_CONNECT_FAILED. Makes sure the
// layer's services exist. The ignored arguments are not used.
u32 SocketConnect(u32 *id, const ExeSockAddr *address, ExeSocketNotifyProc notifyProc, u32 ignored,
                  unsigned_ptr param, const void *data, u32 dataBytes, u32 ignored2, u32 ignored3,
                  u32 sendBufferBytes, u32 recvBufferBytes);
// Makes the connect of socket `id` (every socket of notifyProc when id is
// 0) complete now: one that is still pending fails; a connected one is not
// affected.
void SocketCancel(ExeSocketNotifyProc notifyProc, u32 id);
// Sends or queues the bytes; false when the socket is disconnected or the
// queue would pass SOCKET_SEND_QUEUE_MAX_BYTES (the connection is dropped).
bool SocketSend(ExeSocket *socket, const void *data, u32 bytes);
// Shuts the connection down in both directions; with post, the close
// handling runs soon and SOCKET_NOTIFY_DISCONNECTED follows.
void SocketDisconnect(ExeSocket *socket, bool post);
// Destroys the socket (nothing for null).
void SocketClose(ExeSocket *socket);
// TCP no-delay on unless coalesce.
void SocketSetOption(ExeSocket *socket, bool coalesce);

// The implementations behind the wrappers, as the table holds them.
u32 SocketConnectOp(u32 *id, const ExeSockAddr *address, ExeSocketNotifyProc notifyProc,
                    u32 ignored, unsigned_ptr param, const void *data, u32 dataBytes, u32 ignored2,
                    u32 ignored3, u32 sendBufferBytes, u32 recvBufferBytes);
void SocketCancelOp(ExeSocketNotifyProc notifyProc, u32 id);
bool SocketSendOp(ExeSocket *socket, const void *data, u32 bytes);
// SocketSend, then SOCKET_NOTIFY_SENT with `param` once the socket thread
// gets to it (the data pointer is passed back, not copied again).
bool SocketSendNotifyOp(ExeSocket *socket, const void *data, u32 bytes, unsigned_ptr param);
void SocketDisconnectOp(ExeSocket *socket, bool post);
void SocketCloseOp(ExeSocket *socket);
void SocketSetOptionOp(ExeSocket *socket, bool coalesce);

// Stops the socket thread and waits for it. Sockets keep their state.
void SocketThreadStop();

// Static set-up and teardown of the sockets' lock and table, run in the
// layer's initialiser order.
void SocketStateCreate();
void SocketStateDestroy();

// --- Tests and fuzz targets ------------------------------------------------------------

// A connected socket with no system socket behind it, whose reads the caller
// makes: each SocketTestReceive is one read from the system into the receive
// buffer, handled as the socket thread handles a read, on the calling
// thread. Sends to it are queued and never leave.
ExeSocket *SocketTestCreate(ExeSocketNotifyProc notifyProc, unsigned_ptr userWord);
// One read of `bytes` (0: the peer closed): takes what fits the receive
// buffer and returns how many that was (0 also once the connection ended).
u32 SocketTestReceive(ExeSocket *socket, const void *data, u32 bytes);
// Whether the connection has ended (SOCKET_NOTIFY_DISCONNECTED was given).
bool SocketTestIsDisconnected(ExeSocket *socket);
void SocketTestDestroy(ExeSocket *socket);

