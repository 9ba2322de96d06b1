// Input state: every window message of the game window is queued here and
// read back as small fixed records with layout-independent key codes. The
// layer owns the mouse capture and the relative-mouse mode, answers direct
// key-state queries, pumps the game window's message queue and keeps the
// x87 precision bits steady around dispatch.
//
// Only the thread that owns the game window pushes, compacts and reads; the
// queue and the mouse state have no lock.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "platform/win32/user32.h"

// Engine key codes run from 0 to KEYS - 1.
constexpr u32 KEYS = 117;
constexpr u32 OS_KEY_ALT = 0;
constexpr u32 OS_KEY_CTRL = 1;
constexpr u32 OS_KEY_SHIFT = 2;
constexpr u32 OS_KEY_CAPS_LOCK = 5;
constexpr u32 OS_KEY_PRINT_SCREEN = 16;
constexpr u32 OS_KEY_ENTER = 20;
constexpr u32 OS_KEY_SPACE = 21;
constexpr u32 OS_KEY_RIGHT = 30;
constexpr u32 OS_KEY_F4 = 35;
constexpr u32 OS_KEY_UNKNOWN = 116;

// Marks a key table entry whose key carries the extended-key bit.
constexpr u32 VK_EXTENDED = 0x80000000;

// Private messages queued next to the window's own. 0x8000 and 0x8001 come
// from the Direct3D back end; the rest are posted by the input-method layer
// (0x8004 carries a whole heap-allocated OsMsg).
constexpr u32 OSINPUT_WM_DEVICE_EVENT = 0x8000;
constexpr u32 OSINPUT_WM_MODE_CHANGED = 0x8001;
constexpr u32 OSINPUT_WM_IME_READING = 0x8002;
constexpr u32 OSINPUT_WM_IME_CHAR = 0x8003;
constexpr u32 OSINPUT_WM_IME_OSMSG = 0x8004;
constexpr u32 OSINPUT_WM_IME_LAST = 0x800A;

// Window messages of the input-method family, which the input-method layer
// translates.
constexpr u32 OSINPUT_WM_INPUTLANGCHANGE = 0x0051;
constexpr u32 OSINPUT_WM_IME_ENDCOMPOSITION = 0x010E;
constexpr u32 OSINPUT_WM_IME_COMPOSITION = 0x010F;
constexpr u32 OSINPUT_WM_IME_SETCONTEXT = 0x0281;
constexpr u32 OSINPUT_WM_IME_NOTIFY = 0x0282;

// Device change events (WM_DEVICECHANGE wParam).
constexpr u32 OSINPUT_DBT_ARRIVAL = 0x8000;
constexpr u32 OSINPUT_DBT_REMOVE_COMPLETE = 0x8004;

// Translated record types.
enum : u32 {
    OS_MSG_CHAR = 0,                // value: UTF-16 unit; flag: repeat bit
    OS_MSG_DEVICE_CHANGE = 1,       // value: 1 arrival, 0 removal
    OS_MSG_DEVICE_EVENT = 2,        // the Direct3D device noted an event
    OS_MSG_MODE_CHANGED = 3,        // the display mode changed
    OS_MSG_IME_CANDIDATES_OPEN = 4, // types 4..12 other than 7: input-method records
    OS_MSG_IME_CANDIDATES_CHANGE = 5,
    OS_MSG_IME_CANDIDATES_CLOSE = 6,
    OS_MSG_IME_CHAR = 7, // value: UTF-16 unit; flag: repeat bit
    OS_MSG_IME_STATE = 8,
    OS_MSG_IME_READING = 9,
    OS_MSG_IME_READING_END = 10,
    OS_MSG_IME_SELECTION = 11,
    OS_MSG_IME_COMPOSITION = 12,
    OS_MSG_KEY_DOWN = 13, // value: engine key code; flag: repeat bit
    OS_MSG_KEY_UP = 14,   // value: engine key code; flag: repeat bit
    OS_MSG_FOCUS_LOST = 15,
    OS_MSG_BUTTON_DOWN = 16, // x, y client position; value: button; flag: 1 double click
    OS_MSG_MOUSE_LEAVE = 17,
    OS_MSG_MOUSE_MOVE = 18, // x, y client position, or motion in relative mode
    OS_MSG_BUTTON_UP = 19,  // x, y client position; value: button
    OS_MSG_CAPTURE_LOST = 20,
    OS_MSG_WHEEL = 21,       // x, y client position; value: signed delta
    OS_MSG_WINDOW_MOVE = 22, // x, y client-area position
    OS_MSG_APP_ACTIVATE = 23, // value: nonzero when the application becomes active
    OS_MSG_WINDOW_ACTIVATE = 24, // value: 1 active, 0 inactive
    OS_MSG_FOCUS_GAINED = 25,
    OS_MSG_SIZE = 26, // x, y: width, height
    OS_MSG_TIMER = 27,
    OS_MSG_TYPES = 28,
};

