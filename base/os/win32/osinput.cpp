// Input state: the message queue of the game window, translation into
// input records, mouse capture and relative mode, key state queries.
#include "base/os/win32/osinput.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/ime/imeinput.h"
#include "base/rtl/initorder.h"
#include "base/rtl/str.h"
#include "platform/win32/fileapi.h"
#include "platform/win32/process.h"
#include "platform/win32/shellexec.h"

#include <cstring>

// --- Key table -----------------------------------------------------------------

struct OsKeyRow {
    u32 vKey; // virtual key, with VK_EXTENDED for extended keys
    u32 key;  // engine key code
};

// Sorted by virtual key before main. The numeric-pad codes 95..104 have two
// rows: the pad's own virtual key and the non-extended navigation key that
// the same scan code yields without Num Lock. Print Screen (16) is found by
// its virtual key before the table is consulted.
static OsKeyRow s_keyTable[] = {
    {0x12, 0},  {0x11, 1},  {0x10, 2},  {0xDE, 3},  {0xDC, 4},
    {0x14, 5},  {0xBC, 6},  {0xBD, 7},  {0xBB, 8},  {0x1B, 9},
    {0xDB, 10}, {0x90 | VK_EXTENDED, 11}, {0xBE, 12}, {0xDD, 13}, {0xBA, 14},
    {0xBF, 15}, {0xC0, 17}, {0x08, 18}, {0x2E | VK_EXTENDED, 19}, {0x0D, 20},
    {0x20, 21}, {0x09, 22}, {0x23 | VK_EXTENDED, 23}, {0x24 | VK_EXTENDED, 24},
    {0x2D | VK_EXTENDED, 25}, {0x22 | VK_EXTENDED, 26}, {0x21 | VK_EXTENDED, 27},
    {0x28 | VK_EXTENDED, 28}, {0x25 | VK_EXTENDED, 29}, {0x27 | VK_EXTENDED, 30},
    {0x26 | VK_EXTENDED, 31},
    // F1..F12
    {0x70, 32}, {0x71, 33}, {0x72, 34}, {0x73, 35}, {0x74, 36}, {0x75, 37},
    {0x76, 38}, {0x77, 39}, {0x78, 40}, {0x79, 41}, {0x7A, 42}, {0x7B, 43},
    // Digits
    {0x30, 48}, {0x31, 49}, {0x32, 50}, {0x33, 51}, {0x34, 52},
    {0x35, 53}, {0x36, 54}, {0x37, 55}, {0x38, 56}, {0x39, 57},
    // Letters
    {0x41, 65}, {0x42, 66}, {0x43, 67}, {0x44, 68}, {0x45, 69}, {0x46, 70}, {0x47, 71},
    {0x48, 72}, {0x49, 73}, {0x4A, 74}, {0x4B, 75}, {0x4C, 76}, {0x4D, 77}, {0x4E, 78},
    {0x4F, 79}, {0x50, 80}, {0x51, 81}, {0x52, 82}, {0x53, 83}, {0x54, 84}, {0x55, 85},
    {0x56, 86}, {0x57, 87}, {0x58, 88}, {0x59, 89}, {0x5A, 90},
    // Numeric pad
    {0x6B, 91}, {0x6E, 92}, {0x2E, 92}, {0x6F, 93}, {0xBF | VK_EXTENDED, 93}, {0x6A, 94},
    {0x60, 95}, {0x2D, 95}, {0x61, 96}, {0x23, 96}, {0x62, 97}, {0x28, 97},
    {0x63, 98}, {0x22, 98}, {0x64, 99}, {0x25, 99}, {0x65, 100}, {0x0C, 100},
    {0x66, 101}, {0x27, 101}, {0x67, 102}, {0x24, 102}, {0x68, 103}, {0x26, 103},
    {0x69, 104}, {0x21, 104}, {0x0D | VK_EXTENDED, 105}, {0x6D, 106},
    // Kana, Kanji, right Alt, right Ctrl
    {0x15, 112}, {0x19, 113}, {0x12 | VK_EXTENDED, 114}, {0x11 | VK_EXTENDED, 115},
};
static_assert(arrsize(s_keyTable) == 111, "key table rows");

