// The target frame: the heads-up display's "Target". While the player has
// clicked a target it shows that agent's name and health in an agent status
// control over a panel tinted with the target's name colour, with a small
// button at the right that drops the target. With only the automatic target
// (nothing clicked) it is empty.
#pragma once

#include "engine/frame/framemsg.h"

// Children by control code.
enum : i32 {
    GM_AGENT_SELECTION_STATUS = 0,
    GM_AGENT_SELECTION_PANEL = 1,
    GM_AGENT_SELECTION_CLEAR = 2,
};

// The fade of a new target into a frame already showing one.
constexpr float GM_AGENT_SELECTION_FADE_FROM = 0.65f;
constexpr float GM_AGENT_SELECTION_FADE_SECONDS = 0.25f;

int GmAgentSelectionProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The clear-target button: a 16 x 16 image button.
int GmAgentSelectionClearBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The panel colour for a target: its name colour half transparent on a game
// map for a character of a team, else 0 (no tint).
u32 GmAgentSelectionPanelColor(u32 agent);
