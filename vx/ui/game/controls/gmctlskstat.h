// One statistic of a skill (its energy cost, recharge, activation, ...) as a
// small icon followed by the value, with a tooltip naming the statistic.
// The skill tooltip, the skill card and the skill list's rows line several
// up. The record lives in the frame's parameter slot; the icon list is
// shared by the class.
//
// Children: GM_CTL_SKSTAT_CHILD_ICON, an image list showing the type's icon,
// and GM_CTL_SKSTAT_CHILD_VALUE, the value's text. Measure: the icon's width
// plus the text's, the taller of the two.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Statistics (the create parameter's type).
enum : u32 {
    GM_CTL_SKILL_STAT_NONE = 0,
    GM_CTL_SKILL_STAT_ADRENALINE = 1,
    GM_CTL_SKILL_STAT_EXHAUSTION = 2,
    GM_CTL_SKILL_STAT_ENERGY = 3,
    GM_CTL_SKILL_STAT_SACRIFICE = 4,
    GM_CTL_SKILL_STAT_ACTIVATION = 5,
    GM_CTL_SKILL_STAT_RECHARGE = 6,
    GM_CTL_SKILL_STAT_UPKEEP = 7,
    GM_CTL_SKILL_STAT_RESERVED = 8,
    GM_CTL_SKILL_STAT_VALUE = 9,
    GM_CTL_SKILL_STAT_TYPES = 10,
};

enum : i32 {
    GM_CTL_SKSTAT_CHILD_ICON = 0,
    GM_CTL_SKSTAT_CHILD_VALUE = 1,
};

// The art of the icons: 128 x 32 holding 16 x 16 images, eleven used.
constexpr u32 GM_CTL_SKSTAT_ICON_FILE = 9131;
constexpr u32 GM_CTL_SKSTAT_ICON_COUNT = 11;
constexpr float GM_CTL_SKSTAT_ICON_SIZE = 16;

// The create parameter (copied).
struct GmCtlSkStatCreate {
    u32 skillId;
    u32 statType; // below GM_CTL_SKILL_STAT_TYPES
};

int GmCtlSkStatProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The statistic's icon in the shared list, the coded value text and the
// tooltip's text id (its parameter c1 is the value text).
u32 GmCtlSkStatGetIcon(u32 statType);
const char16_t *GmCtlSkStatGetValueText(u32 skillId, u32 statType);
u32 GmCtlSkStatGetTipTextId(u32 statType);
