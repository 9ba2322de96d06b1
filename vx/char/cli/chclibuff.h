// Buffs: lasting skill effects on agents, as the server reports them from
// both sides. Every agent with buffs has one BuffState in the character
// context: the buffs it maintains on others (source buffs) and the buffs
// that lie on it (target buffs), each list sorted by the server's buff id,
// which is unique within one agent's list. A target buff is maintained (it
// names its source agent) or timed (it has a duration and the time it was
// added or last extended); the module keeps no timer and never ends a buff
// itself.
//
// A message that does not fit what the client holds (a buff id added twice,
// a removal or extension of a buff the agent lacks, the extension of a
// maintained buff) is logged at severity 2 and changes nothing.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

struct CharCliContext;

// UI messages of the buffs (payloads below).
enum : u32 {
    UI_MSG_BUFF_TARGET_ADDED = 0x10000055,    // CharUiBuffTargetAdded
    UI_MSG_BUFF_TARGET_EXTENDED = 0x10000056, // CharUiBuffTargetExtended
    UI_MSG_BUFF_TARGET_REMOVED = 0x10000057,  // the buff id as the payload value
    UI_MSG_BUFF_SOURCE_ADDED = 0x10000062,    // CharUiBuffSourceAdded
    UI_MSG_BUFF_SOURCE_REMOVED = 0x10000063,  // CharUiBuffSourceRemoved
};

// A buff an agent maintains on another agent.
struct BuffSource {
    u32 skill;
    u32 value; // the server's value, passed on unchanged
    u32 buffId;
    u32 targetAgent;
};

// A buff on an agent: maintained by sourceAgent (duration and start 0), or
// timed (sourceAgent 0) for duration seconds from startTime (TimeGetMs).
struct BuffTarget {
    u32 skill;
    u32 value;
    u32 buffId;
    u32 sourceAgent;
    float duration;
    u32 startTime;
};

// The buffs of one agent; the table of them is kept sorted by agent.
struct BuffState {
    u32 agent;
    CArray<BuffSource> sourceBuffs;
    CArray<BuffTarget> targetBuffs;
};

struct CharUiBuffTargetAdded {
    u32 agent;
    const BuffTarget *buff;
};
struct CharUiBuffTargetExtended {
    u32 buffId;
    u32 value; // the second word of the extension, passed on unchanged
    float duration;
};
struct CharUiBuffSourceAdded {
    u32 agent;
    const BuffSource *buff;
};
struct CharUiBuffSourceRemoved {
    u32 agent;
    u32 buffId;
};

// --- Operations of the server's messages -------------------------------------------
// 63: sourceAgent maintains a buff on targetAgent.
void BuffSourceAdd(u32 targetAgent, u32 sourceAgent, u32 skill, u32 value, u32 buffId);
// 64: the agent maintains the buff no longer.
void BuffSourceRemove(u32 agent, u32 buffId);
// 65: a buff that sourceAgent maintains lies on targetAgent.
void BuffTargetAdd(u32 targetAgent, u32 sourceAgent, u32 skill, u32 value, u32 buffId);
// 66: a timed buff lies on the agent from now for duration seconds.
void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, float duration);
// 67: a timed buff starts again with a new duration; value goes to the
// interface unchanged.
void BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, float duration);
// 68: the buff is off the agent.
void BuffTargetRemove(u32 agent, u32 buffId);
// 249: the agent's buffs, both lists, are forgotten.
void CharBuffRemoveAgent(u32 agent);

// --- Readers ------------------------------------------------------------------------
// The agent's next source (target) buff from *cursor on, the cursor moved
// past it; null at the end or for an agent without buffs. A record stays
// valid until the next buff message.
const BuffSource *CharBuffEnumSource(u32 agent, u32 *cursor);
const BuffTarget *CharBuffEnumTarget(u32 agent, u32 *cursor);
// The interface's accessors of the two.
const BuffSource *CharCliBuffEnumSource(u32 agent, u32 *cursor);
const BuffTarget *CharCliBuffEnumTarget(u32 agent, u32 *cursor);

// Forgets every agent's buffs (leaving the game, the context's end).
void CharBuffClear(CharCliContext *context);