// Insertion sort run by the constructor of a static object: each row is lifted out, larger ones
// before it move up a place, and it drops into the gap. OsKeyFind halves the table, so it needs
// this order before its first lookup.
struct OsKeyTableSort {
    OsKeyTableSort() {
        for (u32 i = 1; i < arrsize(s_keyTable); ++i) {
            OsKeyRow row = s_keyTable[i];
            u32 j = i;
            for (; j && s_keyTable[j - 1].vKey > row.vKey; --j)
                s_keyTable[j] = s_keyTable[j - 1];
            s_keyTable[j] = row;
        }
    }
};
static OsKeyTableSort s_keyTableSort VX_INIT_PRIORITY(VX_INIT_RTL);

// Binary search for the first row not below vKey. lo ends at the table's length when every row is
// smaller, so the bound is tested before the row is read; a key without a row gives
// OS_KEY_UNKNOWN.
static u32 OsKeyFind(u32 vKey) {
    u32 lo = 0, hi = arrsize(s_keyTable);
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (s_keyTable[mid].vKey < vKey)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < arrsize(s_keyTable) && s_keyTable[lo].vKey == vKey ? s_keyTable[lo].key
                                                                    : OS_KEY_UNKNOWN;
}

// Key codes follow the key's position: scan codes are read on the en-US
// layout whatever the user's layout is.
static HKL s_usLayout;

static HKL OsKeyUsLayout() {
    if (!s_usLayout)
        s_usLayout = LoadKeyboardLayoutA("00000409", 0);
    return s_usLayout;
}

// --- Queue -----------------------------------------------------------------------

u32 OsInputQueue::Write(const void *record, u32 size) {
    ASSERT(size);
    // The first write fixes the record size, and Empty does not clear it. Compact steps through
    // the bytes by that size.
    ASSERT(!m_size || (size == m_size));
    m_size = size;
    u32 offset = m_data.m_count;
    ArrayAddRange(m_data, (const u8 *)record, size);
    return offset;
}

bool OsInputQueue::Read(void *record, u32 size) {
    ASSERT(size);
    ASSERT(!m_size || (size == m_size));
    if (m_readOffset + size <= m_data.m_count) {
        memcpy(record, m_data.m_data + m_readOffset, size);
        m_readOffset += size;
        // Once the last record is copied out, storage restarts at 0 instead of growing behind the
        // reader.
        if (m_readOffset >= m_data.m_count)
            Empty();
        return true;
    }
    if (m_readOffset >= m_data.m_count)
        Empty();
    return false;
}

void OsInputQueue::Empty() {
    m_data.m_count = 0;
    m_readOffset = 0;
    m_closePos = -1;
    m_marks[0] = 0;
    m_marks[1] = 0;
}

bool OsInputQueue::Compact(void (*drop)(void *record)) {
    // The mark of the new phase is the queue end recorded two compactions
    // ago: everything below it has waited long enough.
    m_phase ^= 1;
    // Example with 20-byte records, none read, and marks starting at 0: compactions that find 100,
    // 160 and 200 bytes see marks 0, 0 and 100. The first two cut nothing; the third drops the
    // five oldest records, which have then waited through two whole intervals.
    u32 mark = m_marks[m_phase];
    m_marks[m_phase] = m_data.m_count;
    u32 cut = m_readOffset > mark ? m_readOffset : mark;
    if (!cut)
        return false;
    // Only unread records go to drop, before the move overwrites them; those below m_readOffset
    // were already handed to the reader with whatever they own.
    if (drop && m_size) {
        for (u32 offset = m_readOffset; offset + m_size <= cut; offset += m_size)
            drop(m_data.m_data + offset);
    }
    memmove(m_data.m_data, m_data.m_data + cut, m_data.m_count - cut);
    m_data.m_count -= cut;
    bool closed = false;
    if (m_closePos >= 0) {
        if ((u32)m_closePos <= cut) {
            m_closePos = -1;
            closed = true;
        } else {
            m_closePos -= (i32)cut;
        }
    }
    m_readOffset = m_readOffset > cut ? m_readOffset - cut : 0;
    // Offsets follow the moved bytes: in the example above 100 bytes remain, and the marks 160 and
    // 200 become 60 and 100.
    for (u32 &m : m_marks)
        m = m > cut ? m - cut : 0;
    return closed;
}

