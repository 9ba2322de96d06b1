// The skill warm-up bar: the heads-up display's "SkillWarmup", the player's
// own activations of 1.5 seconds or longer as a bar that fills over the
// activation and flashes when it completes or is interrupted, then fades
// out. A second activation before the first ended gets an entry of its own
// while the first keeps running.
//
// Skill-use messages that name a skill of 0 or beyond the game's skills are
// logged and change nothing.
#pragma once

#include "engine/frame/framemsg.h"

// The entries' codes, used in turn and wrapping to the first.
constexpr u32 GM_SKILL_WARMUP_ENTRY_FIRST = 0x1000000;
constexpr u32 GM_SKILL_WARMUP_ENTRY_TERM = 0x1FFFFFF;
// The entries' style: the bar alone, drawn over its siblings.
constexpr u32 GM_SKILL_WARMUP_ENTRY_STYLES = 0x1080;
// Shorter activations are not shown.
constexpr float GM_SKILL_WARMUP_MIN_SECONDS = 1.5f;
// Seconds: an entry's fade in; its fade out once finished (or its bar full)
// and once interrupted.
constexpr float GM_SKILL_WARMUP_FADE_IN = 1.0f;
constexpr float GM_SKILL_WARMUP_FADE_FINISHED = 1.0f;
constexpr float GM_SKILL_WARMUP_FADE_INTERRUPTED = 2.0f;
// Its height as a share of its width, and its least height.
constexpr float GM_SKILL_WARMUP_HEIGHT_SHARE = 0.08f;
constexpr float GM_SKILL_WARMUP_MIN_HEIGHT = 20.0f;

int GmSkillWarmupProc(const FrameMsgHdr &hdr, void *msg, void *out);
