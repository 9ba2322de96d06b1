// The weapon bar of the heads-up display ("WeaponBar"): the player's
// equipment sets as up to four square slots, each showing the icons of the
// set's two items and the key bound to the set. A click on a slot or the
// set's key command switches the active set through the game server; the
// slots show the requested set at once, grow the active slot to full size
// and shrink the others back. While a request is pending further choices
// are ignored; a refusal from the server shows the previous set again.
// Choosing the active set again drops a carried object. A slot exists while
// its set's preference flag (13 + set) is set.
//
// The game view forwards key commands 129..132 (message 70 with the set)
// and 134 (message 71: 1 cycles forward, 0 backward).
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

enum : u32 {
    GM_WEAPON_BAR_MSG_SELECT = 70, // u32 set in the argument
    GM_WEAPON_BAR_MSG_CYCLE = 71,  // nonzero forward, 0 backward
    // Tests: the bar's state as a GmWeaponBarState out.
    GM_WEAPON_BAR_MSG_GET_STATE = 0x7FFFFF30,
    // Tests: a slot's state as a GmWeaponSlotState out.
    GM_WEAPON_SLOT_MSG_GET_STATE = 0x7FFFFF31,
};
// A slot's control code is this plus its set.
constexpr i32 GM_WEAPON_BAR_SLOT_FIRST = 0x10000000;
// The preference flag of set 0; sets 1..3 follow.
constexpr u32 GM_WEAPON_BAR_PREF_FIRST = 13;
// The key command of set 0; sets 1..3 follow.
constexpr u32 GM_WEAPON_BAR_KEY_FIRST = 129;
// The slot's art size, units; the active slot's fade and the rest's.
constexpr float GM_WEAPON_SLOT_SIZE = 52.0f;
constexpr float GM_WEAPON_SLOT_FADE_ACTIVE = 1.0f;
constexpr float GM_WEAPON_SLOT_FADE_REST = 0.75f;
// The glyph cell of a key without a glyph, or of no key.
constexpr u32 GM_WEAPON_SLOT_CELL_NONE = 24;
// No set requested.
constexpr i32 GM_WEAPON_BAR_NO_PENDING = -1;

struct GmWeaponBarState {
    u32 active; // the set shown as active
    i32 pending;
};
struct GmWeaponSlotState {
    u32 set;
    bool active;
    float fade;
    float scale;
    u32 items[2];
    u32 key;  // 117 when no key is bound
    u32 cell; // the key's glyph cell
};

int GmWeaponBarProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmWeaponSlotProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The slot places for a bar of W x H: columns and rows (1 x 4, 2 x 2 or
// 4 x 1, whichever shape is nearest the bar's) and the slot size; each slot
// overlaps its neighbours by a quarter.
struct GmWeaponBarGrid {
    u32 columns;
    u32 rows;
    float size;
};
GmWeaponBarGrid GmWeaponBarGridOf(float width, float height);
// The glyph cell of a keyboard key: F1..F12 cells 10..21, 1..9 and the
// number pad's 1..9 cells 0..8, 0 on either cell 9, anything else 24.
u32 GmWeaponSlotKeyCell(u32 key);
