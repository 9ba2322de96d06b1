// Item tooltips: the windows the frame system shows while the mouse rests
// on an item icon, an element, a pair of items or a stack. A control
// attaches one with FrameSetTip(frame, GM_TIP_ITEM_STYLE_LEVEL, procedure,
// &parameter, sizeof parameter). Each is a tip panel (UiCtlTipProc) with
// marked-up texts fetched from the item client; all but the element
// tooltip fetch them again when UI_MSG_ITEM_CHANGED names their item.
//
// Children (control codes): 1 the name (text style 7) above 0 the
// description; the pair tooltip shows the second item's name 3 above its
// description 2, the stack tooltip its stack line as 2.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

enum : i32 {
    GM_TIP_ITEM_CHILD_DESCRIPTION = 0,
    GM_TIP_ITEM_CHILD_NAME = 1,
    GM_TIP_ITEM_CHILD_SECOND = 2,      // the pair's second description, the stack line
    GM_TIP_ITEM_CHILD_SECOND_NAME = 3, // the pair's second name
};

// The tooltip frame's style that makes the item tooltip describe the item
// at the level of the character that carries it.
constexpr u32 GM_TIP_ITEM_STYLE_LEVEL = 0x1000;
// Widest a tooltip's texts are laid out.
constexpr float GM_TIP_ITEM_MAX_WIDTH = 400;
// Space between the name and the description below it.
constexpr float GM_TIP_ITEM_SPACING = 5;
// Text style of the names.
constexpr u32 GM_TIP_ITEM_NAME_STYLE = 7;

// Texts of the element tooltip's lower line: the element's usual note, or
// the other one when the element row's flag is set.
constexpr u32 GM_TIP_ITEM_TEXT_ELEMENT = 2457;
constexpr u32 GM_TIP_ITEM_TEXT_ELEMENT_FLAGGED = 2458;
// The stack line: {name for the stack, full stacks, stack size} when the
// item makes a full stack at least, else {name, stack size}.
constexpr u32 GM_TIP_ITEM_TEXT_STACKS = 1060;
constexpr u32 GM_TIP_ITEM_TEXT_STACK_SIZE = 1061;

// Create parameters.
struct GmTipItemElementParam {
    u32 element;
};
// GmTipItemProc {item id}, GmTipItemPvpProc {PvP item index},
// GmTipItemUnlockProc {unlock index}; flags are the item client's request
// flags (ITEM_NAME_REQ_*).
struct GmTipItemParam {
    u32 item;
    u32 flags;
};
// GmTipItemParamProc: the parameter is the count the texts are made for.
struct GmTipItemParamParam {
    u32 item;
    u32 flags;
    u32 parameter;
};
struct GmTipItemPairParam {
    u32 itemA;
    u32 itemB;
    u32 flags;
};
struct GmTipItemStackParam {
    u32 item;
    u32 stackSize;
    u32 flags;
};

int GmTipItemElementProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmTipItemProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmTipItemPvpProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmTipItemUnlockProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmTipItemParamProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmTipItemPairProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmTipItemStackProc(const FrameMsgHdr &hdr, void *msg, void *out);
