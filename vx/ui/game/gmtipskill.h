// The skill tooltip: the window shown over a skill anywhere in the game
// (skill bar, effects, damage monitor, skill lists and cards, templates,
// vendor and dialog windows). The skill's name at the top left, a row of
// its statistics at the top right (skill stat controls) and its description
// below, optionally followed by a hint naming the key of the "enable AI"
// command. Its base is the tip panel (UiCtlTipProc).
//
// The description follows the player's description preference (flag 50)
// while shown; with GM_TIP_SKILL_POWER_AGENT it follows the agent's rank
// in the skill's attribute and the skill's title as well.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

enum : i32 {
    GM_TIP_SKILL_CHILD_DESCRIPTION = 11,
    GM_TIP_SKILL_CHILD_NAME = 12,
    // Statistics have the stat type as control code, below this.
    CHILD_STAT_TERM = 10,
};

// How the description's numbers are given.
enum : u32 {
    GM_TIP_SKILL_POWER_AGENT = 0, // at the level the agent uses the skill at
    GM_TIP_SKILL_POWER_PREF = 1,  // over the preference's range of levels
    GM_TIP_SKILL_POWER_LEVEL = 2, // at the given level
};

// Hints after the description: texts 54515 and 56680, each naming the key of
// command 208.
constexpr u32 GM_TIP_SKILL_TEXT_HINT = 54515;
constexpr u32 GM_TIP_SKILL_TEXT_AI_HINT = 56680;
constexpr u32 GM_TIP_SKILL_TEXT_SEPARATOR = 7;
constexpr u32 GM_TIP_SKILL_HINT_KEY = 208;

// Layout: the least width of a statistic, the width the description is
// measured at when the header is narrower, and the gaps.
constexpr float GM_TIP_SKILL_STAT_MIN_WIDTH = 35;
constexpr float GM_TIP_SKILL_DESC_MIN_WIDTH = 200;
constexpr float GM_TIP_SKILL_NAME_GAP = 2;
constexpr float GM_TIP_SKILL_DESC_GAP = 5;
constexpr float GM_TIP_SKILL_STAT_OVERLAP = 4;

// The create record (FrameSetTip copies it).
struct TipSkillMsgCreate {
    enum : u32 {
        FLAG_SHOW_HINT = 0x1,
        FLAG_SHOW_ENABLE_AI_HINT = 0x2, // not with FLAG_SHOW_HINT
    };
    u32 m_skillId; // nonzero
    u32 m_tipSkillFlags;
    u32 m_powerType; // GM_TIP_SKILL_POWER_*
    u32 m_agentId;
    u32 m_level;
};

int GmTipSkillProc(const FrameMsgHdr &hdr, void *msg, void *out);
