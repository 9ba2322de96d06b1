// File-server discovery and choice: the server side of the file client. It
// looks up the twelve file servers by name, opens connections to several at
// once, measures each one's round-trip time from the answer to its
// connection prefix, chooses the fastest, keeps the connection alive, drops
// a server that stops answering or misbehaves, and tells the file client
// (dlclient.h) when a server was chosen or dropped. The port of the last
// chosen server is remembered in the file-client settings (section "File",
// key "ClientPort" of the text profile stored as archive file id 1).
//
// Everything here runs under the server lock, on the server timer, in
// look-up answers and in socket events. The lock is released before every
// call into the file client.
#pragma once

#include "base/os/win32/exe/exeaddr.h"
#include "base/rtl/types.h"
#include "vx/download/dlproto.h"

constexpr u32 FILESRV_NAMES = 12;
constexpr u32 FILESRV_GROUPS = 3;
constexpr u32 FILESRV_PORT = 6112;
constexpr u32 FILESRV_PORT_ALTERNATE = 80;
constexpr u32 FILESRV_TIMER_MS = 300;
constexpr u32 FILESRV_LOOKUP_INTERVAL_MS = 30000;
constexpr u32 FILESRV_GROUP_RETRY_MS = 5000;
constexpr u32 FILESRV_SERVER_RETRY_MS = 10000;
constexpr u32 FILESRV_MAX_OPENING = 5;
constexpr u32 FILESRV_GROUP_SOCKETS = 2;
// A server this fast is taken at once; a slower one only when all groups
// have settled.
constexpr u32 FILESRV_FAST_RTT_MS = 200;
// A chosen server gives way only to one this much faster.
constexpr u32 FILESRV_SWITCH_MARGIN_MS = 50;
// Timer runs between a port change and the settings save (about 5.1 s).
constexpr u32 FILESRV_SAVE_RUNS = 17;
constexpr u32 FILESRV_KEEPALIVE_MS = 300000;
constexpr u32 FILESRV_DROP_BUSY_MS = 30000;
constexpr u32 FILESRV_DROP_IDLE_MS = 360000;
// A group settles when its servers' last attempts are this old (inclusive).
constexpr u32 FILESRV_SETTLED_MIN_MS = 3001;
constexpr u32 FILESRV_SETTLED_MAX_MS = 9999;

// FileCliServer flags.
enum : u32 {
    FILESRV_FLAG_READY = 0x1,      // server information received on the open connection
    FILESRV_FLAG_OTHER_PORT = 0x4, // use the other port at the next attempt
    FILESRV_FLAG_REJECTED = 0x8,   // sent a dependency table that does not load: never chosen again
};

struct ExeSocket;

// One server address.
struct FileCliServer {
    ExeSockAddr address;
    u32 name;  // 1..12
    u32 group; // 0..2
    u32 flags;
    bool pending;      // a connection is being opened
    u32 connectId;     // of the pending connection
    u32 rtt;           // connection attempt to server information, ms
    u32 lastAttempt;   // clock of the last attempt or drop
    ExeSocket *socket; // the open connection
    FileProtoConn proto;
    u32 programFileId;
    u32 depFileId;
    u32 thirdValue;
};

// Group of server name n (1..12).
u32 FileSrvGroupOf(u32 name);
// Host name of server n (1..12) under the name-form flags.
void FileSrvGetHostName(u32 name, u32 nameFlags, char16_t *buffer, u32 chars);

void FileSrvStart(u32 nameFlags);
void FileSrvStop();
// FILECLI_STATE_LOOKUP, _CONNECTING, _CONNECTED or _CONNECT_FAILURE.
u32 FileSrvGetState();
// One attempt in the group (0..2), or in each group for 3.
void FileSrvConnectNext(u32 group);
void FileSrvChoose();
// Drops a server: no longer ready, its last attempt now; the chosen one's
// file in progress is discarded and the file client told.
void FileSrvDrop(FileCliServer *server);
// The socket layer's received bytes of a connection: consumes whole
// messages (*consumed); 0 on a protocol error, which drops the server.
u32 FileSrvReceive(FileCliServer *server, const u8 *data, u32 bytes, u32 *consumed);

// The choice rules over a list of servers, group by group in list order:
// the server to choose now, or -1 to leave the choice as it is (`chosen`:
// the index of the chosen server, or -1).
struct FileSrvCandidate {
    u32 group;
    bool ready;
    u32 rtt; // ms
    u32 age; // ms since its last attempt or drop
};
i32 FileSrvPick(const FileSrvCandidate *servers, u32 count, i32 chosen);
// The port in use.
u32 FileSrvGetPort();

// --- For the file client (it may hold its own lock) ------------------------------

// Sends a request batch (1..16 {file id, delta id}) to the chosen server.
void FileSrvSendRequest(const u32 *pairs, u32 count);
void FileSrvSendCancel();
// Requests are outstanding (the busy mark); becoming busy restarts the
// receive time-out.
void FileSrvSetBusy(bool busy);
// The window mode (0 bulk, 1 light); announced to the chosen server.
void FileSrvSetMode(u32 mode);
// The file now arriving from the chosen server: bytes received and its
// compressed size (both 0 when none).
void FileSrvGetFileProgress(u32 *received, u32 *compressed);
// Drops the chosen server (a file failed twice).
void FileSrvDropChosen();
// Drops the chosen server for good, because its dependency table did not
// load; logs its address. False when no other server is left to try.
bool FileSrvRejectChosen(u32 fileId, u32 code);

// --- Tests and fuzz targets ------------------------------------------------------------

// Makes `server`, which discovery did not find, the chosen server, as if
// its connection had been chosen: the bytes FileSrvReceive gets for it are
// taken as the chosen server's. FileSrvDrop ends that.
void FileSrvTestChoose(FileCliServer *server);

