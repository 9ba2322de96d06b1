// Stand-ins of the game's skill interface until it is built, the least the
// log-in and game screens ask of it: the selection highlight that list rows
// put behind their content, and the skill list contexts, which only note in the call trace (base/rtl/calltrace.h)
// what they are told.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "vx/party/partycli.h"

// Messages of the selection highlight.
enum : u32 {
    GM_CTL_SELECTION_MSG_HOVER = 70,    // const u32 *: 1 while the mouse is over the row
    GM_CTL_SELECTION_MSG_SELECTED = 71, // 0 or 1 as the value
    GM_CTL_SELECTION_MSG_GET_SELECTED = 72, // -; u32 0 or 1
};

// The highlight: a frame filling its row that shows a light band while the
// row is hovered and a stronger one while it is selected.
int GmCtlSelectionProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Whether a highlight shows its row as selected.
bool GmCtlSelectionIsSelected(FrameId frameId);

// The skill list contexts: told that an agent's attribute changed or left
// its list, that a hero joined a party (its owner's contexts follow the
// hero's attributes; the hero of another player has none), brought up to
// the attributes of the controlled character and every hero when the game
// view starts, and reset when the game context is invalidated.
void SkillListContextNotify(u32 agent, u32 attribute);
void SkillListContextSyncAgent(const PartyHero &hero);
void SkillListContextSyncAgents();
void SkillListContextResetAll();
