// The effects monitor and its entries. A monitor shows, for one agent, one
// icon entry per effect in a grid that fills from the screen corner nearest
// to it, in one of two modes:
//
// - effects: one entry per skill whose buffs lie on the agent (however many
//   instances), plus the counter and the morale entries;
// - upkeep (GM_EFFECT_STYLE_UPKEEP): one entry per buff the agent maintains
//   on some target.
//
// The game view's "Effects" and "SkillUpkeep" are one of each for the
// controlled character; the commander windows embed them for their agents.
// Entries keep themselves up to date from the character client's UI
// messages, play a pop-in when they arrive or change, answer clicks (select
// the agent behind the effect, call it out, end an upkeep) and carry
// tooltips. They ask the monitor to re-sort (notification 6) or to remove
// them (notification 7); the monitor orders its entries by sort group, the
// mission entry first and the skill types in the game's order after.
//
// The buffs come from the server through the character client: a skill or
// buff id that cannot be a child code (GM_EFFECT_ID_LIMIT and above), a
// skill beyond the skill table or a second entry for one code is logged
// and refused where the message reaches the monitor.
//
// Interactive thread only.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Styles of the monitor.
enum : u32 {
    // The monitor measures as the space it is given.
    GM_EFFECT_STYLE_FILL = 0x1000,
    GM_EFFECT_STYLE_UPKEEP = 0x2000,
    // Smaller entries: their pop-in overshoots less.
    GM_EFFECT_STYLE_SMALL_ENTRIES = 0x4000,
};

// Messages of the monitor.
enum : u32 {
    GM_EFFECT_MSG_SET_AGENT = 70,     // u32 agent id (0 clears)
    GM_EFFECT_MSG_SET_ICON_SIZE = 71, // const float * wanted cell size
};
// The cell size a monitor starts with.
constexpr float GM_EFFECT_ICON_SIZE = 52;

// Messages every entry answers.
enum : u32 {
    GM_EFFECT_ENTRY_MSG_ACTIVATE = 70,    // -: play the pop-in unless one plays
    GM_EFFECT_ENTRY_MSG_ORIENTATION = 71, // u32 GM_EFFECT_ORIENT_* bits of the monitor
    GM_EFFECT_ENTRY_MSG_ADD_BUFF = 72,    // const BuffTarget * of the entry's skill (skill entries)
};
// Notifications of an entry to its monitor (parameters 0).
enum : u32 {
    GM_EFFECT_NOTIFY_ACTIVATE = 6,
    GM_EFFECT_NOTIFY_REMOVE = 7,
};

// Where the monitor lies on the screen.
enum : u32 {
    GM_EFFECT_ORIENT_RIGHT = 0x1, // its centre in the right half
    GM_EFFECT_ORIENT_LOWER = 0x2, // its centre in the lower half
    GM_EFFECT_ORIENT_TALL = 0x4,  // narrower than tall
};

// Entry control codes, unique among the monitor's children; children from
// CTL_EFFECT_UPKEEP_TERM on are not entries.
enum : i32 {
    CTL_EFFECT_MISSION = 1,
    CTL_EFFECT_COUNTER = 2,
    CTL_EFFECT_MORALE = 3,
    CTL_EFFECT_SKILL_FIRST = 4, // + skill id
    CTL_EFFECT_SKILL_TERM = 0x1000004,
    CTL_EFFECT_UPKEEP_FIRST = 0x1000004, // + buff id
    CTL_EFFECT_UPKEEP_TERM = 0x2000004,
};
// Skill and buff ids below this make child codes.
constexpr u32 GM_EFFECT_ID_LIMIT = 0x1000000;

// Sort groups, kept in each entry's user data word (lower first).
enum : u32 {
    GM_EFFECT_GROUP_MISSION = 0,
    GM_EFFECT_GROUP_MORALE = 1,
    GM_EFFECT_GROUP_COUNTER = 2,
    GM_EFFECT_GROUP_UPKEEP = 3,
    GM_EFFECT_GROUP_FIRST_SKILL_TYPE = 4, // groups 4..12 by the skill type's table
    GM_EFFECT_GROUP_OTHER_SKILL = 13,     // any other type from 1 to 29
    GM_EFFECT_GROUP_NONE = 14,            // not yet assigned, or a type without a group
};
// Skill types with a group are below this.
constexpr u32 GM_EFFECT_SKILL_TYPES = 30;
// The skill whose buff is the mission entry.
constexpr u32 GM_EFFECT_MISSION_SKILL = 1912;

// Preference flag that switches the entries' tooltips off.
constexpr u32 GM_EFFECT_PREF_NO_TIPS = 51;

// Art of the entries.
constexpr u32 GM_EFFECT_FILE_COUNTER = 193167;
constexpr u32 GM_EFFECT_FILE_MORALE_HIGH = 32745;
constexpr u32 GM_EFFECT_FILE_MORALE_LOW = 32746;
// Texts of the entries and their tooltips.
enum : u32 {
    GM_EFFECT_TEXT_NUMBER = 4,
    GM_EFFECT_TEXT_COUNTER_OTHER = 50498,
    GM_EFFECT_TEXT_COUNTER_OWN = 50499,
    GM_EFFECT_TEXT_MORALE_HIGH_OTHER = 50500,
    GM_EFFECT_TEXT_MORALE_HIGH_OWN = 50501,
    GM_EFFECT_TEXT_MORALE_LOW_OTHER = 50502,
    GM_EFFECT_TEXT_MORALE_LOW_OWN = 50503,
};
// Callout kinds of clicks on entries.
enum : u32 {
    GM_EFFECT_CALLOUT_COUNTER = 6,
    GM_EFFECT_CALLOUT_MORALE = 7,
    GM_EFFECT_CALLOUT_SKILL = 8,
};
// The skill whose entry calls out with the plain callout of kind 8.
constexpr u32 GM_EFFECT_CALLOUT_SKILL_PLAIN = 2854;

// Children of the entries.
enum : i32 {
    GM_EFFECT_SKILL_CHILD_IMAGE = 0,
    GM_EFFECT_SKILL_CHILD_POP_IN = 1,
    GM_EFFECT_UPKEEP_CHILD_POP_IN = 0,
    GM_EFFECT_UPKEEP_CHILD_IMAGE = 1,
    GM_EFFECT_ICON_CHILD_POP_IN = 0, // counter and morale
    GM_EFFECT_ICON_CHILD_IMAGE = 1,
    GM_EFFECT_ICON_CHILD_TEXT = 2,
};
// The skill entry's icon while its time runs, blinking, and after.
constexpr float GM_EFFECT_OPAQUE = 1.0f;
constexpr float GM_EFFECT_DIMMED = 0.25f;

// The monitor's procedure.
int GmEffectProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The entries' procedures (the monitor creates them).
int GmEffectSkillProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmEffectUpkeepProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmEffectCounterProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmEffectMoraleProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The sort group of an entry code (GM_EFFECT_GROUP_NONE for a skill type
// without a group, which is logged).
u32 GmEffectGroupOf(i32 code);
// The tooltip placement of an entry for the monitor's orientation bits:
// the owner's and the tooltip's FRAME_TIP_EDGE_* bits.
void GmEffectTipPlacement(u32 orientation, u32 *ownerEdges, u32 *tipEdges);
