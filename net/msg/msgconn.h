// Message connections: one per server connection. A connection keys itself
// with a Diffie-Hellman exchange in plaintext handshake records, then
// enciphers everything with RC4 in both directions; it encodes outgoing
// messages into a 1460-byte send buffer that is written when full or when
// its queue is flushed, and decodes the received byte stream message by
// message, resuming inside any field when a run of bytes ends.
//
// The channel's cryptography is fixed by the servers: a 512-bit exchange
// against a fixed server value, RC4 without a message check, and one
// keystream for both directions. It keeps casual readers out and nothing
// more; nothing secret beyond what the protocol already carries may be
// added to it.
//
// A connection is used on the client thread only; the traffic counters and
// the random pool may be used from any thread.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

struct ExeSocket;
class CRc4Key;
struct MsgQueue;

constexpr u32 MSGCONN_MODE_HANDSHAKE = 1;
constexpr u32 MSGCONN_MODE_ENCRYPTED = 2;
constexpr u32 MSGCONN_SEND_BUFFER_BYTES = 1460;
constexpr u32 MSG_SECRET_BYTES = 20;

// Handshake record types.
enum : u8 {
    MSG_HANDSHAKE_PUBLIC = 0, // client to server: the client's public value
    MSG_HANDSHAKE_KEY = 1,    // server to client: session key XOR the shared secret
    MSG_HANDSHAKE_REFUSE = 2, // server to client: u32 code
};
constexpr u32 MSG_HANDSHAKE_KEY_BYTES = 22;
constexpr u32 MSG_HANDSHAKE_REFUSE_MIN_BYTES = 6;

// The key-exchange parameter block: u32 version, u32 generator, 64-byte
// prime, 64-byte server public value, numbers least significant byte first.
constexpr u32 MSG_DH_PARAMS_BYTES = 136;
constexpr u32 MSG_DH_PARAMS_VERSION = 1;
constexpr u32 MSG_DH_KEY_BYTES = 64;

// Event callback of a connection: code 0 when it became encrypted, else the
// server's refusal code. Nonzero keeps the connection.
typedef u32 (*MsgConnEventProc)(void *param, u32 code);
// Where a connection without a socket writes its (enciphered or handshake)
// bytes; used by the test peer and by tests.
typedef void (*MsgConnWriteProc)(void *writeParam, const void *data, u32 bytes);

// RC4 state of one direction.
struct MsgCipher {
    CRc4Key *key = nullptr;
};

struct MsgConn {
    ExeSocket *socket = nullptr;
    MsgConnWriteProc writeProc = nullptr;
    void *writeParam = nullptr;
    u32 channelId = 0;
    MsgChannel *channel = nullptr;
    CLink queueLink;
    MsgQueue *queue = nullptr;

    // Decoder state: the row in progress (null between messages), the cursor
    // on its words, where each further struct item starts, items still due,
    // progress inside the current field and the write position.
    const MsgRecvEntry *recvMsg = nullptr;
    u32 recvCmd = 0;
    u32 recvStructCmd = 0;
    u32 recvStructCount = 0;
    u32 recvFieldOffset = 0;
    u32 recvFieldBytes = 0;
    u32 recvFieldMaxBytes = 0;
    u32 recvWrite = 0;
    // Bit reader over the current received run.
    const u8 *bitNext = nullptr;
    const u8 *bitEnd = nullptr;
    u64 bitBuffer = 0;
    u32 bitCount = 0;
    u8 *decode = nullptr; // decodeBytes bytes
    u32 decodeBytes = 0;

    u32 receiving = 1;
    u32 mode = MSGCONN_MODE_HANDSHAKE;
    MsgConnEventProc callback = nullptr;
    u8 secret[MSG_SECRET_BYTES] = {};
    MsgCipher recvCipher;
    MsgCipher sendCipher;
    // A handshake record whose bytes have not all arrived yet.
    u8 handshake[256] = {};
    u32 handshakeBytes = 0;
    // The public-value record of a connection without a socket, written when
    // it gets a write procedure.
    u8 pendingPublic[MSG_DH_KEY_BYTES] = {};
    u32 pendingPublicBytes = 0;
    bool publicPending = false;

    u8 sendBuffer[MSGCONN_SEND_BUFFER_BYTES] = {};
    u32 sendBytes = 0;
};

// --- Connections -------------------------------------------------------------

// A connection on channel `channelId` (null owner key), or null when that
// channel is not registered. `params` is the key-exchange parameter block;
// `seed` (seedBytes, may be 0) the connect record's random bytes. When the
// connection has a socket the handshake record with the public value is
// written at once.
MsgConn *MsgConnCreate(ExeSocket *socket, u32 channelId, MsgConnEventProc callback, u32 paramBytes,
                       const void *params, u32 seedBytes, const void *seed);
