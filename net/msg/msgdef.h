// Message definitions and channels: the typed tables of the authentication
// and game-server protocols.
//
// A definition is an array of 32-bit words: word 0 is the message id, every
// further word describes one field {bits 0-3 type, bits 4-7 log2 of the
// element size, bits 8-31 count}. The same words check and size the message
// once at registration, drive the encoder and drive the resumable decoder
// (msgconn.h). On the wire a message is its u16 id followed by its fields,
// little-endian, with no length; messages follow each other back to back.
//
// Definitions are grouped in channels, registered under an id and an owner
// key. The program's own channels have a null key; a table registered with
// a non-null key is the server's mirror of one (the test peer), which swaps
// the per-field limits of the two directions.
#pragma once

#include "base/rtl/types.h"

enum MsgField : u32 {
    MSG_FIELD_DWORD = 0,
    MSG_FIELD_DWORDS_1 = 1,
    MSG_FIELD_DWORDS_2 = 2,
    MSG_FIELD_DWORDS_3 = 3,
    MSG_FIELD_INT = 4,           // count = bytes on the wire, 1..4; decoded as a u32
    MSG_FIELD_BLOB = 5,          // count bytes
    MSG_FIELD_VAR_BLOB = 6,      // the elements the type-11 field before it counts
    MSG_FIELD_STRING = 7,        // u16 length < count, then UTF-16 units; count includes the terminator
    MSG_FIELD_INT_ALT = 8,       // as MSG_FIELD_INT
    MSG_FIELD_BLOB_ALT = 9,      // as MSG_FIELD_BLOB
    MSG_FIELD_VAR_BLOB_ALT = 10, // as MSG_FIELD_VAR_BLOB
    MSG_FIELD_VAR_COUNT = 11,    // u16 element count <= count; decoded as a u32
    MSG_FIELD_STRUCT = 12,       // u8 item count <= count, then the items (every later field)
};

constexpr u32 MSG_FIELD_MAX_STRUCT_COUNT = 128;
// The largest decoded message any definition may reserve.
constexpr u32 MSG_MAX_BUFFER_SIZE = 8192;
// Per-field byte limits of the two directions.
constexpr u32 MSG_FIELD_LIMIT_SMALL = 512;
constexpr u32 MSG_FIELD_LIMIT_LARGE = 4096;

constexpr u32 MSG_FIELD_TYPE_GET(u32 word) {
    return word & 0xF;
}
constexpr u32 MSG_FIELD_INDEX_GET(u32 word) {
    return (word >> 4) & 0xF;
}
constexpr u32 MSG_FIELD_COUNT_GET(u32 word) {
    return word >> 8;
}
// A field word from its parts.
constexpr u32 MSG_FIELD(u32 type, u32 index, u32 count) {
    return type | (index << 4) | (count << 8);
}

// Field words of the forms the protocol tables use.
constexpr u32 MSG_U8 = MSG_FIELD(MSG_FIELD_INT, 0, 1);
constexpr u32 MSG_U16 = MSG_FIELD(MSG_FIELD_INT, 1, 2);
constexpr u32 MSG_U32 = MSG_FIELD(MSG_FIELD_INT, 2, 4);
constexpr u32 MSG_BLOB(u32 bytes) {
    return MSG_FIELD(MSG_FIELD_BLOB, 0, bytes);
}
constexpr u32 MSG_DIGEST(u32 bytes) {
    return MSG_FIELD(MSG_FIELD_BLOB_ALT, 0, bytes);
}
// A string of at most chars - 1 characters.
constexpr u32 MSG_STRING(u32 chars) {
    return MSG_FIELD(MSG_FIELD_STRING, 1, chars);
}
// The count of a variable block of at most `count` elements of 1 << index bytes;
// MSG_VAR_BLOB follows it.
constexpr u32 MSG_VAR_COUNT(u32 index, u32 count) {
    return MSG_FIELD(MSG_FIELD_VAR_COUNT, index, count);
}
constexpr u32 MSG_VAR_BLOB = MSG_FIELD(MSG_FIELD_VAR_BLOB, 0, 0);
constexpr u32 MSG_STRUCT(u32 count) {
    return MSG_FIELD(MSG_FIELD_STRUCT, 0, count);
}

struct MsgConn;

// Handler of a received message: the decoded message (valid during the call
// only) and the connection's receive context; zero fails the connection.
typedef u32 (*MsgDispatchProc)(const void *msg, void *param);

struct MsgSendEntry {
    const u32 *cmds; // definition words, the id first
    u32 count;       // words including the id; at least 1
};

struct MsgRecvEntry {
    const u32 *cmds;
    u32 count;
    MsgDispatchProc dispatch;
};

struct MsgChannel;

// Checks a definition (every fault is a fatal assertion) and returns the
// bytes its decoded message reserves: 4 for the id, the fields' slots and,
// with a struct field, room for the largest item count plus one item.
u32 MsgDefCalcBytes(const u32 *cmds, u32 count, u32 maxFieldBytes);

// Adds rows to the channel (created on first use). Each id is registered once
// per channel; no connection may hold the channel meanwhile.
void MsgChannelRegister(u32 channelId, const void *ownerKey, const MsgSendEntry *sendRows, u32 sendCount,
                        const MsgRecvEntry *recvRows, u32 recvCount);
// Removes the channel from the registry; connections that hold it keep it
// alive until they are destroyed.
void MsgChannelUnregister(u32 channelId, const void *ownerKey);
// The channel with one reference added and its largest decoded receive
// message; null and 0 when no such channel is registered.
MsgChannel *MsgChannelAcquire(u32 channelId, const void *ownerKey, u32 *maxRecvBytes);
void MsgChannelRelease(MsgChannel *channel);
// The receive row, or null when the id has none.
const MsgRecvEntry *MsgChannelGetRecvMsg(const MsgChannel *channel, u32 id);
// The bytes the receive row of `id` reserves (0 without a row).
u32 MsgChannelGetRecvBytes(const MsgChannel *channel, u32 id);
// The send row; a missing one is fatal.
const MsgSendEntry *MsgChannelGetSendMsg(const MsgChannel *channel, u32 id);
// The per-field limit of a channel's send or receive definitions.
u32 MsgChannelFieldLimit(u32 channelId, const void *ownerKey, bool send);
