// The agent status dot: a small row of icons beside an agent's health bar.
// Up to four condition dots come from the agent's character state flags
// (dot 1: 0x80, dot 2: 0x2, dot 3: 0x800, dot 4: 0x8000) and one combo icon
// shows the agent's combo state (1 to 3; 0 hides it). The row follows its
// agent through the agent views' UI messages, packs the shown icons against
// its right edge (combo icon rightmost, then dots 1 to 4 leftwards) and
// measures as wide as they are.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Messages.
enum : u32 {
    GM_AGENT_STATUS_DOT_MSG_SET_AGENT = 70, // value: the agent id (0 none)
};

// Control codes of the icons: the combo icon, then dots 1 to 4.
enum : i32 {
    GM_AGENT_STATUS_DOT_CHILD_COMBO = 0,
    GM_AGENT_STATUS_DOT_CHILD_DOT_FIRST = 1,
    GM_AGENT_STATUS_DOT_CHILD_TERM = 5,
};

// Creation parameter (or null for no agent).
struct GmAgentStatusDotCreate {
    u32 agentId; // 0 none
};

// The character flags each dot shows, in child-code order from dot 1.
constexpr u32 GM_AGENT_STATUS_DOT_FLAGS[4] = {0x80, 0x2, 0x800, 0x8000};
// A flags change that touches none of these bits leaves the dots alone.
constexpr u32 GM_AGENT_STATUS_DOT_FLAG_MASK = 0x8882;

int GmAgentStatusDotProc(const FrameMsgHdr &hdr, void *msg, void *out);
