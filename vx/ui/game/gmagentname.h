// The agent name label: one line showing an agent's profession
// abbreviations with its level, then the agent's name. It follows its agent
// through the agent views' and the character client's UI messages, so the
// HUD's status bars, the party and commander windows and the texts over
// agents need only tell it which agent (or which player) to show. Its
// profession-text builders serve other windows on their own.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Frame styles the label reads.
enum : u32 {
    GM_AGENT_NAME_STYLE_NO_LEVEL = 0x1000,   // never a level number
    GM_AGENT_NAME_STYLE_NO_NAME = 0x2000,    // only the profession text, no name text
    GM_AGENT_NAME_STYLE_HALF_OPAQUE = 0x4000, // drawn at opacity 0.5
    GM_AGENT_NAME_STYLE_ANY_CHAR = 0x8000,   // any agent counts as a character
};

// Messages.
enum : u32 {
    GM_AGENT_NAME_MSG_SET_AGENT = 70,     // value: agent id; reset, then show it (0 leaves the label empty)
    GM_AGENT_NAME_MSG_SET_COLOR = 71,     // value: the texts' third colour field (ARGB)
    GM_AGENT_NAME_MSG_SHOW_DETAILS = 72,  // value: 0 freezes both texts, nonzero shows (and refreshes) them
    GM_AGENT_NAME_MSG_SET_FONT_FLAGS = 73, // value: the texts' font flags
    GM_AGENT_NAME_MSG_SET_PLAYER = 74,    // value: player id; reset, then show the player's agent
    GM_AGENT_NAME_MSG_SET_NAME = 75,      // const char16_t *: coded text of the name
    GM_AGENT_NAME_MSG_SET_PROFESSIONS = 76, // const GmAgentNameProfessions *
};

// Control codes of the two texts.
enum : i32 {
    GM_AGENT_NAME_CHILD_NAME = 0,
    GM_AGENT_NAME_CHILD_PROFESSION = 1,
};

// Message 76's record.
struct GmAgentNameProfessions {
    u32 primary;
    u32 secondary;
    u32 level; // GM_AGENT_NAME_NO_LEVEL for none
};

constexpr u32 GM_AGENT_NAME_NO_LEVEL = 0xFFFFFFFF;

int GmAgentNameProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The coded profession text (pooled, see TextEncodeIdParams): the two
// abbreviations and the level, the primary's abbreviation and the level, or
// the level alone; level GM_AGENT_NAME_NO_LEVEL leaves the number out, and
// with no profession gives the empty text. Professions are 0..10.
const char16_t *GmAgentGetProfessionText(u32 primary, u32 secondary, u32 level);
// The same for an agent's shown professions, with its level when asked.
const char16_t *GmAgentGetDescription(u32 agentId, bool withLevel);
