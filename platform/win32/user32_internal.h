// Shared state of the window-system stand-in (user32_*.cpp, gdi, clipboard
// and the window test controls). Not for callers of the Win32 calls.
#pragma once

#include "platform/win32/user32.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace user {

struct Class {
    std::u16string name;
    WNDPROC proc = nullptr;
    UINT style = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    ATOM atom = 0;
};

struct Window {
    uint32_t handle = 0;
    Class *cls = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::u16string text;
    uint32_t parent = 0; // children only
    uint32_t owner = 0;  // top-level windows only
    RECT rect{};         // screen; a child's relative to its parent's client area
    bool visible = false;
    bool iconic = false;
    bool invalid = false;
    bool messageOnly = false;
    bool destroying = false;
    bool fullScreen = false; // covers a monitor (UserSetWindowFullScreen)
    // An overlapped top-level window learns its size and place (WM_SIZE,
    // WM_MOVE) when it is first shown, not when it is made.
    bool sizeAtShow = false;
    DWORD thread = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    uint32_t lastPopup = 0;
    // Dialogs.
    bool dialog = false;
    DLGPROC dlgProc = nullptr;
    LONG_PTR dlgResult = 0;
    LONG_PTR dlgUser = 0;
    bool dlgEnded = false;
    INT_PTR dlgEndResult = 0;
    // Built-in controls.
    HGDIOBJ font = nullptr;
    int checked = 0;
    int textLimit = 0;
    // Client pixels as last drawn: 24-bit blue, green, red, top-down, rows
    // packed; resized with the client area.
    std::vector<uint8_t> surface;
    int surfaceWidth = 0;
    int surfaceHeight = 0;
};

// A cursor or icon made at run time: the AND plane (one byte a pixel, 0 or 1)
// and the colour (0xRRGGBB) a pixel, rows top-down.
struct Cursor {
    bool icon = false;
    POINT hotSpot{};
    int width = 0;
    int height = 0;
    std::vector<uint8_t> andMask;
    std::vector<uint32_t> color;
};

struct Timer {
    uint32_t window;
    UINT_PTR id;
    UINT period;
    DWORD due;
    TIMERPROC proc;
};

struct Queue;

struct Sent {
    uint32_t window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    Queue *from = nullptr;
};

// A request from another process, carried out by the window's own thread.
struct Action {
    uint32_t window;
    int showCommand;
    bool front; // SetForegroundWindow, else ShowWindow(showCommand)
};

// The characters a display's keyboard layout gave for a key press, taken by
// TranslateMessage for that press's message.
struct KeyText {
    HWND window;
    WPARAM wParam;
    LPARAM lParam;
    char16_t text[3]; // zero-ended; empty for none
};
constexpr size_t KEY_TEXTS_KEPT = 64;

struct Queue {
    DWORD thread = 0;
    std::deque<Action> actions;
    std::deque<MSG> posted;
    std::deque<Sent *> sent;
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::condition_variable cond;
    uint32_t generation = 0; // counts arrivals, for WaitMessage
    BYTE keys[256] = {};
    std::deque<KeyText> keyTexts;
    DWORD lastTime = 0;
    POINT lastPos{};
};

// One lock over all window-system state. Procedures never run under it.
extern std::mutex g_lock;
extern std::map<uint32_t, Window *> g_windows;
extern std::vector<uint32_t> g_zOrder; // top-level windows, topmost first
extern std::map<uint32_t, Cursor> g_cursors;
extern HCURSOR g_currentCursor;
} // namespace user
struct UserCursorImage;
namespace user {
// Under g_lock: the picture of a cursor made at run time (false for another
// handle).
bool CursorImageLocked(HCURSOR cursor, UserCursorImage *image);

inline HWND ToHwnd(uint32_t handle) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(handle));
}
inline uint32_t FromHwnd(HWND window) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}

// Under g_lock: the live window of a handle, or null (last error set).
Window *Find(HWND window);
Window *FindHandle(uint32_t handle);
// Under g_lock: the calling thread's queue (made on first use), or that of
// another thread (null when it has none).
Queue *ThisQueue();
Queue *QueueOf(DWORD thread);
// Under g_lock: queues a posted message and wakes the owner.
void PostLocked(Queue *queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sends without the lock held (same thread: direct call; another thread:
// waits for the owner to handle it).
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The client rectangle in screen coordinates.
RECT ClientScreenRect(const Window *window);
// Frame widths of a style.
void FrameOf(DWORD style, LONG *border, LONG *caption);
// The headless screen until a test or the display sets another: above the
// usual window sizes, so that a window of 1600 x 1200 keeps its whole client
// area below its caption.
constexpr int SCREEN_DEFAULT_WIDTH = 2560;
constexpr int SCREEN_DEFAULT_HEIGHT = 1600;
// Under g_lock: the screen size and the cursor.
extern bool g_mediaCenter;
extern int g_screenWidth;
extern int g_screenHeight;
extern RECT g_workAreaInset; // the task bar: what the work area leaves of each screen edge
extern POINT g_cursor;
extern uint32_t g_capture;
extern uint32_t g_tracking; // TrackMouseEvent leave tracking, 0 when none
extern uint32_t g_focus;
extern uint32_t g_active;
// Keyboard layouts.
struct Layout;
const Layout *LayoutFind(HKL layout);
extern HKL g_currentLayout;
UINT LayoutMap(const Layout *layout, UINT code, UINT mapType);
// The character of a key on the current layout with the given key state
// (shift, caps lock, control); 0 when it gives none.
char16_t LayoutChar(UINT vk, const BYTE *keys);
// Scan code and extended bit of a virtual key on the current layout.
bool LayoutScanOf(UINT vk, UINT *scan, bool *extended);
// Updates a queue's key state for a retrieved input message.
void KeyStateNote(Queue *queue, const MSG &msg);

// Moves activation to the window (0: none, the process goes inactive),
// sending what the activation sends; returns the previously active window.
HWND Activate(uint32_t handle);
int CursorCount();
void CursorReset();

// The window procedure of dialogs: runs the dialog procedure, then the
// default dialog handling.
LRESULT DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Message boxes.
struct MessageBoxRecord {
    uint32_t owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};
extern std::vector<MessageBoxRecord> g_messageBoxes;
extern std::deque<int> g_messageBoxAnswers;

// The test controls' dialog script (null: none), run when a modal dialog's
// loop starts.
extern void (*g_dialogScript)(HWND dialog, void *context);
extern void *g_dialogScriptContext;

} // namespace user
