// The skill bar: the eight hot keys of one agent's bar (the controlled
// character or a hero), each slot a skill image that shows the skill and
// what the character client says of it: recharge, adrenaline, the use in
// flight and the active skill, the disabled mark, the unusable veil and the
// hot key's glyph.
//
// On the heads-up display a click in a game map uses the slot's skill; in
// an outpost it starts a drag. Dragging rearranges the bar (drop a slot on
// another to swap them, on the world to clear it) or brings a skill in from
// a skill list (outposts only). Every change goes to the server through the
// character client; the bar shows only what the client holds, re-read on
// each of the client's UI messages.
//
// Frames: the bar (GmSkillBarProc) with its eight slots (GmSkillSlotProc,
// control codes 0..7 = hot key), each slot with its skill image (child 2)
// and, while darkened, the darkener (child 0). Frame y grows upwards.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Bar styles; the slots take the three lowest into their own style word.
enum : u32 {
    // Tooltips show even when the player hides the skill bar's tooltips.
    GM_SKILL_BAR_STYLE_TIPS_ALWAYS = 0x1000,
    // A click toggles the deck builder; the slot glows while the mouse is
    // over it and is darkened while the deck builder shows an agent.
    SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000,
    // The heads-up display's slots: a click in a game map uses the skill;
    // the hot key's glyph and the highlight show.
    GM_SKILL_BAR_STYLE_HUD = 0x4000,
    // The bar draws its frame art around the slots.
    GM_SKILL_BAR_STYLE_ART = 0x8000,
    // The eight slots always form one row.
    GM_SKILL_BAR_STYLE_ONE_ROW = 0x10000,
    GM_SKILL_BAR_SLOT_STYLES = GM_SKILL_BAR_STYLE_TIPS_ALWAYS | SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON |
                               GM_SKILL_BAR_STYLE_HUD,
};

// Bar messages.
enum : u32 {
    GM_SKILL_BAR_MSG_GET_ICON_DIMS = 70, // -; float[2] the size of one slot (the out pointer is required)
    GM_SKILL_BAR_MSG_SET_AGENT = 71,     // u32 agent as the value (0 none)
};

// Slot messages.
enum : u32 {
    GM_SKILL_SLOT_MSG_SET_AGENT = 70, // u32 agent as the value (0 none)
    GM_SKILL_SLOT_MSG_SET_MODE = 71,  // const GmSkillSlotMode *
};

// The side of the screen the bar is nearest to, and whether it may be
// edited (outposts) or not (game maps).
enum : u32 {
    GM_SKILL_BAR_EDGE_BOTTOM = 0,
    GM_SKILL_BAR_EDGE_LEFT = 1,
    GM_SKILL_BAR_EDGE_RIGHT = 2,
    GM_SKILL_BAR_EDGE_TOP = 3,
    MODE_EDGES = 4, // also: not yet known
};
enum : u32 {
    GM_SKILL_BAR_MODE_LOCKED = 0,
    GM_SKILL_BAR_MODE_UNLOCKED = 1,
    MODE_TYPES = 2, // also: not yet known
};

struct GmSkillSlotMode {
    u32 modeEdge; // below MODE_EDGES
    u32 modeType; // below MODE_TYPES
};

// Control codes of a slot's children.
constexpr i32 GM_SKILL_SLOT_CHILD_DARKENER = 0;
constexpr i32 GM_SKILL_SLOT_CHILD_IMAGE = 2;

// The bar's art (archive file ids): locked and unlocked, horizontal and
// vertical, each 64 x 64 nine-part art.
enum : u32 {
    GM_SKILL_BAR_FILE_LOCKED_H = 143021,
    GM_SKILL_BAR_FILE_LOCKED_V = 143022,
    GM_SKILL_BAR_FILE_UNLOCKED_H = 143023,
    GM_SKILL_BAR_FILE_UNLOCKED_V = 143024,
    // A dragged skill's cursor over a slot that takes it, and elsewhere.
    GM_SKILL_BAR_FILE_CURSOR_ACCEPT = 9075,
    GM_SKILL_BAR_FILE_CURSOR_ARROW = 8957,
};

// UI messages the bar takes part in that the deck builder and the hints
// send.
enum : u32 {
    UI_MSG_DECK_BUILDER_AGENT_CHANGED = 0x1000018b, // const u32 *agent; null when the deck builder closed
    UI_MSG_DECK_BUILDER_GET_AGENT = 0x1000018c,     // out u32: the agent the deck builder shows
    UI_MSG_HINT_SHOWN = 0x1000019a,                 // const u32 *kind of the hint shown
};
// Hint kinds 6..13 name the controlled character's hot keys 0..7.
constexpr u32 GM_SKILL_BAR_HINT_KIND_FIRST = 6;

// The chat notice when a skill with the limited flag left the bar to make
// room: {number 3, the skill's name}.
constexpr u32 GM_SKILL_BAR_TEXT_LIMITED_REMOVED = 72196;

// How the eight slots are laid out in a bar of a size.
struct GmSkillBarGrid {
    u32 columns;
    u32 rows;
    float cell; // the side of one square slot
};
// One row for a bar of height 0 or with GM_SKILL_BAR_STYLE_ONE_ROW;
// otherwise 1, 2, 4 or 8 columns, whichever grid's aspect is nearest to the
// bar's (the fewer columns on a tie). The cell is the largest that fits.
GmSkillBarGrid GmSkillBarGetGrid(u32 styles, float width, float height);
// The edge a bar at that rectangle (in its parent's client area) is
// nearest to: a bar taller than wide is at the left or right, any other at
// the bottom or top, by its centre against the parent's middle.
u32 GmSkillBarGetEdge(float x, float y, float width, float height, float parentWidth, float parentHeight);

int GmSkillBarProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmSkillSlotProc(const FrameMsgHdr &hdr, void *msg, void *out);
