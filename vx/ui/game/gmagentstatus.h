// The agent status control: one agent (or one player's agent) as a name
// plate over a health bar and an energy bar, refreshed every tick. The
// heads-up display's "StatHealth" and "StatEnergy" are two of them showing
// the controlled character with numbers and regeneration pips; the target
// frame shows the target's name and health with one; the commander and
// party windows use it for their rows.
//
// Its frame styles decide which children exist; its messages set the agent,
// the player, the enabled state and the manual-target mark. The bars are
// stat bars of the game's progress skins (vx/ui/controls/uiprogress.h) that
// count in 1/2048 of their length. Frame y grows upwards.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

enum : u32 {
    // No status dot; the name plate gets the same style bit.
    AGENT_STATUS_STYLE_NO_DOT = 0x1000,
    // Bars as thick as the control's size allows, in the heads-up skin.
    AGENT_STATUS_STYLE_HUD = 0x2000,
    // The core action button at the left.
    AGENT_STATUS_STYLE_ACTION_BUTTON = 0x4000,
    // The bars show hover and selection; the name is gold on the manual
    // target.
    AGENT_STATUS_STYLE_HIGHLIGHT = 0x8000,
    AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000,
    AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000,
    // The name greys while the agent has no character view.
    AGENT_STATUS_STYLE_TRACK_VIEW = 0x40000,
    // Numbers and regeneration pips on the bars; no name plate and no dot;
    // a click with the call-out key held calls the stat out.
    AGENT_STATUS_STYLE_SHOW_VALUES = 0x80000,
    AGENT_STATUS_STYLE_TEAM_COLORS = 0x100000,
    AGENT_STATUS_STYLE_ALT_SKIN = 0x200000,
    // The name at the left; a full health bar for an agent without data.
    AGENT_STATUS_STYLE_NAME_LEFT = 0x400000,
};

// Messages (the value in the argument unless said otherwise).
enum : u32 {
    AGENT_STATUS_MSG_SET_AGENT = 70,      // u32 agent id (0 none)
    AGENT_STATUS_MSG_ENABLE = 71,         // nonzero enabled, 0 disabled
    AGENT_STATUS_MSG_SET_PLAYER = 72,     // u32 player id
    AGENT_STATUS_MSG_SET_SELECTED = 73,   // nonzero marks the manual target
    AGENT_STATUS_MSG_SET_NAME = 74,       // coded text, passed to the name plate
    AGENT_STATUS_MSG_SET_PROFESSION = 75, // coded text, passed to the name plate
    // Tests: the status flags (u32 out).
    AGENT_STATUS_MSG_GET_FLAGS = 0x7FFFFF10,
    // Tests: what a bar (its child code as the value) was last told, as a
    // GmAgentStatusBar out; 0 when the bar was cleared or is missing.
    AGENT_STATUS_MSG_GET_BAR = 0x7FFFFF11,
};

// Children by control code.
enum : i32 {
    AGENT_STATUS_CHILD_ACTION = 0,
    AGENT_STATUS_CHILD_PARTY_ICON = 1,
    AGENT_STATUS_CHILD_NAME = 2,
    AGENT_STATUS_CHILD_HEALTH = 3,
    AGENT_STATUS_CHILD_ENERGY = 4,
    AGENT_STATUS_CHILD_DOT = 5,
};

// Status flags.
enum : u32 {
    AGENT_STATUS_FLAG_DEAD = 0x01,
    AGENT_STATUS_FLAG_DISABLED = 0x02,
    AGENT_STATUS_FLAG_MOUSE_OVER = 0x04,
    AGENT_STATUS_FLAG_ABSENT = 0x08,
    AGENT_STATUS_FLAG_MANUAL_TARGET = 0x10,
};

// The bars' range: units of 1/2048 of their length.
constexpr u32 AGENT_STATUS_BAR_RANGE = 2048;
// The stat skins the control picks.
enum : u32 {
    AGENT_STATUS_SKIN_DEGENERATING = 0,
    AGENT_STATUS_SKIN_ALT = 1,
    AGENT_STATUS_SKIN_DISABLED = 2,
    AGENT_STATUS_SKIN_ENERGY = 3,
    AGENT_STATUS_SKIN_HEALTH = 5,
    AGENT_STATUS_SKIN_SPECIAL = 7,
    AGENT_STATUS_SKIN_NO_DATA = 8,
    AGENT_STATUS_SKIN_RESET = 9,
};
// The colour id that keeps the skin's own colour.
constexpr u32 AGENT_STATUS_COLOR_OWN = 8;

int GmAgentStatusProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The party member's flag beside the name: a plain image of 24 x 24.
int GmAgentStatusPartyIconProc(const FrameMsgHdr &hdr, void *msg, void *out);

// What a bar is told (the pieces the control computes), for the tests and
// for the fill itself.
struct GmAgentStatusBar {
    u32 value;   // 0..lowMax
    u32 lowMax;  // 0..2048
    i32 pips;    // signed regeneration arrows
    u32 number;  // the number shown (SHOW_VALUES only)
    bool hasText;
    u32 skin;
    u32 colorId;
};
struct AvCharStatRecord;
// A stat record as a bar shows it: `pipUnit` points per second per arrow,
// `minimum` the least number a living agent shows, `scale` 0 for none.
// A value above the low maximum is clamped to it and logged.
GmAgentStatusBar GmAgentStatusComputeBar(const AvCharStatRecord &record, bool showValues, float pipUnit,
                                         float minimum, float scale);