// One queue per process; its storage is freed at exit.
static OsInputQueue s_queue VX_INIT_PRIORITY(VX_INIT_RTL);

// --- Mouse state -------------------------------------------------------------------

static u32 s_buttons;       // bit n: button n held
static bool s_leaveTracked; // a leave notification is requested
static bool s_relative;
static POINT s_savedCursor; // where the cursor was when relative mode began
static POINT s_basis;       // where the cursor is held in relative mode

static HWND OsInputWindow(u32 window) {
    return reinterpret_cast<HWND>((unsigned_ptr)window);
}

// Moves the cursor to the middle of its clip rectangle, which becomes the
// basis of relative motion.
static bool OsInputCenterCursor() {
    // With a clip of 0,0 to 1920,1080 the basis is 960,540. It is taken anew at each centring, so
    // a changed clip rectangle is followed.
    RECT clip;
    if (!GetClipCursor(&clip))
        return false;
    s_basis.x = (clip.left + clip.right) / 2;
    s_basis.y = (clip.top + clip.bottom) / 2;
    return SetCursorPos(s_basis.x, s_basis.y) != FALSE;
}

i32 OsInputEnterRelativeMouse() {
    if (s_relative)
        return 1;
    POINT saved;
    // The position is read before centring moves the cursor, and stored only on success; a failed
    // entry leaves the mode off and the display count unchanged.
    if (!GetCursorPos(&saved) || !OsInputCenterCursor())
        return 0;
    s_savedCursor = saved;
    ShowCursor(FALSE);
    s_relative = true;
    return 1;
}

void OsInputLeaveRelativeMouse() {
    // Unbalanced calls must not skew the cursor's display count.
    if (!s_relative)
        return;
    // The cursor returns to its old place before it is shown again, so it does not appear at the
    // middle.
    SetCursorPos(s_savedCursor.x, s_savedCursor.y);
    s_relative = false;
    ShowCursor(TRUE);
}

// --- Translation -----------------------------------------------------------------

static i32 OsInputLow16(u32 value) {
    // Sign extension keeps coordinates left of or above the origin negative, as in a captured drag
    // out of the window: 0xFFFB gives -5.
    return (i16)(value & 0xFFFF);
}

static i32 OsInputHigh16(u32 value) {
    return (i16)(value >> 16);
}

static u32 OsInputRepeatFlag(u32 lParam) {
    // Bit 30 is the key's previous state. Windows sets it on key-up messages as well, so the flag
    // tells a repeat only on a key down or a character.
    return (lParam & (1u << 30)) ? OS_MSG_FLAG_REPEAT : 0;
}

static i32 OsInputTranslateKey(const OsRawMsg &msg, OsMsg *osMsg) {
    // The input method is processing the key.
    if (msg.wParam == VK_PROCESSKEY)
        return 0;
    u32 key;
    if (msg.wParam == VK_SNAPSHOT) {
        key = OS_KEY_PRINT_SCREEN;
    } else {
        // Bits 16 to 23 hold the scan code. The key right of T is scan 0x15, which the en-US
        // layout maps to 0x59 and the table to 89, even where the user's layout has Z there.
        u32 scan = (msg.lParam >> 16) & 0xFF;
        u32 vKey = MapVirtualKeyExA(scan, MAPVK_VSC_TO_VK, OsKeyUsLayout());
        ASSERT(!(vKey & VK_EXTENDED));
        // Bit 24 marks an extended key and separates keys that share a scan code: 0x47 maps to
        // 0x24, which is 102 on the numeric pad and, with the extended bit, 24 for Home.
        if (msg.lParam & (1u << 24))
            vKey |= VK_EXTENDED;
        key = OsKeyFind(vKey);
    }
    // Alt+Enter and Alt+F4 stay with the system.
    if (msg.message == WM_SYSKEYDOWN && (key == OS_KEY_ENTER || key == OS_KEY_F4))
        return 0;
    // The test above stops only the key down, so the release of Enter after Alt+Enter still gives
    // a key-up record. A key outside the table is reported too, as OS_KEY_UNKNOWN.
    bool down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    osMsg->type = down ? OS_MSG_KEY_DOWN : OS_MSG_KEY_UP;
    osMsg->value = key;
    osMsg->flag = OsInputRepeatFlag(msg.lParam);
    return 1;
}

