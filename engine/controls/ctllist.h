// The list control: a table of rows by columns of fields. Each field holds
// coded text (decoded in the current language as it arrives, drawn as a thin
// placeholder until then), and optionally a row of small images from the
// list's image list, a block of caller data, a caller value, flags and a
// colour pair of its own. A list may have a header row, keeps one selected
// row, scrolls by whole rows through a scroll bar child, and reports clicks,
// presses, hovering, dragging and selection to its parent.
//
// Classes pushed above CtlListProc (the skins) tune the look without
// touching the logic: they answer CTL_LIST_MSG_QUERY_METRICS, the three text
// messages and the selection highlight request (FRAME_MSG_PREPAINT element
// CTL_LIST_PREPAINT_SELECTION). With the owner-draw style the parent draws
// and measures every field.
//
// Rows count from 0; with a header, row 0 is the header and data rows are 1
// and up. A field is addressed by {column, row}.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frameimagelist.h"
#include "engine/frame/framemsg.h"
#include "engine/frame/frametext.h"

constexpr u32 CTL_LIST_INDEX_HEADER = 0;
constexpr u32 CTL_LIST_INDEX_NULL = 0xFFFFFFFF;

// Field flags.
enum : u32 {
    CTL_LIST_FIELD_NOT_SELECTABLE = 0x1, // the field takes no click; in column 0 the row is never selected
    CTL_LIST_FIELD_TEXT_FLAG = 0x2,      // text on one line (FRAME_TEXT_SINGLE_LINE)
};

// Styles.
constexpr u32 CTL_LIST_STYLE_HEADER = 0x2000;         // row 0 is a header: never selectable, never scrolled
constexpr u32 CTL_LIST_STYLE_SCROLL_ON_LEFT = 0x4000; // scroll bar on the left edge
constexpr u32 CTL_LIST_STYLE_NO_SELECTION = 0x8000;   // selecting does nothing and raises nothing
constexpr u32 CTL_LIST_STYLE_ORIGIN_BOTTOM = 0x10000; // rows grow from the bottom edge up (no header)
constexpr u32 CTL_LIST_STYLE_OWNER_DRAW = 0x20000;    // the parent draws and measures fields
constexpr u32 CTL_LIST_STYLE_SCROLL_ALWAYS = 0x40000; // the scroll bar shows even when every row fits

// Child code of the scroll bar.
constexpr i32 CTL_LIST_CHILD_SCROLL = 0;

// The prepaint element that asks the classes for the selection highlight,
// and the content layer it is asked for.
constexpr u32 CTL_LIST_PREPAINT_SELECTION = 1;
constexpr u32 CTL_LIST_LAYER_SELECTION = 4;

// Messages.
enum : u32 {
    CTL_LIST_MSG_ADD_ROW = 70,          // CtlListItem[columns]; index and column written back
    CTL_LIST_MSG_CLEAR = 71,            // every row but the header
    CTL_LIST_MSG_DELETE_ROW = 72,       // row in the argument, CTL_LIST_INDEX_NULL = the selection
    CTL_LIST_MSG_INVALIDATE = 73,       // CtlListFieldRef; CTL_LIST_INDEX_NULL = all
    CTL_LIST_MSG_FIND = 74,             // CtlListItem; index := first matching data row or CTL_LIST_INDEX_NULL
    CTL_LIST_MSG_HIT_TEST = 75,         // CtlListHitTest
    CTL_LIST_MSG_GET_FIELD = 76,        // CtlListItem
    CTL_LIST_MSG_GET_ROW_COUNT = 77,    // u32 out, header included
    CTL_LIST_MSG_QUERY_METRICS = 78,    // CtlListMetrics out; sent by the list to its own classes
    CTL_LIST_MSG_GET_TOP = 79,          // u32 out: data rows scrolled past
    CTL_LIST_MSG_GET_SELECTION = 80,    // u32 out
    CTL_LIST_MSG_CLICK = 81,            // CtlListClick
    CTL_LIST_MSG_MOVE_ROW = 82,         // CtlListMove
    CTL_LIST_MSG_RIGHT_CLICK = 83,      // CtlListClick
    CTL_LIST_MSG_SET_IMAGE_LIST = 84,   // HFrameImageList in the argument, or null; the list keeps a duplicate
    CTL_LIST_MSG_SET_FIELD = 85,        // CtlListItem
    CTL_LIST_MSG_SET_TOP = 86,          // top row in the argument (below the row count)
    CTL_LIST_MSG_SET_SCROLL_PROC = 87,  // FrameProc in the argument, pushed on the scroll bar
    CTL_LIST_MSG_SET_SELECTION = 88,    // row in the argument; no notification
    CTL_LIST_MSG_TEXT = 89,             // FrameTextMsg: a field's text, normal state
    CTL_LIST_MSG_TEXT_DISABLED = 90,    // FrameTextMsg: a field flagged CTL_LIST_FIELD_NOT_SELECTABLE
    CTL_LIST_MSG_TEXT_SELECTED = 91,    // FrameTextMsg: a field of the selected row
};

