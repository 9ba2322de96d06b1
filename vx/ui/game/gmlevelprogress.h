// The level progress bar of the heads-up display ("LevelProgress"): the
// local player's experience between the two experience bounds around it,
// labelled with the player's level, and, while the reminder preference is
// set (points to spend were gained), a button beside the bar on the side
// facing the screen's centre. A click on the button tells the game view
// (notification GM_LEVEL_PROGRESS_NOTIFY_REMINDER) and clears the reminder;
// a click on the bar targets the player's own character and, with the
// call-out key held, calls its level out to the party.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

enum : i32 {
    GM_LEVEL_PROGRESS_CHILD_BUTTON = 0,
    GM_LEVEL_PROGRESS_CHILD_BAR = 1,
};
// The preference flag of the reminder button.
constexpr u32 GM_LEVEL_PROGRESS_PREF_REMINDER = 49;
// The character stats the bar shows: the experience and the level.
constexpr u32 GM_LEVEL_PROGRESS_STAT_EXPERIENCE = 0;
constexpr u32 GM_LEVEL_PROGRESS_STAT_LEVEL = 9;
constexpr u32 GM_LEVEL_PROGRESS_NOTIFY_REMINDER = 6;

int GmLevelProgressProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The bar's range and value for an experience between its bounds: the
// distance between the bounds and the experience past the lower one; a full
// bar of 1 when there is no upper bound (0xFFFFFFFF).
struct GmLevelProgressFill {
    u32 range;
    u32 value;
};
GmLevelProgressFill GmLevelProgressComputeFill(u32 experience, u32 lower, u32 upper);
