// The character client's messages on the game connection (channel 0): the
// field words its message definitions are written in, the registration of
// its receive and send tables, and the one road out to the server.
//
// Every received message reaches the character client through one
// forwarder that unpacks the decoded record (the 32-bit id, then the slots
// of the fields without padding) into the entry point's arguments and
// returns 1; no forwarder refuses a message. Every message out is one full
// record handed to CharProtoSend.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

// Field words of the character messages. Each decodes to 32-bit slots
// except where noted.
constexpr u32 CHAR_MSG_AGENT = MSG_FIELD(MSG_FIELD_DWORD, 1, 0); // an agent id
constexpr u32 CHAR_MSG_U8 = MSG_FIELD(MSG_FIELD_INT, 0, 1);
constexpr u32 CHAR_MSG_U16 = MSG_FIELD(MSG_FIELD_INT, 0, 2);
constexpr u32 CHAR_MSG_U32 = MSG_FIELD(MSG_FIELD_INT, 0, 4);
// A map point x, y (two floats); the u16 map plane usually follows.
constexpr u32 CHAR_MSG_POINT = MSG_FIELD(MSG_FIELD_DWORDS_2, 1, 0);
constexpr u32 CHAR_MSG_VEC3 = MSG_FIELD(MSG_FIELD_DWORDS_3, 0, 0);
// A text of fewer than `units` UTF-16 units; the slot holds `units` units,
// zero-terminated.
constexpr u32 CHAR_MSG_TEXT(u32 units) {
    return MSG_FIELD(MSG_FIELD_STRING, 1, units);
}
// Arrays of at most `count` 32-bit or 8-bit values: this word, then
// MSG_VAR_BLOB. The record holds the 32-bit count, then room for `count`
// values.
constexpr u32 CHAR_MSG_U32_ARRAY(u32 count) {
    return MSG_FIELD(MSG_FIELD_VAR_COUNT, 2, count);
}
constexpr u32 CHAR_MSG_U8_ARRAY(u32 count) {
    return MSG_FIELD(MSG_FIELD_VAR_COUNT, 0, count);
}
// At most `count` items of the fields that follow.
constexpr u32 CHAR_MSG_ITEMS(u32 count) {
    return MSG_FIELD(MSG_FIELD_STRUCT, 0, count);
}

// The character client's full tables hold this many rows: the messages the
// server sends it and those it sends.
constexpr u32 CHAR_MSG_RECV_COUNT = 202;
constexpr u32 CHAR_MSG_SEND_COUNT = 85;

// Minimap drawings carry at most this many knots; each is one u32 holding
// two signed 16-bit map coordinates, x in the low half.
constexpr u32 CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT = 16;
struct CharMapKnot {
    i32 x, y;
};
inline CharMapKnot CharMapKnotUnpack(u32 packed) {
    return {(i32)(i16)(packed & 0xFFFF), (i32)(i16)(packed >> 16)};
}
inline u32 CharMapKnotPack(CharMapKnot knot) {
    return ((u32)(u16)knot.y << 16) | (u16)knot.x;
}

// Limits of the senders' arguments.
constexpr u32 CHAR_AI_MODES = 3;
constexpr u32 CHAR_SKILL_HOTKEYS = 8;
constexpr u32 CHAR_VOTES = 6;
constexpr u32 HEROES = 38;
constexpr u32 HERO_UNUSED = 0;
constexpr u32 CHAR_MAX_TRANSACT_ITEM_COUNT = 16;

// Ids the character client receives.
enum : u32 {
    CHAR_MSG_SRV_AGENT_VALUE = 160,        // type u32, agent, value u32
    CHAR_MSG_SRV_AGENT_VALUE_SOURCE = 161, // type u32, agent, source agent, value u32
    CHAR_MSG_SRV_AGENT_FLOAT = 163,        // type u32, agent, float in a u32
    CHAR_MSG_SRV_AGENT_FLOAT_SOURCE = 164, // type u32, agent, source agent, float in a u32
};

// Registers the character client's rows of channel 0, both directions
// (null owner key); once, before a game connection holds the channel.
void CharProtoRegister();
// The receive rows CharProtoRegister registers, for the test peer's mirror
// and for checks of the channel.
const MsgRecvEntry *CharProtoGetRecvRows(u32 *count);
// The send rows CharProtoRegister registers, likewise.
const MsgSendEntry *CharProtoGetSendRows(u32 *count);
// Sends a full record (the id first) of `bytes` bytes on the game
// connection; dropped while there is none or before its key exchange ends.
void CharProtoSend(u32 bytes, const void *record);
