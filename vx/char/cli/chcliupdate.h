// The character agents' updates from the server: the generic agent value
// and agent float messages, equipment, the removal of a character agent and
// the visual requests. Each updates what the character client keeps (the
// agent's pool record, its character record, its extras, the lists of the
// context) and asks the agent's view, through the character view
// forwarders, to show the change; an agent without a view keeps what the
// forwarders cache for it.
//
// Values from the server that break the rules of a message (a link slot of
// 5 or more, an equipment prop above 8, equipment for an agent that is no
// character, an attack speed for an agent without a view, a projectile of
// an agent that does not exist, a voice of file 0, an agent id from
// AGENT_ID_LIMIT on) are
// logged at severity 2 and the message, or its bad part, ignored.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charagentpools.h"
#include "vx/char/cli/chclicontext.h"

// UI messages of the agent updates.
constexpr u32 UI_MSG_SKILL_USED = 0x10000025;         // {agent, skill}: a skill without activation
constexpr u32 UI_MSG_CHAR_TAKE_CARRIED = 0x10000031;  // {agent, item}
constexpr u32 UI_MSG_CHAR_DROP_CARRIED = 0x10000032;  // {agent}
constexpr u32 UI_MSG_AGENT_TRACKED = 0x10000036;      // {agent}
constexpr u32 UI_MSG_AGENT_UNTRACKED = 0x10000037;    // {agent}
constexpr u32 UI_MSG_AGENT_PAIR_VALUE = 0x10000046;   // {agent, value}
constexpr u32 UI_MSG_AGENT_MONOLOGUE = 0x10000017;    // {agent, coded text}

// Equipment props of messages 109 to 111.
constexpr u32 CHAR_EQUIP_PROPS = 9;

// --- Entry points -------------------------------------------------------------------------
// 160 (source agent 0) and 161: an agent value by type.
void CharCliOnAgentValue(u32 type, u32 agent, u32 sourceAgent, u32 value);
// 163 (source agent 0) and 164: an agent float by type.
void CharCliOnAgentFloat(u32 type, u32 agent, u32 sourceAgent, float value);
// 109 (count 2: props 0 and 1) and 110 (count 9): equipment props 0 on.
void CharCliOnEquipment(u32 agent, u32 count, const u32 *values);
// 111: one equipment prop.
void CharCliOnEquipmentProp(u32 agent, u32 prop, u32 item);
// 62: a character agent's traces go: its display, cached character data,
// extras and tracking.
void CharCliOnAgentRemoved(u32 agent);
// 249: the state modules forget the agent; its first pair value goes.
void CharCliOnCharacterGone(u32 agent);
// 54: the agent's attack interval and modifier (seconds, a factor).
void CharCliOnMsg54(u32 agent, float interval, float modifier);
// 72: the agent's guild emblem shows or not.
void CharCliOnMsg72(u32 agent, u32 show);
// 92: the controlled character's marker over a target (0: none).
void CharCliOnMsg92(u32 agent, u32 target, u32 marker);
// 113: the agent is tracked.
void CharCliOnMsg113(u32 agent);
// 148: the agent's pair value.
void CharCliOnMsg148(u32 agent, u32 value);
// 158: the energy's limit fraction and its rate.
void CharCliOnMsg158(u32 agent, float fraction, float rate);
// 162: an effect played at a point, not bound to an agent.
void CharCliOnMsg162(const CharMapPosition *point, u32 effect, u32 value, u32 duration, u32 tint);
// 165: a projectile of the agent toward a point.
void CharCliOnMsg165(u32 agent, const CharMapPosition *point, float flightTime, u32 effect, u32 landingKey,
                     u32 unused);
// 166: what the agent says, as coded text.
void CharCliOnMsg166(u32 agent, const char16_t *text);
// 167: the agent's professions.
void CharCliOnMsg167(u32 agent, u32 primary, u32 secondary);
// 168: a hit of the agent's projectile.
void CharCliOnMsg168(u32 agent, u32 landingKey, u32 value);
// 170: the agent speaks the sound file.
void CharCliOnMsg170(u32 agent, u32 fileId);
// 173: the observer looks at the agent; with the flag it is the manual
// target (none when the agent is not shown). 174: the observer looks at a
// marker; no manual target.
void CharCliOnMsg173(u32 agent, u32 flag);
void CharCliOnMsg174(u32 value, u32 flag);
// 191: the agent's model is rebuilt.
void CharCliOnMsg191(u32 agent);
// 241 (the whole word) and 242 (a change): the agent's status.
void CharCliOnMsg241(u32 agent, u32 status);
void CharCliOnMsg242(u32 agent, u32 status);

// --- Accessors ----------------------------------------------------------------------------
// The item the character agent holds in view slot 0..8.
u32 CharCliAgentGetEquipped(u32 agent, u32 slot);
// The value of the agent's first pair (message 148), 0 when none.
u32 CharCliAgentGetPairValue(u32 agent);
u32 CharCliGetValueAgent64();
// The agent's pool record, null before a message named the agent.
const CharAgentPools *CharCliAgentGetPools(u32 agent);
