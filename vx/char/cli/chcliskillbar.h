// The skill bars: for every character the player controls or commands,
// eight hot keys each holding one copy of a skill, with the adrenaline each
// has gathered, its recharge, which keys are disabled, which one is active
// and which skill uses are in flight. The server drives the bars; the player
// edits them in outposts (or as a synthetic client) and uses their skills.
//
// The adrenaline the interface shows lags behind the actual value: a gain
// is shown once the character views have played what was queued when it
// came (the action queue's global callback).
//
// A message that breaks what the server promises (a hot key of 8 or more,
// skill 0 in an adrenaline message, an active skill that is not on the
// bar, the end of a use that never started) is logged at severity 2 and
// changes nothing. Skill ids the skill table does not hold may stand on a
// bar; they gather no adrenaline and preload nothing.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/char/charproto.h"

// No hot key is active.
constexpr u32 CHAR_SKILL_NO_ACTIVE = 8;
// Recharge ends: ready, and disabled until the server says otherwise.
constexpr u32 CHAR_SKILL_READY = 0;
constexpr u32 CHAR_SKILL_DISABLED_END = 0xFFFFFFFF;
// What the recharge reader answers for a key disabled until further notice.
constexpr u32 CHAR_SKILL_RECHARGE_DISABLED = 0x7FFFFFFF;
// What a use of one skill takes from the others' adrenaline.
constexpr u32 CHAR_SKILL_ADRENALINE_USE_LOSS = 25;

// UI messages of the skill bars (payloads below).
enum : u32 {
    UI_MSG_SKILL_ADRENALINE_GAINED = 0x10000058, // CharUiSkillAdrenalineGained
    UI_MSG_SKILL_ADRENALINE = 0x10000059,        // {u32 agent}
    UI_MSG_SKILL_DISABLED = 0x1000005a,          // CharUiSkillDisabled
    UI_MSG_SKILL_PENDING = 0x1000005b,           // CharUiSkillState
    UI_MSG_SKILL_ACTIVE = 0x1000005c,            // CharUiSkillState
    UI_MSG_SKILL_RECHARGE = 0x1000005d,          // CharUiSkillRecharge
    UI_MSG_SKILL_BAR = 0x1000005e,               // {u32 agent}
};

struct CharUiSkillAdrenalineGained {
    u32 agent;
    float amount; // always 25
};
struct CharUiSkillDisabled {
    u32 agent;
    u32 hotKey;
    u32 on;
};
// A use in flight (1: now, 0: no longer) or the active skill (1: became
// active, 0: no longer).
struct CharUiSkillState {
    u32 agent;
    u32 skill;
    u32 copy;
    u32 on;
};
struct CharUiSkillRecharge {
    u32 agent;
    u32 skill;
    u32 copy;
    float remaining; // seconds; +infinity while disabled
    float total;
};

struct CharHotKey {
    u32 adrenaline;
    u32 adrenalineShown;
    u32 rechargeEnd; // TimeGetMs time; CHAR_SKILL_READY, CHAR_SKILL_DISABLED_END
    u32 skill;       // 0: empty
    u32 copy;        // which copy of the skill (a bar may hold one twice)
};

// A skill use in flight: key = skill * 65536 + copy.
struct CharSkillPending {
    u32 key;
    u32 refCount;
};

// One agent's bar, in the context's table sorted by agent.
struct HotKeyState {
    u32 agent;
    CharHotKey hotKey[CHAR_SKILL_HOTKEYS];
    u32 disabledBits;
    CArray<CharSkillPending> pending; // sorted by key
    u32 activeHotKey;                 // CHAR_SKILL_NO_ACTIVE: none
};

struct CharCliContext;

// --- Context ----------------------------------------------------------------------------
// Frees every bar and empties the queue of adrenaline waiting to be shown.
void CharSkillBarClear(CharCliContext *context);

// --- Readers (0 or none for an agent without a bar; hot key below 8) -------------------------
void CharSkillGetHotKey(u32 agent, u32 hotKey, u32 *skill, u32 *copy);
u32 CharSkillGetAdrenalineShown(u32 agent, u32 hotKey);
// Milliseconds left: 0 when ready, CHAR_SKILL_RECHARGE_DISABLED when
// disabled until further notice, else the time to the end, at least 1 (a
// recharge lasts until the server ends it).
u32 CharSkillGetRecharge(u32 agent, u32 hotKey);
bool CharSkillIsDisabled(u32 agent, u32 hotKey);
bool CharSkillIsActive(u32 agent, u32 hotKey);
// Whether a use of the hot key's skill and copy is in flight.
bool CharSkillIsPending(u32 agent, u32 hotKey);