// The server's side of a connection: on the channel registered under
// `ownerKey` (the mirrored tables), already keyed with the 20-byte session
// key, writing through `writeProc`. Null when the channel is not registered.
MsgConn *MsgConnCreateServer(u32 channelId, const void *ownerKey, const u8 sessionKey[MSG_SECRET_BYTES],
                             MsgConnWriteProc writeProc, void *writeParam);
// Makes a connection without a socket write through `writeProc`. Set it
// before the first write; a connection made by MsgConnCreate without a
// socket writes its handshake record when this is set.
void MsgConnSetWriteProc(MsgConn *conn, MsgConnWriteProc writeProc, void *writeParam);
// Releases the channel, closes the socket when asked, clears the context's
// entry of `playerId` (nonzero), leaves the queue and frees the connection.
void MsgConnDestroy(MsgConn *conn, bool closeSocket, u32 playerId);
// Takes a received run: handshake records while keying, then deciphered
// messages. 1 when accepted, 0 when the connection is broken (its owner
// disconnects it).
u32 MsgConnReceive(MsgConn *conn, const void *bytes, u32 count, void *param);
// Encodes a message structure (its first u32 is the id) of `bytes` bytes by
// the channel's send definition; nothing before the connection is keyed.
void MsgConnSend(MsgConn *conn, u32 bytes, const void *msg);
// Encodes a message given as pointer-sized words: the id, then per field its
// value (two and three words for the 2- and 3-word types; the item count
// for a struct, item fields following once per item) or, for blocks and
// strings, a pointer to the data.
void MsgConnSendDwords(MsgConn *conn, const unsigned_ptr *words, u32 count);
// Decodes what the bit reader holds; 1 when every byte was used, 0 on a fault.
u32 MsgConnParse(MsgConn *conn, void *param);
// Appends bytes to the send buffer, writing it whenever it becomes full.
void MsgConnWrite(MsgConn *conn, u32 bytes, const void *data);
// Enciphers and writes the buffered bytes now, when there are any.
void MsgConnFlush(MsgConn *conn);
// TCP no-delay on unless allowDelay.
void MsgConnSetDelay(MsgConn *conn, bool allowDelay);
void MsgConnSetQueue(MsgConn *conn, MsgQueue *queue);

// --- Flush queue -------------------------------------------------------------

MsgQueue *MsgQueueCreate(u32 intervalMs);
void MsgQueueDestroy(MsgQueue *queue);
void MsgQueueSetInterval(MsgQueue *queue, u32 ms);
// Flushes every queued connection in the order they were last written to.
void MsgQueueFlush(MsgQueue *queue);
// Seconds until the next flush is due (negative when overdue); +infinity when
// nothing is queued.
float MsgQueueGetTimeToFlush(MsgQueue *queue);

// --- Stream cipher -----------------------------------------------------------

// Keys an RC4 state with at most 20 key bytes, mixed first.
void MsgCipherInit(MsgCipher *state, u32 keyBytes, const void *key);
void MsgCipherApply(MsgCipher *state, u32 count, const void *source, void *destination);
void MsgCipherDestroy(MsgCipher *state);

// --- Key-exchange parameters ---------------------------------------------------

// The block the connections use: the setting's value, by default the test set.
const void *MsgGetDhParams(u32 *bytes);
// Replaces the block (null restores the default); the bytes are copied.
// Blocks of another size or version make every exchange fail.
void MsgSetDhParams(u32 bytes, const void *params);
// Whether a public value of the exchange (`valueBytes` bytes, least
// significant first) lies in 2 .. p - 2 for the MSG_DH_KEY_BYTES-byte prime:
// from 0, 1 or p - 1 (or a value that reduces to one of them) the shared
// secret follows without the other side's private value.
bool MsgDhValueIsUsable(u32 valueBytes, const void *value, const void *prime);

// --- Traffic counters ----------------------------------------------------------

enum : u32 {
    MSG_PERF_RECEIVED = 0,
    MSG_PERF_SENT = 1,
};
void MsgPerfAdd(u32 counter, u32 bytes);
// Bytes per second over the last few seconds; 0 without recent traffic.
u32 MsgPerfGetRate(u32 counter);

// --- Random bytes ----------------------------------------------------------------

// Fills the buffer with random bytes: the caller's bytes are stirred into a
// program-wide pool together with the clocks, I/O counters and the operating
// system's secure generator, and the output is the caller's bytes XOR the
// pool's digest.
void NetRandomBytes(u32 count, void *buffer);
void NetRandomBytes4(void *buffer);
