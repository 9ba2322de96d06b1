// The upkeep tooltip: shown over an upkeep entry of the effects monitor
// (vx/ui/game/gmeffect.h), three lines stacked downwards: the name of the
// skill the player maintains, the agent it lies on and a fixed note on what
// upkeep costs. Its base is the game's tip panel (UiCtlTipProc).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// The lines by control code, top to bottom.
enum : i32 {
    GM_UPKEEP_INFO_CHILD_SKILL = 0,
    GM_UPKEEP_INFO_CHILD_TARGET = 1,
    GM_UPKEEP_INFO_CHILD_NOTE = 2,
};

// The target line of an agent without a character view (a gadget, an
// item), and the note.
constexpr u32 GM_UPKEEP_INFO_TEXT_NO_CHARACTER = 704;
constexpr u32 GM_UPKEEP_INFO_TEXT_NOTE = 1114;
constexpr u32 GM_UPKEEP_INFO_SKILL_COLOR = 0xFFFFFF80;
constexpr u32 GM_UPKEEP_INFO_TEXT_COLOR = 0xFFFFFFFF;

// The create record (FrameSetTip copies it).
struct GmUpkeepInfoCreate {
    u32 buffId;
    u32 skillId;
    u32 targetAgent;
};

int GmUpkeepInfoProc(const FrameMsgHdr &hdr, void *msg, void *out);