// --- Requests (agent with a bar; hot keys below 8, asserted) ---------------------------------
// Game map: message 31 / 32.
void CharSkillUse(u32 agent, u32 hotKey, u32 target);
void CharSkillCancel(u32 agent, u32 hotKey);
// Outpost, or a synthetic client: message 99 / 100, and the bar changes at
// once. SetBar gives the first `count` (at most 8) keys the skills, each
// copy counting the earlier keys with the same skill.
void CharSkillSetHotKey(u32 agent, u32 hotKey, u32 skill, u32 copy);
void CharSkillSetBar(u32 agent, u32 count, const u32 *skills);
// Exchanges two keys with their disabled bits: message 101 when both hold
// a skill, 102 (to the empty key) when one does.
void CharSkillSwapHotKeys(u32 agent, u32 hotKey1, u32 hotKey2);

// --- Entry points of the server's messages ---------------------------------------------------
// 100, 101: one disabled bit; all eight.
void CharSkillOnDisabled(u32 agent, u32 hotKey, u32 on);
void CharSkillOnDisabledBits(u32 agent, u32 bits);
// 104, 105: the active skill; none.
void CharSkillOnActive(u32 agent, u32 skill, u32 copy);
void CharSkillOnActiveClear(u32 agent);
// 208 to 211: adrenaline gained by the ready keys, cleared, set on one key,
// and a skill used (it empties, the others lose 25).
void CharSkillOnAdrenalineGain(u32 agent, u32 amount);
void CharSkillOnAdrenalineClear(u32 agent);
void CharSkillOnAdrenalineSet(u32 agent, u32 skill, u32 copy, u32 value);
void CharSkillOnSkillUsed(u32 agent, u32 skill, u32 copy);
// The deferred step of a gain: the oldest waiting agent's keys show their
// adrenaline.
void CharSkillOnAdrenalineCatchUp();
// 218: one hot key; 219: the whole bar (the first `count`, at most 8, keys
// from the lists; a key past copyCount gets copy 0). Without the create
// flag the bar must exist, and keys whose skill and copy stay on the bar
// keep their adrenaline and recharge.
void CharSkillOnHotKey(u32 agent, u32 hotKey, u32 skill, u32 copy);
void CharSkillOnBar(u32 agent, u32 count, const u32 *skills, u32 copyCount, const u32 *copies, u32 create);
// 229 (and the client's own use), 227 and 228: a use in flight, ended.
void CharSkillOnPendingAdd(u32 agent, u32 skill, u32 copy);
void CharSkillOnPendingDone(u32 agent, u32 skill, u32 copy);
// 230: a recharge of whole seconds (0: ready); 231: ready; 232: disabled
// until further notice; 233: a recharge with its total and the seconds
// remaining.
void CharSkillOnRecharge(u32 agent, u32 skill, u32 copy, u32 seconds);
void CharSkillOnRechargeClear(u32 agent, u32 skill, u32 copy);
void CharSkillOnRechargeDisable(u32 agent, u32 skill, u32 copy);
void CharSkillOnRechargeEx(u32 agent, u32 skill, u32 copy, u32 total, float remaining);
// 249: the agent's bar goes.
void CharSkillRemoveAgent(u32 agent);

// --- For the skill inventory ---------------------------------------------------------------
// The controlled character's keys holding copy `sourceCopy` of the source
// skill take the target (copy 0); higher copies of the source move down.
// The skills differ (asserted).
void CharSkillReplaceOnBar(u32 targetSkill, u32 sourceSkill, u32 sourceCopy);
// Preloads the models of the skill's effects (nothing for a skill the table
// does not hold).
void CharSkillPreloadEffects(u32 skill);

// --- Accessors of the character client -----------------------------------------------------
// The interface's requests, as CharSkillUse to CharSkillSwapHotKeys.
void CharCliSkillUse(u32 agent, u32 hotKey, u32 target);
void CharCliSkillCancel(u32 agent, u32 hotKey);
void CharCliSkillSetHotKey(u32 agent, u32 hotKey, u32 skill, u32 copy);
void CharCliSkillSetBar(u32 agent, u32 count, const u32 *skills);
void CharCliSkillSwapHotKeys(u32 agent, u32 hotKey1, u32 hotKey2);
// The readers, as CharSkillGetHotKey to CharSkillGetRecharge. Agent 0 names
// no bar: only a synthetic client may ask with it (asserted).
void CharCliGetSkillBarSkill(u32 agent, u32 hotKey, u32 *skill, u32 *copy);
u32 CharCliGetSkillAdrenaline(u32 agent, u32 hotKey);
bool CharCliIsSkillDisabled(u32 agent, u32 hotKey);
bool CharCliIsSkillPending(u32 agent, u32 hotKey);
bool CharCliIsSkillActive(u32 agent, u32 hotKey);
u32 CharCliGetSkillRecharge(u32 agent, u32 hotKey);
