// The skill monitor: the heads-up display's "SkillMonitor", the skills the
// selected agent uses, one skill progress control per use. Each agent that
// uses a skill gets an agent monitor of its own (child code
// GM_SKILL_MONITOR_CHILD_FIRST + agent id) holding its entries; only the
// selected agent's shows, and a change of target fades one out and the
// other in. An activation's entry fills over the activation and flashes as
// finished or interrupted; a skill without activation shows full at once;
// every entry fades out five seconds after its activation time.
//
// The skill-use messages come from the server through the agents: an agent
// id beyond the child codes, or a skill id of 0 or beyond the game's skills,
// is logged and changes nothing.
#pragma once

#include "engine/frame/framemsg.h"

// Agent monitors: child codes from FIRST below TERM.
constexpr u32 GM_SKILL_MONITOR_CHILD_FIRST = 0x1000000;
constexpr u32 GM_SKILL_MONITOR_CHILD_TERM = 0x1FFFFFF;
// An agent monitor's entries: instant uses (no activation) and activations,
// each range's codes used in turn and wrapping to its start.
constexpr u32 GM_SKILL_MONITOR_INSTANT_FIRST = 0x1000000;
constexpr u32 GM_SKILL_MONITOR_INSTANT_TERM = 0x1FFFFFF;
constexpr u32 GM_SKILL_MONITOR_WARMUP_FIRST = 0x2000000;
constexpr u32 GM_SKILL_MONITOR_WARMUP_TERM = 0x2FFFFFF;

// Seconds: the fade of a change of target and of a new entry; how long an
// entry stays after its activation time; its fade out.
constexpr float GM_SKILL_MONITOR_SWITCH_SECONDS = 0.1f;
constexpr float GM_SKILL_MONITOR_ENTRY_LINGER = 5.0f;
constexpr float GM_SKILL_MONITOR_ENTRY_FADE_OUT = 1.0f;

int GmSkillMonitorProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmSkillMonitorAgentProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The agent monitor of `agent` in the skill monitor `monitor`, made when it
// has none.
FrameId GmSkillMonitorGetAgentMonitor(FrameId monitor, u32 agent);
