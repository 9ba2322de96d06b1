// The equipment colour page of character creation ("ItemColor", shown in
// the body state): for the head, torso, legs, hands and feet a picker with
// the slot's starter item and the dye colours to choose from, and a label.
// The head picker also holds "ShowHead", which decides whether the model
// wears its helm; dyeing the helm checks it, so that the player sees the
// colour chosen.
//
// One picker stands out at a time: the torso's for a profession whose helm
// cannot be dyed, else the head's, and after that whichever the mouse last
// entered; the others fade to a dim 0.1.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Codes of the page's children: the pickers of creation slots 0 to 4, then
// their labels.
constexpr u32 CR_ITEM_COLOR_PICKS = 5;
constexpr i32 CR_ITEM_COLOR_CHILD_LABEL = 5; // + slot

// Children of a picker.
enum : i32 {
    CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD = 0, // the head slot's only
    CR_ITEM_COLOR_PICK_CHILD_ICON = 1,
    CR_ITEM_COLOR_PICK_CHILD_COLORS = 2,
};

// Picker messages: the slot's dye colour (value) and its item (value).
enum : u32 {
    CR_ITEM_COLOR_PICK_MSG_SET_COLOR = 70,
    CR_ITEM_COLOR_PICK_MSG_SET_ITEM = 71,
};
// Picker notifications to the page: "ShowHead" changed (param1 1 checked,
// 0 not) and a colour chosen (param1 the slot, param2 the dye row).
enum : u32 {
    CR_ITEM_COLOR_NOTIFY_SHOW_HEAD = 6,
    CR_ITEM_COLOR_NOTIFY_COLOR = 7,
};

// The dye colours offered: every row of the dye table.
constexpr u32 CR_ITEM_COLOR_DYES = 8;
constexpr float CR_ITEM_COLOR_DIM_OPACITY = 0.1f;
constexpr float CR_ITEM_COLOR_FADE_SECONDS = 0.25f;

// The page; its create parameter is the creation context.
int CrItemColorPageProc(const FrameMsgHdr &hdr, void *msg, void *out);
// A picker; its create parameter is the creation slot as a value.
int CrItemColorPickProc(const FrameMsgHdr &hdr, void *msg, void *out);
