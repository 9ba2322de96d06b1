// Stand-ins of the game's skill interface until it is built, the least the
// game screens ask of it: the skill list contexts, which only note in the
// call trace (base/rtl/calltrace.h) what they are told.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "vx/party/partycli.h"

// The skill list contexts: told that an agent's attribute changed or left
// its list, that a hero joined a party (its owner's contexts follow the
// hero's attributes; the hero of another player has none), brought up to
// the attributes of the controlled character and every hero when the game
// view starts, and reset when the game context is invalidated.
void SkillListContextNotify(u32 agent, u32 attribute);
void SkillListContextSyncAgent(const PartyHero &hero);
void SkillListContextSyncAgents();
void SkillListContextResetAll();