// Notifications to the parent: a record pointer or a value in the first
// parameter. Points are in the parent's coordinates.
enum : u32 {
    CTL_LIST_NOTIFY_DOUBLE_CLICK = 6,   // CtlListFieldPoint
    CTL_LIST_NOTIFY_ROW_DELETED = 7,    // row index: a row with fields is about to be freed
    CTL_LIST_NOTIFY_PRESS = 8,          // CtlListPress
    CTL_LIST_NOTIFY_DRAW_FIELD = 9,     // CtlListDrawField (owner draw)
    CTL_LIST_NOTIFY_CLICK = 10,         // CtlListClick
    CTL_LIST_NOTIFY_MEASURE_FIELD = 11, // CtlListMeasureField (owner draw)
    CTL_LIST_NOTIFY_DRAG_END = 12,      // CtlListDrag
    CTL_LIST_NOTIFY_DRAG_MOVE = 13,     // CtlListDrag
    CTL_LIST_NOTIFY_DROP = 14,          // CtlListDrag
    CTL_LIST_NOTIFY_DRAG_OVER = 15,     // CtlListDrag
    CTL_LIST_NOTIFY_RIGHT_CLICK = 16,   // CtlListClick
    CTL_LIST_NOTIFY_SELECT = 17,        // the selection
    CTL_LIST_NOTIFY_FIELD_ENTER = 18,   // CtlListFieldHover
    CTL_LIST_NOTIFY_FIELD_LEAVE = 19,   // CtlListFieldHover
};

// The record by which callers add, set, get and find fields.
struct CtlListItem {
    enum : u32 {
        FIELD_DATA = 0x1,
        FIELD_FLAGS = 0x2,
        FIELD_IMAGES = 0x4,
        FIELD_INDEX = 0x8,
        FIELD_VALUE = 0x10,
        FIELD_TEXT = 0x20,
        FIELD_COLORS = 0x40,
    };
    u32 fieldMask;
    u32 dataBytes;
    void *data; // read by add, set and find; filled by a get
    u32 flags;
    u32 imageCount;
    u32 *images; // written through by a get
    u32 index;   // row: insert position with FIELD_INDEX on add; row to get, set, or found
    u32 column;  // ignored when the list has fewer than two columns
    u32 value;
    u32 textCapacity; // characters available in text for a get
    char16_t *text;   // coded text (add, set, find) or the buffer to fill (get)
    u32 color;
    u32 color2;
};

// The metrics the list asks its classes for; all 0 when no class answers.
struct CtlListMetrics {
    FrameProc scrollProc; // pushed on the scroll bar once the list is created
    float leftBorder;
    float bottomBorder;
    float rightBorder;
    float topBorder;
    float rowSpacing;
    float columnSpacing;
};

// The create parameter (may be null: one column of width 1.0).
struct CtlListCreate {
    u32 columns;               // at least 1
    const float *widths;       // columns - 1 fractions; the last column takes what is left of 1.0
    CtlListItem *headerItems;  // columns records; required with CTL_LIST_STYLE_HEADER
};

struct CtlListFieldRef {
    u32 row;
    u32 column;
};

struct CtlListHitTest {
    float x, y;      // in: the point in the list's client coordinates
    u32 row, column; // out: CTL_LIST_INDEX_NULL when no field is there
};

struct CtlListClick {
    u32 row; // CTL_LIST_INDEX_NULL: the selection (for the messages)
    u32 reserved;
    float x, y;
};

struct CtlListMove {
    u32 srcIndex;
    u32 dstIndex;
};

struct CtlListFieldPoint {
    u32 row, column;
    float x, y;
};

struct CtlListPress {
    u32 row, column, value;
    float x, y;
    float offsetX, offsetY; // the point less the field's position
    float fieldWidth, fieldHeight;
    u32 buttons; // held-button mask
    u32 modifiers;
};

struct CtlListDrawField {
    u32 row, column;
    float rect[4]; // {0, 0, column width, row height}
    float x, y;    // the field's position in the list
    FrameModelList *models; // the field's models: the parent builds them here
};

struct CtlListMeasureField {
    u32 row, column;
    float availWidth, availHeight;
    float *size; // two floats preset {0, 0}: the parent writes the field's size
};

struct CtlListDrag {
    u32 row, value; // the row under the point and its column-0 value; CTL_LIST_INDEX_NULL and 0 for none
    float x, y;
    float offsetX, offsetY;
    const FrameMsgDrag *drag;
};

struct CtlListFieldHover {
    u32 row, column, value;
    float x, y;
    float offsetX, offsetY;
};

int CtlListProc(const FrameMsgHdr &hdr, void *msg, void *out);