static i32 OsInputTranslateChar(const OsRawMsg &msg, u32 type, OsMsg *osMsg) {
    u32 code = msg.wParam & 0xFFFF;
    // Control characters give no character record: backspace (8), tab (9), Enter (13) and the 127
    // of Ctrl+Backspace reach the reader as key records.
    if (code < 32 || code == 127)
        return 0;
    osMsg->type = type;
    osMsg->value = code;
    osMsg->flag = OsInputRepeatFlag(msg.lParam);
    return 1;
}

static i32 OsInputTranslateButton(const OsRawMsg &msg, u32 button, bool down, bool twice,
                                  OsMsg *osMsg) {
    HWND window = OsInputWindow(msg.window);
    if (down) {
        // The first button down captures the mouse, the last up frees it.
        if (!s_buttons)
            SetCapture(window);
        s_buttons |= 1u << button;
    } else {
        // The bit is cleared before the release, so the WM_CAPTURECHANGED that ReleaseCapture
        // causes finds no held button and is not reported as lost capture.
        s_buttons &= ~(1u << button);
        if (!s_buttons)
            ReleaseCapture();
    }
    osMsg->type = down ? OS_MSG_BUTTON_DOWN : OS_MSG_BUTTON_UP;
    osMsg->x = OsInputLow16(msg.lParam);
    osMsg->y = OsInputHigh16(msg.lParam);
    osMsg->value = button;
    osMsg->flag = twice ? 1 : 0;
    return 1;
}

static i32 OsInputTranslateMove(const OsRawMsg &msg, OsMsg *osMsg) {
    HWND window = OsInputWindow(msg.window);
    // Windows gives one leave notification per request, so the request is made once and repeated
    // only after WM_MOUSELEAVE clears the flag.
    if (!s_leaveTracked) {
        TRACKMOUSEEVENT track = {sizeof(TRACKMOUSEEVENT), TME_LEAVE, window, 0};
        TrackMouseEvent(&track);
        s_leaveTracked = true;
    }
    osMsg->type = OS_MSG_MOUSE_MOVE;
    if (!s_relative) {
        osMsg->x = OsInputLow16(msg.lParam);
        osMsg->y = OsInputHigh16(msg.lParam);
        return 1;
    }
    // The basis is in screen coordinates, so the position is converted before subtracting: a
    // cursor at 965,538 with the basis 960,540 gives 5,-2.
    POINT pt = {OsInputLow16(msg.lParam), OsInputHigh16(msg.lParam)};
    if (!ClientToScreen(window, &pt))
        return 0;
    osMsg->x = pt.x - s_basis.x;
    osMsg->y = pt.y - s_basis.y;
    // Recentring after each move keeps the cursor from stopping at the clip's edge, where further
    // motion would be lost. It must follow the subtraction, since it sets s_basis again.
    OsInputCenterCursor();
    return 1;
}

static u32 OsInputXButton(u32 wParam) {
    return (wParam >> 16) == XBUTTON2 ? OS_BUTTON_X2 : OS_BUTTON_X1;
}

