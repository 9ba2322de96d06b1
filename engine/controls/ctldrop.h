// The drop list: a closed box that shows the selected item of a list of
// coded texts and opens a list control below (or, when there is no room,
// above) itself to choose another one. The opened list is an ephemeral
// popup, so a press elsewhere closes it. While open, the keys walk the
// items and a focusable drop list searches them by the characters typed
// within a second of each other.
//
// Chain: CtlDropListProc over CtlDefProc. A class above (the skin) supplies
// the opened list's procedure and its placement offsets by answering
// CTL_DROPLIST_MSG_QUERY_LIST, and may draw the selected text itself by
// answering CTL_DROPLIST_MSG_DRAW_TEXT.
#pragma once

#include "base/rtl/types.h"
#include "engine/controls/ctlbase.h"

constexpr i32 CTL_DROPLIST_INDEX_NULL = -1;

// Styles (CTL_STYLE_FOCUSABLE makes the drop list take the keyboard focus
// and the typed characters while its list is open).
constexpr u32 CTL_DROPLIST_STYLE_SINGLE_LINE = 0x2000; // the opened list's rows on one line

// Child code of the opened list.
constexpr i32 CTL_DROPLIST_CHILD_LIST = 0;

// The type-ahead keeps at most this many characters.
constexpr u32 CTL_DROPLIST_TYPE_AHEAD_MAX = 32;

// Messages.
enum : u32 {
    CTL_DROPLIST_MSG_ADD_ITEM = 70,          // CtlDropListAddItemMsg
    CTL_DROPLIST_MSG_ADD_UNSELECTABLE = 71,  // CtlDropListAddItemMsg
    CTL_DROPLIST_MSG_CLEAR = 72,
    CTL_DROPLIST_MSG_CLOSE = 73,
    CTL_DROPLIST_MSG_GET_COUNT = 74,         // u32 out
    CTL_DROPLIST_MSG_QUERY_LIST = 75,        // CtlDropListQueryList out, zeroed by the sender
    CTL_DROPLIST_MSG_GET_SELECTION = 76,     // i32 out
    CTL_DROPLIST_MSG_GET_ITEM_TEXT = 77,     // CtlDropListGetTextMsg
    CTL_DROPLIST_MSG_GET_ITEM_DATA = 78,     // CtlDropListIndexMsg; u32 out
    CTL_DROPLIST_MSG_OPEN = 79,
    CTL_DROPLIST_MSG_SET_LIST_HEIGHT = 80,   // const float *
    CTL_DROPLIST_MSG_SELECT = 81,            // index (or -1: the last item) as the value
    CTL_DROPLIST_MSG_SET_SORT_FUNC = 82,     // CtlDropListSortFunc as the value, or null
    CTL_DROPLIST_MSG_SET_ITEM_DATA = 83,     // CtlDropListSetDataMsg
    CTL_DROPLIST_MSG_DRAW_TEXT = 84,         // FrameTextMsg (sent by the drop list to itself)
    CTL_DROPLIST_MSG_SET_LIST_WIDTH = 85,    // const float *
};

// Notifications to the parent.
enum : u32 {
    CTL_DROPLIST_NOTIFY_SELECT = 6, // the user chose another item: the new index
    CTL_DROPLIST_NOTIFY_CLOSED = 7, // the opened list is going
    CTL_DROPLIST_NOTIFY_OPENED = 8, // the user opened the list by mouse or key
};

// Engine keys the drop list handles.
enum : u32 {
    CTL_DROPLIST_KEY_ESCAPE = 9,
    CTL_DROPLIST_KEY_ENTER = 20,
    CTL_DROPLIST_KEY_DOWN = 28,
    CTL_DROPLIST_KEY_LEFT = 29,
    CTL_DROPLIST_KEY_RIGHT = 30,
    CTL_DROPLIST_KEY_UP = 31,
    CTL_DROPLIST_KEY_PAD_ENTER = 105,
};

// The type-ahead's frame timer.
constexpr u32 CTL_DROPLIST_TIMER_TYPE_AHEAD = 0;

// Nonzero when item a (decoded text and data) belongs before item b.
typedef int (*CtlDropListSortFunc)(const char16_t *textA, u32 dataA, const char16_t *textB, u32 dataB);

struct CtlDropListAddItemMsg {
    const char16_t *codedText;
    u32 data;
};

struct CtlDropListGetTextMsg {
    u32 index;
    u32 chars; // buffer size in characters
    char16_t *buffer;
};

struct CtlDropListIndexMsg {
    u32 index;
};

struct CtlDropListSetDataMsg {
    u32 index; // (u32)-1: the last item
    u32 data;
};

// The answer to CTL_DROPLIST_MSG_QUERY_LIST: the opened list's procedure
// (null: CtlDropListListProc) and the offsets of its placement.
struct CtlDropListQueryList {
    FrameProc proc;
    float dx;
    float dw;
    float dyBelow;
    float dyAbove;
};

int CtlDropListProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The default procedure of the opened list: a list on a black background.
int CtlDropListListProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Pushed on the opened list: the row under the mouse becomes selected.
int CtlDropListHoverProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Wrappers.
void CtlDropListAddItem(FrameId frameId, const char16_t *codedText, u32 data);
void CtlDropListAddUnselectable(FrameId frameId, const char16_t *codedText, u32 data);
void CtlDropListClose(FrameId frameId);
u32 CtlDropListGetCount(FrameId frameId);
i32 CtlDropListGetSelection(FrameId frameId);
void CtlDropListGetItemText(FrameId frameId, u32 index, u32 chars, char16_t *buffer);
u32 CtlDropListGetItemData(FrameId frameId, u32 index);
bool CtlDropListIsOpen(FrameId frameId);
void CtlDropListOpen(FrameId frameId);
void CtlDropListSetListHeight(FrameId frameId, float height);
// The opened list's width; 0 (as at creation) or less: the box's own width
// with the skin's offsets.
void CtlDropListSetListWidth(FrameId frameId, float width);
void CtlDropListSelect(FrameId frameId, i32 index);
void CtlDropListSetSortFunc(FrameId frameId, CtlDropListSortFunc func);
void CtlDropListSetItemData(FrameId frameId, u32 index, u32 data);

// The decode tag of an item's latest text request (for tests, which deliver
// the decoded texts themselves).
u32 ICtlDropListGetDecodeTag(FrameId frameId, u32 index);
