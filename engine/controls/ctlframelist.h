// The frame list: a container whose items are child frames, each with its
// own control code, procedure and create parameter. It keeps no item data:
// the items are its children in sibling order, found by control code; the
// list creates, orders, shows, measures and places them and forwards their
// notifications. Callers may replace the ordering, layout and measuring by
// handlers. The selection class, pushed on top of the list, adds a single
// selected item.
//
// CtlFrameListProc has no base class: every message it does not handle ends
// with it, so a frame list draws nothing of its own.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Styles.
enum : u32 {
    CTL_FRAMELIST_STYLE_INCLUDE_HIDDEN = 0x2000,    // hidden items are laid out and measured too
    CTL_FRAMELIST_STYLE_FIT_WIDTH = 0x4000,         // the default measure reports the widest item
    CTL_FRAMELIST_STYLE_SELECT_NEIGHBOUR = 0x8000,  // the selection moves to a neighbour when its item goes
    CTL_FRAMELIST_STYLE_SELECT_FIRST = 0x10000,     // the first item of an empty list becomes selected
};

// Messages.
enum : u32 {
    CTL_FRAMELIST_MSG_CLEAR = 70,
    CTL_FRAMELIST_MSG_ADD_ITEM = 71,
    CTL_FRAMELIST_MSG_REMOVE_ITEM = 72,
    CTL_FRAMELIST_MSG_GET_ITEM = 73,
    CTL_FRAMELIST_MSG_GET_SHOWN_ITEM = 74,
    CTL_FRAMELIST_MSG_GET_ITEM_FRAME = 75,
    CTL_FRAMELIST_MSG_GET_ITEM_RECT = 76,
    CTL_FRAMELIST_MSG_IS_EMPTY = 77,
    CTL_FRAMELIST_MSG_IS_ITEM_SHOWN = 78,
    CTL_FRAMELIST_MSG_MOVE_ITEM = 79,
    CTL_FRAMELIST_MSG_SORT = 80,
    CTL_FRAMELIST_MSG_RESORT_ITEM = 81,
    CTL_FRAMELIST_MSG_SET_LAYOUT_HANDLER = 82,
    CTL_FRAMELIST_MSG_SET_MEASURE_HANDLER = 83,
    CTL_FRAMELIST_MSG_SET_SORT_HANDLER = 84,
    CTL_FRAMELIST_MSG_SHOW_ITEM = 85,
    // Selection class only.
    CTL_FRAMELIST_MSG_CLEAR_SELECTION = 86,
    CTL_FRAMELIST_MSG_GET_SELECTION = 87,
    CTL_FRAMELIST_MSG_SELECT = 88,
};

// Messages the selection class sends to its items.
enum : u32 {
    CTL_FRAMELIST_ITEM_MSG_DESELECTED = 70,
    CTL_FRAMELIST_ITEM_MSG_SELECTED = 71,
};

// Notifications items raise to the selection class.
enum : u32 {
    CTL_FRAMELIST_ITEM_NOTIFY_DROP = 6,
    CTL_FRAMELIST_ITEM_NOTIFY_SELECT = 7,
};

// Notifications to the list's parent.
enum : u32 {
    CTL_FRAMELIST_NOTIFY_ITEM = 6,       // pointer to a CtlFrameListItemNotify
    CTL_FRAMELIST_NOTIFY_DESELECTED = 7, // the code that lost the selection
    CTL_FRAMELIST_NOTIFY_SELECTED = 8,   // the newly selected code
};

// Relations of the item queries and of moving.
enum : u32 {
    CTL_FRAMELIST_REL_AFTER = 0,
    CTL_FRAMELIST_REL_BEFORE = 1,
    CTL_FRAMELIST_REL_FIRST = 2,
    CTL_FRAMELIST_REL_LAST = 3,
};

// Handlers: layout and measure get the items in sibling order and the
// FRAME_MSG_LAYOUT or FRAME_MSG_MEASURE record; sort returns nonzero when
// item a belongs after item b.
typedef void (*CtlFrameListLayoutHandler)(const CArray<FrameId> &items, const FrameMsgLayout &msg);
typedef void (*CtlFrameListMeasureHandler)(const CArray<FrameId> &items, const FrameMsgMeasure &msg);
typedef int (*CtlFrameListSortHandler)(FrameId a, FrameId b);

struct CtlFrameListAddItemMsg {
    u32 styles;
    i32 code;
    FrameProc proc;
    void *param;
};

struct CtlFrameListGetItemMsg {
    u32 relation;
    i32 siblingCode;
    FrameId *frameId; // optional out
    i32 *code;        // optional out
};

struct CtlFrameListMoveItemMsg {
    i32 code;
    u32 relation;
    i32 siblingCode;
};

struct CtlFrameListShowItemMsg {
    i32 code;
    int show;
};

struct CtlFrameListItemNotify {
    FrameId itemId;
    i32 code;
    u32 notifyId;
    unsigned_ptr param1;
    unsigned_ptr param2;
};

struct CtlFrameListSelection {
    FrameId frameId;
    u32 selected;
    i32 code;
};

int CtlFrameListProc(const FrameMsgHdr &hdr, void *msg, void *out);
int CtlFrameListSelectProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Wrappers: one FrameSendMessage each.
FrameId CtlFrameListAddItem(FrameId frameId, u32 styles, i32 code, FrameProc proc, void *param);
void CtlFrameListGetItem(FrameId frameId, u32 relation, i32 code, FrameId *itemId, i32 *itemCode);
void CtlFrameListGetShownItem(FrameId frameId, u32 relation, i32 code, FrameId *itemId, i32 *itemCode);
FrameId CtlFrameListGetItemFrameId(FrameId frameId, i32 code);
void CtlFrameListGetItemRect(FrameId frameId, i32 code, MathRect *rect);
int CtlFrameListIsEmpty(FrameId frameId);
int CtlFrameListIsItemShown(FrameId frameId, i32 code);
void CtlFrameListMoveItem(FrameId frameId, i32 code, u32 relation, i32 siblingCode);
void CtlFrameListSort(FrameId frameId);
void CtlFrameListSetMeasureHandler(FrameId frameId, CtlFrameListMeasureHandler handler);
void CtlFrameListSetSortHandler(FrameId frameId, CtlFrameListSortHandler handler);
void CtlFrameListShowItem(FrameId frameId, i32 code, int show);
void CtlFrameListClearSelection(FrameId frameId);
int CtlFrameListGetSelection(FrameId frameId, i32 *selectedCode);
void CtlFrameListSelect(FrameId frameId, i32 code);