// Turns one raw message into at most one input record: 1 with osMsg filled, 0 when it yields
// nothing. OsInputGet calls this when it reads a record, not when the window procedure queues it,
// so mouse capture, the focus hooks and window destruction happen then, in queue order.
i32 OsInputTranslate(const OsRawMsg &msg, OsMsg *osMsg) {
    ASSERT(osMsg);
    memset(osMsg, 0, sizeof(*osMsg));
    HWND window = OsInputWindow(msg.window);
    switch (msg.message) {
    case WM_CHAR:
        return OsInputTranslateChar(msg, OS_MSG_CHAR, osMsg);
    case OSINPUT_WM_IME_CHAR:
        return OsInputTranslateChar(msg, OS_MSG_IME_CHAR, osMsg);
    case WM_DEVICECHANGE:
        if (msg.wParam != OSINPUT_DBT_ARRIVAL && msg.wParam != OSINPUT_DBT_REMOVE_COMPLETE)
            return 0;
        osMsg->type = OS_MSG_DEVICE_CHANGE;
        osMsg->value = msg.wParam == OSINPUT_DBT_ARRIVAL ? 1 : 0;
        return 1;
    case OSINPUT_WM_DEVICE_EVENT:
        osMsg->type = OS_MSG_DEVICE_EVENT;
        return 1;
    case OSINPUT_WM_MODE_CHANGED:
        osMsg->type = OS_MSG_MODE_CHANGED;
        return 1;
    case OSINPUT_WM_INPUTLANGCHANGE:
    case OSINPUT_WM_IME_ENDCOMPOSITION:
    case OSINPUT_WM_IME_COMPOSITION:
    case OSINPUT_WM_IME_SETCONTEXT:
    case OSINPUT_WM_IME_NOTIFY:
    case OSINPUT_WM_IME_READING:
        return OsImeTranslate(msg, osMsg);
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        return OsInputTranslateKey(msg, osMsg);
    case WM_KILLFOCUS:
        OsImeOnKillFocus(window);
        osMsg->type = OS_MSG_FOCUS_LOST;
        return 1;
    case WM_SETFOCUS:
        OsImeOnSetFocus(window);
        osMsg->type = OS_MSG_FOCUS_GAINED;
        return 1;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        return OsInputTranslateButton(msg, OS_BUTTON_LEFT, true,
                                      msg.message == WM_LBUTTONDBLCLK, osMsg);
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
        return OsInputTranslateButton(msg, OS_BUTTON_MIDDLE, true,
                                      msg.message == WM_MBUTTONDBLCLK, osMsg);
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        return OsInputTranslateButton(msg, OS_BUTTON_RIGHT, true,
                                      msg.message == WM_RBUTTONDBLCLK, osMsg);
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        return OsInputTranslateButton(msg, OsInputXButton(msg.wParam), true,
                                      msg.message == WM_XBUTTONDBLCLK, osMsg);
    case WM_LBUTTONUP:
        return OsInputTranslateButton(msg, OS_BUTTON_LEFT, false, false, osMsg);
    case WM_MBUTTONUP:
        return OsInputTranslateButton(msg, OS_BUTTON_MIDDLE, false, false, osMsg);
    case WM_RBUTTONUP:
        return OsInputTranslateButton(msg, OS_BUTTON_RIGHT, false, false, osMsg);
    case WM_XBUTTONUP:
        return OsInputTranslateButton(msg, OsInputXButton(msg.wParam), false, false, osMsg);
    case WM_MOUSELEAVE:
        // The next move asks for a leave notification again.
        s_leaveTracked = false;
        osMsg->type = OS_MSG_MOUSE_LEAVE;
        return 1;
    case WM_MOUSEMOVE:
        return OsInputTranslateMove(msg, osMsg);
    case WM_CAPTURECHANGED:
        // No held button means the release was our own, at the last button up. Otherwise capture
        // was taken away, and clearing the bits lets the next press capture again.
        if (!s_buttons)
            return 0;
        s_buttons = 0;
        osMsg->type = OS_MSG_CAPTURE_LOST;
        return 1;
    case WM_MOUSEWHEEL: {
        POINT pt = {OsInputLow16(msg.lParam), OsInputHigh16(msg.lParam)};
        // Unlike the other mouse messages, the wheel reports screen coordinates.
        if (!ScreenToClient(window, &pt))
            return 0;
        osMsg->type = OS_MSG_WHEEL;
        osMsg->x = pt.x;
        osMsg->y = pt.y;
        // The signed turn is kept in an unsigned field: one notch towards the user is -120, stored
        // as 0xFFFFFF88, so a reader must cast it back.
        osMsg->value = (u32)OsInputHigh16(msg.wParam);
        return 1;
    }
    case WM_MOVE:
        osMsg->type = OS_MSG_WINDOW_MOVE;
        osMsg->x = OsInputLow16(msg.lParam);
        osMsg->y = OsInputHigh16(msg.lParam);
        return 1;
    case WM_ACTIVATEAPP:
        osMsg->type = OS_MSG_APP_ACTIVATE;
        osMsg->value = msg.wParam;
        return 1;
    case WM_ACTIVATE:
        osMsg->type = OS_MSG_WINDOW_ACTIVATE;
        // The low word is the activation state, 1 or 2 when active; the high word tells whether
        // the window is minimized and must not count.
        osMsg->value = (msg.wParam & 0xFFFF) ? 1 : 0;
        return 1;
    case WM_SIZE:
        osMsg->type = OS_MSG_SIZE;
        osMsg->x = OsInputLow16(msg.lParam);
        osMsg->y = OsInputHigh16(msg.lParam);
        return 1;
    case WM_TIMER:
        osMsg->type = OS_MSG_TIMER;
        return 1;
    case WM_CLOSE:
        // The close is carried out here and gives no record; OsInputGet goes on to the next
        // message.
        DestroyWindow(window);
        return 0;
    }
    if (msg.message >= OSINPUT_WM_IME_OSMSG && msg.message <= OSINPUT_WM_IME_LAST)
        return OsImePostedMsg(msg, osMsg);
    return 0;
}

