// Stand-in of the character client's entry points for stats, factions, titles
// and player values until they are built: each message is logged once and
// dropped, but for the local player's team token, which is kept.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"

// Message 112 {value u8}.
void CharCliOnMsg112(u32 value);
// Message 124 {value u32}.
void CharCliOnMsg124(u32 value);
// Message 125 {value u32}.
void CharCliOnMsg125(u32 value);
// Message 234 {stat1 u32, stat2 u32, stat3 u32, stat4 u32, stat5 u32, stat6 u32, stat7 u32, stat8 u32, stat9 u32,
// stat10 u32, stat11 u32, stat12 u32, stat13 u32, stat14 u32, stat15 u32}.
void CharCliOnMsg234(u32 stat1, u32 stat2, u32 stat3, u32 stat4, u32 stat5, u32 stat6, u32 stat7, u32 stat8, u32 stat9,
                     u32 stat10, u32 stat11, u32 stat12, u32 stat13, u32 stat14, u32 stat15);
// Message 235 {a u32}.
void CharCliOnMsg235(u32 a);
// Message 236 {a u32}.
void CharCliOnMsg236(u32 a);
// Message 237 {a u32}.
void CharCliOnMsg237(u32 a);
// Message 238 {a u32}.
void CharCliOnMsg238(u32 a);
// Message 239 {stat u32, delta u32}.
void CharCliOnMsg239(u32 stat, u32 delta);
// Message 240 {bits u32, mask u32}.
void CharCliOnMsg240(u32 bits, u32 mask);
// Message 243 {teamToken u32}: the local player's team token (kept).
void CharCliOnMsg243(u32 teamToken);
// Message 244 {index u32, a u32, b u32, text text 8}.
void CharCliOnMsg244(u32 index, u32 a, u32 b, const char16_t *text);
// Message 245 {player u16, value u32}.
void CharCliOnMsg245(u32 player, u32 value);
// Message 246 {index u32, a u32}.
void CharCliOnMsg246(u32 index, u32 a);
// Message 247 {index u32, value1 u32, value2 u32, value3 u32, value4 u32, value5 u32, value6 u32, value7 u32, value8
// u32, name text 8, description text 8}.
void CharCliOnMsg247(u32 index, u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6, u32 value7,
                     u32 value8, const char16_t *name, const char16_t *description);
// Message 253 {a u32, b u32}.
void CharCliOnMsg253(u32 a, u32 b);
