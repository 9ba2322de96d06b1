// Stand-in of the character client's entry points for chat lines, account
// names, hints and notices until they are built: each message is logged once
// and dropped.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"

// Message 120 {a u8, items}: one record of CHAR_MSG_ITEM_RECORD_WORDS words
// per item, `count` records.
void CharCliOnMsg120(u32 a, u32 count, const u32 *records);
// Message 49 {name text 32, value1 u32, value2 u32, value3 u32, value4 u32, value5 u32, value6 u32}.
void CharCliOnMsg49(const char16_t *name, u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6);
// Message 50 {name text 32}.
void CharCliOnMsg50(const char16_t *name);
// Message 51 {value1 u32, value2 u32, value3 u32, value4 u32, value5 u32, value6 u32}.
void CharCliOnMsg51(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6);
// Message 52 {text text 64}.
void CharCliOnMsg52(const char16_t *text);
// Message 61 {text1 text 8, text2 text 128, a u8, b u32}.
void CharCliOnMsg61(const char16_t *text1, const char16_t *text2, u32 a, u32 b);
// Message 93 {text text 122}.
void CharCliOnMsg93(const char16_t *text);
// Message 94 {player u16, channel u8}.
void CharCliOnMsg94(u32 player, u32 channel);
// Message 95 {agent, channel u8, text text 8}.
void CharCliOnMsg95(u32 agent, u32 channel, const char16_t *text);
// Message 96 {channel u8, name text 32, text text 6}.
void CharCliOnMsg96(u32 channel, const char16_t *name, const char16_t *text);
// Message 97 {player u16, channel u8}.
void CharCliOnMsg97(u32 player, u32 channel);
// Message 122 {hintId u32, text text 8, a u32, b u32, c u32}.
void CharCliOnMsg122(u32 hintId, const char16_t *text, u32 a, u32 b, u32 c);
// Message 123 {value u32}.
void CharCliOnMsg123(u32 value);
// Message 126 {a u8, text text 128, b u32, c u32}.
void CharCliOnMsg126(u32 a, const char16_t *text, u32 b, u32 c);
// Message 128 {text text 122}.
void CharCliOnMsg128(const char16_t *text);
// Message 129 {agent}.
void CharCliOnMsg129(u32 agent);
// Message 159 {agent, name text 32, a u8, text text 122}.
void CharCliOnMsg159(u32 agent, const char16_t *name, u32 a, const char16_t *text);
// Message 254 {text text 32, a u8}.
void CharCliOnMsg254(const char16_t *text, u32 a);
