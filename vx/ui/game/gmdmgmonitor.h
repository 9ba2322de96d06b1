// The damage monitor: the heads-up display's "DamageMonitor", the skills that
// recently damaged the player, one row per skill: the skill's icon popping
// in, its name, the count of hits when more than one, and the damage summed
// in the row. A row fades out 4.75 seconds after its last hit (not while the
// player's character lies dead, nor while the mouse rests on its icon) and
// is then free for the next skill; when the monitor is full, a new skill
// takes over the row hit longest ago.
//
// Damage arrives from the agent views; a skill id beyond the game's skills
// is logged and changes nothing, one of 0 (damage without a skill) shows
// nothing.
#pragma once

#include "engine/frame/framemsg.h"

// The monitor's one child: the frame list that holds the rows.
constexpr i32 GM_DMG_MONITOR_CHILD_LIST = 0;

// A row's children.
enum : i32 {
    GM_DMG_ROW_CHILD_ICON = 0,  // the icon's pop-in; carries the row's tooltip
    GM_DMG_ROW_CHILD_NAME = 1,  // the skill's name
    GM_DMG_ROW_CHILD_HITS = 2,  // the hit count, hidden while it is 1
    GM_DMG_ROW_CHILD_IMAGE = 3, // a hidden skill image that makes the icon's model
};

// A row's messages.
enum : u32 {
    GM_DMG_ROW_MSG_RESET = 70,      // none: one hit, the count hidden
    GM_DMG_ROW_MSG_GET_AGE = 71,    // float out: seconds since its last hit
    GM_DMG_ROW_MSG_GET_RECORD = 72, // GmDmgRecord out
    GM_DMG_ROW_MSG_COUNT_HIT = 73,  // none: one hit more, the count shown
    GM_DMG_ROW_MSG_SET_RECORD = 74, // const GmDmgRecord *: opaque again, age 0, the skill's icon and name
};

// A row's record (its create value and message 74): the damage summed and
// the skill (0: a free row).
struct GmDmgRecord {
    u32 damage;
    u32 skill;
};

// Seconds a row stays after its last hit, and its fade out; below this
// opacity a fading row is free.
constexpr float GM_DMG_ROW_LINGER = 4.75f;
constexpr float GM_DMG_ROW_FADE = 0.25f;
constexpr float GM_DMG_ROW_FREE_OPACITY = 0.05f;
// The icon's side; the least room for the name; the least width of the count.
constexpr float GM_DMG_ROW_ICON = 32.0f;
constexpr float GM_DMG_ROW_NAME_MIN_WIDTH = 100.0f;
constexpr float GM_DMG_ROW_HITS_MIN_WIDTH = 25.0f;
// A row whose right edge lies beyond this share of the screen's width is
// the mirror image of one on the left.
constexpr float GM_DMG_ROW_RIGHT_SIDE = 0.75f;
// The rows' text colour and the hit count's text.
constexpr u32 GM_DMG_ROW_TEXT_COLOR = 0xFFFF8080;
constexpr u32 GM_DMG_ROW_TEXT_HITS = 55319;

int GmDmgMonitorProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmDmgMonitorItemProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The height of one row in a monitor: half its font height and the icon.
float GmDmgMonitorRowHeight(FrameId monitor);
