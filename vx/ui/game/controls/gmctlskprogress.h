// The skill progress control: the bar that follows one use of a skill. The
// skill's icon sits beside a progress bar labelled with the skill's name; the
// bar fills over the skill's activation time and its owner ends it with a
// short flash of success or of interruption. The skill monitor and the
// skill warm-up of the heads-up display show their entries with it.
#pragma once

#include "engine/frame/framemsg.h"

// With this style the control is the bar alone: no icon, no flashes.
constexpr u32 GM_SKILL_PROGRESS_STYLE_BAR_ONLY = 0x1000;

// Children by control code.
enum : i32 {
    GM_SKILL_PROGRESS_CHILD_ICON = 0,             // the skill image (not with the bar alone)
    GM_SKILL_PROGRESS_CHILD_FLASH_FINISHED = 1,   // over the icon
    GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN_BAR = 2, // over the bar
    GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN = 3,     // over the icon
    GM_SKILL_PROGRESS_CHILD_BAR = 4,
};

enum : u32 {
    GM_SKILL_PROGRESS_MSG_FINISHED = 70,      // none: the use completed
    GM_SKILL_PROGRESS_MSG_FINISHED_FULL = 71, // none: as 70, and the bar shows full
    GM_SKILL_PROGRESS_MSG_INTERRUPTED = 72,   // none: the bar stops where it is
    GM_SKILL_PROGRESS_MSG_GET_SKILL = 73,     // u32 out: the skill shown
    GM_SKILL_PROGRESS_MSG_SET_SKILL = 74,     // skill id in the argument
    GM_SKILL_PROGRESS_MSG_START = 75,         // const float *: activation seconds; the bar fills over them
};

// Notifications to the parent.
enum : u32 {
    GM_SKILL_PROGRESS_NOTIFY_FILLED = 6,  // the bar reached its end; 0, 0
    GM_SKILL_PROGRESS_NOTIFY_PRESSED = 7, // the icon was pressed; the mouse record, 0
};

// The bar's looks of the game's action bar: filling, finished, broken off.
constexpr u32 GM_SKILL_PROGRESS_SKIN_FILLING = 3;
constexpr u32 GM_SKILL_PROGRESS_SKIN_FINISHED = 2;
constexpr u32 GM_SKILL_PROGRESS_SKIN_BROKEN = 1;
// The bar counts in thousandths of a second.
constexpr float GM_SKILL_PROGRESS_UNITS_PER_SECOND = 1000.0f;
// At or above this width to height the bar sits beside the icon, else it
// spans the width below or above it.
constexpr float GM_SKILL_PROGRESS_WIDE_ASPECT = 1.2f;

int GmCtlSkProgressProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The flashes that end a use: art stretched over the icon or the bar,
// fading in and out again.
int SkillProgressFlashProc(const FrameMsgHdr &hdr, void *msg, void *out);

// A flash's art and timing (the flash's create value).
struct SkillProgressFlash {
    u32 artFile;
    u32 artSize[2];
    float margins[4]; // the art's stretch margins {left, bottom, right, top}
    float fadeInSeconds;
    float peakOpacity;
    float fadeOutSeconds; // infinite: stays at its peak
};
// The three flashes, by child code 1 to 3.
extern const SkillProgressFlash GM_SKILL_PROGRESS_FLASHES[3];