// Repeat bit of key and character records (the key was already down).
constexpr u32 OS_MSG_FLAG_REPEAT = 0x4000;

// Mouse buttons of button records.
constexpr u32 OS_BUTTON_LEFT = 0;
constexpr u32 OS_BUTTON_MIDDLE = 1;
constexpr u32 OS_BUTTON_RIGHT = 2;
constexpr u32 OS_BUTTON_X1 = 3;
constexpr u32 OS_BUTTON_X2 = 4;

// One queued window message. Window handle values fit in 32 bits. `data`
// holds the heap block of an input-method record, else null.
struct OsRawMsg {
    u32 window;
    u32 message;
    u32 wParam;
    u32 lParam;
    void *data;
};

// One translated record. `data` is the heap block of an input-method record,
// owned by the reader, else null.
struct OsMsg {
    u32 type;
    i32 x;
    i32 y;
    u32 value;
    u32 flag;
    void *data;
};

// Queue of whole records of one fixed size, fixed by the first write.
// Records that nobody reads are dropped two compactions after they came.
class OsInputQueue {
public:
    CArray<u8> m_data;
    u32 m_size = 0;      // record size, 0 until the first write
    u32 m_readOffset = 0;
    i32 m_closePos = -1; // offset of the last queued close request, -1 none
    u32 m_phase = 0;
    u32 m_marks[2] = {0, 0}; // queue ends recorded by the last two compactions

    // Appends a record; returns its offset.
    u32 Write(const void *record, u32 size);
    // Copies the next unread record out; false when none remains. Reading to
    // the end empties the queue.
    bool Read(void *record, u32 size);
    // Empties the queue, keeping its storage.
    void Empty();
    // Drops what was read and what has waited for two compactions; `drop`
    // (may be null) sees each unread record removed. True when the queued
    // close request went with them.
    bool Compact(void (*drop)(void *record));
};

// Queues a message of the window procedure after the input-method layer saw
// it; returns that layer's answer (nonzero: the message is handled and goes
// no further).
i32 OsInputPushMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a record unchanged.
void OsInputPost(const OsRawMsg &msg);
// Reads and translates queued records until one yields a record: 1; 0 when
// the queue is used up.
i32 OsInputGet(OsMsg *osMsg);
// 1 with the record filled, 0 when the message yields nothing.
i32 OsInputTranslate(const OsRawMsg &msg, OsMsg *osMsg);
// Once per drawn frame: drops old records; a dropped close request still
// destroys `window`.
void OsInputCompact(HWND window);
// 0 when no message waits; else takes and dispatches one message, sets
// *quit when it was the quit message, and returns 1.
i32 OsInputPumpMessage(i32 *quit);

// Relative mouse: the cursor is hidden and held in the middle of its clip
// rectangle, and mouse moves report the motion. 1 when the mode is on, 0 when
// the cursor cannot be read or placed.
i32 OsInputEnterRelativeMouse();
void OsInputLeaveRelativeMouse();

// Physical key state now, for Alt, Ctrl, Shift, Space and Right.
i32 OsKeyIsDownAsync(u32 key);
// Shift in the message-queue key state.
i32 OsKeyIsDown(u32 key);
// Caps Lock toggled on.
i32 OsKeyIsToggled(u32 key);
// The character the key gives on the user's current layout, 0 when the key
// code has no table row.
char16_t OsKeyGetChar(u32 key);

// On a Media Center PC, starts the Media Center shell.
void OsLaunchMediaCenter();

// Precision-control bits of the x87 control word (mask 0x300).
constexpr u32 OS_FPU_PRECISION_MASK = 0x300;
u32 OsFpuGetPrecision();
// Sets the precision bits when they differ; returns the previous ones.
u32 OsFpuSetPrecision(u32 precision);
