// Stand-in of the game-server connection until it is built: it keeps the
// state the request layer asks about and records each call in the call
// trace (base/rtl/calltrace.h); it opens no socket.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"

struct ExeSocket;
struct MsgConn;

void GcGameRegister();
void GcGameUnregister();
// Remembers the transaction and the log-in record of a game attempt.
void GcGameConnect(u32 transId, const ExeSockAddr *address, u32 connectBytes, const void *connectData);
// The protocol handler for game sockets: refuses every socket.
u32 GcGameOnEvent(u32 code, ExeSocket *socket, u32 bytes, const void *data, void **slot);
void GcGameDisconnect();
MsgConn *GcGetGameConn();
// The end reason: 0 while the connection is wanted.
u32 GcGameGetError();
bool GcGameIsConnecting();

// --- Tests only ------------------------------------------------------------------
// The last attempt's transaction, address and log-in record (64 bytes).
u32 GcGameStandinTransId();
void GcGameStandinLastRecord(ExeSockAddr *address, u8 record[64]);
// The key exchange finished with `code`: completes the waiting request.
void GcGameStandinHandshake(u32 code);
// The connection ended with `reason`.
void GcGameStandinSetError(u32 reason);
void GcGameStandinReset();