// --- Queue operations ----------------------------------------------------------

i32 OsInputPushMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    OsRawMsg msg = {(u32)(unsigned_ptr)window, message, (u32)wParam, (u32)lParam, nullptr};
    // The filter comes before Write because the queue copies the record, and a data pointer filled
    // in later would not reach it.
    i32 result = OsImeFilterMessage(&msg);
    u32 offset = s_queue.Write(&msg, sizeof(msg));
    // Remembered so that OsInputCompact can destroy the window when the queue is not being read.
    if (message == WM_CLOSE)
        s_queue.m_closePos = (i32)offset;
    return result;
}

void OsInputPost(const OsRawMsg &msg) {
    s_queue.Write(&msg, sizeof(msg));
}

// Reads until a record translates, so 0 means the queue is drained, not that one message gave
// nothing.
i32 OsInputGet(OsMsg *osMsg) {
    ASSERT(osMsg);
    OsRawMsg msg;
    while (s_queue.Read(&msg, sizeof(msg))) {
        if (OsInputTranslate(msg, osMsg))
            return 1;
    }
    return 0;
}

// An input-method record dropped unread still owns its data block.
static void OsInputDropRecord(void *record) {
    OsRawMsg msg;
    memcpy(&msg, record, sizeof(msg));
    if (msg.data)
        MEM_FREE(msg.data);
}

void OsInputCompact(HWND window) {
    if (s_queue.Compact(OsInputDropRecord))
        DestroyWindow(window);
}

// Handles at most one thread message without blocking: the peek keeps the get from waiting on an
// empty queue. Returns 1 when a message was waiting, also for WM_QUIT, and 0 when none was, so a
// caller can loop until 0 or *quit.
i32 OsInputPumpMessage(i32 *quit) {
    ASSERT(quit);
    *quit = 0;
    MSG msg;
    memset(&msg, 0, sizeof(msg));
    BOOL waiting = OsImeIsTextServicesMode() ? OsTsfPeekMessage(&msg)
                                             : PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    if (!waiting)
        return 0;
    i32 taken = 0;
    if (!OsImeGetMessage(&msg, &taken)) {
        // A failed get also returns 0, so only WM_QUIT itself sets the flag.
        if (msg.message == WM_QUIT)
            *quit = 1;
        return 1;
    }
    if (taken)
        return 1;
    // Window procedures may change the x87 precision; the caller's stays.
    u32 precision = OsFpuGetPrecision();
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    OsFpuSetPrecision(precision);
    return 1;
}

// --- Key state -------------------------------------------------------------------

