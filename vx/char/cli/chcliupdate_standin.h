// Stand-in of the character client's entry points for the character agents'
// equipment, removals and visual requests until they are built: each message is
// logged once and dropped, but for the energy limit and the status words.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"

// 109 and 110: equipment props 0 and 1 (two values) or 0 to 8 (nine).
void CharCliOnEquipment(u32 agent, const u32 *values);
// 111: one equipment prop.
void CharCliOnEquipmentProp(u32 agent, u32 prop, u32 item);
// 249: a character's state ends.
void CharCliOnCharacterGone(u32 agent);
// Message 54 {agent, x u32, y u32}.
void CharCliOnMsg54(u32 agent, float x, float y);
// Message 72 {agent, a u8}.
void CharCliOnMsg72(u32 agent, u32 a);
// Message 92 {agent1 agent, agent2 agent, a u32}.
void CharCliOnMsg92(u32 agent1, u32 agent2, u32 a);
// Message 113 {agent}.
void CharCliOnMsg113(u32 agent);
// Message 148 {agent, a u32}.
void CharCliOnMsg148(u32 agent, u32 a);
// Message 158 {agent, f1 u32, f2 u32}: the energy's limit fraction and rate
// (CharCliOnAgentLimit).
void CharCliOnMsg158(u32 agent, float f1, float f2);
// Message 162 {point, plane u16, effect (word 0x10), value u16, duration u8, tint u8}.
void CharCliOnMsg162(const CharMapPosition *point, u32 effect, u32 value, u32 duration, u32 tint);
// Message 165 {agent, point, plane u16, f u32, a u32, b u32, c u8}.
void CharCliOnMsg165(u32 agent, const CharMapPosition *point, float f, u32 a, u32 b, u32 c);
// Message 166 {agent, text text 122}.
void CharCliOnMsg166(u32 agent, const char16_t *text);
// Message 167 {agent, a u8, b u8}.
void CharCliOnMsg167(u32 agent, u32 a, u32 b);
// Message 168 {agent, a u32, b u32}.
void CharCliOnMsg168(u32 agent, u32 a, u32 b);
// Message 170 {agent, fileId u32}.
void CharCliOnMsg170(u32 agent, u32 fileId);
// Message 173 {agent, flag u8}.
void CharCliOnMsg173(u32 agent, u32 flag);
// Message 174 {a u32, flag u8}.
void CharCliOnMsg174(u32 a, u32 flag);
// Message 191 {agent}.
void CharCliOnMsg191(u32 agent);
// Messages 241 and 242 {agent, status u32}: the status word
// (CharCliOnAgentStatus).
void CharCliOnMsg241(u32 agent, u32 a);
void CharCliOnMsg242(u32 agent, u32 a);