i32 OsKeyIsDownAsync(u32 key) {
    int vKey;
    switch (key) {
    case OS_KEY_ALT:
        vKey = VK_MENU;
        break;
    case OS_KEY_CTRL:
        vKey = VK_CONTROL;
        break;
    case OS_KEY_SHIFT:
        vKey = VK_SHIFT;
        break;
    case OS_KEY_SPACE:
        vKey = VK_SPACE;
        break;
    case OS_KEY_RIGHT:
        vKey = VK_RIGHT;
        break;
    default:
        ASSERT_NO_VALID_CASE(key);
    }
    // The high bit is the key's state at this moment, whatever messages are still queued;
    // OsKeyIsDown instead uses the state as of the messages the thread has taken.
    return (GetAsyncKeyState(vKey) & 0x8000) ? 1 : 0;
}

i32 OsKeyIsDown(u32 key) {
    switch (key) {
    case OS_KEY_SHIFT:
        return (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0;
    default:
        ASSERT_NO_VALID_CASE(key);
    }
}

i32 OsKeyIsToggled(u32 key) {
    switch (key) {
    case OS_KEY_CAPS_LOCK:
        return (GetKeyState(VK_CAPITAL) & 1) ? 1 : 0;
    default:
        ASSERT_NO_VALID_CASE(key);
    }
}

// Gives the character the user's own layout has at the key's position: table row, en-US scan code,
// then the active layout. Code 89 is 0x59, scan 0x15, and on a German layout gives 'Z'. A code
// without a row gives 0.
char16_t OsKeyGetChar(u32 key) {
    // Where a code has two rows, both give the same scan code.
    for (const OsKeyRow &row : s_keyTable) {
        if (row.key != key)
            continue;
        u32 scan = MapVirtualKeyExA(row.vKey & ~VK_EXTENDED, MAPVK_VK_TO_VSC, OsKeyUsLayout());
        u32 vKey = MapVirtualKeyA(scan, MAPVK_VSC_TO_VK);
        // The mask drops the high bit that marks a dead key.
        return (char16_t)(MapVirtualKeyA(vKey, MAPVK_VK_TO_CHAR) & 0xFFFF);
    }
    return 0;
}

// --- Media Center ----------------------------------------------------------------

void OsLaunchMediaCenter() {
    if (!GetSystemMetrics(SM_MEDIACENTER))
        return;
    // "%SystemRoot%\ehome\ehshell.exe", expanded into 260 characters.
    static const char16_t SHELL[] = u"\\ehome\\ehshell.exe";
    char16_t path[260];
    DWORD chars = GetEnvironmentVariableW(u"SystemRoot", path, arrsize(path));
    // On success chars leaves out the terminator, while arrsize(SHELL) counts one: "C:\Windows"
    // needs 10 + 19 = 29. For a value too long for the buffer the call returns the size it needs,
    // which fails the same test.
    if (!chars || chars + arrsize(SHELL) > arrsize(path))
        return;
    StrCat(path, SHELL, arrsize(path));
    // Checked first because ShellExecuteExW, with no mask flags set, shows an error box for a
    // missing file.
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return;
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.lpVerb = u"open";
    info.lpFile = path;
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
}

// --- Floating point ----------------------------------------------------------------

static u16 OsFpuReadControl() {
    u16 control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
}

static void OsFpuWriteControl(u16 control) {
    __asm__ volatile("fldcw %0" : : "m"(control));
}

u32 OsFpuGetPrecision() {
    return OsFpuReadControl() & OS_FPU_PRECISION_MASK;
}

u32 OsFpuSetPrecision(u32 precision) {
    // Only the precision bits change; rounding and exception masks are kept. The old precision is
    // returned so that the caller can restore it, and an equal setting skips the write.
    u16 control = OsFpuReadControl();
    u32 previous = control & OS_FPU_PRECISION_MASK;
    if (previous != (precision & OS_FPU_PRECISION_MASK))
        OsFpuWriteControl((u16)((control & ~OS_FPU_PRECISION_MASK) |
                                (precision & OS_FPU_PRECISION_MASK)));
    return previous;
}
